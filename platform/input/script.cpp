/*
 * Reads a JSON list of timed input events and plays it into a scene's Input. Parsing turns each
 * array element into an InputScriptEvent with its source line, stops at the first bad one, and
 * sorts the result by frame. Playing installs a frame source that Input calls at the start of each
 * sampling; it feeds the events that have come due. Clicks stay as scene paths until then, when
 * the shared resolver turns them into a position, and their release is held back one frame.
 */
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/input/input.h"
#include "platform/json/parse.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"

namespace eng {

namespace {

// The one resolver shared by set_click_resolver and the player. As a function static it is built
// on first use, so it can be set at any point of start-up, and it is empty until then.
ClickResolver& click_resolver() {
  static ClickResolver r;
  return r;
}

// The line where each element of the top-level array starts.
std::vector<int> element_lines(std::string_view text) {
  std::vector<int> lines;
  int line = 1, depth = 0;
  bool in_string = false, escaped = false, expect_value = false;
  for (char c : text) {
    if (c == '\n') ++line;
    if (in_string) {
      // The character after a backslash is skipped whatever it is, so an escaped quote does not
      // end the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (depth == 1 && expect_value) {
      lines.push_back(line);
      expect_value = false;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth == 1) expect_value = true;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 1) {
      expect_value = true;
    }
  }
  return lines;
}

// Reads one event; "" when it is well formed.
std::string read_event(const nlohmann::json& j, InputScriptEvent& out) {
  using K = InputEvent::Kind;
  if (!j.is_object()) return "an event is an object";
  // Only integers pass: 3.0 parses as a floating-point number and is refused.
  if (!j.contains("frame") || !j["frame"].is_number_integer() || j["frame"].get<int64_t>() < 0) {
    return "\"frame\" must be a whole number from 0";
  }
  out.frame = j["frame"].get<int64_t>();
  auto number = [&](const char* name, float& v, bool required) -> std::string {
    if (!j.contains(name)) return required ? std::string("missing \"") + name + "\"" : "";
    if (!j[name].is_number()) return std::string("\"") + name + "\" must be a number";
    const double d = j[name].get<double>();
    // Tested before the cast, because converting a double beyond float's range is undefined; 1e39
    // is refused here.
    if (!(std::fabs(d) <= std::numeric_limits<float>::max())) {
      return std::string("\"") + name + "\" is out of range";
    }
    v = static_cast<float>(d);
    return "";
  };
  auto kind_of = [&](const char* field) -> std::string {
    // A value that is not a string becomes "", which matches none of the accepted words and so
    // ends in the caller's error message.
    return j[field].is_string() ? j[field].get<std::string>() : "";
  };
  InputEvent e;
  if (j.contains("touch")) {
    const std::string k = kind_of("touch");
    if (k == "began") {
      e.kind = K::TouchDown;
    } else if (k == "moved") {
      e.kind = K::TouchMove;
    } else if (k == "ended") {
      e.kind = K::TouchUp;
    } else if (k == "canceled") {
      e.kind = K::TouchCancel;
    } else {
      return "\"touch\" must be \"began\", \"moved\", \"ended\" or \"canceled\"";
    }
    if (!j.contains("id") || !j["id"].is_number_integer() ||
        j["id"].get<int64_t>() < std::numeric_limits<int>::min() ||
        j["id"].get<int64_t>() > std::numeric_limits<int>::max()) {
      return "a touch needs a whole \"id\"";
    }
    e.id = j["id"].get<int>();
    if (auto m = number("x", e.position.x, true); !m.empty()) return m;
    if (auto m = number("y", e.position.y, true); !m.empty()) return m;
  } else if (j.contains("mouse")) {
    const std::string k = kind_of("mouse");
    if (k == "down") {
      e.kind = K::MouseDown;
    } else if (k == "up") {
      e.kind = K::MouseUp;
    } else if (k == "move") {
      e.kind = K::MouseMove;
    } else {
      return "\"mouse\" must be \"down\", \"up\" or \"move\"";
    }
    const bool required = e.kind == K::MouseMove;
    // Giving either coordinate makes both required: a press with only "x" fails with missing "y".
    if (required || j.contains("x") || j.contains("y")) {
      if (auto m = number("x", e.position.x, true); !m.empty()) return m;
      if (auto m = number("y", e.position.y, true); !m.empty()) return m;
    } else {
      out.at_pointer = true;
    }
  } else if (j.contains("key")) {
    const std::string k = kind_of("key");
    if (k != "down" && k != "up") return "\"key\" must be \"down\" or \"up\"";
    e.kind = k == "down" ? K::KeyDown : K::KeyUp;
    if (!j.contains("name") || !j["name"].is_string() || j["name"].get<std::string>().empty()) {
      return "a key event needs a \"name\"";
    }
    e.key = j["name"].get<std::string>();
    // Checked at load time, so a misspelt key stops the script before any of it plays.
    if (!is_key_name(e.key)) {
      return "unknown key name \"" + e.key + "\" (key names are the platform's: \"A\", " +
             "\"Space\", \"Escape\", \"Left\", ...)";
    }
  } else if (j.contains("click")) {
    if (!j["click"].is_string() || j["click"].get<std::string>().empty()) {
      return "\"click\" must be the scene path of an interface object";
    }
    // out.event stays empty, which is how the player recognises a click.
    out.click_path = j["click"].get<std::string>();
    return "";
  } else {
    return "an event needs one of \"touch\", \"mouse\", \"key\" or \"click\"";
  }
  out.event = std::move(e);
  return "";
}

// Playback state that lasts between frames. next indexes the first event not yet fed, which works
// only because the events are sorted by frame; later pairs a frame number with the release due in
// it.
struct Player {
  InputScript script;
  size_t next = 0;
  std::vector<std::pair<int64_t, InputEvent>> later;  // click releases
};

}  // namespace

