// Builds templates and the scene from the content files, all or nothing.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/content/content.h"
#include "platform/content/field_json.h"
#include "platform/content/line_index.h"
#include "platform/scene/scene.h"

namespace eng {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The hidden template that holds the scene's roots; reload copies its children again.
constexpr const char* kSceneHolder = "#scene";

// Empty until load_content has read its files; content_file then falls back to
// default_content_dir().
std::string g_content_dir;

// Template declarations, pending fields and errors keep raw pointers into a Source, so it must
// neither move nor have its doc changed while the Loader lives.
struct Source {
  std::string file;
  std::string text;
  json doc;
  // Null until the text has parsed; format() allows for that.
  std::unique_ptr<LineIndex> lines;
};

// An error that already knows its file, and its line when the text itself is at fault.
struct FileError {
  const Source* source;
  ContentError error;
  int line = 0;  // 0: the line of the error's pointer
};

// A template as declared in a file, and how far its building has come. A set root with done still
// false means it is under construction: fields may already refer to it, but it can't be copied
// yet.
struct TemplateDecl {
  const Source* source;
  const json* node;
  std::string pointer;
  Object* root = nullptr;
  bool done = false;
};

// One component whose fields wait until the objects around it exist. The JSON is pointed to, not
// copied.
struct PendingFields {
  Component* component;
  const json* fields;
  std::string pointer;
  std::initializer_list<const char*> skip;
};

// A copy an "instance" node made of a template.
struct Copy {
  Object* root;
  std::string pointer;  // of the instance node
  std::string of;       // the template's name
};

// Objects within objects and templates within templates each add a level of recursion to the
// build; past this the content is refused rather than left to run out of stack.
constexpr int kMaxBuildDepth = 256;

// Counts one level of the build for as long as it lives.
class BuildLevel {
 public:
  // Throws before counting, so a refused level leaves the depth as it was: a constructor that
  // throws gets no destructor call. Depths 0 to 255 pass and the 257th nested level is refused.
  BuildLevel(int& depth, const std::string& pointer) : depth_(depth) {
    if (depth_ >= kMaxBuildDepth) {
      throw ContentError(pointer, "objects and instances are nested more than " +
                                      std::to_string(kMaxBuildDepth) + " levels deep");
    }
    ++depth_;
  }
  ~BuildLevel() { --depth_; }
  // A copy would count its level down twice.
  BuildLevel(const BuildLevel&) = delete;
  BuildLevel& operator=(const BuildLevel&) = delete;

 private:
  int& depth_;
};

// An initializer_list doesn't own its elements, and PendingFields keeps copies of these lists. At
// namespace scope the arrays behind them last as long as the program; a list written at the
// push_back would dangle by the time apply_pending reads it.
const std::initializer_list<const char*> kComponentKeys = {"type", "enabled"};
const std::initializer_list<const char*> kNoKeys = {};

// Call add_source for every file first, then build() once. Declaring everything before building
// anything lets a template use another from a later file. A throw leaves the loader half way
// through, so it isn't used again after one.
class Loader {
 public:
  explicit Loader(Scene& scene) : scene_(scene) {}

  void add_source(std::string file, std::string text) {
    // Stored before parsing, because the FileError thrown below points at the Source and is
    // formatted later.
    auto& s = *sources_.emplace_back(std::make_unique<Source>());
    s.file = std::move(file);
    s.text = std::move(text);
    if (JsonProblem problem; !parse_json(s.text, s.doc, problem)) {
      // The parser supplies the line itself, as there is no LineIndex for a text that doesn't
      // parse.
      throw FileError{&s, ContentError(problem.pointer, problem.what), problem.line};
    }
    // The index takes a view of the text, so the text must already be in its final place.
    s.lines = std::make_unique<LineIndex>(s.text);
    if (!s.doc.is_object())
      fail(s, "", "a content file holds an object with \"templates\" and/or \"scene\"");
    for (const auto& [key, value] : s.doc.items()) {
      if (key == "templates") {
        declare_templates(s, value);
      } else if (key == "scene") {
        // At most one scene across all files, not one per file.
        if (scene_source_) {
          fail(s, "/scene", "a second scene; the first is in " + scene_source_->file);
        }
        if (!value.is_array()) fail(s, "/scene", "expected a list of nodes");
        scene_source_ = &s;
      } else {
        fail(s, pointer_child("", key), "unknown entry '" + key + "'");
      }
    }
  }

