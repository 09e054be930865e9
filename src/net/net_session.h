// The network client's hooks bound to a race session: the server's line-up
// becomes a race reset, remote states go into the slots' histories, the own
// bike's state and gates go out, the server's gate reports and rules come in.
#pragma once

#include "net/net_client.h"
#include "race/race.h"

struct RaceSession;

// Hooks over `session` (which must outlive the client's use of them). The
// installed-track test and the chooser-menu test are the game's: they stay
// nullptr here for the caller to fill.
NetSessionHooks net_session_hooks(RaceSession *session);

// The line-up of a network race: the own slot local, every rider the server
// announced from its roster, the rest empty.
void net_session_lineup(const NetClient &client, int lineup[kRaceSlots]);
// A rider of the server's line-up as the race session keeps riders.
RiderInfo net_session_rider(const NetRiderText &text);
// Records a remote rider's gate pass at a sequence position; false for a
// position outside the bounded pass list.
bool net_session_gate_pass(Bike *bike, int position, int frame);
