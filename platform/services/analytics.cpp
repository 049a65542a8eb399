#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/scene/log.h"
#include "platform/services/services.h"

namespace eng {
namespace {

using json = nlohmann::ordered_json;

class Dropping final : public AttributionSink, public ProductSink {
 public:
  void send(const std::string&, const std::map<std::string, std::string>&) override {}
  void report(const std::string&, const std::map<std::string, AnalyticsValue>&) override {}
  void flush() override {}
};

// Appends JSON lines to a file, opened anew per write so that nothing is held open.
class LineFile {
 public:
  explicit LineFile(std::string path) : path_(std::move(path)) {}

  void append(json line) {
    line["time"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
    std::ofstream out(path_, std::ios::app);
    out << line.dump() << '\n';
    if (!out && !reported_) {
      reported_ = true;
      log_warn("analytics: ", path_, " cannot be written; events are dropped");
    }
  }

 private:
  std::string path_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  bool reported_ = false;
};

class FileAttribution final : public AttributionSink {
 public:
  explicit FileAttribution(std::string path) : file_(std::move(path)) {}
  void send(const std::string& name, const std::map<std::string, std::string>& params) override {
    file_.append({{"service", "attribution"}, {"name", name}, {"params", params}});
  }

 private:
  LineFile file_;
};

class FileProduct final : public ProductSink {
 public:
  explicit FileProduct(std::string path) : file_(std::move(path)) {}
  ~FileProduct() override { flush(); }
  void report(const std::string& name,
              const std::map<std::string, AnalyticsValue>& values) override {
    json v = json::object();
    for (const auto& [k, value] : values) {
      std::visit([&](const auto& x) { v[k] = x; }, value);
    }
    pending_.push_back({{"service", "product"}, {"name", name}, {"values", v}});
  }
  void flush() override {
    for (json& line : pending_) file_.append(std::move(line));
    pending_.clear();
  }

 private:
  LineFile file_;
  std::vector<json> pending_;
};

std::unique_ptr<AttributionSink>& attribution_slot() {
  static std::unique_ptr<AttributionSink> s = std::make_unique<Dropping>();
  return s;
}
std::unique_ptr<ProductSink>& product_slot() {
  static std::unique_ptr<ProductSink> s = std::make_unique<Dropping>();
  return s;
}

}  // namespace

std::unique_ptr<AttributionSink> make_file_attribution_sink(const std::string& path) {
  return std::make_unique<FileAttribution>(path);
}
std::unique_ptr<ProductSink> make_file_product_sink(const std::string& path) {
  return std::make_unique<FileProduct>(path);
}

AttributionSink& attribution() { return *attribution_slot(); }
ProductSink& product_analytics() { return *product_slot(); }
void set_attribution(std::unique_ptr<AttributionSink> sink) {
  attribution_slot() = sink ? std::move(sink) : std::make_unique<Dropping>();
}
void set_product_analytics(std::unique_ptr<ProductSink> sink) {
  product_slot() = sink ? std::move(sink) : std::make_unique<Dropping>();
}

std::string default_analytics_path() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  const std::filesystem::path base = xdg && *xdg && xdg[0] == '/' ? std::filesystem::path(xdg)
                                     : home && *home ? std::filesystem::path(home) / ".local/share"
                                                     : std::filesystem::path(".");
  return (base / "wrenchworks" / "analytics.jsonl").string();
}

}  // namespace eng
