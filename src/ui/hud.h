// The HUD: the overlays drawn over the 3-D view every frame (pit board,
// tachometer, gear and lean indicators, close riders, minimap, results board,
// status and message lines) and the loading screen. Every function draws into
// the current frame, between begin_frame and end_frame, and reads the race
// session without writing it.
#pragma once

struct RaceSession;

// The loading screen: the title picture centred over black with the build
// label.
void hud_draw_title();
// The viewed rider's instruments and the overlay of the local rider's race.
// viewed_slot may be kNoSlot (nothing viewed).
void hud_draw(const RaceSession *session, int viewed_slot);
// The status lines: frame rate, race time, ping and render statistics as
// switched on.
void hud_draw_status_lines(const RaceSession *session);
// A line of text in the middle of the view: "Paused", the warm-up notice.
void hud_draw_notice(const char *text);
