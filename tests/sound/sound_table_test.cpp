// "SOUNDTABLE" files: a sound grid loads with its remaps reduced and its
// samples decoded once; every broken file is refused with the messages the
// player sees, and nothing of it stays loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine_sound_fixture.h"

namespace {

class SoundTableFile : public EngineSoundFiles {
protected:
  void SetUp() override {
    EngineSoundFiles::SetUp();
    write_samples("a.raw", {0, 16384, -32768, 32767});
    write_samples("b.raw", {-16384});
    write("odd.raw", std::string("\x00\x40\x7f", 3)); // one sample and a stray byte
    write("empty.raw", "");
  }
};

TEST_F(SoundTableFile, GridLoadsWithRowsColumnsRemapsAndSharedSamples) {
  write("t.table", "SOUNDTABLE 2 2\n"
                   "1000 6000\n"
                   "0 1\n"
                   "-1 2 @a.raw\n"
                   "7 1 -1 4.9 @a.raw\n" // cycles truncated to 4; remap 7 becomes 3
                   "-1 1 @b.raw\n"
                   "-1 1 @odd.raw\n");
  const SoundTable *t = sound_table_load("@t.table");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->rows, 2);
  EXPECT_EQ(t->columns, 2);
  EXPECT_EQ(t->cell(1, 0).rpm, 6000.0f);
  EXPECT_EQ(t->cell(1, 1).load, 1.0f);
  EXPECT_EQ(t->cell(0, 1).cycles, 4);
  EXPECT_EQ(t->cell(0, 1).remap, (std::vector<int>{3, 1}));
  EXPECT_TRUE(t->cell(0, 0).remap.empty());
  // One decoding per sample file, shared by the cells naming it.
  EXPECT_EQ(t->cell(0, 0).samples, t->cell(0, 1).samples);
  ASSERT_EQ(t->cell(0, 0).length, 4);
  EXPECT_EQ(t->cell(0, 0).samples[1], 0.5f);
  EXPECT_EQ(t->cell(0, 0).samples[2], -1.0f);
  EXPECT_EQ(t->cell(1, 0).samples[0], -0.5f);
  EXPECT_EQ(t->cell(1, 1).length, 1);
  EXPECT_EQ(t->cell(1, 1).samples[0], 0.5f);
  // Loaded once: the list holds it, newest first, and a second load finds it.
  EXPECT_EQ(sound_table_list(), t);
  EXPECT_EQ(sound_table_load("@t.table"), t);
  EXPECT_FALSE(said("Error"));
}

TEST_F(SoundTableFile, BrokenFilesAreRefusedWithTheirMessages) {
  struct Case {
    const char *text;
    const char *cell_message; // nullptr: only the table's message
  };
  const Case cases[] = {
      {"SOUNDTABLES 1 1\n1000\n0\n-1 1 @a.raw\n", nullptr},
      {"SOUNDTABLE 1\n", nullptr},
      {"SOUNDTABLE 0 1\n0\n-1 1 @a.raw\n", nullptr},
      {"SOUNDTABLE 1 -2\n1000\n", nullptr},
      {"SOUNDTABLE 2 1\n1000\n", nullptr},                   // a row's rpm missing
      {"SOUNDTABLE 1 2\n1000\n0\n", nullptr},                // a column's load missing
      {"SOUNDTABLE 100000 100000\n1 2\n", nullptr},          // more cells than the file can hold
      {"SOUNDTABLE 1 1\n1000\nnan\n-1 1 @a.raw\n", nullptr}, // a load that is no number
      {"SOUNDTABLE 1 1\n1000\n0\nx -1 1 @a.raw\n", "(0, 0) Bad remap entry"},
      {"SOUNDTABLE 1 1\n1000\n0\n2 -5 -1 1 @a.raw\n", "(0, 0) Bad remap entry"},
      {"SOUNDTABLE 1 1\n1000\n0\n-1 0 @a.raw\n", "(0, 0) Error reading '@a.raw'"}, // no whole cycle
      {"SOUNDTABLE 1 1\n1000\n0\n-1 -3 @a.raw\n", "(0, 0) Error reading '@a.raw'"},
      {"SOUNDTABLE 1 1\n1000\n0\n-1 1\n", "(0, 0) Error reading ''"}, // name missing
      {"SOUNDTABLE 1 1\n1000\n0\n-1 1 @gone.raw\n", "(0, 0) Error reading '@gone.raw'"},
      {"SOUNDTABLE 1 1\n1000\n0\n-1 1 @empty.raw\n", "(0, 0) Error reading '@empty.raw'"},
      {"SOUNDTABLE 1 2\n1000\n0 1\n-1 1 @a.raw\n-1 1 @gone.raw\n", "(0, 1) Error reading '@gone.raw'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    runtime_reset_for_tests();
    write("bad.table", c.text);
    EXPECT_EQ(sound_table_load("@bad.table"), nullptr);
    EXPECT_TRUE(said("Error reading '@bad.table'"));
    if (c.cell_message) {
      EXPECT_TRUE(said(c.cell_message));
    }
    EXPECT_EQ(sound_table_find("@bad.table"), nullptr);
  }
  EXPECT_EQ(sound_table_list(), nullptr);
}

TEST_F(SoundTableFile, BuiltInTablesPlayQuarterAndFullWaves) {
  struct Case {
    const SoundTable *table;
    const char *name;
  };
  const Case cases[] = {{sound_table_default_four_stroke(), "default_four_stroke"},
                        {sound_table_default_two_stroke(), "default_two_stroke"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.table, nullptr);
    EXPECT_EQ(c.table->name, c.name);
    EXPECT_EQ(sound_table_find(c.name), c.table);
    ASSERT_EQ(c.table->rows, 1);
    ASSERT_EQ(c.table->columns, 2);
    const SoundTableCell &quiet = c.table->cell(0, 0), &full = c.table->cell(0, 1);
    EXPECT_EQ(quiet.load, 0.0f);
    EXPECT_EQ(full.load, 1.0f);
    ASSERT_EQ(full.length, 1024);
    EXPECT_EQ(full.cycles, 1);
    float peak = 0;
    for (int i = 0; i < 1024; i++) {
      EXPECT_FLOAT_EQ(quiet.samples[i], 0.25f * full.samples[i]) << i;
      peak = std::max(peak, std::fabs(full.samples[i]));
    }
    EXPECT_GT(peak, 0.5f);
  }
  // The two-stroke pulse: four half-waves over the first quarter, then silence.
  const SoundTableCell &two = sound_table_default_two_stroke()->cell(0, 1);
  EXPECT_EQ(two.samples[600], 0.0f);
  EXPECT_NEAR(two.samples[32], std::sin(8 * M_PI * 32 / 1023.0) * (1 - 4 * 32 / 1023.0), 1e-5);
  // The four-stroke wave keeps a rectified hum after the burst.
  const SoundTableCell &four = sound_table_default_four_stroke()->cell(0, 1);
  EXPECT_NEAR(four.samples[600], 0.5 * (std::fabs(std::sin(3 * M_PI * 600 / 1023.0 + 0.5246)) - 0.5), 1e-5);
}

} // namespace
