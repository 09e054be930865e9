// Points series: loading the series files and their standings, round ranks,
// the championship table, the line-up of each event and recording results.
#include "race/series.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/data_file.h"
#include "core/log.h"
#include "race/race.h"
#include "race/results.h"

namespace {

constexpr int kMaxMinutes = 24 * 60; // a longer race is taken for a broken file
constexpr int kMaxLaps = 10000;
constexpr const char *kSeriesSuffix = ".series";

// Gates of the pick table: a small field starts spread out on every other
// gate, a large one fills the gates outwards from the middle.
constexpr int kSmallFieldRobots = 14;
// The k-th pick takes the k-th gate here, and picks run from the previous event's last finisher to
// its winner. For example, with 3 robots the four riders take gates 6, 8, 10 and 12, and the
// winner gets 12.
constexpr int kSmallPicks[] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34};
// These 40 entries hold each gate 0..39 once. The first 20 alternate outwards from gate 10, down
// to gate 0, and the rest run 20..39 in order.
constexpr int kLargePicks[] = {10, 9,  11, 8,  12, 7,  13, 6,  14, 5,  15, 4,  16, 3,
                               17, 2,  18, 1,  19, 0,  20, 21, 22, 23, 24, 25, 26, 27,
                               28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
// A small field has at most 14 robots plus the player, so 15 riders, and each of them finds a gate
// in this table.
static_assert(sizeof kSmallPicks / sizeof kSmallPicks[0] == kSmallFieldRobots + 1, "one gate per rider");

void skip_space(DataFile *file) {
  while (data_peek(file) >= 0 && std::isspace(data_peek(file)))
    data_getc(file);
}

// A text token: a quoted string (1..1023 characters, no quote inside) or a
// single word of up to 1023 characters. False when neither can be read.
bool read_text(DataFile *file, std::string *out) {
  skip_space(file);
  out->clear();
  // Quoted form: the opening quote is consumed and everything up to the closing quote is kept,
  // white space included.
  if (data_peek(file) == '"') {
    data_getc(file);
    for (int c; (c = data_getc(file)) != '"';) {
      // End of file before the closing quote, or a text longer than kSeriesTextMax, fails the
      // token.
      if (c < 0 || int(out->size()) >= kSeriesTextMax) return false;
      out->push_back(char(c));
    }
    // Empty quotes ("") count as no text.
    return !out->empty();
  }
  // Unquoted form: the word stops before the first white space or at end of file, and the white
  // space is left unread.
  while (data_peek(file) >= 0 && !std::isspace(data_peek(file))) {
    if (int(out->size()) >= kSeriesTextMax) return false;
    out->push_back(char(data_getc(file)));
  }
  return !out->empty();
}

bool read_int(DataFile *file, int *out) {
  // True only when exactly one integer was converted.
  return data_scanf(file, "%d", out) == 1;
}

int skill_index(const std::string &word) {
  // The match is exact and case-sensitive, so a misspelled skill falls through to Expert.
  if (word == "Novice") return kSeriesNovice;
  if (word == "Amateur") return kSeriesAmateur;
  return kSeriesExpert;
}

bool read_points(DataFile *file, int table[kSeriesPointsSize]) {
  // Only the first kSeriesPointsRead entries are read. In read_event the rest stay 0 from the
  // value-initialised SeriesEvent, so positions 40 and up score nothing.
  for (int i = 0; i < kSeriesPointsRead; i++)
    if (!read_int(file, &table[i])) return false;
  return true;
}

bool fail(std::string *why, const std::string &text) {
  // why may be null. Callers can then report a failure and return false in one statement.
  if (why) *why = text;
  return false;
}

bool read_event(DataFile *file, const std::vector<std::string> &tracks, SeriesEvent *ev, std::string *why) {
  if (!read_text(file, &ev->name)) return fail(why, "no event name");
  if (!read_text(file, &ev->track)) return fail(why, "no track for event \"" + ev->name + "\"");
  // Exact, case-sensitive match against the installed track directory names.
  auto t = std::find(tracks.begin(), tracks.end(), ev->track);
  if (t == tracks.end()) return fail(why, "track \"" + ev->track + "\" is not installed");
  ev->track_index = int(t - tracks.begin());
  if (!read_int(file, &ev->minutes) || !read_int(file, &ev->laps))
    return fail(why, "no minutes and laps for event \"" + ev->name + "\"");
  // Both limits are checked before the points lists are read. Minutes of 0 is accepted and means a
  // lap race.
  if (ev->minutes < 0 || ev->minutes > kMaxMinutes || ev->laps < 0 || ev->laps > kMaxLaps)
    return fail(why, "minutes or laps out of range in event \"" + ev->name + "\"");
  // Moto points come first, then round points. A list cut short anywhere fails the whole event.
  if (!read_points(file, ev->moto_points) || !read_points(file, ev->round_points))
    return fail(why, "fewer than 40 points in event \"" + ev->name + "\"");
  return true;
}

// Positions from last to first; robots (in series order) before the player.
std::vector<int> pick_order(const Series &series) {
  // Callers only reach this with at least one completed event, because series_lineup handles
  // events_completed == 0 itself.
  const SeriesEvent &prev = series.events[size_t(series.events_completed - 1)];
  const int n = series.player();
  std::vector<int> order;
  // Positions are clamped to n, so every rider falls into exactly one pass. Riders who did not
  // finish share the first pass and keep index order. For example, with n = 2 and positions {1, 2,
  // 0}, the order is rider 1, rider 0, rider 2.
  for (int pos = n; pos >= 0; pos--)
    for (int r = 0; r <= n; r++)
      if (std::min(prev.position[size_t(r)], n) == pos) order.push_back(r);
  return order;
}

} // namespace

