// State histories, the interpolation of two states, demo headers and chunks,
// recording a session and playing old block demos.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/data_file.h"
#include "race/demo_calls.h"
#include "race/demo_file.h"
#include "race/history.h"
#include "race_fixture.h"

namespace {

// A state whose frame x field holds raw value x.
PackedState state_x(uint32_t x) {
  PackedState s;
  state_set_field(s.b, kStateX, 3, x);
  return s;
}

std::vector<int> frames_of(const StateHistory &h) {
  std::vector<int> out;
  int f = 0;
  for (int back = kHistoryLength - 1; back >= 0; back--)
    if (history_entry(&h, back, &f)) out.push_back(f);
  return out;
}

TEST(StateHistory, KeepsFrameOrderAndTheNewest128) {
  StateHistory h;
  history_reset(&h);
  EXPECT_TRUE(history_store(&h, state_x(10), 10));
  EXPECT_TRUE(history_store(&h, state_x(30), 30));
  EXPECT_TRUE(history_store(&h, state_x(20), 20));
  EXPECT_EQ(frames_of(h), (std::vector<int>{10, 20, 30}));
  int newest = 0;
  history_entry(&h, 0, &newest);
  EXPECT_EQ(newest, 30);
  EXPECT_FALSE(history_store(&h, state_x(99), 20)) << "a frame already stored changes nothing";
  EXPECT_EQ(state_field(history_entry(&h, 1, nullptr)->b, kStateX, 3), 20u);
  EXPECT_FALSE(history_store(&h, state_x(1), -1)) << "-1 marks an empty entry";
  EXPECT_EQ(h.pending, 3);

  for (int f = 40; f < 40 + 200; f++)
    history_store(&h, state_x(uint32_t(f)), f);
  const std::vector<int> kept = frames_of(h);
  ASSERT_EQ(kept.size(), size_t(kHistoryLength));
  EXPECT_EQ(kept.front(), 240 - kHistoryLength);
  EXPECT_EQ(kept.back(), 239);
  EXPECT_FALSE(history_store(&h, state_x(0), 5)) << "older than a full ring";
  EXPECT_EQ(h.pending, kHistoryLength);
  history_cut_after(&h, 200);
  EXPECT_EQ(frames_of(h).back(), 200);
}

// Between two states the position moves linearly; past the newest it is
// carried on for at most 64 steps.
TEST(StateHistory, InterpolatesAndExtrapolatesAtMostHalfASecond) {
  StateHistory h;
  history_reset(&h);
  history_store(&h, state_x(1000), 100);
  history_store(&h, state_x(1400), 104);
  struct Case {
    int frame;
    uint32_t x;
  } cases[] = {{100, 1000}, {102, 1200}, {104, 1400}, {144, 1400 + 40 * 100}, {204, 1400 + 64 * 100},
               {50, 1000}};
  for (const Case &c : cases) {
    HistoryPick pick;
    ASSERT_TRUE(history_pick(&h, c.frame, 6, &pick));
    EXPECT_EQ(state_field(pick.show.b, kStateX, 3), c.x) << "frame " << c.frame;
  }
  HistoryPick pick;
  history_pick(&h, 102, 6, &pick);
  EXPECT_EQ(pick.frames, 4);
  EXPECT_EQ(pick.earlier_frame, 100);
  EXPECT_EQ(pick.later_frame, 104);
}

TEST(StateInterpolate, OrientationWheelsAndDrive) {
  // q and -q are one orientation: halfway is the same orientation, no flip.
  PackedState a, b, out;
  const double q[4] = {0.8, 0.6, 0, 0};
  for (int k = 0; k < 4; k++) {
    state_set_fraction(a.b, kStateOrientation + 2 * k, 2, (q[k] + 1) / 2);
    state_set_fraction(b.b, kStateOrientation + 2 * k, 2, (-q[k] + 1) / 2);
  }
  state_interpolate(a, b, 0.5, &out);
  double dot = 0;
  for (int k = 0; k < 4; k++)
    dot += (2 * state_fraction(out.b, kStateOrientation + 2 * k, 2) - 1) * q[k];
  EXPECT_NEAR(std::fabs(dot), 1, 1e-3);

  // A wheel going from 250 to 5 goes forward through 0.
  a.b[kStateFrontWheel] = 250;
  b.b[kStateFrontWheel] = 5;
  state_interpolate(a, b, 0.5, &out);
  EXPECT_TRUE(out.b[kStateFrontWheel] >= 250 || out.b[kStateFrontWheel] <= 5) << int(out.b[kStateFrontWheel]);

  struct Case {
    uint8_t a, b;
    double t;
    uint8_t want;
  } cases[] = {
      {0x52, 0x74, 0.5, 0x53},  // gear 2 to 4 halfway: 3, throttle from a
      {0x52, 0x54, 3.0, 0x54},  // extrapolated: no further than the later gear
      {0x54, 0x52, 3.0, 0x52},  // nor below it going down
      {0x37, 0x02, 0.9, 0x37},  // a fall is not in between
      {0x02, 0x47, 0.9, 0x02},  // nor the start of one
      {0x03, 0x0b, 0.5, 0x03},  // the foot going down holds the earlier state
      {0xf5, 0xf5, 20.0, 0xf5}, // a steady state stays as it is
  };
  for (const Case &c : cases) {
    a.b[kStateDrive] = c.a;
    b.b[kStateDrive] = c.b;
    state_interpolate(a, b, c.t, &out);
    EXPECT_EQ(out.b[kStateDrive], c.want) << std::hex << int(c.a) << " " << int(c.b) << " t " << c.t;
  }
}

// Reads a header from text.
bool header_of(const std::string &text, DemoHeader *h, std::string *error = nullptr) {
  DemoSource src;
  demo_source_open_memory(&src, text.data(), text.size());
  return demo_header_read(&src, h, error);
}

TEST(DemoHeader, AcceptsWhatARecorderWritesAndRefusesTheRest) {
  const std::string bike6 = "rm125|@rider_body-a.png|||@rider_head-a.png\n12345\nAnn\nextra\n\n";
  const std::string bike5 = "rm125||||\n7\n";
  struct Case {
    std::string text;
    bool ok;
    int bikes;
  } cases[] = {
      {"RL06 1 0 3 1900\ntracks/t\n" + bike6, true, 1},
      {"RL05 2 1280 0\ntracks/t\n" + bike5 + bike5, true, 2},
      {"RL04 0 0\ntracks/t\n", true, 0},
      {"RL06 0 0 3 1900\ntracks/t", false, 0},     // no line feed
      {"RL07 0 0 3 1900\ntracks/t\n", false, 0},   // unknown version
      {"RL06 161 0 3 1900\ntracks/t\n", false, 0}, // more bikes than slots
      {"RL06 -1 0 3 1900\ntracks/t\n", false, 0},
      {"RL06 2 0 3 1900\ntracks/t\n" + bike6, false, 0}, // a bike missing
      {"RL06 0 0 3 1900\n../../etc\n", false, 0},
      {"RL06 0\ntracks/t\n", false, 0},
      {"XX06 0 0 3\ntracks/t\n", false, 0},
  };
  for (const Case &c : cases) {
    DemoHeader h;
    std::string error;
    EXPECT_EQ(header_of(c.text, &h, &error), c.ok) << c.text << " : " << error;
    if (c.ok) {
      EXPECT_EQ(h.bikes, c.bikes);
    }
  }
  DemoHeader h;
  ASSERT_TRUE(header_of("RL06 1 0 3\ntracks/t\n" + bike6 + "body", &h));
  EXPECT_EQ(h.start_frame, kDemoDefaultStartFrame);
  EXPECT_EQ(h.riders[0].number, "123");
  EXPECT_EQ(h.riders[0].name, "Ann");
  EXPECT_EQ(h.riders[0].body_texture, "@rider_body-a.png");
  EXPECT_EQ(h.body_start, int64_t(h.body_start)); // the body follows the empty line
  EXPECT_EQ(std::string("RL06 1 0 3\ntracks/t\n" + bike6 + "body").substr(size_t(h.body_start)), "body");
}

TEST(DemoHeader, TextureNamesAreGameDataNamesOrNothing) {
  struct Case {
    const char *name;
    const char *kept;
  } cases[] = {
      {"@rider_body-alt1.png", "@rider_body-alt1.png"},
      {"", ""},
      {"/etc/passwd", ""},
      {"@../../secret.png", ""},
      {"@a/..\\b.png", ""},
      {"@c:/x.png", ""},
      {"C:\\skins\\a.png", ""},
      {"@/etc/passwd", ""},
      {"plain.png", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(demo_safe_texture(c.name), c.kept) << c.name;
}

TEST(DemoChunk, LengthsChainByXor) {
  uint8_t h[9];
  demo_chunk_header_bytes(132, 0, 16, kDemoChunkStates, h); // three states
  EXPECT_EQ(h[0] | h[1] << 8, 132);
  demo_chunk_header_bytes(88, 132, 32, kDemoChunkStates, h);
  EXPECT_EQ((h[0] | h[1] << 8) ^ 132, 88);

  // A chunk claiming more than the file holds, or more than any chunk, is damage.
  std::string body(9, '\0');
  demo_chunk_header_bytes(1000, 0, 0, 1, reinterpret_cast<uint8_t *>(body.data()));
  DemoSource src;
  demo_source_open_memory(&src, body.data(), body.size());
  DemoChunk c;
  EXPECT_EQ(demo_chunk_read_header(&src, 0, &c), ChunkStatus::kDamaged);
  demo_chunk_header_bytes(0xffffffffu, 0, 0, 1, reinterpret_cast<uint8_t *>(body.data()));
  src.size = -1; // even when the size is not known
  src.position = 0;
  EXPECT_EQ(demo_chunk_read_header(&src, 0, &c), ChunkStatus::kDamaged);
}

std::string slurp(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DemoSession : public race_fixture::RaceTest {};

// A recorded session: the header names the track and bikes, the first chunk
// comes at once, and the stop writes the states of the steps since the last
// chunk and of the stop itself.
TEST_F(DemoSession, RecordingEndsWhereTheRaceStopped) {
  int lineup[kRaceSlots] = {};
  lineup[0] = lineup[1] = 99; // plain bikes nobody rides
  ASSERT_TRUE(race_reset(&s, lineup, false, 1, 0, 2, 0));
  for (int k = 0; k < 16 * 3 + 5; k++)
    race_step(&s);
  const int stop = s.race_frame;
  demo_record_stop(&s);
  const std::string file = slurp(home / "demos" / "default.rldemo");
  EXPECT_FALSE(std::filesystem::exists(home / "demos" / "default.rldemo.part"));
  DemoHeader h;
  DemoSource src;
  demo_source_open_memory(&src, file.data(), file.size());
  ASSERT_TRUE(demo_header_read(&src, &h, nullptr));
  EXPECT_EQ(h.bikes, 2);
  EXPECT_EQ(h.track, "tracks/t");
  EXPECT_EQ(h.laps, 2);
  EXPECT_EQ(h.riders[0].bike, "rm125");
  std::vector<DemoChunk> chunks;
  uint32_t previous = 0;
  DemoChunk c;
  std::vector<int> last_frame(2, -1);
  while (demo_chunk_read_header(&src, previous, &c) == ChunkStatus::kOk) {
    std::string payload(c.length, '\0');
    ASSERT_EQ(demo_source_read(&src, payload.data(), c.length), c.length);
    ASSERT_EQ(c.length % kDemoEntrySize, 0u);
    for (size_t at = 0; at < c.length; at += kDemoEntrySize) {
      const int ordinal = uint8_t(payload[at]);
      int frame;
      std::memcpy(&frame, payload.data() + at + 1, 4);
      ASSERT_LT(ordinal, 2);
      EXPECT_GT(frame, last_frame[size_t(ordinal)]) << "states of a bike in frame order";
      last_frame[size_t(ordinal)] = frame;
    }
    chunks.push_back(c);
    previous = c.length;
  }
  ASSERT_GE(chunks.size(), 4u);
  EXPECT_EQ(chunks.front().frame, 0);
  EXPECT_EQ(chunks.front().length, 2u * kDemoEntrySize) << "one state per bike at the start";
  EXPECT_EQ(chunks.back().frame, stop);
  EXPECT_EQ(last_frame, (std::vector<int>{stop, stop}));
}

TEST_F(DemoSession, BackupsMoveUpOnePlace) {
  for (const char *name : {"default.rldemo", "default00.rldemo", "default01.rldemo"})
    terrain_fixture::write_file(home / "demos" / name, name);
  demo_set_backups(&s, 3);
  int lineup[kRaceSlots] = {};
  lineup[0] = 99;
  ASSERT_TRUE(race_reset(&s, lineup, false, 1, 0, 2, 0));
  demo_record_stop(&s);
  EXPECT_EQ(slurp(home / "demos" / "default02.rldemo"), "default01.rldemo");
  EXPECT_EQ(slurp(home / "demos" / "default01.rldemo"), "default00.rldemo");
  EXPECT_EQ(slurp(home / "demos" / "default00.rldemo"), "default.rldemo");
  EXPECT_NE(slurp(home / "demos" / "default.rldemo").find("RL06 1 "), std::string::npos);
}

// The name the running recording will take decides whether a demo chosen for
// playback is the file being written: the default, or the "namedemo" name.
TEST_F(DemoSession, RecordingTargetFollowsTheChosenName) {
  EXPECT_EQ(demo_record_target(&s), "");
  int lineup[kRaceSlots] = {};
  lineup[0] = 99;
  ASSERT_TRUE(race_reset(&s, lineup, false, 1, 0, 2, 0));
  EXPECT_EQ(demo_record_target(&s), "@demos/default.rldemo");
  ASSERT_TRUE(demo_record_set_name(&s, "fast.rldemo"));
  EXPECT_EQ(demo_record_target(&s), "@demos/fast.rldemo");
  demo_record_stop(&s);
  EXPECT_EQ(demo_record_target(&s), "");
  EXPECT_TRUE(std::filesystem::exists(home / "demos" / "fast.rldemo"));
}

// An old block demo: frame k's block starts 78 x k bytes into the body of a
// two-bike version-5 file; playback, a skip back and ordinals beyond the
// header's count.
TEST_F(DemoSession, VersionFiveBlocksPlayAndRewind) {
  std::string text = "RL05 2 0 1 0\ntracks/t\nrm125||||\n1\nrm125||||\n2\n";
  const size_t body = text.size();
  for (int frame = 0; frame < 600; frame++)
    for (int bike = 0; bike < 2; bike++) {
      PackedState st;
      // x moves 1/16 ft a frame; bike 1 stands 10 ft further on.
      state_set_fraction(st.b, kStateX, 3, (20 + bike * 10 + frame / 16.0) / 128.0);
      state_set_fraction(st.b, kStateY, 3, 3 / 128.0);
      state_set_fraction(st.b, kStateZ, 3, 64 / 128.0);
      for (int k = 0; k < 4; k++)
        state_set_fraction(st.b, kStateOrientation + 2 * k, 2, k == 0 ? 1.0 : 0.5);
      text.append(reinterpret_cast<const char *>(st.b), kPackedStateSize);
    }
  ASSERT_EQ(text.size(), body + 600 * 78);
  terrain_fixture::write_file(home / "demos" / "old.rldemo", text);
  demo_set_file(&s, "@demos/old.rldemo");
  ASSERT_TRUE(demo_open(&s));
  int lineup[kRaceSlots] = {};
  ASSERT_TRUE(race_reset(&s, lineup, true, 0, 0, 1000, 0));
  auto x_of = [&](int slot) { return dBodyGetPosition(s.slots[slot].bike->body[kBikeFrame])[0]; };
  for (int k = 0; k < 300; k++)
    race_step(&s);
  EXPECT_NEAR(x_of(0), 20 + 299 / 16.0, 1e-3);
  EXPECT_NEAR(x_of(1), 30 + 299 / 16.0, 1e-3);
  ASSERT_TRUE(demo_rewind_skip(&s, -1));
  EXPECT_EQ(s.race_frame, 300 - 128 - 1 + 1);
  EXPECT_NEAR(x_of(0), 20 + (300 - 129) / 16.0, 1e-3);
  ASSERT_TRUE(demo_rewind_skip(&s, +1)); // forward in an old demo: a jump
  EXPECT_NEAR(x_of(0), 20 + (300 - 1) / 16.0, 1e-3);
  for (int k = 0; k < 400 && !demo_ended(&s); k++)
    race_step(&s);
  EXPECT_TRUE(demo_ended(&s));
}

} // namespace
