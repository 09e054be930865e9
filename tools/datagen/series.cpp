// The points series of the default data set: one round per shipped track,
// two motos a round, against nineteen robots of the roster.
#include <string>

#include "datagen.h"
#include "track_gen.h"

namespace {

constexpr int kRobots = 19;
constexpr int kFirstRobotNumber = 20; // the roster numbers its robots from 20
constexpr int kMotoLaps = 4;
constexpr int kPointsListed = 40;

// Points for 1st .. 20th, then none: the usual motocross scale.
constexpr int kPoints[] = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

std::string points_list(bool none) {
  std::string text;
  for (int i = 0; i < kPointsListed; i++) {
    const int p = none || i >= int(sizeof kPoints / sizeof kPoints[0]) ? 0 : kPoints[i];
    text += (i % 20 == 0 ? "    " : " ") + std::to_string(p) + (i % 20 == 19 ? "\n" : "");
  }
  return text;
}

} // namespace

void series_make(DataSet &ds) {
  std::string text = "\"Rutline Championship\"\n" + std::to_string(kRobots) + " Amateur\n";
  for (int i = 0; i < kRobots; i++)
    text += std::to_string(kFirstRobotNumber + 3 * i) + (i + 1 < kRobots ? " " : "\n");
  text += std::to_string(2 * int(track_defs().size())) + "\n";
  for (const TrackDef &def : track_defs()) {
    for (int moto = 1; moto <= 2; moto++) {
      // Moto points place the riders within the round; the second moto ends
      // the round and awards the championship points.
      text += "\"" + def.display + " Moto " + std::to_string(moto) + "\" " + def.dir + " 0 " +
              std::to_string(kMotoLaps) + "\n";
      text += points_list(false);
      text += points_list(moto == 1);
    }
  }
  data_put_file(ds, "championship.series", to_bytes(text));
}
