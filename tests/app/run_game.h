#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/temp_folder.h"

namespace ww::testing {

struct Run {
  int code = -1;
  std::string output;  // stdout and stderr together
};

// Runs the game binary with arguments, after the words of `wrapper` (each quoted for the shell).
// The games of one test process share a bake cache of their own, never the user's.
inline Run run_game(const std::vector<std::string>& args,
                    const std::vector<std::string>& wrapper = {}) {
  static const TempFolder cache("ww_bake_cache");
  std::string cmd;
  auto add = [&](const std::string& a) {
    std::string quoted = "'";
    for (char c : a) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += (cmd.empty() ? "" : " ") + quoted + "'";
  };
  add("env");
  add("XDG_CACHE_HOME=" + cache.path().string());
  for (const std::string& w : wrapper) add(w);
  add(WW_GAME_BINARY);
  for (const std::string& a : args) add(a);
  cmd += " 2>&1";
  Run r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace ww::testing
