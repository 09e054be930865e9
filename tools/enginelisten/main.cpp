// rl_engine_listen --game DIR --class CLASS --out FILE [--seconds S]
//
// Plays one engine family's voice through a fixed ride and writes what it
// makes as raw 8-bit unsigned mono at 44100 Hz, for listening and
// spectrograms: idle, a full-throttle run up to near the rev limit, the
// throttle shut while the revs fall, and a part-throttle cruise. The voice is
// the game's own, on the class's ".braap" file from the data directory (the
// built-in profile when there is none); no mixer, no Doppler.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/data_file.h"
#include "sound/engine_sound.h"

namespace {

struct Ride {
  double top_rpm; // near the rev limit
  double idle_rpm;
  double full_torque; // lb ft at full throttle
  double shut_torque; // engine braking
};

Ride ride_for(const char *engine_class) {
  if (!std::strcmp(engine_class, "450f")) return {10500, 1800, 30, -4};
  if (!std::strcmp(engine_class, "250f")) return {13000, 2200, 18, -3};
  if (!std::strcmp(engine_class, "250")) return {9500, 1600, 28, -4};
  if (!std::strcmp(engine_class, "125")) return {12000, 2000, 15, -3};
  return {12000, 2000, 4, -1};
}

// Engine speed and torque t seconds into a ride of length T.
void ride_at(const Ride &r, double t, double T, double *rpm, double *torque) {
  const double u = t / T;
  if (u < 0.15) { // idle
    *rpm = r.idle_rpm;
    *torque = 0.1 * r.full_torque;
  } else if (u < 0.55) { // full throttle run up
    const double k = (u - 0.15) / 0.4;
    *rpm = r.idle_rpm + (r.top_rpm - r.idle_rpm) * k;
    *torque = r.full_torque;
  } else if (u < 0.8) { // throttle shut, revs falling
    const double k = (u - 0.55) / 0.25;
    *rpm = r.top_rpm - (r.top_rpm - 0.45 * r.top_rpm) * k;
    *torque = r.shut_torque;
  } else { // part-throttle cruise
    *rpm = 0.45 * r.top_rpm;
    *torque = 0.5 * r.full_torque;
  }
}

int usage() {
  std::fprintf(stderr, "usage: rl_engine_listen --game DIR --class CLASS --out FILE [--seconds S]\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  std::string game, engine_class, out;
  double seconds = 6;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--game"))
      game = argv[i + 1];
    else if (!std::strcmp(argv[i], "--class"))
      engine_class = argv[i + 1];
    else if (!std::strcmp(argv[i], "--out"))
      out = argv[i + 1];
    else if (!std::strcmp(argv[i], "--seconds"))
      seconds = std::atof(argv[i + 1]);
    else
      return usage();
  }
  if (game.empty() || engine_class.empty() || out.empty() || !(seconds > 0 && seconds < 600)) return usage();
  game += "/";
  const char *dirs[] = {game.c_str()};
  data_set_search_dirs(dirs, 1);
  auto voice = std::make_unique<EngineVoice>();
  engine_voice_init(voice.get(), engine_class.c_str(), nullptr);
  std::printf("%s: table %s\n", engine_class.c_str(), voice->profile.table->name.c_str());
  const Ride ride = ride_for(engine_class.c_str());
  FILE *f = std::fopen(out.c_str(), "wb");
  if (!f) {
    std::perror(out.c_str());
    return 1;
  }
  // A frame loop at 100 Hz: 441 samples per update.
  constexpr int kPerFrame = kSynthRate / 100;
  const int frames = int(seconds * 100);
  std::vector<uint8_t> bytes(kPerFrame);
  for (int frame = 0; frame < frames; frame++) {
    double rpm = 0, torque = 0;
    ride_at(ride, frame / 100.0, seconds, &rpm, &torque);
    engine_voice_synthesize(voice.get(), kPerFrame, rpm, torque, bytes.data());
    std::fwrite(bytes.data(), 1, bytes.size(), f);
  }
  return std::fclose(f) == 0 ? 0 : 1;
}