// ---------------------------------------------------------------------------
// [SECTION] Loading
// ---------------------------------------------------------------------------

bool series_parse(DataFile *file, const char *name, const std::vector<std::string> &tracks, Series *out,
                  std::string *why, int debug_level) {
  *out = Series{};
  // File and standings names are set before the null check, so they hold even when parsing fails.
  out->file = name;
  out->standings_file = std::string(name) + kSeriesStandingsSuffix;
  // A failed data_open arrives here as a null file.
  if (!file) return fail(why, "can't open the file");
  if (!read_text(file, &out->title)) return fail(why, "no title");
  if (debug_level >= 1) log_print("series %s (%s)\n", name, out->title.c_str());
  int n = 0;
  std::string skill;
  if (!read_int(file, &n) || !read_text(file, &skill)) return fail(why, "no rider count and skill");
  // A count of 0 is accepted: the player then races alone.
  if (n < 0 || n > kSeriesMaxRobots)
    return fail(why, "rider count " + std::to_string(n) + " is not 0.." + std::to_string(kSeriesMaxRobots));
  out->skill = skill_index(skill);
  // The size is fixed before reading, so n race numbers must follow. Each robot's number sits at
  // its rider index.
  out->numbers.resize(size_t(n));
  for (int &number : out->numbers)
    if (!read_int(file, &number)) return fail(why, "fewer race numbers than riders");
  int events = 0;
  if (!read_int(file, &events)) return fail(why, "no event count");
  if (events < 0 || events > kSeriesMaxEvents)
    return fail(why,
                "event count " + std::to_string(events) + " is not 0.." + std::to_string(kSeriesMaxEvents));
  for (int e = 0; e < events; e++) {
    SeriesEvent ev;
    // read_event has already filled *why, and the events read so far are dropped along with the
    // series.
    if (!read_event(file, tracks, &ev, why)) return false;
    if (debug_level >= 1) log_print("  event %s (%s)\n", ev.track.c_str(), ev.name.c_str());
    out->events.push_back(std::move(ev));
  }
  return true;
}