  bool has_scene() const { return scene_source_ != nullptr; }

  // Templates are built in name order, each pulling in those it needs, and the scene comes last. A
  // template already built for another returns at once.
  void build() {
    for (auto& [name, decl] : templates_) {
      try {
        build_template(name);
      } catch (ContentError& e) {
        // A ContentError knows only its pointer; the file comes from current_source_. A throw
        // skips the lines in build_template that restore it, so it still names the file of the
        // innermost template being built.
        throw FileError{current_source_, e};
      }
    }
    if (!scene_source_) return;
    // The template builds have put this back to what it was before them, so it must be set for the
    // scene.
    current_source_ = scene_source_;
    try {
      Object& holder = scene_.create_template(kSceneHolder);
      const json& nodes = scene_source_->doc["scene"];
      // All scene nodes share one in_template call, so a field under one scene root can refer to
      // an object under another.
      in_template(holder, [&] {
        for (size_t i = 0; i < nodes.size(); ++i) {
          build_node(nodes[i], pointer_child("/scene", i), &holder);
        }
      });
    } catch (ContentError& e) {
      throw FileError{current_source_, e};
    }
  }

  [[noreturn]] static void fail(const Source& s, const std::string& pointer,
                                const std::string& what) {
    throw FileError{&s, ContentError(pointer, what)};
  }

 private:
  // Only records where each template's node is. Nothing is built here, so neither the order in a
  // file nor the order of files matters.
  void declare_templates(const Source& s, const json& list) {
    if (!list.is_array()) fail(s, "/templates", "expected a list of nodes");
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string ptr = pointer_child("/templates", i);
      const json& node = list[i];
      if (!node.is_object() || !node.contains("name") || !node["name"].is_string()) {
        fail(s, ptr, "a template needs a \"name\"");
      }
      const std::string name = node["name"].get<std::string>();
      // build() makes a template of this name, and the reload handler finds the scene by it.
      if (name == kSceneHolder) fail(s, pointer_child(ptr, "name"), "the name is reserved");
      if (const auto it = templates_.find(name); it != templates_.end()) {
        fail(s, pointer_child(ptr, "name"),
             "template '" + name + "' is also declared in " + it->second.source->file);
      }
      templates_.emplace(name, TemplateDecl{&s, &node, ptr});
    }
  }

  // Builds a template once, with its nested instances first; cycles are errors.
  Object* build_template(const std::string& name) {
    // Null means no such template; the caller reports it, since it knows which entry held the
    // name.
    const auto it = templates_.find(name);
    if (it == templates_.end()) return nullptr;
    TemplateDecl& decl = it->second;
    // Comes before the depth and cycle checks, so using a finished template takes up no level.
    if (decl.done) return decl.root;
    const BuildLevel level(depth_, current_pointer_);
    // The stack holds the templates being built, outermost first. If A holds an instance of B and
    // B one of A, the second request for A finds the stack A, B and reports "A -> B -> A".
    if (std::find(stack_.begin(), stack_.end(), name) != stack_.end()) {
      std::string chain;
      for (const std::string& s : stack_) chain += s + " -> ";
      throw ContentError(current_pointer_, "instance cycle: " + chain + name);
    }
    // Both are saved because building the nested template overwrites them, and the outer build
    // goes on reporting errors with them afterwards.
    const Source* outer_source = current_source_;
    const std::string outer_pointer = current_pointer_;
    stack_.push_back(name);
    current_source_ = decl.source;
    Object* root = nullptr;
    // The root comes first so that template references to it resolve while it is built.
    in_template_root(
        [&](Object*& r) { root = &build_node(*decl.node, decl.pointer, nullptr, &r, &decl.root); });
    // Set only now that the fields have been read and validated, so every copy starts from final
    // values.
    decl.done = true;
    stack_.pop_back();
    current_source_ = outer_source;
    current_pointer_ = outer_pointer;
    return root;
  }

