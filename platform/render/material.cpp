/*
 * Answers lookups of a material's named properties and builds materials from JSON files. The
 * getters fall back to neutral values when a name is absent, so callers need no check first. The
 * loader resolves a name to a path, parses the file, then validates and applies its sections in
 * turn, loading the textures it refers to on the way. The first problem ends the load with a null
 * result and a message, so a half-filled material is never returned.
 */
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/content/content.h"
#include "platform/json/parse.h"
#include "platform/render/render.h"

namespace eng {

float Material::get_float(const std::string& name) const {
  auto it = floats_.find(name);
  return it == floats_.end() ? 0.0f : it->second;
}

// "_Color" lives in the color field and not in the map, so this name and direct use of the field
// stay in step; get_color makes the same split.
void Material::set_color(const std::string& name, Color c) {
  if (name == "_Color") {
    color = c;
  } else {
    colors_[name] = c;
  }
}

Color Material::get_color(const std::string& name) const {
  if (name == "_Color") return color;
  auto it = colors_.find(name);
  return it == colors_.end() ? Color::white() : it->second;
}

Asset<Texture> Material::get_texture(const std::string& name) const {
  auto it = textures_.find(name);
  return it == textures_.end() ? Asset<Texture>{} : it->second.texture;
}

// A missing entry gives scale one and offset zero, which leaves texture coordinates unchanged.
Vec2 Material::get_texture_scale(const std::string& name) const {
  auto it = textures_.find(name);
  return it == textures_.end() ? Vec2::one() : it->second.scale;
}

Vec2 Material::get_texture_offset(const std::string& name) const {
  auto it = textures_.find(name);
  return it == textures_.end() ? Vec2::zero() : it->second.offset;
}

// An entry alone is not enough: it may exist while its texture handle is empty.
bool Material::has_texture(const std::string& name) const {
  auto it = textures_.find(name);
  return it != textures_.end() && it->second.texture;
}

// The pointer leads into this material's own map, so it must not outlive the material or the
// entry.
const TextureProperty* Material::texture_property(const std::string& name) const {
  auto it = textures_.find(name);
  return it == textures_.end() || !it->second.texture ? nullptr : &it->second;
}

// Returns "" for a known shader, otherwise the message to show. The names stand in both the list
// and the message, so change them together.
std::string Material::check_shader(const std::string& name) {
  for (const char* s : {"standard", "car_body", "unlit", "particle", "text"}) {
    if (name == s) return "";
  }
  return "unknown shader \"" + name +
         "\" (there are \"standard\", \"car_body\", \"unlit\", \"particle\" and \"text\")";
}

// Built on the first call and shared by later ones, hence const.
std::shared_ptr<const Material> default_material() {
  static auto m = std::make_shared<const Material>();
  return m;
}

namespace {

// Writes out only once both numbers are checked, so a failure leaves it untouched.
bool read_vec2(const nlohmann::json& j, Vec2& out) {
  if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) return false;
  out = {j[0].get<float>(), j[1].get<float>()};
  return true;
}

// Takes a hex string or three to four numbers; [1, 0.5, 0] gets alpha 1. Numbers are not clamped,
// and out keeps its value on failure.
bool read_color(const nlohmann::json& j, Color& out) {
  if (j.is_string()) {
    auto c = Color::from_hex(j.get<std::string>());
    if (c) out = *c;
    return c.has_value();
  }
  if (!j.is_array() || j.size() < 3 || j.size() > 4) return false;
  for (const auto& v : j) {
    if (!v.is_number()) return false;
  }
  out = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(),
         j.size() == 4 ? j[3].get<float>() : 1.0f};
  return true;
}

std::shared_ptr<const Material> load_material_asset(const std::string& name, std::string& error) {
  if (name == "default") return default_material();
  const std::string path = content_file(name, error);
  if (path.empty()) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot read the material";
    return nullptr;
  }
  std::ostringstream text;
  text << in.rdbuf();
  nlohmann::json j;
  if (JsonProblem problem; !parse_json(text.str(), j, problem)) {
    error = path + ":" + std::to_string(problem.line) + ": not valid JSON (" + problem.what + ")";
    return nullptr;
  }
  // Returns a null pointer, so a check can set the error and leave in one statement.
  auto fail = [&](const std::string& what) {
    error = path + ": " + what;
    return nullptr;
  };
  if (!j.is_object()) return fail("a material is an object");
  auto m = std::make_shared<Material>();
  if (j.contains("shader")) {
    if (!j["shader"].is_string()) return fail("\"shader\" must be a name");
    m->shader = j["shader"].get<std::string>();
    if (std::string p = Material::check_shader(m->shader); !p.empty()) return fail(p);
  }
  if (j.contains("color") && !read_color(j["color"], m->color)) {
    return fail("\"color\" must be [r,g,b(,a)] or \"#RRGGBB(AA)\"");
  }
  if (j.contains("queue")) {
    // Rejects 5.0 as well as 5.5, since JSON numbers with a fraction part are stored as floats.
    if (!j["queue"].is_number_integer()) return fail("\"queue\" must be a whole number");
    m->queue = j["queue"].get<int>();
  }
  if (j.contains("floats")) {
    if (!j["floats"].is_object()) return fail("\"floats\" must be an object");
    for (const auto& [k, v] : j["floats"].items()) {
      if (!v.is_number()) return fail("float \"" + k + "\" must be a number");
      m->set_float(k, v.get<float>());
    }
  }
  if (j.contains("colors")) {
    if (!j["colors"].is_object()) return fail("\"colors\" must be an object");
    for (const auto& [k, v] : j["colors"].items()) {
      Color c;
      if (!read_color(v, c)) return fail("colour \"" + k + "\" must be [r,g,b(,a)]");
      // A "_Color" entry here lands in the color field and so overrides the "color" key read
      // earlier.
      m->set_color(k, c);
    }
  }
  if (j.contains("textures")) {
    if (!j["textures"].is_object()) return fail("\"textures\" must be an object");
    for (const auto& [k, v] : j["textures"].items()) {
      // A bare string is shorthand: "a" becomes {"texture": "a"}, so both forms share the checks
      // below. The const reference keeps the temporary alive for the loop body.
      const nlohmann::json& tex = v.is_string() ? nlohmann::json{{"texture", v}} : v;
      // The order matters: indexing a const object by a key it lacks is undefined, so contains
      // comes first.
      if (!tex.is_object() || !tex.contains("texture") || !tex["texture"].is_string()) {
        return fail("texture \"" + k + "\" needs a \"texture\" name");
      }
      std::string terr;
      Asset<Texture> t = load_asset<Texture>(tex["texture"].get<std::string>(), &terr);
      // One texture that fails to load fails the whole material, with the texture's own error
      // passed on.
      if (!t) return fail("texture \"" + k + "\": " + terr);
      m->set_texture(k, t);
      Vec2 v2;
      if (tex.contains("scale")) {
        if (!read_vec2(tex["scale"], v2)) return fail("texture \"" + k + "\" scale must be [x,y]");
        m->set_texture_scale(k, v2);
      }
      if (tex.contains("offset")) {
        if (!read_vec2(tex["offset"], v2))
          return fail("texture \"" + k + "\" offset must be [x,y]");
        m->set_texture_offset(k, v2);
      }
    }
  }
  return m;
}

}  // namespace

void register_material_loader() {
  register_asset_loader<Material>("material", load_material_asset);
}

}  // namespace eng
