// Robot races recorded as demos and played back: every bike is where the
// live race had it at every chunk boundary and at the stop, the final order
// is the live one, seeking lands where straight playback is, and damaged
// copies of a real demo play to a clean end or are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include <unistd.h>

#include "race/demo_calls.h"
#include "track_race_fixture.h"

namespace {

struct Pose {
  double x, y, z;
};
using Poses = std::map<int, std::vector<Pose>>; // race frame -> every slot's frame body position

std::vector<Pose> poses_of(const RaceSession &s, int bikes) {
  std::vector<Pose> out;
  for (int i = 0; i < bikes; i++) {
    const dReal *p = dBodyGetPosition(s.slots[i].bike->body[kBikeFrame]);
    out.push_back({p[0], p[1], p[2]});
  }
  return out;
}

std::vector<int> order_of(const RaceSession &s) {
  std::vector<int> out;
  for (int i = 0; i < s.standings_count; i++)
    out.push_back(s.standings[i].slot);
  return out;
}

std::string slurp(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ReplayRace : public track_race::TrackRace {
protected:
  // Records a race of `robots` amateur robots on rabbithill for `steps`
  // steps after a reset whose gate drops after 2 s (the first gate is 100 ft
  // out; novices ride their slower lines); keeps the positions at every
  // chunk boundary and at the stop, and the order at the stop.
  static constexpr int kAmateur = 1;
  void record(int robots, int steps, Poses *live, std::vector<int> *order, int *stop_frame) {
    s.selected_track = "rabbithill";
    int lineup[kRaceSlots] = {};
    for (int i = 0; i < robots; i++)
      lineup[i] = kLineupRobot;
    ASSERT_TRUE(race_reset(&s, lineup, false, 1, 0, 1, kAmateur));
    ASSERT_TRUE(demo_recording(&s));
    s.start_frame = 2 * 128;
    for (int k = 0; k < steps; k++) {
      race_step(&s);
      if (s.race_frame % 16 == 0) (*live)[s.race_frame] = poses_of(s, robots);
    }
    *stop_frame = s.race_frame;
    (*live)[s.race_frame] = poses_of(s, robots);
    *order = order_of(s);
    demo_record_stop(&s);
  }

  // Opens the recorded demo and resets to play it.
  void play_reset(const std::string &file) {
    demo_set_file(&s, file);
    ASSERT_TRUE(demo_open(&s));
    int lineup[kRaceSlots] = {};
    ASSERT_TRUE(race_reset(&s, lineup, true, 0, 0, 1000, 0));
  }

  double precision() const { return s.terrain->extent / 16777215.0 * 1.001 + 1e-9; }

  void expect_at(const Poses &live, int frame, int bikes) {
    auto it = live.find(frame);
    ASSERT_NE(it, live.end()) << frame;
    const std::vector<Pose> now = poses_of(s, bikes);
    for (int i = 0; i < bikes; i++) {
      EXPECT_NEAR(now[i].x, it->second[i].x, precision()) << "slot " << i << " frame " << frame;
      EXPECT_NEAR(now[i].y, it->second[i].y, precision()) << "slot " << i << " frame " << frame;
      EXPECT_NEAR(now[i].z, it->second[i].z, precision()) << "slot " << i << " frame " << frame;
    }
  }
};

// Forty robots: after playback every bike was where the live race had it at
// each chunk boundary and at the stop (the states of the last, unfinished
// 16 steps are in the file), and the standings are the live ones.
TEST_F(ReplayRace, FortyBikeRaceReplaysExactly) {
  constexpr int kBikes = 40;
  Poses live;
  std::vector<int> live_order;
  int stop = 0;
  // Stops 7 steps after a chunk, between two recorded states.
  record(kBikes, 8 * 128 + 7, &live, &live_order, &stop);
  ASSERT_EQ(stop % 16, 7);
  for (int i = 0; i < kBikes; i++)
    EXPECT_GE(s.slots[i].bike->gates_passed, 1) << "robot " << i << " should have left the start";

  play_reset("@demos/default.rldemo");
  for (int i = 0; i < kBikes; i++)
    ASSERT_EQ(s.slots[i].mode, kSlotReplayed);
  std::set<int> checked;
  while (!demo_ended(&s) && s.race_frame <= stop + 256) {
    race_step(&s);
    const int shown = s.race_frame - 1; // the frame whose states the bikes now show
    if (live.count(shown)) {
      expect_at(live, shown, kBikes);
      checked.insert(shown);
    }
  }
  EXPECT_TRUE(demo_ended(&s));
  EXPECT_TRUE(checked.count(stop)) << "the stop's states are not in the demo";
  EXPECT_EQ(checked.size(), live.size());
  EXPECT_EQ(order_of(s), live_order);
}

// Seeking back to the start, forward into the race and to the end shows the
// bikes where straight playback had them at those frames.
TEST_F(ReplayRace, SeekLandsWhereStraightPlaybackIs) {
  constexpr int kBikes = 6;
  Poses live;
  std::vector<int> order;
  int stop = 0;
  record(kBikes, 5 * 128 + 3, &live, &order, &stop);
  play_reset("@demos/default.rldemo");
  std::map<int, std::vector<Pose>> played;
  while (!demo_ended(&s)) {
    race_step(&s);
    played[s.race_frame - 1] = poses_of(s, kBikes);
  }
  const int frames[] = {0, 3 * 128, 16 * 10, stop, 128, 4 * 128 + 4};
  for (int f : frames) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(demo_seek(&s, f));
    // The seek runs one step at the target.
    EXPECT_EQ(s.race_frame, f + 1);
    const std::vector<Pose> now = poses_of(s, kBikes);
    for (int i = 0; i < kBikes; i++) {
      EXPECT_NEAR(now[i].x, played[f][i].x, 1e-9);
      EXPECT_NEAR(now[i].z, played[f][i].z, 1e-9);
    }
  }
  // One second back and on from the middle.
  ASSERT_TRUE(demo_seek(&s, 3 * 128));
  ASSERT_TRUE(demo_rewind_skip(&s, -1));
  EXPECT_EQ(s.race_frame, 3 * 128 + 1 - 128);
  ASSERT_TRUE(demo_rewind_skip(&s, +1));
  EXPECT_EQ(s.race_frame, 3 * 128 + 1);
  EXPECT_NEAR(poses_of(s, kBikes)[0].x, played[3 * 128][0].x, 1e-9);
}

// A damaged demo: cut at every byte of its first 4 KB and at a sample of
// later offsets, and with random bit flips. Each copy is refused with a
// message or plays to a clean end in bounded time.
TEST_F(ReplayRace, DamagedDemosEndCleanly) {
  Poses live;
  std::vector<int> order;
  int stop = 0;
  record(3, 2 * 128 + 5, &live, &order, &stop);
  const std::string good = slurp(home / "demos" / "default.rldemo");
  ASSERT_GT(good.size(), 4096u);
  // The copies are written to memory where it can be: thousands of small
  // files on a busy disk would wait on it.
  const std::filesystem::path scratch =
      std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm") : home;
  const std::filesystem::path copy = scratch / ("rl_damaged_" + std::to_string(getpid()) + ".rldemo");

  // Plays one copy headless of physics: only the reading and the histories.
  auto play = [&](const std::string &bytes) {
    std::ofstream(copy, std::ios::binary) << bytes;
    RaceSession bare;
    demo_set_file(&bare, copy.string());
    if (!demo_open(&bare)) return 0;
    RiderInfo r;
    for (int slot = 0; demo_next_rider(&bare, slot, &r); slot++) {
    }
    int steps = 0;
    demo_play_step(&bare);
    for (; !demo_ended(&bare) && steps < 100000; steps++) {
      bare.race_frame++;
      demo_play_step(&bare);
      int before = 0, after = 0;
      for (int slot = 0; slot < 3; slot++)
        history_nearest_frames(&bare, slot, bare.race_frame, &before, &after);
    }
    EXPECT_LT(steps, 100000) << "playback did not end";
    return 1;
  };
  int opened = 0;
  for (size_t cut = 0; cut < 4096; cut++)
    opened += play(good.substr(0, cut));
  for (size_t cut = 4096; cut < good.size(); cut += 97)
    opened += play(good.substr(0, cut));
  std::mt19937 rng(1234);
  for (int k = 0; k < 300; k++) {
    std::string bad = good;
    for (int flips = 0; flips < 4; flips++) {
      const size_t at = rng() % bad.size();
      bad[at] = char(bad[at] ^ (1 << (rng() % 8)));
    }
    opened += play(bad);
  }
  EXPECT_GT(opened, 0);

  // A few damaged copies through the whole race: played with bikes, skipped
  // and sought in.
  for (size_t cut : {good.size() - 1, good.size() / 2, size_t(4000)}) {
    std::ofstream(copy, std::ios::binary) << good.substr(0, cut);
    play_reset(copy.string());
    for (int k = 0; k < 400 && !demo_ended(&s); k++)
      race_step(&s);
    EXPECT_TRUE(demo_seek(&s, 0));
    EXPECT_TRUE(demo_seek(&s, 100000));
    EXPECT_TRUE(demo_rewind_skip(&s, -1));
    EXPECT_TRUE(demo_rewind_skip(&s, +1));
  }
  std::filesystem::remove(copy);
}

} // namespace
