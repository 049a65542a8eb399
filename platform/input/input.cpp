/*
 * Turns queued raw events into the state that game code reads for one frame: live touches, three
 * mouse buttons and keys by lowercase name. begin_frame first lets the frame source feed, then
 * clears the last frame's edges and finished touches, then replays the queue through apply. An
 * event that apply refuses stays queued for the next sampling, together with later events of the
 * same source.
 */
#include "platform/input/input.h"
#include "platform/scene/scene.h"

#include <algorithm>
#include <cctype>

namespace eng {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_touch(InputEvent::Kind k) {
  using K = InputEvent::Kind;
  return k == K::TouchDown || k == K::TouchMove || k == K::TouchUp || k == K::TouchCancel;
}

}  // namespace

// The range test runs before the index, so an unknown button number reads as not pressed.
bool Input::mouse_button(int b) const { return b >= 0 && b < 3 && mouse_[b].held; }
bool Input::mouse_button_down(int b) const { return b >= 0 && b < 3 && mouse_[b].down; }
bool Input::mouse_button_up(int b) const { return b >= 0 && b < 3 && mouse_[b].up; }

const Input::Button* Input::find_key(std::string_view name) const {
  const std::string l = lower(name);
  for (const Key& k : keys_) {
    if (k.name == l) return &k.state;
  }
  return nullptr;
}

// Expects a name already in lowercase, since the comparison is exact. The reference points into
// keys_ and adding another key may move it, so use it at once.
Input::Button& Input::key_state(const std::string& l) {
  for (Key& k : keys_) {
    if (k.name == l) return k.state;
  }
  keys_.push_back({l, {}});
  return keys_.back().state;
}

bool Input::key(std::string_view name) const {
  const Button* b = find_key(name);
  return b && b->held;
}
bool Input::key_down(std::string_view name) const {
  const Button* b = find_key(name);
  return b && b->down;
}
bool Input::key_up(std::string_view name) const {
  const Button* b = find_key(name);
  return b && b->up;
}

// Applies one event unless it would change something a second time this frame; then it
// returns false and the event waits for the next frame.
bool Input::apply(const InputEvent& e, std::vector<int>& changed_touches, bool& mouse_changed,
                  std::vector<std::string>& changed_keys) {
  using K = InputEvent::Kind;
  if (is_touch(e.kind)) {
    auto it = std::find_if(touches_.begin(), touches_.end(),
                           [&](const Touch& t) { return t.id == e.id; });
    const bool changed =
        std::find(changed_touches.begin(), changed_touches.end(), e.id) != changed_touches.end();
    if (e.kind == K::TouchDown) {
      if (it != touches_.end()) return false;  // the old touch with this id ends first
      touches_.push_back({e.id, TouchPhase::Began, e.position, {}});
      // touch_starts_ runs parallel to touches_, so both must grow and shrink together. A touch
      // that begins at x 10 and moves to 14 in one frame still reports Began, with a delta of 4 in
      // x.
      touch_starts_.push_back(e.position);
      changed_touches.push_back(e.id);
      return true;
    }
    if (it == touches_.end()) return true;  // nothing to move or end
    if (e.kind == K::TouchMove) {
      // The ended touch is removed at the next sampling, where this move then finds no touch and
      // is dropped.
      if (it->phase == TouchPhase::Ended || it->phase == TouchPhase::Canceled) return false;
      it->position = e.position;
      if (it->phase == TouchPhase::Stationary) it->phase = TouchPhase::Moved;
      return true;
    }
    if (changed) return false;  // began this frame: it ends in the next
    it->position = e.position;
    it->phase = e.kind == K::TouchUp ? TouchPhase::Ended : TouchPhase::Canceled;
    changed_touches.push_back(e.id);
    return true;
  }
  if (e.kind == K::MouseMove) {
    mouse_position_ = e.position;
    return true;
  }
  if (e.kind == K::MouseDown || e.kind == K::MouseUp) {
    // Consumed rather than refused, or it would stay in the queue for ever.
    if (e.id < 0 || e.id >= 3) return true;
    // One press or release per frame is shared by all three buttons, so left and right pressed
    // together show up one frame apart.
    if (mouse_changed) return false;
    Button& b = mouse_[e.id];
    const bool down = e.kind == K::MouseDown;
    mouse_position_ = e.position;
    if (b.held == down) return true;
    b.held = down;
    (down ? b.down : b.up) = true;
    mouse_changed = true;
    return true;
  }
  const std::string l = lower(e.key);
  // A press and release fed in one frame give down now and up in the next, because the release
  // finds its name here.
  if (std::find(changed_keys.begin(), changed_keys.end(), l) != changed_keys.end()) return false;
  Button& b = key_state(l);
  const bool down = e.kind == K::KeyDown;
  if (b.held == down) return true;  // key repeat
  b.held = down;
  (down ? b.down : b.up) = true;
  changed_keys.push_back(l);
  return true;
}

void Input::begin_frame() {
  // Runs before the replay so that what it feeds is sampled in this same frame.
  if (frame_source_) frame_source_(*this);

  for (size_t i = 0; i < touches_.size();) {
    if (touches_[i].phase == TouchPhase::Ended || touches_[i].phase == TouchPhase::Canceled) {
      touches_.erase(touches_.begin() + static_cast<long>(i));
      touch_starts_.erase(touch_starts_.begin() + static_cast<long>(i));
    } else {
      touches_[i].phase = TouchPhase::Stationary;
      touch_starts_[i] = touches_[i].position;
      ++i;
    }
  }
  for (Button& b : mouse_) b.down = b.up = false;
  for (Key& k : keys_) k.state.down = k.state.up = false;

  std::vector<int> changed_touches;
  bool mouse_changed = false;
  std::vector<std::string> changed_keys;
  // Once an event of a touch, the mouse or a key waits, its later events wait too, so each
  // source keeps its order.
  std::vector<std::string> waiting;
  size_t kept = 0;
  for (size_t i = 0; i < pending_.size(); ++i) {
    const InputEvent& e = pending_[i];
    // An empty key marks a mouse event, so a key event must carry a name to be queued under its
    // own source.
    const std::string source = is_touch(e.kind) ? "touch " + std::to_string(e.id)
                               : e.key.empty()  ? std::string("mouse")
                                                : "key " + lower(e.key);
    const bool waits = std::find(waiting.begin(), waiting.end(), source) != waiting.end();
    if (waits || !apply(e, changed_touches, mouse_changed, changed_keys)) {
      if (!waits) waiting.push_back(source);
      // Refused events are packed at the front in their old order, ahead of whatever is fed later.
      // The test avoids moving an event onto itself.
      if (kept != i) pending_[kept] = std::move(pending_[i]);
      ++kept;
    }
  }
  pending_.resize(kept);
  for (size_t i = 0; i < touches_.size(); ++i) {
    touches_[i].delta = touches_[i].position - touch_starts_[i];
  }
}

void install_input(Scene& scene) {
  if (!scene.service<Input>()) scene.add_service<Input>();
}

Input& input() {
  Scene& s = Scene::current();
  install_input(s);
  return *s.service<Input>();
}

}  // namespace eng
