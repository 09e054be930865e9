// The robot roster: eighty riders numbered 20 to 99, each with an auto pilot
// personality, a bike and its graphics, and the personality names.
#include <cstring>
#include <string>

#include "bike/bike_models.h"
#include "core/log.h"
#include "race/race.h"

namespace {

const char *const kPersonalityNames[] = {"empty", "zorp", "flent", "brax", "tester"};

// The 250 four-stroke pattern of numbers 40..59 and 60..79.
const char *four_stroke_bike(int k) {
  if (k < 5) return "crf250(2013)";
  if (k < 10) return "kx250f(2013)";
  if (k < 14) return "rmz250(2013)";
  if (k < 19) return "yz250f(2013)";
  return "yz250f_se(2006)";
}

struct RosterStorage {
  RobotEntry entries[kRobotRosterSize];
  std::string text[kRobotRosterSize][4]; // body, head, bike, wheels texture names

  RosterStorage() {
    static const char *const kTwoStrokes[] = {"kx125", "yz125", "cr125", "rm125"};
    static const char *const kBrax[] = {"crf250(2013)", "kx250f(2013)", "yz250f(2013)", "rmz250(2013)"};
    for (int i = 0; i < kRobotRosterSize; i++) {
      RobotEntry &e = entries[i];
      e.number = 20 + i;
      const int k = i % 20;
      if (i < 20) {
        e.personality = "flent";
        e.bike = kTwoStrokes[k / 5];
      } else if (i < 40) {
        e.personality = "zorp";
        e.bike = four_stroke_bike(k);
      } else if (i < 60) {
        e.personality = "flent";
        e.bike = four_stroke_bike(k);
      } else {
        e.personality = "brax";
        e.bike = kBrax[k / 5];
      }
      // Rider graphics cycle through three sets for everyone.
      const int r = i % 3 + 1;
      text[i][0] = "@rider_body-alt" + std::to_string(r) + ".png";
      text[i][1] = "@rider_head-alt" + std::to_string(r) + ".png";
      if (i >= 60) {
        // The brax riders alternate two bike and wheel graphics.
        const int a = i % 2 + 1;
        const char *prefix = bike_graphics_prefix(e.bike);
        if (prefix) text[i][2] = std::string("@") + prefix + "alt" + std::to_string(a) + ".png";
        text[i][3] = "@wheels-alt" + std::to_string(a) + ".png";
      }
      e.body_texture = text[i][0].c_str();
      e.head_texture = text[i][1].c_str();
      e.bike_texture = text[i][2].c_str();
      e.wheels_texture = text[i][3].c_str();
    }
  }
};

const RosterStorage &roster() {
  static const RosterStorage storage;
  return storage;
}

} // namespace

const RobotEntry *robot_roster_entry(int i) {
  if (i < 0 || i >= kRobotRosterSize) return nullptr;
  return &roster().entries[i];
}

int race_personality_index(const char *name) {
  for (int i = 1; i < 5; i++)
    if (name && std::strcmp(name, kPersonalityNames[i]) == 0) return i;
  log_print("auto pilot personality '%s' not found\n", name ? name : "(null)");
  return 1;
}
