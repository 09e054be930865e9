// Making the robots' lines for a track without any human riders: the
// training rider rides demonstration laps as the local rider (a human to the
// auto pilot, so its recorder takes the lines between the gates), and then
// robots of every personality race on those lines with learning on until the
// lines each skill would pick stop changing. The lines files
// "lines_novice", "lines_amateur" and "lines_expert" end up in the home
// directory's folder of the track.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "train/course_path.h"
#include "train/train_session.h"

struct TrainOptions {
  int seed = 1;           // everything random derives from it: same seed, same files
  int demo_laps = 8;      // demonstration laps after the first (each on its own variant plan)
  int robot_races = 6;    // at most this many robot races per skill
  int settle_races = 2;   // and at least this many, until the skill's plan stops changing
  int race_laps = 2;      // laps of a robot race
  int robots = 40;        // robots on the gate
  bool demo_only = false; // the demonstration's lines only, no robot races
  int robot_skills = 3;   // skills 0 .. robot_skills - 1 get robot races; the rest keep the demonstration's
  FILE *log = nullptr;    // progress lines (nullptr: quiet)
};

// The variant plans of the demonstration laps: all middle (the first lap,
// from the gate), all inside, all outside, then mixed plans drawn from the
// seed, one variant per segment.
std::vector<std::vector<LineVariant>> train_demo_plans(int segments, int laps, int seed);

struct TrackTraining {
  bool ok = false;
  RideReport demo;                 // the demonstration ride
  int lines = 0;                   // lines the demonstration left in the table
  int races[3] = {0, 0, 0};        // robot races per skill
  std::vector<RaceReport> reports; // every robot race, skill by skill
};

// Trains one track's lines (see above) in the world's session, with an auto
// pilot of its own. The lines files are written into the home directory.
TrackTraining train_track(TrainWorld *w, const std::string &track, const TrainOptions &options);