  // Runs `build` with a fresh list of fields to read once the template's objects all exist,
  // so that references may point forwards.
  template <class F>
  void in_template(Object& root, F&& build) {
    // A nested template is built in the middle of an outer one, so the outer lists are set aside
    // and put back. Without this the inner apply_pending would read the outer template's fields
    // too early and against the wrong root.
    auto saved = std::move(pending_);
    auto saved_copies = std::move(copies_);
    Object* saved_root = root_;
    // A moved-from vector has no promised contents, hence the clear.
    pending_.clear();
    copies_.clear();
    root_ = &root;
    build();
    apply_pending();
    pending_ = std::move(saved);
    copies_ = std::move(saved_copies);
    root_ = saved_root;
  }

  template <class F>
  void in_template_root(F&& build) {
    // As in_template, but for a template whose root doesn't exist yet. `build` gets root_ itself
    // by reference, and build_node fills it in as soon as the object is made.
    auto saved = std::move(pending_);
    auto saved_copies = std::move(copies_);
    Object* saved_root = root_;
    pending_.clear();
    copies_.clear();
    root_ = nullptr;
    build(root_);
    apply_pending();
    pending_ = std::move(saved);
    copies_ = std::move(saved_copies);
    root_ = saved_root;
  }

  // Works in three passes: read all fields, validate the components that had fields read, then
  // validate whole copies. Validation waits for the first pass to end, so a component that looks
  // at another one sees its loaded values.
  void apply_pending() {
    RefResolver refs;
    // Held in a local because root_ changes for a while whenever a field causes another template
    // to be built.
    Object* root = root_;
    refs.object = [root](const std::string& path) -> Object* {
      Object* o = root->find(path);
      // The root is a proper target in an ordinary template, but the scene's holder is hidden and
      // must not be referred to.
      return o == root && root->name() == kSceneHolder ? nullptr : o;
    };
    refs.template_root = [this](const std::string& name) {
      const auto it = templates_.find(name);
      // A root that exists is enough for a reference, even if its template is unfinished. So
      // templates may refer to themselves or to each other through fields; only instances, which
      // need a finished template to copy, can form a cycle.
      if (it != templates_.end() && it->second.root) return it->second.root;
      return build_template(name);
    };
    // Resolving a template reference may build a template, which moves pending_ away and back.
    // Moving a vector keeps its elements in place, so `p` and the loop stay valid; saving the list
    // by copy would break that. Entries are read in the order queued, so of two overrides of one
    // field the later wins.
    for (const PendingFields& p : pending_) {
      current_pointer_ = p.pointer;
      Component& c = *p.component;
      read_fields([&c](Fields& f) { c.fields(f); }, *p.fields, p.pointer, refs, p.skip);
    }
    for (const PendingFields& p : pending_) {
      if (const std::string problem = p.component->validate(); !problem.empty()) {
        throw ContentError(p.pointer, problem);
      }
    }
    // A copy's components were checked in their template, but here they may hold other values
    // (overrides), have other children and stand under other objects.
    for (const Copy& c : copies_) {
      // Errors point at the instance node, since the faulty component may have no JSON of its own
      // in this file.
      current_pointer_ = c.pointer;
      c.root->walk([&](const Object& o) {
        for (const std::unique_ptr<Component>& comp : o.components()) {
          if (const std::string problem = comp->validate(); !problem.empty()) {
            throw ContentError(c.pointer, problem + " (in this copy of template '" + c.of + "')");
          }
        }
      });
    }
  }

