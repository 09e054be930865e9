// Sound tables: the built-in waves and tables, the process-wide table list,
// the sample cache and the "SOUNDTABLE" file reader.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/data_file.h"
#include "core/runtime.h"
#include "sound/engine_sound.h"

namespace {

constexpr int kDefaultWaveLength = 1024;
constexpr float kQuarterAmplitude = 0.25f;
// A header naming more cells than this is refused before anything is
// allocated: no real engine needs more, and a broken header must not ask for
// gigabytes.
constexpr int64_t kMostCells = 65536;
// Fewest bytes one cell takes in the file: "-1 1 x" and separators.
constexpr int64_t kLeastCellBytes = 6;

struct CachedSamples {
  std::string name;
  std::vector<float> data;
};

// Everything this file keeps for the process.
struct SoundTableState {
  SoundTable *head = nullptr; // newest first
  std::vector<std::unique_ptr<SoundTable>> owned;
  std::vector<std::unique_ptr<CachedSamples>> samples;
  bool defaults_made = false;
  std::vector<float> four_wave, four_wave_quiet, two_wave, two_wave_quiet;
  SoundTable *four = nullptr, *two = nullptr;
};

SoundTableState &state() {
  static SoundTableState s;
  return s;
}

SoundTable *list_table(std::unique_ptr<SoundTable> table) {
  SoundTableState &s = state();
  table->next = s.head;
  s.head = table.get();
  s.owned.push_back(std::move(table));
  return s.head;
}

// One firing pulse: a fast ringing burst over the first quarter of the cycle
// on a rectified hum (four-stroke), or the burst alone (two-stroke).
float four_stroke_wave(float x) {
  float v = 0.5f * (std::fabs(std::sin(3.0f * float(M_PI) * x + 0.5246f)) - 0.5f);
  if (x < 0.25f) v += std::sin(16.0f * float(M_PI) * x) * (1.0f - 4.0f * x);
  return v;
}
float two_stroke_wave(float x) {
  return x < 0.25f ? std::sin(8.0f * float(M_PI) * x) * (1.0f - 4.0f * x) : 0.0f;
}

// One row (rpm 0) by two columns: load 0 plays the quiet wave, load 1 the full one.
SoundTable *make_default_table(const char *name, const std::vector<float> &quiet,
                               const std::vector<float> &full) {
  auto t = std::make_unique<SoundTable>();
  t->name = name;
  t->rows = 1;
  t->columns = 2;
  t->cells.resize(2);
  for (int c = 0; c < 2; c++) {
    SoundTableCell &cell = t->cells[size_t(c)];
    cell.samples = c == 0 ? quiet.data() : full.data();
    cell.length = kDefaultWaveLength;
    cell.cycles = 1;
    cell.rpm = 0;
    cell.load = float(c);
  }
  return list_table(std::move(t));
}

void make_defaults() {
  SoundTableState &s = state();
  if (s.defaults_made) return;
  s.defaults_made = true;
  for (std::vector<float> *w : {&s.four_wave, &s.four_wave_quiet, &s.two_wave, &s.two_wave_quiet})
    w->resize(kDefaultWaveLength);
  for (int i = 0; i < kDefaultWaveLength; i++) {
    const float x = float(i) / float(kDefaultWaveLength - 1);
    s.four_wave[size_t(i)] = four_stroke_wave(x);
    s.two_wave[size_t(i)] = two_stroke_wave(x);
    s.four_wave_quiet[size_t(i)] = s.four_wave[size_t(i)] * kQuarterAmplitude;
    s.two_wave_quiet[size_t(i)] = s.two_wave[size_t(i)] * kQuarterAmplitude;
  }
  s.four = make_default_table("default_four_stroke", s.four_wave_quiet, s.four_wave);
  s.two = make_default_table("default_two_stroke", s.two_wave_quiet, s.two_wave);
}

// Raw mono signed 16-bit little-endian PCM, scaled to -1..1; a trailing odd
// byte is ignored. Decoded once per name. nullptr when the file cannot be
// opened, is empty or too long for the players' positions.
const CachedSamples *cached_samples(const char *name) {
  SoundTableState &s = state();
  for (const auto &entry : s.samples)
    if (entry->name == name) return entry.get();
  DataFile *file = data_open(name, "rb");
  if (!file) return nullptr;
  auto entry = std::make_unique<CachedSamples>();
  entry->name = name;
  uint8_t buffer[4096];
  size_t carried = 0; // an odd byte left from the previous read
  bool too_long = false;
  for (;;) {
    size_t got = data_read(file, buffer + carried, sizeof buffer - carried);
    if (got == 0) break;
    size_t have = carried + got, pairs = have / 2;
    if (int64_t(entry->data.size() + pairs) > kSampleFileMaxSamples) {
      too_long = true;
      break;
    }
    for (size_t i = 0; i < pairs; i++)
      entry->data.push_back(float(int16_t(uint16_t(buffer[2 * i] | buffer[2 * i + 1] << 8))) / 32768.0f);
    carried = have & 1;
    if (carried) buffer[0] = buffer[have - 1];
  }
  data_close(file);
  if (too_long || entry->data.empty()) return nullptr;
  s.samples.push_back(std::move(entry));
  return s.samples.back().get();
}

// One "%f" as a float that must be finite.
bool read_finite(DataFile *file, float *out) {
  return data_scanf(file, "%f", out) == 1 && std::isfinite(*out);
}

void report_table(const char *name) {
  console_messagef("Error reading '%.512s'", name);
}

// The remap list of a cell, ended by -1. False on a token that is not an
// integer, or a negative entry (no cycle has a negative number).
bool read_remap(DataFile *file, std::vector<int> *remap) {
  for (;;) {
    int v = 0;
    if (data_scanf(file, "%d", &v) != 1) return false;
    if (v == -1) return true;
    if (v < 0) return false;
    remap->push_back(v);
  }
}

enum class CellRead { kOk, kBadRemap, kBadCell };

CellRead read_cell(DataFile *file, SoundTableCell *cell, char (&sample_name)[kSoundTableNameMax + 1]) {
  sample_name[0] = 0;
  if (!read_remap(file, &cell->remap)) return CellRead::kBadRemap;
  float cycles = 0;
  if (!read_finite(file, &cycles)) return CellRead::kBadCell;
  if (data_scanf(file, "%1023s", sample_name) != 1) return CellRead::kBadCell;
  // A cell must hold at least one whole cycle: every play divides by the count.
  if (!(cycles >= 1.0f && cycles <= float(kSampleFileMaxSamples))) return CellRead::kBadCell;
  cell->cycles = int(cycles);
  for (int &q : cell->remap)
    q %= cell->cycles;
  const CachedSamples *data = cached_samples(sample_name);
  if (!data) return CellRead::kBadCell;
  cell->samples = data->data.data();
  cell->length = int(data->data.size());
  return CellRead::kOk;
}

bool read_header(DataFile *file, SoundTable *table) {
  int rows = 0, columns = 0;
  if (data_scanf(file, " SOUNDTABLE %d %d", &rows, &columns) != 2) return false;
  if (rows < 1 || columns < 1 || int64_t(rows) * columns > kMostCells) return false;
  const int64_t left = data_remaining(file);
  if (left >= 0 && int64_t(rows) * columns * kLeastCellBytes > left) return false;
  table->rows = rows;
  table->columns = columns;
  table->cells.resize(size_t(rows) * size_t(columns));
  for (int r = 0; r < rows; r++) {
    float rpm = 0;
    if (!read_finite(file, &rpm)) return false;
    for (int c = 0; c < columns; c++)
      table->cells[size_t(c + r * columns)].rpm = rpm;
  }
  for (int c = 0; c < columns; c++) {
    float load = 0;
    if (!read_finite(file, &load)) return false;
    for (int r = 0; r < rows; r++)
      table->cells[size_t(c + r * columns)].load = load;
  }
  return true;
}

} // namespace

