// Engine voices: which four cells a firing cycle cross-fades and how much of
// each, the firing frequency, per-cycle bias and remaps, the pipe's echo,
// the ring's limits, how far ahead the voice writes, and Doppler, distance
// and pan.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine_sound_fixture.h"

namespace {

// A grid whose every cell has samples of its own, so a player shows which
// cell it plays.
struct Grid {
  SoundTable table;
  std::vector<std::vector<float>> data;

  Grid(std::vector<float> rpms, std::vector<float> loads, int length = 8, int cycles = 1, float value = 0) {
    table.name = "grid";
    table.rows = int(rpms.size());
    table.columns = int(loads.size());
    data.assign(rpms.size() * loads.size(), std::vector<float>(size_t(length), value));
    table.cells.resize(data.size());
    for (int r = 0; r < table.rows; r++)
      for (int c = 0; c < table.columns; c++) {
        SoundTableCell &cell = table.cells[size_t(c + r * table.columns)];
        cell.samples = data[size_t(c + r * table.columns)].data();
        cell.length = length;
        cell.cycles = cycles;
        cell.rpm = rpms[size_t(r)];
        cell.load = loads[size_t(c)];
      }
  }
};

// A voice of the four-stroke profile playing a grid, no pipe, no lower bound
// on the engine speed; torque -2.5..2.5 maps to load 0..1.
std::unique_ptr<EngineVoice> voice_on(const Grid &grid) {
  auto v = std::make_unique<EngineVoice>();
  engine_voice_init(v.get(), "450f", nullptr);
  v->profile.table = &grid.table;
  v->profile.min_rpm = 0;
  for (float &g : v->profile.tap_gain)
    g = 0;
  return v;
}

// Runs the voice sample by sample until the next firing cycle has started.
void next_cycle(EngineVoice *v, double rpm, double torque) {
  const int c = v->cycle_counter;
  for (int guard = 0; v->cycle_counter == c && guard < 100000; guard++) {
    v->previous_rpm = float(rpm);
    engine_voice_synthesize(v, 1, rpm, torque, nullptr);
  }
  ASSERT_EQ(v->cycle_counter, c + 1);
}

TEST(EngineVoice, CyclesCrossFadeTheFourCellsAroundTheOperatingPoint) {
  const Grid grid({2000, 4000, 8000}, {0, 0.5f, 1});
  struct Expect {
    int row, column;
    float gain;
  };
  struct Case {
    double rpm, load;
    Expect players[4];
  };
  const Case cases[] = {
      {3000, 0.25, {{0, 0, 0.25f}, {1, 0, 0.25f}, {0, 1, 0.25f}, {1, 1, 0.25f}}},
      {6000, 0.5, {{1, 1, 0.5f}, {2, 1, 0.5f}, {1, 2, 0}, {2, 2, 0}}},   // on a column: its own pair
      {4000, 0.75, {{1, 1, 0.5f}, {2, 1, 0}, {1, 2, 0.5f}, {2, 2, 0}}},  // on a row: u = 0
      {1000, 0.0, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}}},         // below the first row
      {9000, 1.0, {{2, 2, 0}, {2, 2, 0}, {2, 2, 0}, {2, 2, 1}}},         // beyond the last row and column
      {5000, 3.0, {{1, 2, 0}, {2, 2, 0}, {1, 2, 0.75f}, {2, 2, 0.25f}}}, // torque past the high end
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.rpm << " rpm, load " << c.load);
    auto v = voice_on(grid);
    next_cycle(v.get(), c.rpm, c.load * 5 - 2.5);
    for (int j = 0; j < 4; j++) {
      const Expect &e = c.players[j];
      EXPECT_EQ(v->players[j].samples, grid.table.cell(e.row, e.column).samples) << "player " << j;
      EXPECT_NEAR(v->players[j].gain, e.gain, 1e-6) << "player " << j;
    }
  }
}