void series_read_standings(Series *series, DataFile *file) {
  // This counts up from zero. A missing or short file therefore leaves exactly the events that
  // were fully read.
  series->events_completed = 0;
  const int riders = series->riders();
  for (SeriesEvent &ev : series->events) {
    if (!file) break;
    // Positions go into a scratch vector, so a partly read line never changes ev.position.
    std::vector<int> position(static_cast<size_t>(riders));
    bool complete = true;
    for (int &p : position) {
      int value = 0;
      // A position outside the field would index past the points tables.
      if (!read_int(file, &value) || value < 1 || value > riders) {
        complete = false;
        break;
      }
      // Stored 0-based: a file value of 1 becomes position 0.
      p = value - 1;
    }
    if (!complete) break;
    ev.position = std::move(position);
    series->events_completed++;
  }
  // This runs even with no file, so every event's round_rank is rebuilt with -1 for events not
  // completed.
  series_compute_round_ranks(series);
}

int series_load_all(SeriesList *list, const std::vector<std::string> &tracks, int debug_level) {
  list->series.clear();
  // Reloading drops any event that was being raced for points.
  list->current_series = list->current_event = -1;
  const char *const *names = data_list();
  const size_t suffix = std::strlen(kSeriesSuffix);
  // The list ends at an entry whose first character is 0.
  for (int i = 0; names && names[i][0]; i++) {
    const size_t length = std::strlen(names[i]);
    // The name must be longer than the suffix and end with it, so a file named just ".series" is
    // skipped.
    if (length <= suffix || std::strcmp(names[i] + length - suffix, kSeriesSuffix) != 0) continue;
    // Series files are opened by their "@" name, and the standings name is derived from this same
    // string.
    const std::string name = std::string("@") + names[i];
    DataFile *file = data_open(name.c_str(), "rb");
    Series series;
    std::string why;
    const bool ok = series_parse(file, name.c_str(), tracks, &series, &why, debug_level);
    data_close(file);
    if (!ok) {
      log_print("Series %s not loaded: %s\n", name.c_str(), why.c_str());
      continue;
    }
    // A missing standings file gives a null file, which loads the series with no completed events.
    DataFile *standings = data_open(series.standings_file.c_str(), "rb");
    series_read_standings(&series, standings);
    data_close(standings);
    list->series.push_back(std::move(series));
  }
  return int(list->series.size());
}

std::string series_standings_text(const Series &series) {
  std::string text;
  for (int e = 0; e < series.events_completed; e++) {
    for (int p : series.events[size_t(e)].position)
      text += std::to_string(p + 1) + " ";
    text += "\n";
  }
  return text;
}

bool series_write_standings(const Series &series) {
  return results_save_text(series.standings_file.c_str(), series_standings_text(series));
}

// ---------------------------------------------------------------------------
// [SECTION] Rounds and championship
// ---------------------------------------------------------------------------

bool series_event_ends_round(const Series &series, int e) {
  // The index is checked before the events vector is read. Any nonzero first round point, negative
  // included, ends a round.
  return e >= 0 && e < int(series.events.size()) && series.events[size_t(e)].round_points[0] != 0;
}

void series_compute_round_ranks(Series *series) {
  const int riders = series->riders();
  // Running moto-point totals per rider are kept across the events of one round.
  std::vector<long long> total(size_t(riders), 0);
  for (int e = 0; e < int(series->events.size()); e++) {
    SeriesEvent &ev = series->events[size_t(e)];
    // Every event gets a fresh -1 rank per rider, including events not yet completed.
    ev.round_rank.assign(size_t(riders), -1);
    if (e >= series->events_completed) continue;
    for (int r = 0; r < riders; r++)
      total[size_t(r)] += ev.moto_points[ev.position[size_t(r)]];
    if (!series_event_ends_round(*series, e)) continue;
    std::vector<bool> ranked(size_t(riders), false);
    // This is a selection ranking: each pass takes the unranked rider with the highest total. A
    // better position in this event breaks a tie, and after that the lower rider index wins,
    // because equal riders never replace best. For example, totals {50, 70, 50} with positions {2,
    // 0, 1} rank rider 1, then rider 2, then rider 0.
    for (int rank = 0; rank < riders; rank++) {
      int best = -1;
      for (int r = 0; r < riders; r++) {
        if (ranked[size_t(r)]) continue;
        if (best < 0 || total[size_t(r)] > total[size_t(best)] ||
            (total[size_t(r)] == total[size_t(best)] && ev.position[size_t(r)] < ev.position[size_t(best)]))
          best = r;
      }
      ranked[size_t(best)] = true;
      ev.round_rank[size_t(best)] = rank;
    }
    // Every rider was ranked: the next round starts level.
    std::fill(total.begin(), total.end(), (long long)kSeriesRankLevel);
  }
}

