// Engine voices inside the game: one per bike the race creates, made and
// freed through the race session's hooks, and updated once per frame from
// the bike's engine and the listener (the camera, or the focused rider's
// seat when nothing is drawn).
#include <memory>

#include "game/game.h"
#include "game/subsystems.h"
#include "platform/platform.h"
#include "race/race.h"
#include "render/world.h"
#include "sound/engine_sound.h"
#include "sound/sound.h"

namespace {

// The bike skin a voice looks for its ".braap" file by: the one the rider
// asked for, else the bike's own.
const char *bike_skin(const RaceSession &s, int slot, const Bike *bike) {
  const std::string &asked = s.slots[slot].rider.bike_texture;
  return asked.empty() ? bike->info.bike_texture : asked.c_str();
}

void *voice_create(void *context, int slot, const Bike *bike) {
  Game *game = static_cast<Game *>(context);
  auto voice = std::make_unique<EngineVoice>();
  engine_voice_create(voice.get(), bike->info.engine_class, bike_skin(*game->race, slot, bike),
                      sound_is_open());
  return voice.release();
}

void voice_free(void *, int, void *handle) {
  EngineVoice *voice = static_cast<EngineVoice *>(handle);
  engine_voice_free_channel(voice);
  delete voice;
}

EngineState engine_of(const Bike *bike) {
  EngineState e;
  e.rpm = bike_engine_rpm(bike);
  e.torque = bike->last_engine_torque;
  const dReal *p = dBodyGetPosition(bike->body[kBikeFrame]), *v = dBodyGetLinearVel(bike->body[kBikeFrame]);
  for (int k = 0; k < 3; k++) {
    e.position[k] = p[k];
    e.velocity[k] = v[k];
  }
  return e;
}

// The camera the frame was drawn from; without drawing (a headless run) the
// focused rider hears from the seat, facing as the bike does.
SoundListener listener_of(const Game *game) {
  SoundListener l;
  if (game->window && !window_is_headless(game->window)) {
    const ViewState &view = view_state();
    for (int k = 0; k < 3; k++) {
      l.position[k] = view.position[k];
      l.velocity[k] = view.velocity[k];
    }
    for (int k = 0; k < 9; k++)
      l.orientation[k] = view.orientation[k];
    return l;
  }
  BikeFramePose pose{};
  if (loop_focus_pose(game, &pose)) {
    for (int k = 0; k < 3; k++) {
      l.position[k] = pose.position[k];
      l.velocity[k] = pose.velocity[k];
    }
    for (int k = 0; k < 9; k++)
      l.orientation[k] = pose.rotation[k];
  }
  return l;
}

} // namespace

void startup_clear_slot_voices(Game *game) {
  RaceSession &s = *game->race;
  for (RaceSlot &slot : s.slots) {
    slot.voice = nullptr;
    slot.rider = RiderInfo{};
  }
  s.hooks.context = game;
  s.hooks.voice_create = voice_create;
  s.hooks.voice_free = voice_free;
}

void loop_update_voices(Game *game, float focused_volume, float other_volume) {
  if (!game->race_ready) return;
  const RaceSession &s = *game->race;
  const SoundListener listener = listener_of(game);
  for (int i = 0; i < kRaceSlots; i++) {
    const RaceSlot &slot = s.slots[i];
    EngineVoice *voice = static_cast<EngineVoice *>(slot.voice);
    if (!slot.bike || !voice || !voice->channel) continue;
    float volume = i == s.focus ? focused_volume : other_volume;
    if (race_bike_hidden(&s, i)) volume = 0;
    engine_voice_update(voice, engine_of(slot.bike), listener, volume);
  }
}
