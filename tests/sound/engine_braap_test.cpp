// Engine profiles: the exhaust pipe's taps, ".braap" directives and the
// search that finds a bike's file from its texture name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_sound_fixture.h"

namespace {

using EngineBraap = EngineSoundFiles;

// Each case sets a range of taps and checks one of them. The offset is 32768 minus the delay, kept
// within 1..32768. The gain is split over the taps set: 16 taps give -0.85/16, and the range
// 14..99 clamps to 14..15, giving 0.5/2. A last below first sets only the tap at first, after
// first is clamped to 0.
TEST(EnginePipe, TapDelaysRunFromTheFullLengthDownAndClampToTheRing) {
  struct Case {
    float length, taper, gain;
    int first, last;
    int tap;    // the tap looked at
    int offset; // its ring offset: 32768 minus the delay in samples
    float gain_at_tap;
  };
  const Case cases[] = {
      {5.0f, 0.9182072f, -0.85f, 0, 15, 0, 32768 - 386, -0.85f / 16},  // the full length at the first tap
      {5.0f, 0.9182072f, -0.85f, 0, 15, 15, 32768 - 315, -0.85f / 16}, // shortened by the taper at the last
      {2.0f, 1.0f, 0.5f, 3, 2, 3, 32768 - 154, 0.5f},                  // last before first: one tap
      {2.0f, 1.0f, 0.5f, -4, -9, 0, 32768 - 154, 0.5f},                // first clamped to 0
      {2.0f, 1.0f, 0.5f, 14, 99, 15, 32768 - 77, 0.25f},               // last clamped to 15
      {1000.0f, 1.0f, 0.5f, 2, 2, 2, 1, 0.5f},                         // longer than the ring: 32767
      {-3.0f, 1.0f, 0.5f, 2, 2, 2, 32768, 0.5f},                       // negative length: no delay
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << " taps " << c.first << ".." << c.last);
    EngineSoundProfile p;
    // The sentinels 777 and 7 make any tap that set_pipe left alone visible.
    for (int t = 0; t < kPipeTaps; t++) {
      p.tap_offset[t] = 777;
      p.tap_gain[t] = 7;
    }
    set_pipe(&p, c.length, c.taper, c.gain, c.first, c.last);
    EXPECT_EQ(p.tap_offset[c.tap], c.offset);
    EXPECT_FLOAT_EQ(p.tap_gain[c.tap], c.gain_at_tap);
    for (int t = 0; t < kPipeTaps; t++) {
      EXPECT_GE(p.tap_offset[t], 1);
      EXPECT_LE(p.tap_offset[t], 32768);
    }
  }
  // Taps outside the range keep what they had.
  EngineSoundProfile p;
  p.tap_offset[5] = 777;
  p.tap_gain[5] = 7;
  // The range 0..4 must leave tap 5's sentinels as they were.
  set_pipe(&p, 2.0f, 1.0f, 0.5f, 0, 4);
  EXPECT_EQ(p.tap_offset[5], 777);
  EXPECT_EQ(p.tap_gain[5], 7.0f);
}

TEST(EngineProfile, EngineClassChoosesTheBuiltInProfile) {
  struct Case {
    const char *engine_class;
    float cycles_per_revolution, high_torque;
    const char *table;
    const char *default_file;
  };
  const Case cases[] = {
      {"450f", 0.5f, 2.5f, "default_four_stroke", "@default450f.braap"},
      {"250f", 0.5f, 2.5f, "default_four_stroke", "@default250f.braap"},
      {"350f", 0.5f, 2.5f, "default_four_stroke", nullptr},
      {"250", 1.0f, 3.5f, "default_two_stroke", "@default250.braap"},
      {"125", 1.0f, 3.5f, "default_two_stroke", "@default125.braap"},
      {"50", 1.0f, 1.5f, "default_two_stroke", "@default50.braap"},
      {"500", 1.0f, 3.5f, "default_two_stroke", nullptr},
      {"", 1.0f, 3.5f, "default_two_stroke", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.engine_class);
    // Four-stroke classes get 0.5 cycles per revolution and two-stroke classes 1.0. "350f" still
    // counts as four-stroke but has no default file, while "500" and "" fall to the two-stroke
    // table.
    EngineSoundProfile p = engine_profile_builtin(engine_family_of_class(c.engine_class));
    EXPECT_EQ(p.cycles_per_revolution, c.cycles_per_revolution);
    EXPECT_EQ(p.high_torque, c.high_torque);
    EXPECT_EQ(p.table->name, c.table);
    EXPECT_EQ(p.bias_count, 1);
    EXPECT_EQ(p.scale[0], 1.0f);
    const char *file = engine_braap_class_default(c.engine_class);
    // A missing default (nullptr) is compared as the empty string.
    EXPECT_EQ(file ? std::string(file) : "", c.default_file ? c.default_file : "");
  }
}