SeriesTable series_table(const Series &series) {
  SeriesTable table;
  const int riders = series.riders();
  for (int r = 0; r < riders; r++) {
    SeriesStandingRow row;
    row.rider = r;
    // Only robots have race numbers. The player's row, at rider index n, shows -1.
    row.number = r < series.player() ? series.numbers[size_t(r)] : -1;
    table.rows.push_back(row);
  }
  for (int e = 0; e < series.events_completed; e++) {
    if (!series_event_ends_round(series, e)) continue;
    table.round_events.push_back(e);
    const SeriesEvent &ev = series.events[size_t(e)];
    for (SeriesStandingRow &row : table.rows) {
      // round_rank is filled for every rider in a completed round-ending event, so the index here
      // is never -1.
      const int points = ev.round_points[ev.round_rank[size_t(row.rider)]];
      row.rounds.push_back(points);
      row.total += points;
    }
  }
  // Higher total first, then lower rider index. For example, totals {30, 45, 30} list riders 1, 0,
  // 2.
  std::stable_sort(table.rows.begin(), table.rows.end(),
                   [](const SeriesStandingRow &a, const SeriesStandingRow &b) {
                     if (a.total != b.total) return a.total > b.total;
                     return a.rider < b.rider;
                   });
  return table;
}

void series_reset(Series *series) {
  // Existing position vectors stay in place but are ignored. Recomputing sets every round_rank
  // back to -1, which empties the table.
  series->events_completed = 0;
  series_compute_round_ranks(series);
}

// ---------------------------------------------------------------------------
// [SECTION] Events
// ---------------------------------------------------------------------------

int series_pick_gate(int robots, int k) {
  if (robots <= kSmallFieldRobots) {
    constexpr int count = int(sizeof kSmallPicks / sizeof kSmallPicks[0]);
    // Beyond the table the gates keep stepping by 2: k = 15 gives 36. A series_lineup call with 14
    // robots or fewer stops at k = 14.
    return k < count ? kSmallPicks[k] : kSmallPicks[count - 1] + 2 * (k - count + 1);
  }
  constexpr int count = int(sizeof kLargePicks / sizeof kLargePicks[0]);
  // The large table with this continuation gives each pick k in 0..n its own gate, so no two
  // riders share a gate.
  return k < count ? kLargePicks[k] : k; // after the 40th pick: gates 40, 41 ..
}

bool series_lineup(const Series &series, int lineup[kRaceSlots]) {
  // Slots left without a rider keep 0.
  std::fill(lineup, lineup + kRaceSlots, 0);
  // With no next event the line-up stays all zeros.
  if (series.events_completed >= int(series.events.size())) return false;
  const int n = series.player();
  auto code = [&](int rider) {
    return rider < n ? kLineupRobotNumber + series.numbers[size_t(rider)] : kLineupLocal;
  };
  // First event: rider r simply takes slot r.
  if (series.events_completed == 0) {
    for (int r = 0; r <= n; r++)
      lineup[r] = code(r);
    return true;
  }
  const std::vector<int> order = pick_order(series);
  for (size_t k = 0; k < order.size(); k++) {
    const int gate = series_pick_gate(n, int(k));
    // The range check keeps a computed gate from writing outside the kRaceSlots line-up.
    if (gate >= 0 && gate < kRaceSlots) lineup[gate] = code(order[k]);
  }
  return true;
}

