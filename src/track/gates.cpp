// The "timing_gates" file, the gate sequence and the per-step pass test.
#include "track/gates.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/log.h"
#include "core/runtime.h"
#include "track/scenery.h"
#include "track/scenery_internal.h"

// Stock names a starting gate line falls back to when it names fewer than three files.
// gates_format leaves out all three names when a gate matches these exactly, so the text reads
// back the same.
const char *const kStartGateModel = "@startgate.jm";
const char *const kStartGateTexture = "@startgate.ppm";
const char *const kStartGateShape = "@startgate.shp";

namespace {

constexpr size_t kFirstWordChars = 80;
// Used with std::remainder to bring a gate heading into about -pi..pi. For example, 4.0 rad
// becomes 4.0 - 6.283 = -2.283.
constexpr double kTwoPi = 6.283185307179586;

// "null" in the file is stored as an empty name. gates_format writes an empty name back as "null".
std::string none_if_null(const std::string &name) {
  return name == "null" ? std::string() : name;
}

// Adds one starting gate and its statue from a line " [ x y z ] angle
// [model [texture [shape]]]". Returns false when the line holds fewer than
// four values (the end of the list).
bool parse_starting_gate(TimingGates *g, Scenery *scenery, const Terrain *terrain, const std::string &line,
                         bool *warned_full) {
  TextCursor c = cursor_over(line);
  float v[4];
  // A line with fewer than four numbers returns false, and the caller takes it as the end of the
  // gate list.
  if (!cursor_vector(&c, v, 3) || !cursor_float(&c, &v[3])) return false;
  std::string names[3] = {kStartGateModel, kStartGateTexture, kStartGateShape};
  for (std::string &name : names) {
    std::string word;
    // Names are filled in order until a word is missing. A line naming only a model keeps the
    // stock texture and shape.
    if (!cursor_word(&c, &word)) break;
    name = none_if_null(word);
  }
  // Returning true skips only this gate, and the list goes on. The number in the message counts
  // kept gates, not file lines.
  if (!all_finite(v, 4)) {
    console_messagef("timing_gates: starting gate %d has a number that is not finite; it is skipped\n",
                     int(g->starting_gates.size()) + 1);
    return true;
  }
  // Gates past kRaceSlots are read and dropped. warned_full keeps this to one message per parse.
  if (g->starting_gates.size() >= size_t(kRaceSlots)) {
    if (!*warned_full)
      console_messagef("timing_gates: more than %d starting gates; only the first %d are used\n",
                       kRaceSlots, kRaceSlots);
    *warned_full = true;
    return true;
  }
  StartingGate gate;
  for (int i = 0; i < 3; i++)
    gate.position[i] = v[i];
  gate.angle = float(std::remainder(double(v[3]), kTwoPi));
  gate.model_name = names[0];
  gate.texture_name = names[1];
  gate.shape_name = names[2];
  // Stays -1 without scenery or when statue_add gives a negative index.
  gate.statue = -1;
  if (scenery) {
    // The gate stands 3 ft along the heading from where the bike waits.
    const double a = gate.angle;
    // For example, with a = pi/2 the statue goes at x - 3 with z unchanged, and with a = 0 at z -
    // 3. The height is passed unchanged.
    gate.statue =
        statue_add(scenery, terrain, float(v[0] - 3 * std::sin(a)), v[1], float(v[2] - 3 * std::cos(a)),
                   gate.angle, names[0].c_str(), names[1].c_str(), names[2].c_str());
    // The index from statue_add is used directly in scenery->statues to flag the statue as a
    // starting gate.
    if (gate.statue >= 0) scenery->statues[size_t(gate.statue)].starting_gate = true;
  }
  g->starting_gates.push_back(gate);
  return true;
}

// Integers for a lap list until something else; more than 256 are dropped.
void parse_lap_list(TextCursor *c, std::vector<int> *list, const char *name) {
  int value;
  bool warned = false;
  // Reading ends at the first token that is not an integer, such as the next keyword.
  while (cursor_int(c, &value)) {
    // Entries past kMaxLapEntries are still read, so the cursor moves past them, but they are
    // dropped with one message per list.
    if (list->size() < size_t(kMaxLapEntries)) {
      list->push_back(value);
    } else if (!warned) {
      console_messagef("timing_gates: %s has more than %d entries; the rest are ignored\n", name,
                       kMaxLapEntries);
      warned = true;
    }
  }
}

// Makes every entry usable as a checkpoint index and counts the entries below the flag. A negative
// entry becomes checkpoint 0 and counts. Otherwise the flag is kept and the number is clamped to
// last_checkpoint. For example, with 10 checkpoints, 100012 becomes 100009, 200005 becomes 100005
// and 7 stays 7.
void normalise_entries(std::vector<int> *list, int last_checkpoint, int *counted) {
  *counted = 0;
  for (int &e : *list) {
    if (e < 0) {
      e = 0;
    } else {
      const int flag = e >= kLapEntryFlag ? kLapEntryFlag : 0;
      int number = e % kLapEntryFlag;
      if (number > last_checkpoint) number = last_checkpoint;
      e = flag + number;
    }
    if (e < kLapEntryFlag) ++*counted;
  }
}

// Keeps the starting gates and the track, because their statues were already added to the scenery.
void drop_timing(TimingGates *g) {
  g->checkpoints.clear();
  g->first_lap.clear();
  g->normal_lap.clear();
  g->first_lap_counted = g->normal_lap_counted = 0;
}

} // namespace

