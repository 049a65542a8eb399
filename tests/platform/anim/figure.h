#pragma once

// The bone hierarchy that the clips in content/anim expect of a figure: names, parents and
// local offsets, built bare (no meshes) under an object that carries the animator.

#include "platform/anim/anim.h"
#include "platform/scene/scene.h"

namespace eng::test {

struct FigureBone {
  const char* name;
  const char* parent;  // "" for the figure's own object
  Vec3 offset;
};

inline constexpr FigureBone kFigureBones[] = {
    {"Base", "", {0, 0, 0}},
    {"Hips", "", {0, 0.95f, 0}},
    {"Spine", "Hips", {0, 0.1f, 0}},
    {"Chest", "Spine", {0, 0.3f, 0}},
    {"Head", "Chest", {0, 0.27f, 0}},
    {"LeftUpperArm", "Chest", {-0.25f, 0.22f, 0}},
    {"LeftLowerArm", "LeftUpperArm", {0, -0.3f, 0}},
    {"RightUpperArm", "Chest", {0.25f, 0.22f, 0}},
    {"RightLowerArm", "RightUpperArm", {0, -0.3f, 0}},
    {"LeftUpperLeg", "Hips", {-0.1f, -0.05f, 0}},
    {"LeftLowerLeg", "LeftUpperLeg", {0, -0.42f, 0}},
    {"RightUpperLeg", "Hips", {0.1f, -0.05f, 0}},
    {"RightLowerLeg", "RightUpperLeg", {0, -0.42f, 0}},
};

inline Object* find_below(Object& root, std::string_view name) {
  Object* found = nullptr;
  root.walk([&](Object& o) {
    if (!found && o.name() == name) found = &o;
  });
  return found;
}

// A figure object with its bones; the animator is added but has no controller yet.
inline Animator& make_figure(Scene& scene, const char* name = "Figure", Object* parent = nullptr) {
  Object& root = scene.create(name, parent);
  for (const FigureBone& b : kFigureBones) {
    Object* p = *b.parent ? find_below(root, b.parent) : &root;
    Object& o = scene.create(b.name, p);
    o.transform().set_local_position(b.offset);
  }
  return root.add_component<Animator>();
}

}  // namespace eng::test