TEST(EngineVoice, EqualTorqueBoundsMakeALoadStep) {
  const Grid grid({1000}, {0, 1});
  const struct {
    double torque;
    float full_gain;
  } cases[] = {{-50, 0}, {0.99, 0}, {1.0, 1}, {40, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.torque);
    auto v = voice_on(grid);
    v->profile.low_torque = v->profile.high_torque = 1.0f;
    next_cycle(v.get(), 3000, c.torque);
    EXPECT_EQ(v->players[3].gain, c.full_gain); // the load-1 column of the single row
    EXPECT_EQ(v->players[1].gain, 1 - c.full_gain);
  }
}

TEST(EngineVoice, FiringFrequencyFollowsEngineSpeedAndStrokes) {
  const Grid grid({1000}, {0});
  struct Case {
    const char *engine_class;
    double rpm;
    float min_rpm;
    double hz;
  };
  const Case cases[] = {
      {"450f", 6000, 0, 50},                                      // four-stroke: one firing every two turns
      {"125", 6000, 0, 100},                                      // two-stroke: every turn
      {"250f", 12000, 0, 100}, {"450f", 300, 1000, 1000 / 120.0}, // below the lower bound: at the bound
      {"450f", 0, 0, 5},                                          // never below 5 Hz
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.engine_class << " " << c.rpm);
    auto v = voice_on(grid);
    v->profile = engine_profile_builtin(engine_family_of_class(c.engine_class));
    v->profile.table = &grid.table;
    v->profile.min_rpm = c.min_rpm;
    // One second to settle, then count the cycles of the next four.
    for (int i = 0; i < 10; i++)
      engine_voice_synthesize(v.get(), kVoiceLead, c.rpm, 0, nullptr);
    const int before = v->cycle_counter;
    for (int i = 0; i < 40; i++)
      engine_voice_synthesize(v.get(), kVoiceLead, c.rpm, 0, nullptr);
    EXPECT_NEAR(v->frequency, c.hz, 1e-3);
    EXPECT_NEAR((v->cycle_counter - before) / 4.0, c.hz, 0.5);
  }
}

TEST(EngineVoice, BiasListAlternatesAndRemapPicksCycles) {
  Grid grid({1000}, {0}, 400, 4);
  grid.table.cells[0].remap = {3, 1};
  auto v = voice_on(grid);
  v->profile.bias[0] = 0;
  v->profile.bias[1] = 200;
  v->profile.bias_count = 2;
  std::vector<float> hz;
  std::vector<uint32_t> start;
  for (int i = 0; i < 4; i++) {
    next_cycle(v.get(), 6000, 0);
    hz.push_back(v->frequency);
    start.push_back(v->players[0].position >> kSampleFracBits);
  }
  EXPECT_NEAR(hz[0], 6000 / 120.0, 1e-3);
  EXPECT_NEAR(hz[1], 6200 / 120.0, 1e-3);
  EXPECT_NEAR(hz[2], 6000 / 120.0, 1e-3);
  EXPECT_NEAR(hz[3], 6200 / 120.0, 1e-3);
  EXPECT_EQ(start, (std::vector<uint32_t>{100, 300, 100, 300})); // cycles 1, 3, 1, 3 of 100 samples
}

TEST(EngineVoice, PipeEchoesEarlierOutputAfterItsDelay) {
  const Grid grid({1000}, {0});
  auto v = voice_on(grid);
  set_pipe(&v->profile, 1.0f, 0.0f, 0.5f, 4, 4);
  const int delay = pipe_delay_samples(1.0);
  const int w = v->write_position;
  v->ring[(w + 5 - delay) & kVoiceRingMask] = 1.0f; // an impulse `delay` before sample w + 5
  engine_voice_synthesize(v.get(), 10, 1000, 0, nullptr);
  for (int k = 0; k < 10; k++)
    EXPECT_FLOAT_EQ(v->ring[(w + k) & kVoiceRingMask], k == 5 ? 0.5f : 0.0f) << k;
}