// The sequence functions index normal_lap modulo its size, so they rely on this test to avoid
// dividing by zero.
bool gates_have_timing(const TimingGates *g) {
  return !g->checkpoints.empty() && !g->first_lap.empty() && !g->normal_lap.empty();
}

void gates_free(TimingGates *g) {
  g->starting_gates.clear();
  drop_timing(g);
}

bool gates_parse(TimingGates *g, Scenery *scenery, const Terrain *terrain, const std::string &text,
                 int log_verbosity) {
  // Clears every table but keeps g->track.
  gates_free(g);
  TextCursor c = cursor_over(text);
  std::string word;
  // Empty text leaves everything empty and returns false.
  if (!cursor_word(&c, &word, kFirstWordChars)) return false;

  // The starting gate section is optional: the file may begin with "checkpoints:".
  if (word == "startinggate:") {
    // The rest of the keyword's line is not a gate.
    std::string line;
    cursor_line(&c, &line);
    bool warned_full = false;
    // If the gate list ends without a "checkpoints:" line, word stays empty, the timing part is
    // not read and the parse returns false.
    word.clear();
    for (;;) {
      const char *line_start = c.p;
      if (!cursor_line(&c, &line)) break;
      TextCursor w = cursor_over(line);
      std::string first;
      if (cursor_word(&w, &first, kFirstWordChars) && first == "checkpoints:") {
        // Go on right after the keyword: records may share its line.
        word = first;
        // cursor_line has already moved c past the whole line. Rewinding and reading the word
        // again leaves c just after the keyword.
        c.p = line_start;
        cursor_word(&c, &first, kFirstWordChars);
        break;
      }
      // A line that is neither a gate nor "checkpoints:" ends the gate list, and no timing follows
      // it.
      if (!parse_starting_gate(g, scenery, terrain, line, &warned_full)) break;
    }
  }

  bool refused = false;
  if (word == "checkpoints:") {
    bool warned = false;
    for (;;) {
      Checkpoint cp;
      float r;
      // Each record is a radius, a centre and a direction. The first record that fails to read
      // ends the list.
      if (!cursor_float(&c, &r) || !cursor_vector(&c, cp.centre, 3) || !cursor_vector(&c, cp.direction, 3))
        break;
      cp.radius = r;
      const float all[] = {cp.radius,       cp.centre[0],    cp.centre[1],   cp.centre[2],
                           cp.direction[0], cp.direction[1], cp.direction[2]};
      // One non-finite checkpoint refuses the whole timing part, whereas a bad starting gate is
      // only skipped.
      if (!all_finite(all, 7)) {
        console_messagef(
            "timing_gates: checkpoint %d has a number that is not finite; the track has no timing\n",
            int(g->checkpoints.size()));
        refused = true;
        break;
      }
      // Records past kMaxCheckpoints are read and dropped, with one message.
      if (g->checkpoints.size() < size_t(kMaxCheckpoints)) {
        g->checkpoints.push_back(cp);
      } else if (!warned) {
        console_messagef("timing_gates: more than %d checkpoints; the rest are ignored\n", kMaxCheckpoints);
        warned = true;
      }
    }
    if (!refused && cursor_word(&c, &word, kFirstWordChars)) {
      // "firstlap:" must come before "normallap:". Otherwise first_lap stays empty and the timing
      // is dropped below.
      if (word == "firstlap:") {
        parse_lap_list(&c, &g->first_lap, "firstlap");
        // Clearing word when nothing follows makes the normallap test fail.
        if (!cursor_word(&c, &word, kFirstWordChars)) word.clear();
      }
      if (word == "normallap:") parse_lap_list(&c, &g->normal_lap, "normallap");
    }
  }

  // This is -1 when there are no checkpoints, but the timing is then dropped anyway.
  const int last_checkpoint = int(g->checkpoints.size()) - 1;
  normalise_entries(&g->first_lap, last_checkpoint, &g->first_lap_counted);
  normalise_entries(&g->normal_lap, last_checkpoint, &g->normal_lap_counted);
  // Each list needs at least one entry below the flag. A refused timing part still keeps the
  // starting gates.
  if (refused || g->checkpoints.empty() || g->first_lap_counted == 0 || g->normal_lap_counted == 0) {
    drop_timing(g);
    return false;
  }
  if (log_verbosity > 0)
    log_print("Found %d timing gates, first lap has %d gates, normal lap has %d\n",
              int(g->checkpoints.size()), int(g->first_lap.size()), int(g->normal_lap.size()));
  return true;
}

