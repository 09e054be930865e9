// The server's internal helpers, shared by its files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/server.h"

void server_queue(ServerState *s, const PeerAddress &to, std::vector<uint8_t> bytes);

// One packet written by a net_encode_* call into a datagram of the outbox
// (nothing when the encoder refuses it).
template <class Encode> void server_queue_encoded(ServerState *s, const PeerAddress &to, Encode encode) {
  uint8_t buffer[kNetBufferSize];
  const int n = encode(buffer, int(sizeof buffer));
  if (n > 0) server_queue(s, to, std::vector<uint8_t>(buffer, buffer + n));
}

// Rider info text as the server takes it from a rider. Parsing never fails:
// what is missing stays empty, every field is cut to a sane length, texture
// names a peer may not use are dropped (the bike's own graphics serve) and a
// bike the catalogue does not know becomes the default bike, so every rider
// can be shown everywhere.
RiderInfo rider_info_parse(const char *text, int length);
std::string rider_info_text(const RiderInfo &info);
// Printable text only (chat, names): control characters become blanks.
std::string printable_text(const uint8_t *bytes, int length);


// Reliable messages to one rider, and to every rider taking part.
void server_send_reliable(ServerState *s, int slot, uint8_t type, const void *payload, int length);
void server_send_chat(ServerState *s, int slot, const std::string &text);
void server_broadcast_chat(ServerState *s, const std::string &text, int except_slot);
void server_broadcast_command(ServerState *s, const std::string &text);
void server_send_rules(ServerState *s, int slot);

// Leaves a rider out of everything: bike removed, upload dropped, slot freed.
void server_drop_client(ServerState *s, int slot, const char *why);

// Race side (server_race.cpp).
bool server_race_begin(ServerState *s);
void server_race_step(ServerState *s);
void server_race_rider_left(ServerState *s, int slot);
// Packets of the handshake for one rider (the race it is told about).
void server_send_track(ServerState *s, int slot);
void server_send_riders_and_start(ServerState *s, int slot);
void server_take_state(ServerState *s, int slot, const PackedState &state, int32_t time, int32_t server_time);
void server_take_gate_report(ServerState *s, int slot, int32_t race_id, int32_t position, int32_t frame);

// Uploads (server_upload.cpp).
void server_upload_command(ServerState *s, int slot, const std::string &payload);
void server_upload_drop(ServerState *s, int slot);
// Whether name may be stored in the upload folder: letters, digits, '_' and
// '.', not starting with '.', at most 64 characters.
bool upload_name_ok(const std::string &name);

// Resends of reliable messages and time-outs, once a step.
void server_connections_tick(ServerState *s);
