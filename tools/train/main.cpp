// rl_train_lines: makes the robots' lines for tracks that no human has
// ridden yet. The training rider rides demonstration laps as the local
// rider, the game's recorder takes its lines, robots race on them with
// learning on, and the lines files of the three skills are written.
//
//   rl_train_lines --game DIR [--home DIR] [--out DIR] [--track NAME]... [--seed N]
//                  [--demo-laps N] [--races N] [--robots N] [--demo-only]
//   rl_train_lines --game DIR [--home DIR] --measure [--track NAME]... [--laps N]
//
// --home: a player's home folder; tracks made or changed there with the
// editor are trained as the game loads them, and their lines go back there,
// where the game finds them first.
// --out: where the files go, as OUT/<track>/lines_*; the default is the home
// folder when given, else the game directory itself. --demo-only stops after the demonstration laps (the
// data build's quick pass). --measure rides each variant round each track instead
// and reports the lap times (exit 1 when a ride did not complete its laps).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "autopilot/lines.h"
#include "train/line_training.h"
#include "train/train_session.h"

namespace fs = std::filesystem;

namespace {

const char *const kShippedTracks[] = {"rabbithill", "sandpit", "ridgeback"};

int usage() {
  std::fprintf(stderr, "usage: rl_train_lines --game DIR [--home DIR] [--out DIR] [--track NAME]... "
                       "[--seed N] [--demo-laps N] [--races N] [--robots N] [--demo-only]\n"
                       "       rl_train_lines --game DIR [--home DIR] --measure [--track NAME]... [--laps N]\n");
  return 2;
}

bool read_count(const char *text, int lo, int *out) {
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < lo || v > 1000000) return false;
  *out = int(v);
  return true;
}

int measure(TrainWorld *w, const std::vector<std::string> &tracks, int laps, int seed) {
  int failures = 0;
  for (const std::string &track : tracks) {
    for (int v = 0; v < kLineVariants; v++) {
      std::vector<LineVariant> plan(kMaxLapEntries, LineVariant(v));
      RideReport r = train_ride(w, track, laps, {plan}, 1.0, seed, 240.0 * laps);
      std::printf("%-12s %-8s laps %d crashes %d longest stall %.1f s%s:", track.c_str(),
                  v == 0   ? "inside"
                  : v == 1 ? "middle"
                           : "outside",
                  r.laps_done, r.crashes, r.longest_stall, r.finite ? "" : " NON-FINITE");
      for (double t : r.lap_times)
        std::printf(" %.2f", t);
      std::printf("\n");
      std::fflush(stdout);
      if (r.laps_done < laps || !r.finite) failures++;
    }
  }
  return failures ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
  std::string game, player_home, out;
  std::vector<std::string> tracks;
  int laps = 2;
  bool measuring = false, trace = false;
  TrainOptions options;
  options.log = stdout;
  std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress shows as it happens
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (a == "--measure")
      measuring = true;
    else if (a == "--demo-only")
      options.demo_only = true;
    else if (a == "--trace")
      trace = true;
    else if (!value)
      ok = false;
    else if (a == "--game")
      game = argv[++i];
    else if (a == "--home")
      player_home = argv[++i];
    else if (a == "--out")
      out = argv[++i];
    else if (a == "--track")
      tracks.push_back(argv[++i]);
    else if (a == "--laps")
      ok = read_count(argv[++i], 1, &laps);
    else if (a == "--seed")
      ok = read_count(argv[++i], 0, &options.seed);
    else if (a == "--demo-laps")
      ok = read_count(argv[++i], 1, &options.demo_laps);
    else if (a == "--races")
      ok = read_count(argv[++i], 1, &options.robot_races);
    else if (a == "--robots")
      ok = read_count(argv[++i], 1, &options.robots) && options.robots <= kRaceSlots;
    else
      ok = false;
    if (!ok) return usage();
  }
  if (game.empty()) return usage();
  if (out.empty()) out = player_home.empty() ? game : player_home;
  if (tracks.empty()) tracks.assign(std::begin(kShippedTracks), std::end(kShippedTracks));

  // A scratch home directory: the game writes the lines files there.
  char pattern[] = "/tmp/rl_train_lines_XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("rl_train_lines: temporary directory");
    return 1;
  }
  const fs::path home = pattern;
  TrainWorld w;
  int status = 0;
  if (!train_world_open(&w, game, home.string(), player_home)) {
    std::fprintf(stderr, "rl_train_lines: no physics world\n");
    status = 1;
  } else if (measuring) {
    if (trace) w.trace = stderr;
    status = measure(&w, tracks, laps, options.seed);
  } else {
    for (const std::string &track : tracks) {
      const TrackTraining t = train_track(&w, track, options);
      std::error_code ec;
      fs::create_directories(fs::path(out) / track, ec);
      for (int k = 0; k < kLineSkills && t.ok; k++) {
        const fs::path from = home / track / line_file_name(k),
                       to = fs::path(out) / track / line_file_name(k);
        // Through a temporary file and a rename: a player's lines are never
        // left half written.
        fs::path part = to;
        part += ".tmp";
        fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::rename(part, to, ec);
        if (ec) {
          std::error_code ignored;
          fs::remove(part, ignored);
          std::fprintf(stderr, "rl_train_lines: can't write %s: %s\n", to.c_str(), ec.message().c_str());
          status = 1;
        }
      }
      if (!t.ok) {
        std::fprintf(stderr, "rl_train_lines: %s: no lines made\n", track.c_str());
        status = 1;
      }
    }
  }
  train_world_close(&w);
  std::error_code ec;
  fs::remove_all(home, ec);
  return status;
}
