// Points series: championships against robot riders, defined by ".series"
// files in the game data and continued across runs through a standings file
// in the home folder.
//
// A series file holds, as white-space separated tokens (texts in double
// quotes or single words):
//   title
//   rider count n and robot skill ("Novice", "Amateur", anything else Expert)
//   n race numbers (robots 0..n-1 in series order; rider n is the player)
//   event count
//   per event: name, track directory, minutes and laps (minutes 0 = a lap
//   race), 40 moto points (1st..40th), 40 round points (0 first: the event
//   does not end a round).
// Standings: "@" + the series file's name + "_standings", one line per
// completed event with every rider's finishing position + 1.
//
// [SECTION] Sizes
// [SECTION] Loaded series
// [SECTION] Loading
// [SECTION] Rounds and championship
// [SECTION] Events
#pragma once

#include <string>
#include <vector>

#include "core/runtime.h"

struct DataFile;
struct RaceSession;

// ---------------------------------------------------------------------------
// [SECTION] Sizes
// ---------------------------------------------------------------------------

constexpr int kSeriesPointsRead = 40;            // numbers per points list in the file
constexpr int kSeriesPointsSize = kRaceSlots;    // points table entries (the rest are 0)
constexpr int kSeriesMaxRobots = kRaceSlots - 1; // n + 1 riders fit the race slots
constexpr int kSeriesMaxEvents = 1000;           // more is taken for a broken file
constexpr int kSeriesTextMax = 1023;             // characters of a text token
constexpr int kSeriesRankLevel = -1000000;       // a ranked rider's running total
constexpr const char *kSeriesStandingsSuffix = "_standings";
static_assert(kSeriesPointsSize >= kSeriesMaxRobots + 1, "every finishing position has points");

// Skill indices, as the robots' line files number them.
constexpr int kSeriesNovice = 0, kSeriesAmateur = 1, kSeriesExpert = 2;

// ---------------------------------------------------------------------------
// [SECTION] Loaded series
// ---------------------------------------------------------------------------

struct SeriesEvent {
  std::string name;
  std::string track;   // track directory
  int track_index = 0; // in the track list the series was loaded against
  int minutes = 0;     // 0 = a lap race
  int laps = 0;
  int moto_points[kSeriesPointsSize] = {};  // by finishing position 0..
  int round_points[kSeriesPointsSize] = {}; // by round rank 0..; [0] == 0: no round ends here
  // Per rider (n + 1 entries), valid for completed events.
  std::vector<int> position;   // finishing position, 0-based; n = did not finish
  std::vector<int> round_rank; // rank in the round ended here, 0-based; -1 = none
};

struct Series {
  std::string title;
  std::string file;           // data name, "@..." as in the data list
  std::string standings_file; // file + kSeriesStandingsSuffix
  int skill = kSeriesExpert;  // 0..2
  std::vector<int> numbers;   // robots' race numbers, n entries
  std::vector<SeriesEvent> events;
  int events_completed = 0; // 0..events.size()
  int riders() const { return int(numbers.size()) + 1; }
  int player() const { return int(numbers.size()); }
};

// Every valid series of the game data, and the event being raced for points.
struct SeriesList {
  std::vector<Series> series;
  int current_series = -1; // -1 = none
  int current_event = -1;
};

// ---------------------------------------------------------------------------
// [SECTION] Loading
// ---------------------------------------------------------------------------

// Reads one series file. tracks: the track list's directory names (an event
// naming another track drops the series). False with a reason in *why when
// any token is missing or malformed, a count is out of range or a points
// list is short; *out is then undefined.
bool series_parse(DataFile *file, const char *name, const std::vector<std::string> &tracks, Series *out,
                  std::string *why, int debug_level = 0);

// Reads the completed events from a standings file (nullptr: none). An event
// line stops the reading when it is incomplete or holds a position outside
// 1..n + 1; the events before it stay completed. Recomputes the round ranks.
void series_read_standings(Series *series, DataFile *file);

// Loads every data file whose name ends in ".series" (data list order) with
// its standings. A file that does not load is skipped with a log line.
// Returns the number of series loaded.
int series_load_all(SeriesList *list, const std::vector<std::string> &tracks, int debug_level = 0);

// Writes the standings file (every completed event) through a temporary file
// renamed over it; a failed write keeps the old file. False on failure.
bool series_write_standings(const Series &series);
// The standings file's text.
std::string series_standings_text(const Series &series);

// ---------------------------------------------------------------------------
// [SECTION] Rounds and championship
// ---------------------------------------------------------------------------

// Round ranks of the completed events: a running total of moto points per
// rider; an event that ends a round ranks by total (the better position in
// that event breaks ties), then the ranked totals start level again.
void series_compute_round_ranks(Series *series);

// Whether event e ends a round (its first round point is not 0).
bool series_event_ends_round(const Series &series, int e);

// The championship for the menu: per rider, the round points of each
// completed round and the total, riders by total (higher first, then lower
// rider index).
struct SeriesStandingRow {
  int rider = 0;           // 0..n-1 robots, n the player
  int number = 0;          // race number (the player: -1)
  std::vector<int> rounds; // points per completed round
  int total = 0;
};
struct SeriesTable {
  std::vector<int> round_events; // event index ending each completed round ("Rd %d" from 1)
  std::vector<SeriesStandingRow> rows;
};
SeriesTable series_table(const Series &series);

// Events completed = 0 ("Reset Points"). The standings file is left as it is
// until the next recorded event rewrites it.
void series_reset(Series *series);

// ---------------------------------------------------------------------------
// [SECTION] Events
// ---------------------------------------------------------------------------

// Gate taken by the k-th pick (k from 0) of a series with n robots: 6, 8 ..
// 34 when n <= 14, else 10, 9, 11, 8 .. 19, 0, 20, 21 .. 39; picks after the
// table take gates 40, 41 .. in order.
int series_pick_gate(int robots, int k);

// Line-up of the next event (160 codes): the first event by series order
// (robots 1000 + number in slots 0..n-1, the player in slot n); later events
// pick gates from the last finisher of the previous event to the first,
// robots before the player on equal positions. False when every event is
// completed.
bool series_lineup(const Series &series, int lineup[kRaceSlots]);

// Races the series' next event: selects its track on the session and resets
// the race with the line-up, no demo, record_mode, minutes x 60 s and the
// event's laps at the series' skill. Does not make it the current event.
// False when every event is completed or the track did not load.
bool series_start_event(SeriesList *list, int series, RaceSession *session, int record_mode);

// "Enter Next Event": nothing while this series already has the current
// event; otherwise series_start_event and, when it succeeds, this series and
// its next event become the current event. False when nothing started.
bool series_enter_event(SeriesList *list, int series, RaceSession *session, int record_mode);

// Finishing positions (n + 1 entries) from the session's race order: the
// final list when results are written, else the live standings. The player
// is placed when results are final, or before that when finished with no
// cutting penalty; a bike whose number is a robot's places that robot.
// Unplaced riders keep position n.
std::vector<int> series_event_positions(const Series &series, RaceSession *session);

// Records the current event once (race reset, scoring, shutdown): when it is
// its series' next event, stores the positions, counts it completed,
// recomputes the round ranks and writes the standings file. The current event
// is cleared in every case. True when an event was recorded.
bool series_record_event(SeriesList *list, RaceSession *session);
