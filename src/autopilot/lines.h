// The line table: recorded paths of human riders between timing gates, kept
// per section of the lap with the robots' statistics on each, the lines files
// that carry them from race to race, and the chain search that strings one
// line per section into the cheapest lap.
//
// Units: feet, feet per second, radians; times in simulation steps (1/128 s).
//
// [SECTION] Sizes
// [SECTION] Records
// [SECTION] Sections
// [SECTION] Scores, offering and eviction
// [SECTION] Lines files
// [SECTION] Costs, transitions and the chain search
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TimingGates;

// ---------------------------------------------------------------------------
// [SECTION] Sizes
// ---------------------------------------------------------------------------

constexpr int kLineSlots = 45;             // alternative lines kept per section
constexpr int kLineNoTime = 1000000;       // steps: time of an empty slot, best of an unridden line
constexpr int kLineFailurePenalty = 640;   // steps (5 s) a certain crash adds to a line's cost
constexpr int kLineSampleSteps = 32;       // a recording point every 32 steps (4 per second)
constexpr int kLineCounterCap = 65535;     // runs and failures of a loaded line
constexpr int64_t kLineSumCap = 100000000; // sum1 and sum2 of a loaded line
constexpr int kLineMaxPoints = 65536;      // points of one line (4.5 hours of riding)
constexpr int kLineUnusableCost = 1000000; // a line the cost mode will not ride
constexpr int kChainNoPath = 100000000;    // chain cost where no transition is allowed
constexpr int kLineSkills = 3;             // novice, amateur, expert
constexpr int kLineModes = 4;              // the skills and exploration
static_assert(kLineSlots == 45, "45 lines per section");

// ---------------------------------------------------------------------------
// [SECTION] Records
// ---------------------------------------------------------------------------

// One sample of a rider's path: 20 bytes as the lines files and recordings
// keep it.
struct LinePoint {
  float x, y, z; // feet: the rider's frame body
  float speed;   // ft/s: frame speed; the sign bit set means both wheels were off the ground
  float lean;    // radians: the frame's lean angle, negative leaning right
};
static_assert(sizeof(LinePoint) == 20, "a line point is five floats");

// Whether a point was taken in the air (sign bit of the speed, so -0 counts).
bool line_point_airborne(const LinePoint &p);

// One recorded line and what robots made of it. An empty slot has no points.
struct LineSlot {
  std::vector<LinePoint> points;
  int time1 = kLineNoTime; // steps the recording rider needed for this section
  int time2 = kLineNoTime; // steps for this section and the following one
  int runs = 0;            // robots that finished this section on this line, 0..
  int best1 = kLineNoTime; // fastest robot time1
  int best2 = kLineNoTime; // fastest robot time2
  int64_t sum1 = 0;        // sum of robot time1 values
  int64_t sum2 = 0;        // sum of robot time2 values
  int failures = 0;        // robot crashes on this line, 0..
  int last_picked = 0;     // race clock (steps) when a robot last picked it
  int id = 0;              // unique line number, 0 = none
};

struct LineRow {
  LineSlot slot[kLineSlots];
};

// The line table of the loaded track: first-lap rows, then the rows of the
// normal lap. Empty (no rows) when the track has no timing gates or no
// section in a lap.
struct LineTable {
  int first_lap_sections = 0; // O: section boundaries in the first lap's gate list
  int lap_sections = 0;       // L: section boundaries in the normal lap's gate list
  std::vector<LineRow> rows;  // O + L
  int next_id = 0;            // ids handed out so far (never reset: ids stay unique)
  int skill = -1;             // skill of the loaded lines file, -1 = none
};

// Whether the table exists (the track's gates make at least one row).
bool line_table_present(const LineTable *table);
// Sizes the table for a track's gates and empties every slot. A track without
// timing, or whose normal lap holds no section boundary, gets no rows.
void line_table_build(LineTable *table, const TimingGates *gates);
// Empties every slot (the rows stay).
void line_table_clear(LineTable *table);
// Empties one slot.
void line_slot_clear(LineSlot *slot);
// Used slots of a row (0 for a row outside the table).
int line_row_used(const LineTable *table, int row);
// The slot of a row holding a line id, nullptr when none does.
LineSlot *line_find(LineTable *table, int row, int id);

// ---------------------------------------------------------------------------
// [SECTION] Sections
// ---------------------------------------------------------------------------

