// A points series raced headless by the built game: killed after its first
// round and started again, it carries on with the next event and ends with
// every event's standings complete and matching the races.
#include <signal.h>

#include <chrono>
#include <set>
#include <thread>

#include "core/config.h"
#include "core/data_file.h"
#include "game/game_binary_support.h"
#include "game/lists.h"
#include "generated_data_support.h"
#include "race/series.h"

namespace fs = std::filesystem;

namespace {

// Two robots (numbers 20 and 21) and the player over two rounds of two
// one-lap motos; the second moto of each round awards round points.
std::string short_series() {
  std::string moto, round;
  for (int i = 0; i < 40; i++) {
    moto += std::to_string(std::max(0, 25 - 3 * i)) + " ";
    round += std::to_string(std::max(0, 50 - 10 * i)) + " ";
  }
  std::string zero;
  for (int i = 0; i < 40; i++)
    zero += "0 ";
  std::string text = "\"Two Rounds\"\n2 Expert\n20 21\n4\n";
  const char *tracks[] = {"rabbithill", "rabbithill", "sandpit", "sandpit"};
  for (int e = 0; e < 4; e++)
    text += "\"Moto " + std::to_string(e + 1) + "\" " + tracks[e] + " 0 1\n" + moto + "\n" +
            (e % 2 ? round : zero) + "\n";
  return text;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// One standings line: every rider's finishing position + 1, each followed by
// a space.
std::vector<int> positions_of(const std::string &line) {
  std::vector<int> out;
  std::stringstream in(line);
  for (int p; in >> p;)
    out.push_back(p);
  return out;
}

// The race numbers of the results file's finishers, in finishing order.
std::vector<std::string> finish_order(const std::string &results) {
  std::vector<std::string> numbers;
  const std::vector<std::string> lines = lines_of(results);
  for (size_t i = 2; i < lines.size() && lines[i] != "\r"; i++) {
    std::stringstream in(lines[i]);
    std::string number;
    in >> number;
    numbers.push_back(number);
  }
  return numbers;
}

class HeadlessSeries : public GameBinaryTest {};

TEST_F(HeadlessSeries, StandingsSurviveACrashBetweenRounds) {
  std::ofstream(home_dir() / "two.series") << short_series();
  const fs::path standings = home_dir() / "two.series_standings";
  const std::vector<std::string> args = {"--headless", "--warp", "--series", "two.series", "--debug"};

  // First run: killed as soon as the first round is on the disk.
  const pid_t first = spawn(args);
  ASSERT_GT(first, 0);
  bool round_done = false;
  for (int i = 0; i < 6000 && !round_done; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    round_done = lines_of(read_text(standings)).size() >= 2;
    int status = 0;
    if (!round_done && waitpid(first, &status, WNOHANG) == first) FAIL() << read_text(root / "out.txt");
  }
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  ASSERT_TRUE(round_done) << read_text(root / "out.txt");
  const std::vector<std::string> before = lines_of(read_text(standings));
  // An event half raced when the process died is not counted.
  ASSERT_GE(before.size(), 2u);
  ASSERT_LE(before.size(), 3u);
  const size_t resumed_at = before.size();

  // Second run: the series goes on where it stood and ends.
  ASSERT_EQ(run(args), 0) << read_text(root / "out.txt");
  const std::string log = read_text(home_dir() / "lastlog.txt");
  EXPECT_NE(log.find("Series @two.series: event 4 of 4"), std::string::npos) << log;
  EXPECT_NE(log.find("Series @two.series complete"), std::string::npos) << log;
  if (resumed_at == 2) {
    EXPECT_EQ(log.find("event 2 of 4"), std::string::npos) << "first round raced again";
  }

  const std::vector<std::string> after = lines_of(read_text(standings));
  ASSERT_EQ(after.size(), 4u) << read_text(standings);
  for (size_t e = 0; e < resumed_at; e++)
    EXPECT_EQ(after[e], before[e]) << "event " << e + 1 << " changed";
  for (const std::string &line : after) {
    // Every rider finished each one-lap moto: one position each, 1..3.
    const std::vector<int> p = positions_of(line);
    ASSERT_EQ(p.size(), 3u) << line;
    EXPECT_EQ(std::set<int>(p.begin(), p.end()), (std::set<int>{1, 2, 3})) << line;
    EXPECT_EQ(line.back(), ' ');
  }
  // The last event's standings follow its results file: robot 20 is rider 0,
  // robot 21 rider 1, the player rider 2.
  const std::vector<std::string> order = finish_order(read_text(home_dir() / "results.txt"));
  ASSERT_EQ(order.size(), 3u) << read_text(home_dir() / "results.txt");
  const std::vector<int> last = positions_of(after[3]);
  for (size_t place = 0; place < order.size(); place++) {
    const int rider = order[place] == "20" ? 0 : order[place] == "21" ? 1 : 2;
    EXPECT_EQ(last[size_t(rider)], int(place) + 1) << "number " << order[place];
  }
  EXPECT_FALSE(fs::exists(home_dir() / "two.series_standings.tmp"));
}

// A series that is complete, or not there at all, is refused with a message.
TEST_F(HeadlessSeries, NamedSeriesMustHaveAnEventLeft) {
  std::ofstream(home_dir() / "two.series") << short_series();
  std::ofstream(home_dir() / "two.series_standings") << "1 2 3 \n1 2 3 \n1 2 3 \n1 2 3 \n";
  EXPECT_EQ(run({"--headless", "--warp", "--series", "two.series"}), 1);
  EXPECT_NE(read_text(root / "out.txt").find("Can't race series two.series: every event is completed"),
            std::string::npos)
      << read_text(root / "out.txt");
  EXPECT_EQ(run({"--headless", "--warp", "--series", "none.series"}), 1);
  EXPECT_NE(read_text(root / "out.txt").find("no such series"), std::string::npos);
}

// The data set's championship loads against the shipped track list: one
// round of two motos on every track, and a first line-up on the 40 gates.
TEST(ShippedSeries, ChampionshipRacesEveryShippedTrack) {
  const fs::path home = use_generated_data("/tmp/rl_shipped_series_XXXXXX");
  ASSERT_FALSE(home.empty());
  std::vector<std::string> dirs;
  for (const TrackEntry &t : track_list_build(data_list(), -1, data_peek_file))
    dirs.push_back(t.dir);
  ASSERT_GE(dirs.size(), 3u);
  SeriesList list;
  ASSERT_EQ(series_load_all(&list, dirs), 1);
  const Series &s = list.series[0];
  EXPECT_EQ(s.file, "@championship.series");
  EXPECT_EQ(s.events_completed, 0);
  ASSERT_EQ(s.events.size(), 2 * dirs.size());
  std::set<std::string> raced;
  for (size_t e = 0; e < s.events.size(); e += 2) {
    EXPECT_EQ(s.events[e].track, s.events[e + 1].track);
    EXPECT_FALSE(series_event_ends_round(s, int(e)));
    EXPECT_TRUE(series_event_ends_round(s, int(e + 1)));
    EXPECT_GT(s.events[e].laps, 0);
    raced.insert(s.events[e].track);
  }
  EXPECT_EQ(raced, std::set<std::string>(dirs.begin(), dirs.end()));
  int lineup[kRaceSlots];
  ASSERT_TRUE(series_lineup(s, lineup));
  for (int slot = 0; slot < kRaceSlots; slot++)
    EXPECT_EQ(lineup[slot] != 0, slot < s.riders()) << slot;
  EXPECT_LE(s.riders(), kGateSlots);
  data_reset();
  std::error_code ec;
  fs::remove_all(home, ec);
}

} // namespace