  // Unknown entries are errors, so a misspelt key isn't silently ignored. The error points at the
  // entry itself.
  static void expect_keys(const json& node, const std::string& ptr,
                          std::initializer_list<const char*> allowed) {
    for (const auto& [key, v] : node.items()) {
      bool ok = false;
      // `key` is a std::string, so this compares characters, not addresses.
      for (const char* a : allowed) ok |= key == a;
      if (!ok) throw ContentError(pointer_child(ptr, key), "unknown entry '" + key + "'");
    }
  }

  static Vec3 vec3(const json& j, const std::string& ptr) {
    Vec3 v;
    read_value(v, j, ptr);
    return v;
  }

  // A node under `parent` (a template object), or a template root when parent is null; the
  // root is stored in `*root_out` as soon as it exists.
  Object& build_node(const json& node, const std::string& ptr, Object* parent,
                     Object** root_out = nullptr, Object** decl_root = nullptr) {
    // build_template takes no pointer and reports depth and cycle errors at this one.
    current_pointer_ = ptr;
    const BuildLevel level(depth_, ptr);
    if (!node.is_object()) throw ContentError(ptr, "expected an object node");
    Object* o = nullptr;
    const bool instance = node.contains("instance");
    if (instance) {
      // Components and children listed on an instance are added to those copied from the template;
      // overrides change the copied ones.
      expect_keys(node, ptr,
                  {"instance", "name", "active", "position", "rotation", "scale", "components",
                   "children", "overrides"});
      const json& of = node["instance"];
      if (!of.is_string())
        throw ContentError(pointer_child(ptr, "instance"), "expected a template name");
      // A copy is taken of the finished template, so it is built first if need be. A non-null
      // result here is a finished one: a request for a template still being built throws as a
      // cycle.
      Object* t = build_template(of.get<std::string>());
      current_pointer_ = ptr;
      if (!t) {
        throw ContentError(pointer_child(ptr, "instance"),
                           "unknown template '" + of.get<std::string>() + "'");
      }
      // With no parent the copy becomes a template root itself, as when a template's own node is
      // an instance.
      o = &scene_.copy_into_template(*t, parent);
    } else {
      expect_keys(node, ptr,
                  {"name", "active", "position", "rotation", "scale", "components", "children"});
      if (!node.contains("name") || !node["name"].is_string()) {
        throw ContentError(ptr, "a node needs a \"name\"");
      }
      o = parent ? &scene_.create("", parent) : &scene_.create_template("");
    }
    // Published before any component or child is handled. If this template holds an instance of B,
    // and a field in B refers back to this template, B's fields are read during the loop over
    // children below and must find this root.
    if (root_out && !*root_out) *root_out = o;
    if (decl_root && !*decl_root) *decl_root = o;
    // Required on a plain node, as checked above, but optional on an instance.
    if (const auto it = node.find("name"); it != node.end()) {
      if (!it->is_string()) throw ContentError(pointer_child(ptr, "name"), "expected a string");
      o->set_name(it->get<std::string>());
    }
    if (const auto it = node.find("active"); it != node.end()) {
      if (!it->is_boolean())
        throw ContentError(pointer_child(ptr, "active"), "expected true or false");
      o->set_active(it->get<bool>());
    }
    read_pose(node, ptr, *o);
    if (const auto it = node.find("components"); it != node.end()) {
      const std::string cp = pointer_child(ptr, "components");
      if (!it->is_array()) throw ContentError(cp, "expected a list of components");
      for (size_t i = 0; i < it->size(); ++i) add_component(*o, (*it)[i], pointer_child(cp, i));
    }
    if (const auto it = node.find("children"); it != node.end()) {
      const std::string cp = pointer_child(ptr, "children");
      if (!it->is_array()) throw ContentError(cp, "expected a list of nodes");
      for (size_t i = 0; i < it->size(); ++i) build_node((*it)[i], pointer_child(cp, i), o);
    }
    // Overrides run after components and children, so their paths and component indices also cover
    // what this node added to the copy. Their fields are queued after those components' own fields
    // and therefore win.
    if (instance) {
      if (const auto it = node.find("overrides"); it != node.end()) {
        const std::string op = pointer_child(ptr, "overrides");
        if (!it->is_array()) throw ContentError(op, "expected a list of overrides");
        for (size_t i = 0; i < it->size(); ++i) apply_override(*o, (*it)[i], pointer_child(op, i));
      }
      // Noted for the last pass of apply_pending; the overridden fields have not been read yet.
      copies_.push_back({o, ptr, node["instance"].get<std::string>()});
    }
    return *o;
  }