bool series_start_event(SeriesList *list, int index, RaceSession *session, int record_mode) {
  if (index < 0 || index >= int(list->series.size())) return false;
  const Series &series = list->series[size_t(index)];
  int lineup[kRaceSlots];
  if (!series_lineup(series, lineup)) return false;
  // series_lineup has succeeded, so events_completed is a valid index for the next event.
  const SeriesEvent &ev = series.events[size_t(series.events_completed)];
  // The track is changed, and its display name cleared, only when it differs from the session's
  // current track.
  if (session->selected_track != ev.track) {
    session->selected_track = ev.track;
    session->selected_track_name.clear();
  }
  // Minutes become a time limit in steps; 0 minutes gives a limit of 0, which standings.cpp treats
  // as a lap race. For example, 10 minutes gives 600 * kStepsPerSecond steps.
  return race_reset(session, lineup, false, record_mode, ev.minutes * 60 * kStepsPerSecond, ev.laps,
                    series.skill);
}

bool series_enter_event(SeriesList *list, int index, RaceSession *session, int record_mode) {
  // Entering the series that already holds the current event starts nothing.
  if (index < 0 || index >= int(list->series.size()) || list->current_series == index) return false;
  if (!series_start_event(list, index, session, record_mode)) return false;
  list->current_series = index;
  // This is the event index that series_record_event later requires to still be the series' next
  // event.
  list->current_event = list->series[size_t(index)].events_completed;
  return true;
}

std::vector<int> series_event_positions(const Series &series, RaceSession *s) {
  const int n = series.player();
  // Every rider starts at n, meaning unplaced.
  std::vector<int> position(size_t(n + 1), n);
  std::vector<int> order;
  // Final results are used once written; before that the live standings order is used.
  if (s->results_written)
    for (int i = 0; i < s->results.final_count; i++)
      order.push_back(s->results.final_list[i].slot);
  else
    for (int i = 0; i < s->standings_count; i++)
      order.push_back(s->standings[i].slot);
  // Positions are handed out only to riders who are placed, so a bike that places nobody leaves no
  // gap.
  int next = 0;
  for (int slot : order) {
    RaceSlot &rs = s->slots[slot];
    if (!rs.bike) continue;
    if (rs.mode == kSlotLocal) {
      bool placed = s->results_written;
      // race_finished can set the bike's finished flag, which is why the session is taken
      // non-const.
      if (!placed && race_finished(s, rs.bike)) {
        const CuttingPenalty p = results_penalty(s, rs.bike);
        placed = p.steps == 0 && p.laps_removed == 0;
      }
      // Only the first local bike that qualifies places the player.
      if (placed && position[size_t(n)] == n) position[size_t(n)] = next++;
      continue;
    }
    // The robot wearing this number, once.
    for (int r = 0; r < n; r++) {
      // The bike's number is compared with the robot's number as text. The first unplaced robot
      // wearing it is placed, so a repeated number places the next robot. For example, bikes "7"
      // then "3" give the robot numbered 7 position 0 and the robot numbered 3 position 1.
      if (position[size_t(r)] != n || std::to_string(series.numbers[size_t(r)]) != rs.rider.number) continue;
      position[size_t(r)] = next++;
      break;
    }
  }
  return position;
}

bool series_record_event(SeriesList *list, RaceSession *session) {
  const int index = list->current_series, event = list->current_event;
  // Clearing before any check means every call, successful or not, leaves no current event.
  list->current_series = list->current_event = -1;
  if (index < 0 || index >= int(list->series.size())) return false;
  Series &series = list->series[size_t(index)];
  // Only the series' next event can be recorded, so a second call for the same event is refused.
  if (event != series.events_completed || event >= int(series.events.size())) return false;
  series.events[size_t(event)].position = series_event_positions(series, session);
  series.events_completed++;
  series_compute_round_ranks(&series);
  // A failed write is logged, but the event stays recorded in memory and the call still returns
  // true.
  if (!series_write_standings(series)) log_print("Can't write %s\n", series.standings_file.c_str());
  return true;
}
