#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/services/services.h"

namespace eng {
namespace {

std::vector<nlohmann::json> read_lines(const std::string& path) {
  std::vector<nlohmann::json> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

TEST(Analytics, FileSinksWriteJsonLinesAndProductWaitsForFlush) {
  const auto path = (std::filesystem::temp_directory_path() / "ww_analytics" / "a.jsonl").string();
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
  auto attribution = make_file_attribution_sink(path);
  auto product = make_file_product_sink(path);
  attribution->send("af_login", {});
  attribution->send("timer", {{"timer", "10"}});
  product->report("level_finish", {{"time", int64_t{10}}});
  ASSERT_EQ(read_lines(path).size(), 2u);  // the report is buffered
  product->flush();
  const auto lines = read_lines(path);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["name"], "af_login");
  EXPECT_EQ(lines[1]["params"]["timer"], "10");
  EXPECT_EQ(lines[2]["service"], "product");
  EXPECT_EQ(lines[2]["values"]["time"], 10);
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST(Haptics, DesktopIsNotMobileAndTheDefaultDeviceAcceptsRequests) {
  EXPECT_FALSE(is_mobile_platform());
  auto h = make_device_haptics();
  ASSERT_NE(h, nullptr);
  h->vibrate(0);
  h->play_pattern({0, 50, 50, 50});
}

}  // namespace
}  // namespace eng