// Section of the gate at a sequence position: the section boundaries (lap
// entries below the flag) before it. 0 without timing.
int line_section_of_gate(const TimingGates *gates, int position);
// Table row of a section: first-lap sections map to themselves, later ones
// wrap round the normal lap. -1 for a negative section or a table without rows.
int line_row_of_section(const LineTable *table, int section);

// ---------------------------------------------------------------------------
// [SECTION] Scores, offering and eviction
// ---------------------------------------------------------------------------

// How long a line takes over two sections, with crashes counted in: the
// robots' average when they rode it, else the recording's time and a quarter.
// Lower is better; an empty slot scores 1250000.
int line_score(const LineSlot &slot);
// The slot of a full row to give up for a new line (lowest index on ties).
int line_eviction_choice(const LineRow &row);

enum class LineOfferResult {
  kAccepted,  // put in an empty slot
  kReplaced,  // replaced a worse line
  kDuplicate, // the row already holds the same path
  kTooSlow,   // slower than the line it would replace
};
// Offers a recorded line for a row with its time over the section (time1)
// and over it and the next (time2). Logs what happened. *slot_out (may be
// nullptr) gets the slot taken, or -1.
LineOfferResult line_offer(LineTable *table, int row, const std::vector<LinePoint> &points, int time1,
                           int time2, int *slot_out = nullptr);
// A robot finished a section on a line: one run with these times.
void line_add_run(LineSlot *slot, int time1, int time2);

// ---------------------------------------------------------------------------
// [SECTION] Lines files
// ---------------------------------------------------------------------------

// The file names of the three skills ("lines_novice", ...), nullptr outside 0..2.
const char *line_file_name(int skill);
// "@" + track folder + "/" + the skill's file name.
std::string line_file_path(const std::string &track_dir, int skill);
// The table as a lines file.
std::string lines_format(const LineTable *table);
// Loads a lines file from text into an emptied table: nothing when the
// header does not name exactly the table's section count. Reads as far as the
// text is sound; a slot whose counters or points are bad is dropped. Counters
// are brought into range. Returns the slots loaded, -1 when the header does
// not fit (nothing loaded). debug: log each row.
int lines_parse(LineTable *table, const char *text, size_t size, int debug);
// Reads the named game-data file into the table (see lines_parse) and
// remembers the skill. False when the file is missing or does not fit.
bool lines_load(LineTable *table, const char *name, int skill, int debug);
// Writes the table under its remembered skill into "@<track_dir>/<file>"
// through a temporary file and a rename. False with a log line on failure,
// or when no skill is loaded.
bool lines_save(const LineTable *table, const std::string &track_dir);
// Halves runs and failures (keeping the averages) until the counters fit,
// then caps them.
void line_normalise_counters(LineSlot *slot);
// Drops crossing lines from full first-lap rows (44 or more lines) until each
// holds fewer than 44.
void lines_prune_first_lap(LineTable *table);

// ---------------------------------------------------------------------------
// [SECTION] Costs, transitions and the chain search
// ---------------------------------------------------------------------------

// Cost modes: 0 novice, 1 amateur, 2 expert (time and crashes), 3 exploration
// (lines little tried cost least).
int line_cost(const LineSlot &slot, int mode);
// Whether a robot can ride from the end of line `from` into line `to`: the
// start of `to` lies on the circle the end of `from` is turning on, heading
// the same way, at a speed it can reach.
bool line_transition_allowed(const LineSlot &from, const LineSlot &to);
// Centre (x, z) of the circle through three points in the x-z plane; for
// collinear points a point 1000000 ft along the perpendicular bisector of the
// first two.
void line_circle_centre(const LinePoint &a, const LinePoint &b, const LinePoint &c, double *cx, double *cz);

// For every slot of the start row, the cheapest chain of lines through
// `sections` consecutive sections (the start one included) that starts with
// it; kChainNoPath when none. Rows wrap as sections do.
void line_chain_costs(const LineTable *table, int start_section, int sections, int mode,
                      int64_t out[kLineSlots]);

// Per skill, the id of the line of every row on the cheapest first and
// normal lap (0: none, or a line with fewer than 5 runs).
struct LinePlans {
  std::vector<int> line[kLineSkills];
};
void lines_analyze(const LineTable *table, LinePlans *plans, int debug);
// The plan's line id for a section, 0 when none.
int line_plan(const LinePlans *plans, const LineTable *table, int skill, int section);
