#include "core/game.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/score.h"
#include "player/ch.h"
#include "player/gg.h"

namespace ww {
namespace {

bool help_shown() {
  const GAME* game = GAME::_.get();
  return game && game->_ui_Help && game->_ui_Help->active_self();
}

}  // namespace

// A new player's world has one room: its children 1, 2 and 3 are the hints, shown one at a
// time until the second room's unlock station appears. A player who comes back to it keeps the
// money saved: the balance is not reset here.
eng::Routine GG::ie_Help() {
  PROTO* proto = PROTO::_.get();
  if (!proto || proto->_room_all_S.size() > 1) co_return;
  while (help_shown()) co_await eng::next_frame();

  const Room* first = proto->_room_S.empty() ? nullptr : proto->_room_S[0].get();
  const Room* second = proto->_room_S.size() < 2 ? nullptr : proto->_room_S[1].get();
  if (!first) co_return;
  eng::Ref<eng::Object> hint[4] = {nullptr, first->object().child(1), first->object().child(2),
                                   first->object().child(3)};
  eng::Ref<eng::Object> entrance = second && second->area() ? second->area()->child(0) : nullptr;
  auto show = [&](int i, bool on) {
    if (eng::Object* h = hint[i].get()) h->set_active(on);
  };
  auto rich = [] {
    const SCORE* s = SCORE::_.get();
    return s && s->_many > 9;
  };
  auto carrying = [this] { return _Ch && !_Ch->_item_S.empty(); };

  for (;;) {
    if (rich()) {
      show(1, false);
      show(2, false);
      show(3, true);
      break;
    }
    show(1, true);
    show(2, false);
    while (!carrying() && !rich()) co_await eng::next_frame();
    show(1, false);
    show(2, true);
    for (bool held = true; held;) {
      held = carrying() && !rich();
      co_await eng::next_frame();
    }
  }
  // The entrance's own flag: room streaming may switch its whole area off meanwhile.
  while (!entrance || !entrance->active_self()) co_await eng::next_frame();
  show(3, false);
}

}  // namespace ww
