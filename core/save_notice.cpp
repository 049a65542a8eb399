/*
 * Copies the store's reason for not saving into the text each frame, and blanks the text when
 * there is none.
 */
#include "core/save_notice.h"

#include "platform/prefs/prefs.h"

namespace ww {

void SaveNotice::awake() {
  if (!_Txt) _Txt = object().get_component<eng::Text>();
}

void SaveNotice::update() {
  eng::Text* t = _Txt.get();
  if (!t) return;
  const std::string why = eng::prefs().not_saving();
  t->text = why.empty() ? "" : "Progress will not be saved:\n" + why;
}

}  // namespace ww