void set_click_resolver(ClickResolver r) { click_resolver() = std::move(r); }

std::optional<InputScript> parse_input_script(const std::string& file, std::string_view text,
                                              std::string& error) {
  nlohmann::json doc;
  if (JsonProblem problem; !parse_json(text, doc, problem)) {
    error = file + ":" + std::to_string(problem.line) + ": not valid JSON: " + problem.what;
    return std::nullopt;
  }
  if (!doc.is_array()) {
    error = file + ":1: an input script is an array of events";
    return std::nullopt;
  }
  const std::vector<int> lines = element_lines(text);
  InputScript script;
  script.file = file;
  for (size_t i = 0; i < doc.size(); ++i) {
    InputScriptEvent ev;
    ev.line = i < lines.size() ? lines[i] : 1;
    if (std::string m = read_event(doc[i], ev); !m.empty()) {
      error = file + ":" + std::to_string(ev.line) + ": " + m;
      return std::nullopt;
    }
    script.events.push_back(std::move(ev));
  }
  // The sort must be stable: a press and a release given for the same frame have to be fed in file
  // order.
  std::stable_sort(
      script.events.begin(), script.events.end(),
      [](const InputScriptEvent& a, const InputScriptEvent& b) { return a.frame < b.frame; });
  return script;
}

std::optional<InputScript> load_input_script(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ":1: cannot read the input script";
    return std::nullopt;
  }
  std::ostringstream s;
  s << in.rdbuf();
  return parse_input_script(path, s.str(), error);
}

void play_input_script(Scene& scene, InputScript script) {
  install_input(scene);
  // Shared ownership lets the copyable std::function carry one playback state. The scene is held
  // by plain pointer and must outlive the callback's use. Playing a second script replaces the
  // first, as Input holds a single frame source.
  auto player = std::make_shared<Player>();
  player->script = std::move(script);
  Scene* sc = &scene;
  scene.service<Input>()->set_frame_source([player, sc](Input& in) {
    const int64_t frame = sc->time().frame_count;
    auto& later = player->later;
    // Due releases go in before new events. With clicks in frames 5 and 6, the release of the
    // first is applied in 6 and the second press waits until 7; fed the other way round, that
    // press would find the button still held and be lost.
    for (size_t i = 0; i < later.size();) {
      if (later[i].first <= frame) {
        in.feed(later[i].second);
        later.erase(later.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
    auto& events = player->script.events;
    while (player->next < events.size() && events[player->next].frame <= frame) {
      const InputScriptEvent& ev = events[player->next++];
      if (ev.event) {
        InputEvent e = *ev.event;
        if (ev.at_pointer) e.position = in.mouse_position();
        in.feed(std::move(e));
        continue;
      }
      Vec2 centre;
      // This text stands when no resolver is set; otherwise the resolver can replace it. A click
      // that fails is logged and the script goes on.
      std::string error = "no interface library is loaded";
      if (!click_resolver() || !click_resolver()(ev.click_path, centre, error)) {
        log_error(player->script.file, ":", ev.line, ": ", error);
        continue;
      }
      in.feed({InputEvent::Kind::MouseMove, 0, centre, {}});
      in.feed({InputEvent::Kind::MouseDown, 0, centre, {}});
      // Released where it was pressed, even if the element has moved by then.
      later.push_back({frame + 1, {InputEvent::Kind::MouseUp, 0, centre, {}}});
    }
  });
}

}  // namespace eng
