// The game, played by the autopilot on the store named on the command line, telling on its
// standard output what it commits: before the end-of-frame commit a "P" line with the progress
// about to be committed (only when it changed), after the frame a "D" line. A process that kills
// it can then tell exactly which states the store may hold.
//
//   ww_progress_child STORE SEED
#include <unistd.h>

#include <cstdio>
#include <string>

#include "autopilot/autopilot.h"
#include "core/level.h"
#include "core/room.h"
#include "core/wiring.h"
#include "platform/content/content.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene.h"

namespace {

// One write per line where it fits the pipe; the reader ignores a last line cut by the kill.
void say(const std::string& line) {
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = write(STDOUT_FILENO, p, left);
    if (n <= 0) _exit(3);
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// The progress as the store will hold it: the balance, the level indices, and each level's
// world string and perk levels (keys from the level templates, as the reset builds them).
std::string progress() {
  eng::Prefs& p = eng::prefs();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", p.get_float("SCORE"));
  std::string s = std::string("\tf\tSCORE\t") + buf;
  for (const char* key : {"_n_Lvl", "_r_Lvl"}) {
    s += std::string("\ti\t") + key + "\t" + std::to_string(p.get_int(key));
  }
  if (const ww::ALL* all = ww::ALL::_.get()) {
    for (const eng::Template& t : all->_pref_LEVEL_S) {
      if (!t) continue;
      const std::string root = t.get()->name() + "(Clone)";
      s += "\ts\t" + root + "\t" + p.get_string(root);
      for (const ww::Room* room : t.get()->get_components_in_children<ww::Room>(true)) {
        for (const ww::Perk& perk : room->_perk_S) {
          const std::string key = root + room->object().name() + perk._name;
          s += "\ti\t" + key + "\t" + std::to_string(p.get_int(key));
        }
      }
    }
  }
  return s;
}

// Runs before the store's own end-of-frame commit (it is added first).
class Journal final : public eng::Service {
 public:
  long frame = 0;
  void end_frame() override {
    std::string now = progress();
    if (now == last_) return;
    say("P\t" + std::to_string(frame) + now + "\n");
    last_ = std::move(now);
  }

 private:
  std::string last_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s STORE SEED\n", argv[0]);
    return 2;
  }
  eng::set_prefs(eng::Prefs::open(argv[1]));
  eng::Scene scene;
  scene.random().seed_with(std::stoul(argv[2]));
  Journal& journal = scene.add_service<Journal>();
  ww::wire_game(scene);
  if (const eng::ContentResult r = eng::load_content(scene, eng::default_content_dir()); !r.ok) {
    std::fprintf(stderr, "%s\n", r.error.c_str());
    return 2;
  }
  ww::install_autopilot(scene);
  for (;; ++journal.frame) {
    scene.frame(1.0f / 60.0f);
    say("D\t" + std::to_string(journal.frame) + "\n");
  }
}
