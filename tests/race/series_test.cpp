// Points series: reading series files and standings, round ranks and the
// championship, the line-up of each event and recording an event's result.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/data_file.h"
#include "race/race_fixture.h"
#include "race/series.h"

namespace {

const std::vector<std::string> kTracks = {"alpha", "beta", "tracks/t"};

// Points lists: 40 numbers from `first` down by `step`, not below 0.
std::string points(int first, int step) {
  std::string text;
  for (int i = 0; i < kSeriesPointsRead; i++)
    text += std::to_string(std::max(0, first - step * i)) + " ";
  return text + "\n";
}

// A series of `events` one-lap events on "alpha" with n robots numbered from
// 20; every second event ends a round.
std::string series_text(int n, int events, const std::string &track = "alpha") {
  std::string text = "\"Test Series\"\n" + std::to_string(n) + " Amateur\n";
  for (int i = 0; i < n; i++)
    text += std::to_string(20 + i) + " ";
  text += "\n" + std::to_string(events) + "\n";
  for (int e = 0; e < events; e++)
    text += "\"Moto " + std::to_string(e + 1) + "\" " + track + " 0 1\n" + points(10, 3) +
            (e % 2 ? points(100, 10) : points(0, 0));
  return text;
}

// Parses text through a temporary file, as the game reads data files.
class SeriesFiles : public ::testing::Test {
protected:
  std::filesystem::path dir;
  void SetUp() override {
    char pattern[] = "/tmp/rl_series_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    const std::string d = dir.string() + "/";
    const char *dirs[] = {d.c_str()};
    data_set_search_dirs(dirs, 1);
  }
  void TearDown() override {
    data_reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void put(const std::string &name, const std::string &text) {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  bool parse(const std::string &text, Series *out, std::string *why) {
    put("x.series", text);
    DataFile *f = data_open("@x.series", "rb");
    const bool ok = series_parse(f, "@x.series", kTracks, out, why);
    data_close(f);
    return ok;
  }
  // Loads x.series with the given standings text.
  Series load(const std::string &text, const std::string &standings) {
    Series s;
    std::string why;
    EXPECT_TRUE(parse(text, &s, &why)) << why;
    put("x.series_standings", standings);
    DataFile *f = data_open("@x.series_standings", "rb");
    series_read_standings(&s, f);
    data_close(f);
    return s;
  }
};

TEST_F(SeriesFiles, SoundFileLoadsEveryField) {
  Series s;
  std::string why;
  ASSERT_TRUE(parse("\"My  Series\" 3 Novice 20 31 42 2\n"
                    "\"First Moto\" beta 10 2 " +
                        points(25, 1) + points(0, 0) + "Second tracks/t 0 3 " + points(25, 1) + points(50, 5),
                    &s, &why))
      << why;
  EXPECT_EQ(s.title, "My  Series");
  EXPECT_EQ(s.file, "@x.series");
  EXPECT_EQ(s.standings_file, "@x.series_standings");
  EXPECT_EQ(s.skill, kSeriesNovice);
  EXPECT_EQ(s.numbers, (std::vector<int>{20, 31, 42}));
  EXPECT_EQ(s.player(), 3);
  ASSERT_EQ(s.events.size(), 2u);
  EXPECT_EQ(s.events[0].name, "First Moto");
  EXPECT_EQ(s.events[0].track_index, 1);
  EXPECT_EQ(s.events[0].minutes, 10);
  EXPECT_EQ(s.events[0].laps, 2);
  EXPECT_EQ(s.events[1].name, "Second");
  EXPECT_EQ(s.events[1].track_index, 2);
  EXPECT_EQ(s.events[1].moto_points[39], 0);
  EXPECT_EQ(s.events[1].moto_points[0], 25);
  EXPECT_EQ(s.events[1].moto_points[kSeriesPointsSize - 1], 0); // beyond the 40 read
  EXPECT_FALSE(series_event_ends_round(s, 0));
  EXPECT_TRUE(series_event_ends_round(s, 1));
  EXPECT_EQ(s.events_completed, 0);
}

TEST_F(SeriesFiles, BrokenFilesAreRefusedWithAReason) {
  const std::string good = series_text(2, 2);
  struct Case {
    const char *what;
    std::string text;
    const char *reason;
  } cases[] = {
      {"negative rider count", "T -1 Expert 1 " + points(0, 0), "rider count -1 is not 0..159"},
      {"a rider too many for the slots", "T 160 Expert", "rider count 160 is not 0..159"},
      {"negative event count", "T 1 Expert 20 -2", "event count -2 is not 0..1000"},
      {"absurd event count", "T 1 Expert 20 2000000000", "event count 2000000000 is not 0..1000"},
      {"numbers missing", "T 3 Expert 20 21", "fewer race numbers than riders"},
      {"unknown track", series_text(2, 2, "gamma"), "track \"gamma\" is not installed"},
      {"short points list", good.substr(0, good.rfind(" 0 ")), "fewer than 40 points"},
      {"negative minutes", "T 0 Expert 1 E alpha -5 1 " + points(1, 0) + points(1, 0), "out of range"},
      {"unterminated title", "\"T 0 Expert 0", "no title"},
      {"empty file", "", "no title"},
      {"no skill", "T 2", "no rider count and skill"},
  };
  for (const Case &c : cases) {
    Series s;
    std::string why;
    EXPECT_FALSE(parse(c.text, &s, &why)) << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
  // The largest field and no events at all are fine.
  Series s;
  std::string why;
  EXPECT_TRUE(parse(series_text(kSeriesMaxRobots, 0), &s, &why)) << why;
  EXPECT_EQ(s.riders(), kRaceSlots);
}

// The first incomplete or impossible line ends the completed events: a
// position outside 1..n + 1 never reaches the points tables.
TEST_F(SeriesFiles, StandingsStopAtTheFirstBadEvent) {
  struct Case {
    const char *what;
    const char *standings;
    int completed;
  } cases[] = {
      {"none", "", 0},
      {"two whole events", "1 2 3 \n3 1 2 \n", 2},
      {"one short event", "1 2 3 \n3 1\n", 1},
      {"position 0", "1 2 3 \n0 1 2 \n2 1 3 \n", 1},
      {"position past the field", "4 1 2 \n", 0},
      {"huge position", "1 2 3 \n1 2 999999999 \n", 1},
      {"negative position", "-3 1 2 \n", 0},
      {"text", "1 2 x \n", 0},
      {"more lines than events", "1 2 3 \n1 2 3 \n1 2 3 \n1 2 3 \n1 2 3 \n", 4},
      {"everyone unplaced", "3 3 3 \n", 1},
  };
  for (const Case &c : cases) {
    const Series s = load(series_text(2, 4), c.standings);
    EXPECT_EQ(s.events_completed, c.completed) << c.what;
    for (int e = 0; e < s.events_completed; e++)
      for (int p : s.events[size_t(e)].position) {
        EXPECT_GE(p, 0) << c.what;
        EXPECT_LE(p, s.player()) << c.what;
      }
  }
  // A missing standings file means no event completed.
  Series s = load(series_text(2, 2), "1 2 3 \n");
  series_read_standings(&s, nullptr);
  EXPECT_EQ(s.events_completed, 0);
}

// Moto points 10, 7, 4 (1st..3rd); the second moto of a round awards
// 100, 90, 80 by the round's rank.
TEST_F(SeriesFiles, RoundsRankBySummedMotosThenStartLevel) {
  struct Case {
    const char *what;
    const char *standings;
    std::vector<int> round1, round2; // ranks of riders 0, 1, 2
    std::vector<int> totals;         // championship points of riders 0, 1, 2
  } cases[] = {
      // Rider 0: 1st + 3rd = 14; rider 1: 2nd + 2nd = 14; rider 2: 3rd + 1st =
      // 14. Equal: the better place in the second moto ranks first.
      {"a three-way tie", "1 2 3 \n3 2 1 \n", {2, 1, 0}, {}, {80, 90, 100}},
      {"sums decide", "1 3 2 \n2 1 3 \n", {0, 1, 2}, {}, {100, 90, 80}},
      // Round two starts level: rider 2 wins it whatever round one said.
      {"the next round starts level",
       "1 2 3 \n1 2 3 \n3 2 1 \n3 2 1 \n",
       {0, 1, 2},
       {2, 1, 0},
       {180, 180, 180}},
      {"a rider who did not finish", "3 1 2 \n3 1 2 \n", {2, 0, 1}, {}, {80, 100, 90}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Series s = load(series_text(2, 4), c.standings);
    EXPECT_EQ(s.events[1].round_rank, c.round1);
    EXPECT_EQ(s.events[0].round_rank, (std::vector<int>{-1, -1, -1}));
    if (!c.round2.empty()) {
      EXPECT_EQ(s.events[3].round_rank, c.round2);
    }
    const SeriesTable table = series_table(s);
    ASSERT_EQ(table.rows.size(), 3u);
    for (const SeriesStandingRow &row : table.rows)
      EXPECT_EQ(row.total, c.totals[size_t(row.rider)]) << "rider " << row.rider;
    for (size_t i = 1; i < table.rows.size(); i++)
      EXPECT_GE(table.rows[i - 1].total, table.rows[i].total);
    EXPECT_EQ(table.round_events.size(), c.round2.empty() ? 1u : 2u);
  }
}

TEST(SeriesPicks, PickTableByFieldSize) {
  struct Case {
    int robots;
    std::vector<int> first_gates;
  } cases[] = {
      {1, {6, 8}},
      {14, {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34}},
      {20, {10, 9, 11, 8, 12, 7, 13, 6, 14, 5, 15, 4, 16, 3, 17, 2, 18, 1, 19, 0, 20}},
  };
  for (const Case &c : cases)
    for (size_t k = 0; k < c.first_gates.size(); k++)
      EXPECT_EQ(series_pick_gate(c.robots, int(k)), c.first_gates[k]) << c.robots << " robots, pick " << k;
  // A field larger than the table: picks after the 40th take gates 40, 41 ..
  for (int k = 20; k < 40; k++)
    EXPECT_EQ(series_pick_gate(150, k), k);
  for (int k = 40; k < kRaceSlots; k++)
    EXPECT_EQ(series_pick_gate(150, k), k);
}

// The second event lines up from the first event's last finisher to its
// winner; the player picks after robots on the same position.
TEST_F(SeriesFiles, LaterEventsPickGatesFromTheBack) {
  // 20 robots: robot r finished r-th, the player did not finish (position n).
  std::string standings;
  for (int r = 0; r < 20; r++)
    standings += std::to_string(r + 1) + " ";
  standings += "21 \n";
  Series s = load(series_text(20, 2), standings);
  int lineup[kRaceSlots];
  ASSERT_TRUE(series_lineup(s, lineup));
  EXPECT_EQ(lineup[10], kLineupLocal);                // the player picks first
  EXPECT_EQ(lineup[9], kLineupRobotNumber + 20 + 19); // then the last robot
  EXPECT_EQ(lineup[20], kLineupRobotNumber + 20);     // the winner picks last
  int used = 0;
  for (int g = 0; g < kRaceSlots; g++)
    used += lineup[g] != 0;
  EXPECT_EQ(used, 21);

  // The first event goes by series order, the player after the robots.
  series_reset(&s);
  ASSERT_TRUE(series_lineup(s, lineup));
  for (int r = 0; r < 20; r++)
    EXPECT_EQ(lineup[r], kLineupRobotNumber + 20 + r);
  EXPECT_EQ(lineup[20], kLineupLocal);

  // A field of 159 robots fills 160 gates, each once.
  std::string all;
  for (int r = 0; r <= kSeriesMaxRobots; r++)
    all += std::to_string(kSeriesMaxRobots + 1 - r) + " ";
  Series big = load(series_text(kSeriesMaxRobots, 2), all + "\n");
  ASSERT_TRUE(series_lineup(big, lineup));
  for (int g = 0; g < kRaceSlots; g++)
    EXPECT_NE(lineup[g], 0) << "gate " << g;
  EXPECT_EQ(lineup[10], kLineupRobotNumber + 20);  // robot 0 finished last
  EXPECT_EQ(lineup[kRaceSlots - 1], kLineupLocal); // the player won: last pick

  // Every event completed: no line-up.
  Series done = load(series_text(2, 1), "1 2 3 \n");
  EXPECT_FALSE(series_lineup(done, lineup));
}

// Recording in a real session: robots by their numbers and the local rider.
class SeriesRecord : public race_fixture::RaceTest {
protected:
  SeriesList list;
  struct Hook {
    SeriesList *list;
    RaceSession *session;
  } hook{&list, &s};
  void SetUp() override {
    RaceTest::SetUp();
    // The session records the current event at a reset and at the scoring.
    s.hooks.context = &hook;
    s.hooks.series_record_event = [](void *c) {
      Hook *h = static_cast<Hook *>(c);
      series_record_event(h->list, h->session);
    };
    Series series;
    std::string why;
    const std::string text = series_text(2, 4, "tracks/t");
    write_file_text("x.series", text);
    DataFile *f = data_open("@x.series", "rb");
    ASSERT_TRUE(series_parse(f, "@x.series", kTracks, &series, &why)) << why;
    data_close(f);
    list.series.push_back(series);
  }
  void write_file_text(const std::string &name, const std::string &text) {
    std::ofstream(data / name, std::ios::binary) << text;
  }
  std::string standings_on_disk() {
    std::ifstream in(home / "x.series_standings", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(SeriesRecord, EventsRecordOnceInRaceOrderAndSurviveOnDisk) {
  int lineup[kRaceSlots];
  ASSERT_TRUE(series_lineup(list.series[0], lineup));
  EXPECT_EQ(lineup[0], kLineupRobotNumber + 20);
  EXPECT_EQ(lineup[2], kLineupLocal);
  ASSERT_TRUE(series_enter_event(&list, 0, &s, 0));
  EXPECT_EQ(list.current_series, 0);
  EXPECT_EQ(list.current_event, 0);
  EXPECT_FALSE(series_enter_event(&list, 0, &s, 0)) << "the series already has the current event";
  ASSERT_EQ(s.slots[0].rider.number, "20");
  ASSERT_EQ(s.slots[1].rider.number, "21");

  // Robot 21 wins, the player is second but has not finished, robot 20 last:
  // the live order places the robots, the player keeps position n.
  passes(1, {2000, 3000});
  passes(2, {2100});
  standings_update(&s);
  EXPECT_EQ(series_event_positions(list.series[0], &s), (std::vector<int>{1, 0, 2}));
  EXPECT_TRUE(series_record_event(&list, &s));
  EXPECT_EQ(list.current_series, -1);
  EXPECT_FALSE(series_record_event(&list, &s)) << "recorded once";
  EXPECT_EQ(list.series[0].events_completed, 1);
  EXPECT_EQ(standings_on_disk(), "2 1 3 \n");

  // The second event, run to its end: the player wins, final order.
  ASSERT_TRUE(series_enter_event(&list, 0, &s, 0));
  const int t0 = s.start_frame;
  int me = -1;
  for (int i = 0; i < kRaceSlots; i++)
    if (s.slots[i].bike && s.slots[i].mode == kSlotLocal) me = i;
  ASSERT_GE(me, 0);
  for (int i = 0; i < kRaceSlots; i++) {
    if (!s.slots[i].bike) continue;
    const int late = i == me ? 0 : 100 * (i + 1);
    passes(i, {t0 + 100 + late, t0 + 1000 + late});
    s.slots[i].bike->finished = true;
  }
  standings_update(&s); // scores the race and records the event
  EXPECT_TRUE(s.results_written);
  EXPECT_EQ(list.current_series, -1);
  EXPECT_EQ(list.series[0].events_completed, 2);
  EXPECT_EQ(list.series[0].events[1].position[2], 0);
  // Gates 6, 8, 10 went to the player, robot 20 and robot 21; the player
  // won, then robot 20.
  const std::string disk = standings_on_disk();
  EXPECT_EQ(disk, "2 1 3 \n2 3 1 \n");

  // A later run reads the same standings back.
  SeriesList again;
  const std::string h = home.string() + "/", d = data.string() + "/";
  const char *dirs[] = {h.c_str(), d.c_str()};
  data_set_search_dirs(dirs, 2); // a fresh file list
  ASSERT_EQ(series_load_all(&again, kTracks), 1);
  EXPECT_EQ(again.series[0].events_completed, 2);
  EXPECT_EQ(series_standings_text(again.series[0]), disk);

  // Practice records nothing; a failed standings write keeps the file.
  ASSERT_TRUE(series_start_event(&list, 0, &s, 0));
  EXPECT_FALSE(series_record_event(&list, &s));
  std::filesystem::create_directory(home / "x.series_standings.tmp");
  ASSERT_TRUE(series_enter_event(&list, 0, &s, 0));
  EXPECT_TRUE(series_record_event(&list, &s));
  EXPECT_EQ(list.series[0].events_completed, 3);
  EXPECT_EQ(standings_on_disk(), disk);
}

} // namespace