bool gates_load(TimingGates *g, Scenery *scenery, const Terrain *terrain, const char *track_dir,
                int log_verbosity) {
  // gates_parse keeps g->track, so it is set here after clearing.
  gates_free(g);
  g->track = scenery_track_dir(track_dir);
  std::string text;
  // An unreadable file leaves no gates and no timing but keeps the track.
  if (!scenery_read_file(scenery_file_name(g->track, "timing_gates"), &text)) return false;
  return gates_parse(g, scenery, terrain, text, log_verbosity);
}

// Produces text that gates_parse reads back. Numbers pass through "%f", so they are rounded to six
// decimals, and lap entries are written as normalised, flag included.
std::string gates_format(const TimingGates *g) {
  std::string out;
  char buffer[1024]; // seven "%f" numbers of any float fit
  auto name = [](const std::string &n) { return n.empty() ? std::string("null") : n; };
  if (!g->starting_gates.empty()) {
    out += "startinggate:\n";
    for (const StartingGate &gate : g->starting_gates) {
      snprintf(buffer, sizeof buffer, "[%f %f %f] %f", double(gate.position[0]), double(gate.position[1]),
               double(gate.position[2]), double(gate.angle));
      out += buffer;
      if (gate.model_name == kStartGateModel && gate.texture_name == kStartGateTexture &&
          gate.shape_name == kStartGateShape)
        out += "\n";
      else
        out +=
            " " + name(gate.model_name) + " " + name(gate.texture_name) + " " + name(gate.shape_name) + "\n";
    }
  }
  // Without timing no checkpoints are written, so a file saved from a track with only starting
  // gates has no timing part.
  if (!g->checkpoints.empty()) {
    out += "checkpoints:\n";
    for (const Checkpoint &cp : g->checkpoints) {
      snprintf(buffer, sizeof buffer, "%f [%f %f %f] [%f %f %f]\n", double(cp.radius), double(cp.centre[0]),
               double(cp.centre[1]), double(cp.centre[2]), double(cp.direction[0]), double(cp.direction[1]),
               double(cp.direction[2]));
      out += buffer;
    }
  }
  // One line per list, with a space after each entry. An empty list writes no keyword.
  auto list = [&](const char *title, const std::vector<int> &entries) {
    if (entries.empty()) return;
    out += title;
    for (int e : entries) {
      snprintf(buffer, sizeof buffer, "%d ", e);
      out += buffer;
    }
    out += "\n";
  };
  list("firstlap:\n", g->first_lap);
  list("normallap:\n", g->normal_lap);
  return out;
}

