// The points series inside the game: loading the list, starting events,
// recording them and the headless series run.
#include "game/series_glue.h"

#include <cstdio>
#include <string>
#include <vector>

#include "autopilot/autopilot.h"
#include "core/log.h"
#include "game/game.h"
#include "game/race_glue.h"
#include "game/subsystems.h"
#include "race/series.h"

namespace {

// The race session calls this hook with the Game as its context; it records the current event's
// result into the series standings.
void record_event(void *context) {
  Game *game = static_cast<Game *>(context);
  series_record_event(&game->series, game->race.get());
}

// The series raced from the command line, -1 when none matches.
int named_series(const Game *game, const std::string &name) {
  // A bare name gets the '@' prefix the loaded files carry, so "mx.series" and "@mx.series" both
  // match "@mx.series"; an empty name stays empty.
  const std::string wanted = name.empty() || name[0] == '@' ? name : "@" + name;
  for (size_t i = 0; i < game->series.series.size(); i++)
    if (game->series.series[i].file == wanted) return int(i);
  return -1;
}

// The event's track becomes the track chooser's, so that the session and the
// menus agree on it; leaving a server comes first.
bool start_event(Game *game, int index, bool for_points) {
  if (index < 0 || index >= int(game->series.series.size())) return false;
  const Series &series = game->series.series[size_t(index)];
  // A series whose events are all completed has no next event to start.
  if (series.events_completed >= int(series.events.size())) return false;
  // Entering for points is refused while this series already holds the current event, so that
  // event is not entered twice.
  if (for_points && game->series.current_series == index) return false;
  // The session leaves any server before its track and session are reconfigured.
  if (game->race->net.connected) shutdown_leave_network(game);
  // events_completed indexes the next event: with 2 completed, events[2] supplies the track.
  game->track_index = series.events[size_t(series.events_completed)].track_index;
  race_configure_session(game);
  const int record = game->config.record.selected;
  return for_points ? series_enter_event(&game->series, index, game->race.get(), record)
                    : series_start_event(&game->series, index, game->race.get(), record);
}

} // namespace

void startup_load_series_list(Game *game) {
  std::vector<std::string> tracks;
  for (const TrackEntry &t : game->tracks)
    tracks.push_back(t.dir);
  // The track directories are passed so each series can be loaded against the known tracks; n is
  // the count loaded.
  const int n = series_load_all(&game->series, tracks, game->debug_level);
  if (game->debug_level >= 1) log_print("%d points series\n", n);
}

void series_glue_attach(Game *game) {
  game->race->hooks.series_record_event = record_event;
}

bool series_glue_enter_event(Game *game, int index) {
  return start_event(game, index, true);
}

bool series_glue_practice_event(Game *game, int index) {
  return start_event(game, index, false);
}

void series_glue_reset_points(Game *game, int index) {
  if (index >= 0 && index < int(game->series.series.size()))
    series_reset(&game->series.series[size_t(index)]);
}

bool series_glue_start_from_command_line(Game *game) {
  // This dereferences the optional name, so it must only be called when --series was given.
  const std::string &name = *game->cmdline.series;
  const int index = named_series(game, name);
  const char *why = nullptr;
  // The checks run in order, so the message names the first reason that applies.
  if (index < 0)
    why = "no such series";
  else if (game->series.series[size_t(index)].events_completed >=
           int(game->series.series[size_t(index)].events.size()))
    why = "every event is completed";
  else if (!series_glue_enter_event(game, index))
    why = "the event's track did not load";
  if (!why) return true;
  log_print("Can't race series %s: %s\n", name.c_str(), why);
  std::fprintf(stderr, "Can't race series %s: %s\n", name.c_str(), why);
  return false;
}

void series_glue_ride_player(Game *game) {
  // The auto pilot rides only in a headless --series run and only when the session has a
  // robot_ride hook.
  if (!game->run.headless || !game->cmdline.series || !game->race->hooks.robot_ride) return;
  RaceSession &s = *game->race;
  for (int slot = 0; slot < kRaceSlots; slot++) {
    RaceSlot &rs = s.slots[slot];
    // Only local slots that have a bike are ridden; each gets the tester personality before the
    // hook takes it.
    if (!rs.bike || rs.mode != kSlotLocal) continue;
    rs.personality = kPersonalityTester;
    s.hooks.robot_ride(s.hooks.context, &s, slot);
  }
}

bool loop_series_next(Game *game) {
  if (!game->cmdline.series) return false;
  const int index = named_series(game, *game->cmdline.series);
  if (index < 0) return false;
  // The event that just ended is recorded by the reset of the next one, or
  // here when it was the last.
  const Series &series = game->series.series[size_t(index)];
  // The event just raced counts as completed here: with 5 events, 4 completed and this series
  // current, 4 + 1 >= 5, so the last event is recorded and the run ends.
  if (series.events_completed + (game->series.current_series == index ? 1 : 0) >= int(series.events.size())) {
    series_record_event(&game->series, game->race.get());
    log_print("Series %s complete\n", series.file.c_str());
    return false;
  }
  // The finished event is recorded before the next one is entered.
  if (game->series.current_series == index) series_record_event(&game->series, game->race.get());
  log_print("Series %s: event %d of %d\n", series.file.c_str(), series.events_completed + 1,
            int(series.events.size()));
  return series_glue_enter_event(game, index);
}

void shutdown_save_race_records(Game *game) {
  // Received messages join with the network client.
  series_record_event(&game->series, game->race.get());
  // Learned lines are saved only when learning is on, but they are cleared in either case.
  if (game->learn) autopilot_lines_save(game->autopilot.get());
  autopilot_lines_clear(game->autopilot.get());
}
