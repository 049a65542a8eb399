/*
 * Shared ground for the physics tests. The fixture installs physics before it creates any object,
 * its helpers add bodies and shapes to that scene, and a recording component keeps what its object
 * touched. A test places objects, steps the scene, then compares recorded or queried names with
 * the expected ones.
 */
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/physics/physics.h"
#include "platform/scene/scene.h"

namespace eng::testing {

// A scene with a physics world and a 20 x 20 floor whose top is at y = 0.
struct PhysicsTest : ::testing::Test {
  Scene scene;
  Object* floor = nullptr;

  PhysicsTest() {
    install_physics(scene);
    floor = &scene.create("Floor");
    floor->transform().set_position({0, -0.5f, 0});
    floor->add_component<BoxCollider>().size = {20, 1, 20};
  }

  void steps(int n) {
    // Each frame advances 0.02 s, so 500 of them make ten seconds.
    for (int i = 0; i < n; ++i) scene.frame(0.02f);
  }

  Object& ball(const std::string& name, Vec3 at, float radius = 0.5f) {
    Object& o = scene.create(name);
    o.transform().set_position(at);
    o.add_component<SphereCollider>().radius = radius;
    o.add_component<Rigidbody>();
    return o;
  }

  // No Rigidbody is added, so the box is static unless a parent carries one; `at` is a world
  // position even under a parent.
  Object& box(const std::string& name, Vec3 at, Vec3 size, Object* parent = nullptr) {
    Object& o = scene.create(name, parent);
    o.transform().set_position(at);
    o.add_component<BoxCollider>().size = size;
    return o;
  }
};

// Notes every contact and trigger entry its object receives.
struct Hits : Component {
  struct Hit {
    std::string other;
    bool trigger;
    // A bare pointer, unlike the copied name and contacts, so it must not be followed once that
    // body is destroyed.
    Rigidbody* other_body;
    std::vector<ContactPoint> contacts;
  };
  std::vector<Hit> hits;
  void on_collision_enter(const Collision& c) override {
    hits.push_back({c.object().name(), false, c.rigidbody, c.contacts});
  }
  void on_trigger_enter(Collider& other) override {
    hits.push_back({other.object().name(), true, other.attached_rigidbody(), {}});
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Hit& h : hits) out.push_back((h.trigger ? "trigger " : "contact ") + h.other);
    return out;
  }
};

// Keeps the order of cs, so tests can check the order of query results.
inline std::vector<std::string> names_of(const std::vector<Collider*>& cs) {
  std::vector<std::string> out;
  for (const Collider* c : cs) out.push_back(c->object().name());
  return out;
}

}  // namespace eng::testing
