#include <gtest/gtest.h>

#include <vector>

#include "autopilot/autopilot.h"
#include "core/level.h"
#include "core/room.h"
#include "core/score.h"
#include "core/wiring.h"
#include "platform/content/content.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene.h"

namespace ww {
namespace {

// A player with money to spare stands on the first room's worker zone through each cool-down
// and hires the next worker as soon as the pad is back, instead of giving the zone up while it
// waits and leaving it alone for a while after that hire.
TEST(AutopilotZone, HiresTheNextWorkerRightAfterTheCoolDown) {
  eng::Scene scene;
  eng::set_prefs(eng::Prefs::in_memory());
  wire_game(scene);
  install_autopilot(scene);
  const eng::ContentResult r = eng::load_content(scene, eng::default_content_dir());
  ASSERT_TRUE(r.ok) << r.error;
  eng::Object* area = LEVEL::_->object().find("Area 0");
  Room* room = area ? area->get_component_in_children<Room>() : nullptr;
  ASSERT_TRUE(room && !room->_perk_S.empty());
  // A room that hires more than the shipped two.
  room->_perk_S[0]._cena = {100, 150, 200, 250};
  scene.frame(1.0f / 60);
  SCORE::_->fn_Chek(100000);
  const size_t most = room->_perk_S[0]._cena.size();
  std::vector<double> hired;  // when each hire happened
  for (int i = 0; i < 180 * 60 && hired.size() < most; ++i) {
    scene.frame(1.0f / 60);
    if (room->_perk_S[0]._kol > static_cast<int>(hired.size())) hired.push_back(scene.time().time);
  }
  ASSERT_EQ(hired.size(), most) << "every worker of the room hired";
  for (size_t k = 1; k < hired.size(); ++k) {
    // A 2 s cool-down, then a 1 s fill.
    EXPECT_LT(hired[k] - hired[k - 1], 4.0) << "hire " << k + 1;
  }
}

}  // namespace
}  // namespace ww