bool gates_save(const TimingGates *g) {
  if (!scenery_write_file(scenery_file_name(g->track, "timing_gates"), gates_format(g))) {
    console_message("Can't open 'timing_gates'\n");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The gate sequence
// ---------------------------------------------------------------------------

int gate_sequence_entry(const TimingGates *g, int position) {
  // For example, with first_lap of size 3 and normal_lap of size 4, positions 0..2 read first_lap,
  // 3..6 read normal_lap 0..3, and 7 starts normal_lap again.
  if (position < 0 || !gates_have_timing(g)) return -1;
  const int first = int(g->first_lap.size());
  if (position < first) return g->first_lap[size_t(position)];
  return g->normal_lap[size_t((position - first) % int(g->normal_lap.size()))];
}

int gate_sequence_checkpoint(const TimingGates *g, int position) {
  const int entry = gate_sequence_entry(g, position);
  // Drops the flag, so 100007 gives 7.
  return entry < 0 ? -1 : entry % kLapEntryFlag;
}

bool gate_ends_lap(const TimingGates *g, int position) {
  if (position < 0 || !gates_have_timing(g)) return false;
  // The long long arithmetic avoids overflow for a position near INT_MAX. With a first lap of 3
  // and a normal lap of 4, positions 2, 6 and 10 end laps.
  const long long after = (long long)position + 1 - (long long)g->first_lap.size();
  return after >= 0 && after % (long long)g->normal_lap.size() == 0;
}

int gate_laps_completed(const TimingGates *g, int passed) {
  if (!gates_have_timing(g)) return 0;
  const int first = int(g->first_lap.size());
  if (passed < first) return 0;
  // With the same sizes, passed = 2 gives 0 laps, 3 gives 1, 6 gives 1 and 7 gives 2.
  return (passed - first) / int(g->normal_lap.size()) + 1;
}

int gate_counted_before(const TimingGates *g, int position) {
  if (position <= 0 || !gates_have_timing(g)) return 0;
  auto counted = [](const std::vector<int> &list, int n) {
    int count = 0;
    for (int i = 0; i < n; i++)
      if (list[size_t(i)] < kLapEntryFlag) count++;
    return count;
  };
  const int first = int(g->first_lap.size());
  // For example, take first_lap {0, 100001, 2} (2 counted) and normal_lap {1, 2, 100003, 0} (3
  // counted). Position 10 gives 2 + 1*3 + 2 = 7.
  if (position <= first) return counted(g->first_lap, position);
  const int normal = int(g->normal_lap.size());
  const int beyond = position - first;
  const long long total = (long long)g->first_lap_counted +
                          (long long)(beyond / normal) * g->normal_lap_counted +
                          counted(g->normal_lap, beyond % normal);
  // Clamps, because many laps can push the count past int.
  return total > INT32_MAX ? INT32_MAX : int(total);
}

// ---------------------------------------------------------------------------
// Per-rider progress and the pass test
// ---------------------------------------------------------------------------

void gate_progress_reset(GateProgress *p) {
  p->gates_passed = 0;
  p->pass_steps.clear();
}

// Truncates pass_steps but never grows it, so gates_passed may exceed its size.
void gate_progress_set(GateProgress *p, int position) {
  if (position < 0) position = 0;
  if (position > kMaxGatePositions) position = kMaxGatePositions;
  p->gates_passed = position;
  if (p->pass_steps.size() > size_t(position)) p->pass_steps.resize(size_t(position));
}

bool gate_progress_record(GateProgress *p, int position, int32_t step) {
  if (position < 0 || position >= kMaxGatePositions) return false;
  // Positions between the old end and this one are filled with -1 as missed.
  if (p->pass_steps.size() <= size_t(position)) p->pass_steps.resize(size_t(position) + 1, -1);
  p->pass_steps[size_t(position)] = step;
  // This can move progress back when an earlier position is recorded.
  p->gates_passed = position + 1;
  return true;
}

GatePass gates_check_pass(const TimingGates *g, GateProgress *p, float front_x, float front_z, int32_t step,
                          bool finished) {
  GatePass result;
  // A default GatePass has passed false.
  if (finished || !gates_have_timing(g)) return result;
  if (p->gates_passed < 0 || p->gates_passed > kMaxGatePositions) return result;
  // k = -1, the gate just passed, is never tested again.
  static const int kOffsets[] = {-3, -2, 0, 1, 2};
  for (int k : kOffsets) {
    const int q = p->gates_passed + k;
    if (q < 0) continue;
    const bool recorded = size_t(q) < p->pass_steps.size() && p->pass_steps[size_t(q)] != -1;
    const int entry = gate_sequence_entry(g, q);
    // q is non-negative and timing exists, so entry is a normalised index within checkpoints.
    const Checkpoint &cp = g->checkpoints[size_t(entry % kLapEntryFlag)];
    const float dx = front_x - cp.centre[0], dz = front_z - cp.centre[2];
    // Inside means within the radius horizontally and on or past the line through the centre
    // across the direction. For example, with a centre at the origin, direction (0, 0, 1) and
    // radius 5, the wheel at (1, 4) is inside and at (1, -1) is not.
    const bool inside =
        dx * dx + dz * dz <= cp.radius * cp.radius && dx * cp.direction[0] + dz * cp.direction[2] >= 0;
    if (inside) {
      // A gate already taken does not pull the rider back.
      if (recorded && k < 0) continue;
      // A position at or past kMaxGatePositions ends the test with nothing passed.
      if (!gate_progress_record(p, q, step)) return result;
      result.passed = true;
      result.position = q;
      result.checkpoint = entry % kLapEntryFlag;
      result.counted = entry < kLapEntryFlag;
      result.lap_end = gate_ends_lap(g, q);
      return result;
    }
    // No gate beyond an unpassed lap end is considered.
    if (gate_ends_lap(g, q) && !recorded) return result;
  }
  return result;
}
