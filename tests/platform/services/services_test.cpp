/*
 * Checks the analytics log and the device haptics through their public calls, with the log writing
 * real files in a temporary folder. The analytics tests share one path: open a log, take a sink
 * from it, send events, then drain the log or let it go out of scope before the file is read back.
 * Files are read by whole lines and parsed as JSON, so a damaged line shows up as a parse failure.
 * One test forks a writer and kills it, to see what reaches the file without an orderly close.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/services/services.h"
#include "tests/temp_folder.h"

namespace eng {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  ww::testing::TempFolder folder{"ww_services"};
  // Refers into `folder`, so `folder` has to stay declared first: members are initialised in
  // declaration order.
  const fs::path& path = folder.path();
};

// Every line of a file; a line without its newline (still being written) is left out.
std::vector<std::string> lines_of(const fs::path& p) {
  // A file that cannot be opened gives empty text and so no lines, which lets the polling loop
  // below call this before the child has made its file.
  std::ifstream in(p, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    out.push_back(text.substr(at, nl - at));
  }
  return out;
}

TEST(Analytics, BothServicesWriteJsonLinesAndProductReportsWaitForTheFlush) {
  TempDir dir;
  // The folder "a" does not exist yet, so the lines can arrive only if the log makes the missing
  // parent.
  const fs::path path = dir.path / "a" / "events.jsonl";
  auto log = AnalyticsLog::open({.path = path.string()});
  auto attribution = log->attribution_sink();
  auto product = log->product_sink();
  attribution->send("af_login", {});
  attribution->send("timer", {{"timer", "10"}});
  product->report("level_finish", {{"time", int64_t{10}}, {"ok", true}, {"f", 0.5}});
  log->drain();
  // The product report is still held by its sink here; draining the log does not push it out, so
  // just the two attribution events are on disk.
  ASSERT_EQ(lines_of(path).size(), 2u);
  product->flush();
  log->drain();
  std::vector<nlohmann::json> lines;
  for (const std::string& l : lines_of(path)) lines.push_back(nlohmann::json::parse(l));
  ASSERT_EQ(lines.size(), 3u);
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  for (const auto& l : lines) {
    EXPECT_EQ(l["session"], log->session());
    EXPECT_NEAR(l["time"].get<double>(), now, 5.0);
  }
  EXPECT_EQ(lines[0]["service"], "attribution");
  EXPECT_EQ(lines[0]["name"], "af_login");
  EXPECT_TRUE(lines[0]["params"].is_object() && lines[0]["params"].empty());
  EXPECT_EQ(lines[1]["params"]["timer"], "10");
  EXPECT_EQ(lines[2]["service"], "product");
  // Compared as parsed values, so key order does not matter but types do: the number and the bool
  // must not arrive as strings.
  EXPECT_EQ(lines[2]["params"], nlohmann::json::parse(R"({"f":0.5,"ok":true,"time":10})"));
  EXPECT_NE(AnalyticsLog::open({.path = path.string()})->session(), log->session());
}

TEST(Analytics, ClosingTheServicesWritesTheUnflushedReports) {
  TempDir dir;
  const fs::path path = dir.path / "events.jsonl";
  {
    // Locals are destroyed in reverse order, so the sink goes before the log, and both are gone
    // before the file is read. There is no flush or drain call.
    auto log = AnalyticsLog::open({.path = path.string()});
    auto product = log->product_sink();
    product->report("level_finish", {{"time", int64_t{3}}});
  }
  ASSERT_EQ(lines_of(path).size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(lines_of(path)[0])["params"]["time"], 3);
}

TEST(Analytics, RotationKeepsTheFolderUnderItsBoundAndTheNewestLines) {
  TempDir dir;
  const fs::path path = dir.path / "events.jsonl";
  // One live file plus two rotated ones, each up to 2000 bytes, gives the total bound of 6000
  // checked below.
  const AnalyticsOptions o{.path = path.string(), .max_bytes = 2000, .keep = 2};
  for (int session = 0; session < 3; ++session) {  // a reopened log continues the live file
    auto log = AnalyticsLog::open(o);
    auto a = log->attribution_sink();
    // Session s sends s * 1000 to s * 1000 + 149, so the last event of all is 2149.
    for (int i = 0; i < 150; ++i) a->send("n", {{"i", std::to_string(session * 1000 + i)}});
  }
  uintmax_t total = 0;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path)) {
    total += e.file_size();
    names.push_back(e.path().filename().string());
    EXPECT_LE(e.file_size(), 2000u) << e.path();
    for (const std::string& l : lines_of(e.path())) EXPECT_TRUE(nlohmann::json::accept(l)) << l;
  }
  // Directory iteration has no set order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"events.jsonl", "events.jsonl.1", "events.jsonl.2"}));
  EXPECT_LE(total, 3u * 2000u);
  const auto live = lines_of(path);
  ASSERT_FALSE(live.empty());
  EXPECT_EQ(nlohmann::json::parse(live.back())["params"]["i"], "2149");
  // The rotated files hold the lines just before the live one's, in order.
  const auto previous = lines_of(dir.path / "events.jsonl.1");
  ASSERT_FALSE(previous.empty());
  const int last =
      std::stoi(nlohmann::json::parse(previous.back())["params"]["i"].get<std::string>());
  const int first =
      std::stoi(nlohmann::json::parse(live.front())["params"]["i"].get<std::string>());
  // A 2000-byte file holds far fewer than 150 lines, so both files lie within the last session,
  // where the numbers step by one.
  EXPECT_EQ(first, last + 1);
}

TEST(Analytics, AKilledWriterLeavesEveryCompleteLineWholeAndTheEarlierLinesKept) {
  TempDir dir;
  const fs::path path = dir.path / "events.jsonl";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto log = AnalyticsLog::open(
        {.path = path.string(), .max_bytes = int64_t{1} << 40, .max_queued = 1 << 20});
    auto a = log->attribution_sink();
    auto p = log->product_sink();
    const std::string padding(300, 'x');
    for (int i = 0;; ++i) {
      a->send("n", {{"i", std::to_string(i)}, {"pad", padding}});
      p->report("level_finish", {{"time", int64_t{i}}});
      if (i % 50 == 0) p->flush();
      // By now 501 events have been sent, at most 1002 lines. The parent waits for 1100, so a
      // child that got that far is past this drain.
      if (i == 500) log->drain();
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Every event of the child is two lines (its product report is flushed in batches).
  while (lines_of(path).size() < 1100 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // SIGKILL cannot be caught, so no destructor or handler in the child gets to finish the file.
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const auto lines = lines_of(path);
  int next = 0;
  for (const std::string& l : lines) {
    const auto j = nlohmann::json::parse(l);  // throws on a torn line
    if (j["service"] == "attribution") {
      EXPECT_EQ(j["params"]["i"], std::to_string(next));
      ++next;
    }
  }
  EXPECT_GT(next, 500);
}

TEST(Analytics, AnUnwritableFileDropsEventsWithoutStoppingTheCaller) {
  TempDir dir;
  // A regular file stands where the log needs a folder, so the path under it cannot be created.
  std::ofstream(dir.path / "file") << "x";
  auto log = AnalyticsLog::open({.path = (dir.path / "file" / "events.jsonl").string()});
  auto a = log->attribution_sink();
  for (int i = 0; i < 10; ++i) a->send("n", {});
  log->drain();
  EXPECT_FALSE(fs::exists(dir.path / "file" / "events.jsonl"));
}

TEST(Haptics, DesktopIsNotMobileAndTheDefaultDeviceAcceptsRequests) {
  EXPECT_FALSE(is_mobile_platform());
  auto h = make_device_haptics();
  ASSERT_NE(h, nullptr);
  // There is no result to check: the test passes if both calls return.
  h->vibrate(0);
  h->play_pattern({0, 50, 50, 50});
}

}  // namespace
}  // namespace eng
