// When a single headless race gives up on riders still out: three times its
// length for a timed race, a fixed cap for a lap race, at once without a
// track; a race whose results are written is simply over.
#include <gtest/gtest.h>

#include <memory>

#include "race/race.h"

namespace {

TEST(SingleRace, EndsWithResultsOrAtItsTimeLimit) {
  const struct {
    bool track_loaded, results_written;
    int time_limit; // steps
    int raced;      // steps since the start
    RaceEnd end;
  } cases[] = {
      {false, false, 0, 0, RaceEnd::kNoTrack},
      {true, true, 0, 10, RaceEnd::kResultsWritten},
      {true, false, 7680, 3 * 7680, RaceEnd::kRunning},
      {true, false, 7680, 3 * 7680 + 1, RaceEnd::kTimeLimit},
      {true, false, 0, kSingleRaceCap, RaceEnd::kRunning},
      {true, false, 0, kSingleRaceCap + 1, RaceEnd::kTimeLimit},
      {true, false, 0, -500, RaceEnd::kRunning}, // before the gate drops
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.raced);
    auto s = std::make_unique<RaceSession>();
    s->track_loaded = c.track_loaded;
    s->results_written = c.results_written;
    s->time_limit = c.time_limit;
    s->start_frame = 1800;
    s->race_frame = s->start_frame + c.raced;
    EXPECT_EQ(race_single_end(s.get()), c.end);
  }
}

} // namespace
