#pragma once

// Per-frame input: touches, mouse button 0 and keys, sampled once at the start of each frame.
// Positions are pixels with the origin at the bottom left of the screen and y up.
//
// Input script (--script FILE): a JSON array of events, one object per event, by frame
// number (0 is the first frame; an event is fed just before its frame samples input):
//   { "frame": 3, "touch": "began", "id": 0, "x": 360, "y": 400 }
//       "touch" is "began", "moved", "ended" or "canceled"; a touch that gets no event in a
//       frame is stationary.
//   { "frame": 3, "mouse": "down", "x": 360, "y": 400 }
//       "mouse" is "down", "up" (button 0) or "move"; x and y are optional for down and up.
//   { "frame": 3, "key": "down", "name": "V" }     "key" is "down" or "up"
//   { "frame": 3, "click": "HUD/Canvas/Help/Close" }
//       presses mouse button 0 at the centre of the interface element at that scene path in
//       that frame and releases it in the next.
// Key names are the platform's key names ("A", "Space", "Escape", "Left"), case-insensitive;
// a name the platform does not know is an error.
// Errors read "<file>:<line>: <what>".

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math/math.h"
#include "platform/scene/fwd.h"
#include "platform/scene/object.h"
#include "platform/scene/service.h"

namespace eng {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int id = 0;
  TouchPhase phase = TouchPhase::Began;
  Vec2 position;
  Vec2 delta;  // since the previous frame
};

// One raw event from a backend or a script, applied at the next sampling.
struct InputEvent {
  enum class Kind {
    TouchDown,
    TouchMove,
    TouchUp,
    TouchCancel,
    MouseDown,
    MouseUp,
    MouseMove,
    KeyDown,
    KeyUp
  };
  Kind kind = Kind::MouseMove;
  int id = 0;  // touch id or mouse button
  Vec2 position;
  std::string key;
};

class Input : public Service {
 public:
  const std::vector<Touch>& touches() const { return touches_; }
  size_t touch_count() const { return touches_.size(); }

  bool mouse_button(int button) const;
  bool mouse_button_down(int button) const;
  bool mouse_button_up(int button) const;
  Vec2 mouse_position() const { return mouse_position_; }

  bool key(std::string_view name) const;
  bool key_down(std::string_view name) const;
  bool key_up(std::string_view name) const;

  // Events wait for the next sampling. Two changes of one button, key or touch within a frame
  // are spread over frames, so that every press and release is seen.
  void feed(InputEvent e) { pending_.push_back(std::move(e)); }
  void begin_frame() override;

  // The script player, for frame-numbered events (see play_input_script).
  void set_frame_source(std::function<void(Input&)> f) { frame_source_ = std::move(f); }

 private:
  struct Button {
    bool held = false, down = false, up = false;
  };
  struct Key {
    std::string name;
    Button state;
  };
  bool apply(const InputEvent& e, std::vector<int>& changed_touches, bool& mouse_changed,
             std::vector<std::string>& changed_keys);
  const Button* find_key(std::string_view name) const;
  Button& key_state(const std::string& lower);

  std::vector<InputEvent> pending_;
  std::vector<Touch> touches_;
  std::vector<Vec2> touch_starts_;  // positions at the previous sampling, by touch index
  Button mouse_[3];
  Vec2 mouse_position_;
  std::vector<Key> keys_;
  std::function<void(Input&)> frame_source_;
};

// Adds the input service to the scene (idempotent); other services' begin_frame that read
// input must be installed after it.
void install_input(Scene& scene);
// The current scene's input service (installed on first use).
Input& input();

struct InputScriptEvent {
  int64_t frame = 0;
  int line = 0;
  std::optional<InputEvent> event;  // empty for a click
  bool at_pointer = false;          // a mouse press or release without a position
  std::string click_path;
};
struct InputScript {
  std::string file;
  std::vector<InputScriptEvent> events;  // in frame order, file order within a frame
};

// Whether the platform has a key of this name (case-insensitive).
bool is_key_name(std::string_view name);

std::optional<InputScript> load_input_script(const std::string& path, std::string& error);
std::optional<InputScript> parse_input_script(const std::string& file, std::string_view text,
                                              std::string& error);
// Feeds the script's events when the scene's frame count reaches their frame numbers.
void play_input_script(Scene& scene, InputScript script);

// How a click finds the centre of an interface element by scene path (the interface library
// sets it); returns false with a message when there is none.
using ClickResolver = std::function<bool(std::string_view path, Vec2& centre, std::string& error)>;
void set_click_resolver(ClickResolver r);

}  // namespace eng
