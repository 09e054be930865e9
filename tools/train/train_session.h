// A race session run by the line trainer, in process: the game data from a
// game directory, writes to a home directory, a physics world, and the local
// rider's slot ridden by the training rider (demo_rider.h).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "autopilot/autopilot.h"
#include "bike/physics_world.h"
#include "race/race.h"
#include "train/course_path.h"

struct TrainWorld {
  PhysicsWorld physics;
  std::unique_ptr<RaceSession> session;
  std::unique_ptr<AutoPilot> autopilot; // serves the session's line and robot hooks
  std::string game_dir, home_dir;       // search directories, each ending in "/"
  std::string player_dir;               // a player's home folder searched between them ("" none)
  FILE *trace = nullptr;                // once a second: the training rider's state (nullptr: none)
  int rider_slot = 20;                  // gate slot the training rider starts from (0..39)
};

// Points the data search at home_dir (written to), then player_dir when
// given (a player's home folder: tracks made or changed in the editor are
// found there before the shipped ones, as the game finds them), then
// game_dir; creates the physics world and attaches a session with the
// default rider settings and an auto pilot of its own.
bool train_world_open(TrainWorld *w, const std::string &game_dir, const std::string &home_dir,
                      const std::string &player_dir = "");
void train_world_close(TrainWorld *w);

// The slot the training rider starts from unless told otherwise: the middle
// of the start.
constexpr int kTrainRiderSlot = 20;

// What one ride of the training rider gave.
struct RideReport {
  bool track_loaded = false;
  int laps_done = 0;
  std::vector<double> lap_times; // seconds, from the gate drop for the first lap
  int crashes = 0;
  int grazes = 0; // touches of the ground by a part of the bike that were no fall (see train_ride)
  double longest_stall = 0; // seconds below walking pace after the start, falls included
  bool finite = true;       // the bike's state stayed finite
};

// Races `laps` laps of `track` alone, the training rider in the local
// slot, riding lap k on variant plan plans[k % plans.size()] of the track's
// course at the given pace, for at most `limit` seconds of race time. The
// reset seeds the session's generator with `seed`. With `fresh_lines` the
// auto pilot's line table is emptied after the reset, so that it holds only
// this ride's lines. lap_paces, when given, sets lap k's pace to
// lap_paces[k % size] instead.
//
// A part of the bike touching the ground counts in the game as a mishap that
// cancels the line of the section; over whoops the training rider's bike
// grazes the crests at every pace tried, which would leave whoops without a
// line. A touch that neither crashes the rider nor stops the bike is a graze,
// not a fall, and the training rider's line through it is kept.
RideReport train_ride(TrainWorld *w, const std::string &track, int laps,
                      const std::vector<std::vector<LineVariant>> &plans, double pace, int seed, double limit,
                      bool fresh_lines = false, const std::vector<double> &lap_paces = {});

// What one robot race gave.
struct RaceReport {
  RaceEnd end = RaceEnd::kNoTrack;
  int riders = 0, finished = 0;
  double winner_time = 0; // seconds from the start, 0 when nobody finished
  double race_time = 0;   // seconds from the start to the end of the race
};

// A race of robots in the given line-up codes (one per slot), `laps` laps
// at the session's skill, run until race_single_end says it is over. The
// reset seeds the generator with `seed`.
RaceReport train_race(TrainWorld *w, const std::string &track, const std::vector<int> &lineup, int laps,
                      int seed);
