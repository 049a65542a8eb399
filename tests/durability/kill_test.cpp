#include <gtest/gtest.h>

#include "tests/durability/kill_loop.h"
#include "tests/temp_folder.h"

namespace {

// A few kills in a row on one store; bench/ runs a thousand.
TEST(Durability, AKilledGameLeavesAWholeStoreWithEveryCommittedFrame) {
  ww::testing::TempFolder folder{"ww_kill"};
  const ww::testing::KillReport r =
      ww::testing::kill_runs(WW_PROGRESS_CHILD, folder.path().string(), 6, 7, 250);
  EXPECT_EQ(r.kills, 6);
  EXPECT_EQ(r.at_last_frame + r.at_next_frame + r.at_commit_before, r.kills);
  EXPECT_GT(r.frames, 60) << "the runs got into play";
  for (const std::string& f : r.faults) ADD_FAILURE() << f;
}

}  // namespace