  // Shared by nodes and overrides. An entry that is absent leaves that part of the transform
  // alone, so a copy keeps its template's pose unless told otherwise.
  void read_pose(const json& node, const std::string& ptr, Object& o) {
    Transform& t = o.transform();
    if (const auto it = node.find("position"); it != node.end()) {
      t.set_local_position(vec3(*it, pointer_child(ptr, "position")));
    }
    if (const auto it = node.find("rotation"); it != node.end()) {
      Quat q;
      read_value(q, *it, pointer_child(ptr, "rotation"));
      t.set_local_rotation(q);
    }
    if (const auto it = node.find("scale"); it != node.end()) {
      // A single number scales all axes alike: 2 gives (2, 2, 2).
      if (it->is_number()) {
        const float s = it->get<float>();
        t.set_local_scale({s, s, s});
      } else {
        t.set_local_scale(vec3(*it, pointer_child(ptr, "scale")));
      }
    }
  }

  // Creates the component at once but only queues its fields, which may refer to objects that come
  // later.
  void add_component(Object& o, const json& j, const std::string& ptr) {
    current_pointer_ = ptr;
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string()) {
      throw ContentError(ptr, "a component needs a \"type\"");
    }
    const std::string name = j["type"].get<std::string>();
    const ComponentType* type = find_component_type(name);
    if (!type)
      throw ContentError(pointer_child(ptr, "type"), "unknown component type '" + name + "'");
    Component& c = o.add_component(*type);
    if (const auto it = j.find("enabled"); it != j.end()) {
      if (!it->is_boolean())
        throw ContentError(pointer_child(ptr, "enabled"), "expected true or false");
      c.set_enabled(it->get<bool>());
    }
    // The fields share the object with "type" and "enabled", so those two are passed as keys to
    // skip.
    pending_.push_back({&c, &j, ptr, kComponentKeys});
  }

  // Changes one object within a copy: active state and pose at once, component fields through
  // pending_. The template itself is left as it was.
  void apply_override(Object& instance, const json& j, const std::string& ptr) {
    current_pointer_ = ptr;
    if (!j.is_object()) throw ContentError(ptr, "expected an override object");
    expect_keys(j, ptr,
                {"path", "active", "position", "rotation", "scale", "type", "index", "fields"});
    std::string path;
    if (const auto it = j.find("path"); it != j.end()) {
      if (!it->is_string()) throw ContentError(pointer_child(ptr, "path"), "expected a path");
      path = it->get<std::string>();
    }
    Object* target = override_target(instance, path, pointer_child(ptr, "path"));
    if (const auto it = j.find("active"); it != j.end()) {
      if (!it->is_boolean())
        throw ContentError(pointer_child(ptr, "active"), "expected true or false");
      target->set_active(it->get<bool>());
    }
    read_pose(j, ptr, *target);
    const auto fields = j.find("fields");
    const auto type = j.find("type");
    const auto index_entry = j.find("index");
    // Without a type the override concerns the object alone, so entries that only make sense for a
    // component are refused.
    if (type == j.end()) {
      if (fields != j.end()) {
        throw ContentError(ptr, "overriding fields needs the component's \"type\"");
      }
      if (index_entry != j.end()) {
        throw ContentError(pointer_child(ptr, "index"), "an index needs the component's \"type\"");
      }
      return;
    }
    if (!type->is_string()) throw ContentError(pointer_child(ptr, "type"), "expected a type name");
    // Counts from 0 among the target's components of the same type, not among all its components.
    int64_t index = 0;
    if (index_entry != j.end()) {
      if (!index_entry->is_number_integer() || index_entry->get<int64_t>() < 0) {
        throw ContentError(pointer_child(ptr, "index"), "expected a non-negative integer");
      }
      index = index_entry->get<int64_t>();
    }
    Component* c = nullptr;
    int64_t seen = 0;
    // With components Light, Door, Light and index 1 of Light: the first Light compares 0 and
    // raises `seen` to 1, Door fails the name test and isn't counted, and the second Light
    // matches. `seen` moves on after each one of the type, so at most one is chosen.
    for (const auto& comp : target->components()) {
      if (comp->type().name == type->get<std::string>() && seen++ == index) c = comp.get();
    }
    if (!c) {
      // Blames the index if one was written, otherwise the type.
      const std::string where = index_entry != j.end() ? "index" : "type";
      throw ContentError(pointer_child(ptr, where), "'" + target->path() + "' has no " +
                                                        type->get<std::string>() + " #" +
                                                        std::to_string(index));
    }
    // Reached only after the lookup, so a type that names no component is an error even without
    // fields.
    if (fields == j.end()) return;
    pending_.push_back({c, &*fields, pointer_child(ptr, "fields"), kNoKeys});
  }

  // The object an override's path names: "" or "." is the instance itself, otherwise every
  // name along the path must be a child of the one before.
  static Object* override_target(Object& instance, const std::string& path,
                                 const std::string& ptr) {
    if (path.empty() || path == ".") return &instance;
    Object* o = &instance;
    size_t start = 0;
    // For "arm/hand" the first round takes "arm" and sets start to 4; the second finds no further
    // slash, takes "hand" and returns it. Doubled or trailing slashes give an empty name, which is
    // refused like an unknown child.
    for (;;) {
      const size_t slash = path.find('/', start);
      const std::string name =
          path.substr(start, slash == std::string::npos ? slash : slash - start);
      Object* child = name.empty() || name == "." ? nullptr : o->find_child(name);
      if (!child) {
        throw ContentError(ptr, "no object '" + path + "' in '" + instance.name() + "': '" +
                                    o->name() + "' has no child '" + name + "'");
      }
      o = child;
      if (slash == std::string::npos) return o;
      start = slash + 1;
    }
  }

  Scene& scene_;
  // Each Source is allocated on its own, so pointers to it survive the vector's growth.
  std::vector<std::unique_ptr<Source>> sources_;
  // Sorted by name, which makes the build order independent of the order of the files.
  std::map<std::string, TemplateDecl> templates_;
  const Source* scene_source_ = nullptr;
  const Source* current_source_ = nullptr;
  // Where the build is now, for errors found where no JSON node is at hand.
  std::string current_pointer_;
  std::vector<std::string> stack_;
  // This list, copies_ and root_ belong to the template being built and are swapped out together
  // for a nested one.
  std::vector<PendingFields> pending_;
  std::vector<Copy> copies_;
  Object* root_ = nullptr;
  // Shared by build_node and build_template. A node that instances an unbuilt template holds one
  // level, the template a second and its root node a third.
  int depth_ = 0;
};

