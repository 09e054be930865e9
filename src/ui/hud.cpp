// The HUD's drawing. The main loop already calls each of these in its place
// in the frame; the overlays themselves are not drawn yet, so each draws
// nothing and the frame goes on.
#include "ui/hud.h"

void hud_draw_title() {}

void hud_draw(const RaceSession *, int) {}

void hud_draw_status_lines(const RaceSession *) {}

void hud_draw_notice(const char *) {}
