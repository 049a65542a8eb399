/*
 * Turns per-frame samples of the workers into spells of standing, one open spell per worker. Each
 * sample ends, continues or starts a worker's spell, then adds to the totals, so samples must come
 * in order of time.
 */
#include "workers/stand_watch.h"

#include <algorithm>

#include "bays/pit.h"
#include "core/score.h"
#include "player/ch.h"
#include "player/gg.h"
#include "player/key.h"
#include "workers/ee.h"

namespace ww {

void StandWatch::sample(double t, const std::vector<eng::Ref<Ee>>& workers) {
  // The first sample has no predecessor and adds no time.
  const double dt = last_t_ < 0 ? 0 : t - last_t_;
  last_t_ = t;
  for (const eng::Ref<Ee>& ref : workers) {
    const Ee* ee = ref.get();
    if (!ee) continue;
    const eng::Handle h = ref.handle();
    // Serial and index together form the key, so a reused index with a new serial gets its own
    // entry.
    Spell& s = since_[(static_cast<uint64_t>(h.serial) << 32) | h.index];
    const eng::Vec3 at = ee->transform().position();
    // A worker in a room streamed out of view waits for nothing: it starts over when shown.
    const bool aiming = ee->object().active_in_scene() && ee->_pit_Trg && ee->_key_Trg;
    // Moving beyond `kReach` resets the spell, and a new one begins below in the same sample.
    if (!aiming || (s.since >= 0 && eng::Vec3::distance(at, s.where) > kReach)) s = {};
    if (!aiming) continue;
    if (s.since < 0) {
      s.since = t;
      s.where = at;
    }
    longest_ = std::max(longest_, t - s.since);
    aiming_s_ += dt;
    if (t - s.since > kShort && ee->_Ch && ee->_Ch->_corut_key == 0) held_s_ += dt;
    // A spell begun at 5 is recorded once past 15; the stored index prevents a second record.
    if (s.record < 0 && t - s.since > kLong) {
      s.record = static_cast<int>(records_.size());
      ++long_stands_;
      const GG* gg = GG::_.get();
      records_.push_back({s.since, 0, s.where, gg ? gg->transform().position() : eng::Vec3{},
                          ee->_key_Trg->transform().position(),
                          ee->_pit_Trg->transform().position(), ee->object().path(),
                          ee->_key_Trg->object().path(), ee->_pit_Trg->object().path(),
                          ee->_Ch ? ee->_Ch->_item_S.size() : 0, ee->_key_Trg->_cena,
                          SCORE::_ ? SCORE::_->_many : 0});
    }
    if (s.record >= 0) records_[s.record].lasted = t - s.since;
  }
}

}  // namespace ww