// Gives for example "scene/a.json:12: /scene/0/name: expected a string". The line comes from the
// parser if it gave one, else from the index, else it is 1.
std::string format(const FileError& e) {
  const int line = e.line            ? e.line
                   : e.source->lines ? e.source->lines->line_of(e.error.pointer)
                                     : 1;
  std::string where = e.source->file + ":" + std::to_string(line) + ": ";
  if (!e.error.pointer.empty()) where += e.error.pointer + ": ";
  return where + e.error.what();
}

// Reload copies the roots again from the kept template and reads no files. The handler looks the
// holder up by name each time and captures nothing, as the loader is gone by then; without a scene
// it does nothing.
void install_reload(Scene& scene) {
  scene.set_reload_handler([](Scene& s) {
    if (Object* holder = s.find_template(kSceneHolder)) s.instantiate_children_as_roots(*holder);
  });
}

// Loads the files; with a `scene_folder`, one of them must hold the scene.
ContentResult load_files(Scene& scene,
                         const std::vector<std::pair<std::string, std::string>>& files,
                         const std::string& scene_folder) {
  ContentResult result;
  // The loader owns the texts that an error points into, so it outlives the message.
  Loader loader(scene);
  // FileError doesn't derive from std::exception, so it has a handler of its own.
  try {
    for (const auto& [name, text] : files) loader.add_source(name, text);
    // Can only be asked once every file has been added, as any of them may hold the scene.
    if (!scene_folder.empty() && !loader.has_scene()) {
      throw std::runtime_error(scene_folder +
                               ": no file here holds a \"scene\" (the scene's root objects)");
    }
    loader.build();
  } catch (const FileError& e) {
    result = {false, format(e)};
  } catch (const std::exception& e) {
    result = {false, e.what()};
  }
  // The error may have come after many templates were made, so everything is cleared rather than
  // leaving part of the content behind.
  if (!result.ok) {
    scene.clear();
    scene.clear_templates();
    return result;
  }
  install_reload(scene);
  if (Object* holder = scene.find_template(kSceneHolder))
    scene.instantiate_children_as_roots(*holder);
  return result;
}

}  // namespace

