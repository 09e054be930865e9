// The server's internal helpers, shared by its files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/server.h"

// Little-endian fields. Readers take the bytes at offset when they are all
// there and report whether they were.
void wire_put32(std::vector<uint8_t> *out, int32_t value);
void wire_put16(std::vector<uint8_t> *out, uint16_t value);
bool wire_get32(const uint8_t *bytes, int length, int offset, int32_t *value);

// Rider info text: "bike|rider|bike texture|wheel|head\nnumber\nname", or the
// short form "bike\nnumber\nname". Parsing never fails: what is missing stays
// empty, every field is cut to a sane length and texture names that are not
// plain graphics labels or "@" names inside the data folders are dropped (the
// bike's own graphics serve). The bike must name a catalogue bike, else the
// default bike takes its place.
RiderInfo rider_info_parse(const char *text, int length);
std::string rider_info_text(const RiderInfo &info);
// A graphics name a rider may ask for: a label of letters, digits, '_', '-',
// '.' and ' ', or "@" followed by a path without "..", ':' or '\'.
bool rider_texture_name_ok(const std::string &name);
// Printable text only (chat, names): control characters become blanks.
std::string printable_text(const uint8_t *bytes, int length);

// The connection a datagram claims (slot and cookie at bytes 1..8) when it
// comes from that connection's address; nullptr otherwise.
ServerClient *server_client_for(ServerState *s, const PeerAddress &from, const uint8_t *bytes, int length);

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
void server_take_state(ServerState *s, int slot, const uint8_t *state, int32_t time, int32_t server_time);
void server_take_gate_report(ServerState *s, int slot, int32_t race_id, int32_t position, int32_t frame);

// Uploads (server_upload.cpp).
void server_upload_command(ServerState *s, int slot, const uint8_t *payload, int length);
void server_upload_drop(ServerState *s, int slot);
// Whether name may be stored in the upload folder: letters, digits, '_' and
// '.', not starting with '.', at most 64 characters.
bool upload_name_ok(const std::string &name);

void server_queue(ServerState *s, const PeerAddress &to, std::vector<uint8_t> bytes);
// Resends of reliable messages and time-outs, once a step.
void server_connections_tick(ServerState *s);