const SoundTable *sound_table_default_four_stroke() {
  make_defaults();
  return state().four;
}

const SoundTable *sound_table_default_two_stroke() {
  make_defaults();
  return state().two;
}

const SoundTable *sound_table_list() {
  return state().head;
}

const SoundTable *sound_table_find(const char *name) {
  for (const SoundTable *t = state().head; t; t = t->next)
    if (t->name == name) return t;
  return nullptr;
}

bool sound_table_read(DataFile *file, const char *name, SoundTable *table) {
  table->name = name;
  bool ok = read_header(file, table);
  for (int r = 0; ok && r < table->rows; r++) {
    for (int c = 0; ok && c < table->columns; c++) {
      char sample_name[kSoundTableNameMax + 1];
      switch (read_cell(file, &table->cells[size_t(c + r * table->columns)], sample_name)) {
      case CellRead::kOk:
        break;
      case CellRead::kBadRemap:
        console_messagef("(%d, %d) Bad remap entry", r, c);
        ok = false;
        break;
      case CellRead::kBadCell:
        console_messagef("(%d, %d) Error reading '%.512s'", r, c, sample_name);
        ok = false;
        break;
      }
    }
  }
  if (!ok) {
    report_table(name);
    table->rows = table->columns = 0;
    table->cells.clear();
  }
  return ok;
}

const SoundTable *sound_table_load(const char *name) {
  if (const SoundTable *t = sound_table_find(name)) return t;
  DataFile *file = data_open(name, "rb");
  if (!file) {
    report_table(name);
    return nullptr;
  }
  auto table = std::make_unique<SoundTable>();
  bool ok = sound_table_read(file, name, table.get());
  data_close(file);
  return ok ? list_table(std::move(table)) : nullptr;
}

void sound_tables_reset_for_tests() {
  state() = SoundTableState{};
}
