#include "platform/render/mip_chain.h"

#include <gtest/gtest.h>

namespace eng {
namespace {

TEST(MipChain, LevelsHalveDownToOneTexelRoundingDownAndNeverBelowOne) {
  struct Case {
    int w, h;
    std::vector<std::pair<int, int>> sizes;
  };
  const Case cases[] = {
      {4, 4, {{2, 2}, {1, 1}}},
      {8, 2, {{4, 1}, {2, 1}, {1, 1}}},
      {5, 3, {{2, 1}, {1, 1}}},
      {1, 4, {{1, 2}, {1, 1}}},
      {1, 1, {}},
  };
  for (const Case& c : cases) {
    for (int channels : {1, 4}) {
      const std::vector<uint8_t> base(static_cast<size_t>(c.w) * c.h * channels, 7);
      const auto levels = mip_chain(c.w, c.h, channels, base);
      ASSERT_EQ(levels.size(), c.sizes.size()) << c.w << "x" << c.h;
      for (size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(levels[i].size(),
                  static_cast<size_t>(c.sizes[i].first) * c.sizes[i].second * channels)
            << c.w << "x" << c.h << " level " << i + 1;
        for (uint8_t v : levels[i]) EXPECT_EQ(v, 7);  // a flat image stays flat
      }
    }
  }
}

TEST(MipChain, EachTexelIsTheRoundedMeanOfWhatItCoversPerChannel) {
  // 4x2 RGBA: the left square is red and black, the right one grey and white in alpha only.
  const std::vector<uint8_t> base = {
      255, 0, 0, 255, 0,   0, 0, 255, 10, 10, 10, 0,   10, 10, 10, 255,  // bottom row
      0,   0, 0, 255, 255, 0, 0, 255, 10, 10, 10, 255, 10, 10, 10, 255,  // top row
  };
  const auto levels = mip_chain(4, 2, 4, base);
  ASSERT_EQ(levels.size(), 2u);
  const std::vector<uint8_t> half = {128, 0, 0, 255, 10, 10, 10, 191};
  EXPECT_EQ(levels[0], half);
  const std::vector<uint8_t> last = {69, 5, 5, 223};
  EXPECT_EQ(levels[1], last);

  // A row one texel high averages pairs along it.
  const auto row = mip_chain(4, 1, 1, {0, 100, 200, 201});
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row[0], (std::vector<uint8_t>{50, 201}));
  EXPECT_EQ(row[1], (std::vector<uint8_t>{126}));
}

}  // namespace
}  // namespace eng
