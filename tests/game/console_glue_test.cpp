// The console's reach into the game: the pipe command retunes the viewed
// rider's engine voice through the game's own hook table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "bike/bike.h"
#include "core/runtime.h"
#include "game/game.h"
#include "game/subsystems.h"
#include "sound/engine_sound.h"
#include "ui/console.h"

namespace {

std::string newest_message() {
  const char *line = console_recent_line(0);
  return line ? line : "";
}

bool same_pipe(const EngineSoundProfile &a, const EngineSoundProfile &b) {
  return std::memcmp(a.tap_offset, b.tap_offset, sizeof a.tap_offset) == 0 &&
         std::memcmp(a.tap_gain, b.tap_gain, sizeof a.tap_gain) == 0;
}

TEST(ConsoleGlue, PipeRetunesTheViewedRidersVoice) {
  struct Case {
    const char *engine;
    const char *line;
    float length, taper, gain; // the pipe the voice should get
    int first, last;
  } cases[] = {
      // Missing fields come from the engine's own pipe.
      {"450f", "/pipe 4", 4, 0.9182072f, -0.85f, 0, 15},
      {"125", "/pipe 4", 4, 0.3f, -0.75f, 0, 15},
      {"250f", "/pipe", 5, 0.9182072f, -0.85f, 0, 15},
      {"250", "/pipe 2.5 0.5 -0.5 3 9", 2.5f, 0.5f, -0.5f, 3, 9},
  };
  for (const Case &c : cases) {
    Game game;
    RaceSession &s = *game.race;
    Bike bike;
    bike.info.engine_class = c.engine;
    auto voice = std::make_unique<EngineVoice>();
    // A voice read from a file without a pipe: no resonance yet.
    voice->profile = engine_profile_builtin(engine_family_of_class(c.engine));
    for (int i = 0; i < kPipeTaps; i++)
      voice->profile.tap_offset[i] = 0, voice->profile.tap_gain[i] = 0;
    const EngineSoundProfile before = voice->profile;
    // The viewed rider is slot 3; slot 1 has a voice the command must leave alone.
    auto other = std::make_unique<EngineVoice>();
    other->profile = before;
    Bike other_bike;
    other_bike.info.engine_class = c.engine;
    s.slots[1].bike = &other_bike;
    s.slots[1].voice = other.get();
    s.slots[3].bike = &bike;
    s.slots[3].voice = voice.get();
    s.focus = 3;

    console_message("-");
    EXPECT_TRUE(console_execute(&game.console, console_glue_hooks(&game), c.line)) << c.line;
    EXPECT_EQ(newest_message(), "Pipe updated") << c.engine << " " << c.line;
    EngineSoundProfile want = before;
    set_pipe(&want, c.length, c.taper, c.gain, c.first, c.last);
    EXPECT_TRUE(same_pipe(voice->profile, want)) << c.engine << " " << c.line;
    EXPECT_FALSE(same_pipe(voice->profile, before)) << c.engine << " " << c.line;
    EXPECT_TRUE(same_pipe(other->profile, before)) << c.engine << " " << c.line;

    for (int slot : {1, 3}) {
      s.slots[slot].bike = nullptr;
      s.slots[slot].voice = nullptr;
    }
  }
}

// A viewed bike without a voice says so; with no rider viewed the command
// does nothing at all.
TEST(ConsoleGlue, PipeWithoutAVoiceOrARider) {
  Game game;
  RaceSession &s = *game.race;
  Bike bike;
  bike.info.engine_class = "125";
  s.slots[0].bike = &bike;
  s.focus = 0;
  console_message("-");
  EXPECT_TRUE(console_execute(&game.console, console_glue_hooks(&game), "/pipe 4"));
  EXPECT_EQ(newest_message(), "No engine sound to update");

  s.slots[0].bike = nullptr;
  console_message("-");
  EXPECT_TRUE(console_execute(&game.console, console_glue_hooks(&game), "/pipe 4"));
  EXPECT_EQ(newest_message(), "-");
}

} // namespace
