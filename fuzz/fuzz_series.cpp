// Arbitrary bytes as a points series file and its standings file (cut at the
// first zero byte). A series that loads must hold counts in range, read back
// its own standings unchanged, and give line-ups and round ranks within the
// field; every position that reaches a points table is inside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/data_file.h"
#include "fuzz_support.h"
#include "race/race.h"
#include "race/series.h"

namespace {

void put(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

void read_standings(Series *s) {
  DataFile *f = data_open(s->standings_file.c_str(), "rb");
  series_read_standings(s, f);
  data_close(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &home = fuzz_home("series");
  const std::vector<std::string> parts = fuzz_split_at_zero(data, size, 2);
  put(home + "f.series", parts[0]);
  put(home + "f.series_standings", parts[1]);

  static const std::vector<std::string> tracks = {"alpha", "beta"};
  Series s;
  std::string why;
  DataFile *f = data_open("@f.series", "rb");
  const bool ok = series_parse(f, "@f.series", tracks, &s, &why);
  data_close(f);
  if (!ok) {
    if (why.empty()) abort(); // a refusal always says why
    return 0;
  }
  const int n = s.player();
  if (n < 0 || n > kSeriesMaxRobots || s.events.size() > size_t(kSeriesMaxEvents)) abort();
  for (const SeriesEvent &ev : s.events)
    if (ev.track_index < 0 || ev.track_index >= int(tracks.size()) || ev.minutes < 0 || ev.laps < 0) abort();

  read_standings(&s);
  if (s.events_completed < 0 || s.events_completed > int(s.events.size())) abort();
  for (int e = 0; e < int(s.events.size()); e++) {
    const SeriesEvent &ev = s.events[size_t(e)];
    if (ev.round_rank.size() != size_t(n + 1)) abort();
    if (e >= s.events_completed) continue;
    if (ev.position.size() != size_t(n + 1)) abort();
    for (int r = 0; r <= n; r++) {
      if (ev.position[size_t(r)] < 0 || ev.position[size_t(r)] > n) abort();
      if (ev.round_rank[size_t(r)] < -1 || ev.round_rank[size_t(r)] > n) abort();
    }
  }
  const SeriesTable table = series_table(s);
  if (table.rows.size() != size_t(n + 1)) abort();

  // Each rider gets one gate of the 160, the player exactly one.
  int lineup[kRaceSlots];
  if (series_lineup(s, lineup)) {
    int placed = 0, players = 0;
    for (int code : lineup) {
      placed += code != 0;
      players += code == kLineupLocal;
    }
    if (placed != n + 1 || players != 1) abort();
  } else if (s.events_completed < int(s.events.size())) {
    abort();
  }

  // What is written reads back the same.
  const std::string text = series_standings_text(s);
  put(home + "f.series_standings", text);
  const int completed = s.events_completed;
  read_standings(&s);
  if (s.events_completed != completed || series_standings_text(s) != text) abort();
  return 0;
}