TEST(EngineVoice, RingClampsAtSixteenAndBytesClipAtTheirEnds) {
  const struct {
    float sample, ring;
    int byte;
  } cases[] = {{0, 0, 127}, {0.25f, 0.25f, 159}, {1, 1, 254}, {-1, -1, 0}, {40, 16, 255}, {-40, -16, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sample);
    const Grid grid({1000}, {0}, 8, 1, c.sample);
    auto v = voice_on(grid);
    next_cycle(v.get(), 1000, 0); // the players now play the cell at full gain
    uint8_t bytes[4];
    const int w = v->write_position;
    engine_voice_synthesize(v.get(), 4, 1000, 0, bytes);
    EXPECT_EQ(v->ring[(w + 3) & kVoiceRingMask], c.ring);
    EXPECT_EQ(bytes[3], c.byte);
  }
}

TEST(EngineVoice, WritesStayAFixedLeadAheadOfThePlayCursor) {
  EngineVoice v;
  engine_voice_init(&v, "450f", nullptr);
  EXPECT_EQ(v.write_position, 11025);
  const struct {
    int write, play, due;
  } cases[] = {
      {11025, 0, 8820},   // a new voice: the most per call
      {19845, 0, 8820},   // still far behind the target
      {4410, 0, 0},       // exactly the lead ahead: nothing to make
      {4410, 100, 100},   // the cursor moved on by 100
      {100, 32700, 4242}, // across the wrap
      {4500, 0, 8820},    // further ahead than the lead counts as far behind
  };
  for (const auto &c : cases) {
    v.write_position = c.write;
    EXPECT_EQ(engine_voice_samples_due(&v, c.play), c.due) << c.write << " " << c.play;
  }
}

TEST(EngineVoice, DopplerDistanceAndPan) {
  struct Case {
    const char *what;
    double bike[3], bike_velocity[3], camera_velocity[3];
    float volume;
    VoiceSpatial expect;
  };
  // The camera sits at the origin looking down -z, x to its right.
  const Case cases[] = {
      {"at the camera", {0, 0, 0}, {300, 0, 0}, {0, 0, 0}, 1, {44100, 32767, 0}},
      {"within 1/32 ft", {0.01, 0, 0}, {300, 0, 0}, {0, 0, 0}, 1, {44100, 32767, 0}},
      {"within a foot: full volume", {0, 0, -0.9}, {0, 0, 0}, {0, 0, 0}, 1, {44100, 32767, 0}},
      {"49 ft ahead: half volume", {0, 0, -49}, {0, 0, 0}, {0, 0, 0}, 1, {44100, 16383, 0}},
      {"volume setting", {0, 0, -1}, {0, 0, 0}, {0, 0, 0}, 0.5f, {44100, 16383, 0}},
      {"to the right", {10, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, {44100, 27593, 32767}},
      {"to the left", {-10, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, {44100, 27593, -32767}},
      {"coming closer at 100 ft/s", {0, 0, -97}, {0, 0, 100}, {0, 0, 0}, 1, {48337, 10922, 0}},
      {"going away at 100 ft/s", {0, 0, -97}, {0, 0, -100}, {0, 0, 0}, 1, {40545, 10922, 0}},
      {"camera closing in", {0, 0, -97}, {0, 0, 0}, {0, 0, -100}, 1, {47966, 10922, 0}},
      {"faster than sound", {0, 0, -97}, {0, 0, 2000}, {0, 0, 0}, 1, {5512, 10922, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EngineState engine;
    SoundListener listener;
    for (int k = 0; k < 3; k++) {
      engine.position[k] = c.bike[k];
      engine.velocity[k] = c.bike_velocity[k];
      listener.velocity[k] = c.camera_velocity[k];
    }
    const VoiceSpatial s = engine_voice_spatial(engine, listener, c.volume);
    EXPECT_EQ(s.rate, c.expect.rate);
    EXPECT_EQ(s.volume, c.expect.volume);
    EXPECT_EQ(s.pan, c.expect.pan);
  }
}

} // namespace