TEST_F(EngineBraap, DirectivesSetTheProfile) {
  write_samples("s.raw", {1000, 2000});
  write("t.table", "SOUNDTABLE 1 1 1000 0 -1 1 @s.raw");
  // The bias line stops at "oops", giving two values, 0 and 200. "scale" is split at a tab, and
  // the soundtable name is read without its surrounding spaces.
  write("full.braap", "# a comment line\n"
                      "pipe 2.0 1.0 0.5 3 3 # one tap\n"
                      "pipe 3.0\n"         // the other fields take their defaults: taps 0..15
                      "  pipe 9 9 9 9 9\n" // not at the start of the line: ignored
                      "minrpm 1800\n"
                      "lowtorque -4\n"
                      "hightorque 30.5\n"
                      "  bias 0 200 oops 300\n"
                      "scale\t1 1.05\n"
                      "biased 5\n" // not the bias directive
                      "soundtable   @t.table  \n");
  EngineVoice voice;
  // The profile file is looked up from the texture name, so "@full.png" finds "full.braap".
  engine_voice_init(&voice, "450f", "@full.png");
  const EngineSoundProfile &p = voice.profile;
  EXPECT_EQ(p.min_rpm, 1800.0f);
  EXPECT_EQ(p.low_torque, -4.0f);
  EXPECT_EQ(p.high_torque, 30.5f);
  ASSERT_EQ(p.bias_count, 2);
  EXPECT_EQ(p.bias[1], 200.0f);
  ASSERT_EQ(p.scale_count, 2);
  EXPECT_EQ(p.scale[1], 1.05f);
  ASSERT_NE(p.table, nullptr);
  EXPECT_EQ(p.table->name, "@t.table");
  // Loading the table also points the voice's first player at its first cell.
  EXPECT_EQ(voice.players[0].samples, p.table->cells[0].samples);
  // The later "pipe 3.0" line set tap 0, with a delay recomputed for length 3.
  EXPECT_EQ(p.tap_offset[0], 32768 - pipe_delay_samples(3.0));
  // The defaults of "pipe 3.0" are a gain of -0.85 spread over 16 taps.
  EXPECT_FLOAT_EQ(p.tap_gain[3], -0.85f / 16); // the later line covered tap 3 again
  EXPECT_EQ(p.cycles_per_revolution, 0.5f);    // from the class
}

TEST_F(EngineBraap, AFileSilencesThePipeAndEmptyListsGetTheirDefaults) {
  write("t.table", "SOUNDTABLE 1 1 1000 0 -1 1 @missing.raw");
  // An empty bias list becomes the single value 0, and a scale list with no numbers becomes the
  // single value 1. The file's presence alone zeroes every pipe gain.
  write("plain.braap", "bias\nscale x\nsoundtable @t.table\n");
  EngineVoice voice;
  engine_voice_init(&voice, "125", "@plain.png");
  const EngineSoundProfile &p = voice.profile;
  for (int t = 0; t < kPipeTaps; t++)
    EXPECT_EQ(p.tap_gain[t], 0.0f) << t;
  EXPECT_EQ(p.bias_count, 1);
  EXPECT_EQ(p.bias[0], 0.0f);
  EXPECT_EQ(p.scale_count, 1);
  EXPECT_EQ(p.scale[0], 1.0f);
  // The table failed: the profile keeps the one it had, with a message.
  EXPECT_EQ(p.table, sound_table_default_two_stroke());
  EXPECT_TRUE(said("(0, 0) Error reading '@missing.raw'"));
  EXPECT_TRUE(said("Error reading '@t.table'"));
  // Without any file the built-in profile, pipe included, stays.
  EngineVoice plain;
  engine_voice_init(&plain, "125", "@nothing.png");
  // Without a braap file the built-in 125 pipe remains, whose first tap holds -0.75/16.
  EXPECT_FLOAT_EQ(plain.profile.tap_gain[0], -0.75f / 16);
}

TEST_F(EngineBraap, TheFileIsFoundFromTheTextureNameThenTheClassDefault) {
  struct Case {
    const char *name;
    const char *engine_class;
    std::vector<const char *> files;
    const char *opened; // "" = none
  };
  // The lookup tries the whole texture base name, then the part before the first '-' ("a-b-c"
  // gives "a"), then the class default. A name with a folder part and an empty or null name go
  // straight to the default. "350f" has no default, so nothing opens even though
  // "default450f.braap" exists.
  const Case cases[] = {
      {"@kx450f.png", "450f", {"kx450f.braap", "default450f.braap"}, "@kx450f.braap"},
      {"@kx450f-alt1.png", "450f", {"kx450f-alt1.braap", "kx450f.braap"}, "@kx450f-alt1.braap"},
      {"@kx450f-alt1.png", "450f", {"kx450f.braap", "default450f.braap"}, "@kx450f.braap"},
      {"@a-b-c.png", "125", {"a.braap"}, "@a.braap"},
      {"@kx450f-alt1.png", "450f", {"default450f.braap"}, "@default450f.braap"},
      {"@skins.v2/kx450f", "450f", {"skins.braap", "default450f.braap"}, "@default450f.braap"},
      {"", "250", {"default250.braap"}, "@default250.braap"},
      {nullptr, "50", {"default50.braap"}, "@default50.braap"},
      {"@kx450f.png", "350f", {"default450f.braap"}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.name ? c.name : "(none)") << " " << c.engine_class);
    for (const char *f : c.files)
      write(f, "minrpm 1500\n");
    std::string opened;
    DataFile *file = engine_braap_open(c.name, c.engine_class, &opened);
    // An empty expected name means no file may open.
    EXPECT_EQ(file != nullptr, *c.opened != 0);
    EXPECT_EQ(opened, c.opened);
    if (file) data_close(file);
    for (const char *f : c.files)
      std::filesystem::remove(dir_ + f);
    // The files are removed and the search folder set again after data_reset, so the next case
    // starts with nothing cached.
    data_reset();
    const char *dirs[] = {dir_.c_str()};
    data_set_search_dirs(dirs, 1);
  }
}

} // namespace
