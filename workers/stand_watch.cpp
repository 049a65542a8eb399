#include "workers/stand_watch.h"

#include <algorithm>

#include "bays/pit.h"
#include "player/key.h"
#include "workers/ee.h"

namespace ww {

void StandWatch::sample(double t, const std::vector<eng::Ref<Ee>>& workers) {
  for (const eng::Ref<Ee>& ref : workers) {
    const Ee* ee = ref.get();
    if (!ee) continue;
    const eng::Handle h = ref.handle();
    Spell& s = since_[(static_cast<uint64_t>(h.serial) << 32) | h.index];
    const eng::Vec3 at = ee->transform().position();
    // A worker in a room streamed out of view waits for nothing: it starts over when shown.
    const bool aiming = ee->object().active_in_scene() && ee->_pit_Trg && ee->_key_Trg;
    if (!aiming || (s.since >= 0 && eng::Vec3::distance(at, s.where) > kReach)) s = {};
    if (!aiming) continue;
    if (s.since < 0) {
      s.since = t;
      s.where = at;
    }
    longest_ = std::max(longest_, t - s.since);
    if (!s.counted && t - s.since > kLong) {
      s.counted = true;
      ++long_stands_;
    }
  }
}

}  // namespace ww