// Takes texts already in memory as pairs of name and text. A scene is optional here, and the
// content folder stays as it was.
ContentResult load_content_files(Scene& scene,
                                 const std::vector<std::pair<std::string, std::string>>& files) {
  return load_files(scene, files, "");
}

ContentResult load_content(Scene& scene, const std::string& dir) {
  const fs::path scene_dir = fs::path(dir) / "scene";
  std::error_code ec;
  if (!fs::is_directory(scene_dir, ec)) {
    return {false, scene_dir.string() + ": no such folder (the content folder holds scene/)"};
  }
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(scene_dir, ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json")
      paths.push_back(entry.path());
  }
  if (ec) return {false, scene_dir.string() + ": " + ec.message()};
  // Directory order is unspecified; sorting makes loading, and which of two duplicates gets
  // reported, the same on every machine.
  std::sort(paths.begin(), paths.end());
  std::vector<std::pair<std::string, std::string>> files;
  for (const fs::path& p : paths) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file passes: copying no characters sets the fail bit of `text`, not of `in`.
    if (!in.good() && !in.eof()) return {false, p.string() + ": cannot be read"};
    files.emplace_back(fs::relative(p, dir).string(), text.str());
  }
  // Must be set before loading, because asset files named in the content are looked up through
  // content_file, which uses this folder.
  g_content_dir = dir;
  return load_files(scene, files, scene_dir.string());
}

// The folder as last set by load_content; unlike content_file it doesn't fall back to the default,
// so it may be empty.
const std::string& content_dir() { return g_content_dir; }

// On failure `error` is set and `text` left alone. `path` is empty if the name was refused, but
// filled in if the file couldn't be opened.
bool read_content_file(const std::string& name, std::string& path, std::string& text,
                       std::string& error) {
  path = content_file(name, error);
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be opened";
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

// The environment variable wins if it is set and not empty.
std::string default_content_dir() {
  if (const char* env = std::getenv("WW_CONTENT_DIR"); env && *env) return env;
  return WW_CONTENT_DIR;
}

// Turns a name from the content into a path, or returns "" with `error` set. It doesn't check that
// the file exists.
std::string content_file(const std::string& name, std::string& error) {
  const fs::path p(name);
  if (name.empty() || p.is_absolute()) {
    error = "'" + name + "' is not a path inside the content folder";
    return "";
  }
  // Compares whole path parts, so "a..b" is accepted, while "a/../b" is refused even though it
  // would end up inside the folder.
  for (const auto& part : p) {
    if (part == "..") {
      error = "'" + name + "' climbs out of the content folder";
      return "";
    }
  }
  return (fs::path(g_content_dir.empty() ? default_content_dir() : g_content_dir) / p).string();
}

}  // namespace eng
