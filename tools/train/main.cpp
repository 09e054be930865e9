// rl_train_lines: rides demonstration laps of the shipped tracks with the
// training rider and reports how they went.
//
//   rl_train_lines --game DIR [--home DIR] [--track NAME]... [--laps N] [--seed N] [--measure]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "train/train_session.h"

namespace {

const char *const kShippedTracks[] = {"rabbithill", "sandpit", "ridgeback"};

int usage() {
  std::fprintf(stderr,
               "usage: rl_train_lines --game DIR [--home DIR] [--track NAME]... [--laps N] [--seed N]\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  std::string game, home;
  std::vector<std::string> tracks;
  int laps = 3, seed = 1;
  bool trace = false;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--game" && has_value)
      game = argv[++i];
    else if (a == "--home" && has_value)
      home = argv[++i];
    else if (a == "--track" && has_value)
      tracks.push_back(argv[++i]);
    else if (a == "--laps" && has_value)
      laps = std::atoi(argv[++i]);
    else if (a == "--seed" && has_value)
      seed = std::atoi(argv[++i]);
    else if (a == "--measure")
      ;
    else if (a == "--trace")
      trace = true;
    else
      return usage();
  }
  if (game.empty() || laps < 1) return usage();
  if (tracks.empty()) tracks.assign(std::begin(kShippedTracks), std::end(kShippedTracks));
  if (home.empty()) home = (std::filesystem::temp_directory_path() / "rl_train_home").string();
  std::filesystem::create_directories(home);

  TrainWorld w;
  if (!train_world_open(&w, game, home)) {
    std::fprintf(stderr, "rl_train_lines: no physics world\n");
    return 1;
  }
  if (trace) w.trace = stderr;
  int failures = 0;
  for (const std::string &track : tracks) {
    for (int v = 0; v < kLineVariants; v++) {
      std::vector<LineVariant> plan(256, LineVariant(v));
      RideReport r = train_ride(&w, track, laps, {plan}, 1.0, seed, 120.0 * laps + 30);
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
  train_world_close(&w);
  return failures ? 1 : 0;
}
