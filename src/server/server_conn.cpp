// Connections: the handshake with its cookie and password proof, the
// per-address rate limits, the reliable channel both ways, time-outs and
// leaving.
//
// Nothing is kept for an address before it proves that it receives what is
// sent to it: the accept carries a cookie made from the address, the slot and
// a secret, and only a client info packet that echoes it makes a connection.
// Until then every answer is at most as long as the datagram it answers, so
// the server cannot be used to amplify a forged sender's traffic.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <random>

#include "core/digest.h"
#include "core/log.h"
#include "server/server_internal.h"

namespace {

bool g_log_quiet = false;

// Seconds of packets a rate-limited sender may save up as a burst.
constexpr double kStrangerBurstSeconds = 2, kRiderBurstSeconds = 1;
constexpr int kOfferSteps = 10 * kStepsPerSecond; // an offered slot is kept free this long
constexpr int kRestartRequestGap = 10 * kStepsPerSecond;
constexpr int kChatMax = 400; // characters of one relayed chat line

bool bucket_take(TokenBucket *b, int64_t step, double rate, double burst) {
  if (b->updated < 0) {
    b->tokens = burst;
  } else {
    b->tokens = std::min(burst, b->tokens + double(step - b->updated) * rate / kStepsPerSecond);
  }
  b->updated = step;
  if (b->tokens < 1) return false;
  b->tokens -= 1;
  return true;
}

// The stranger's bucket of an address: a small table, the stalest entry
// making room for a new address, so memory stays fixed whatever arrives.
TokenBucket *stranger_bucket(ServerState *s, uint32_t ip) {
  const uint32_t h = (ip * 2654435761u) >> 24; // 0..255
  RateEntry *stalest = nullptr;
  for (int k = 0; k < 8; k++) {
    RateEntry &e = s->rate[(h + k) % kRateTableSize];
    if (e.bucket.updated >= 0 && e.ip == ip) return &e.bucket;
    if (!stalest || e.bucket.updated < stalest->bucket.updated) stalest = &e;
  }
  stalest->ip = ip;
  stalest->bucket = TokenBucket{};
  return &stalest->bucket;
}

ServerClient *client_by_peer(ServerState *s, const PeerAddress &from) {
  for (ServerClient &c : s->clients)
    if (c.used && c.peer == from) return &c;
  return nullptr;
}

int slot_of(const ServerState *s, const ServerClient *c) {
  return int(c - s->clients);
}

// An answer to an address without a connection: never longer than what it
// answers.
void reply_stranger(ServerState *s, const PeerAddress &to, std::vector<uint8_t> bytes, int received) {
  if (int(bytes.size()) > received) bytes.resize(size_t(received));
  if (!bytes.empty()) server_queue(s, to, std::move(bytes));
}

void send_error_text(ServerState *s, const PeerAddress &to, const char *text, int received) {
  uint8_t buffer[kNetBufferSize];
  const int n = net_encode_error_text(text, buffer, int(sizeof buffer));
  if (n > 0) reply_stranger(s, to, std::vector<uint8_t>(buffer, buffer + n), received);
}

void reply_bare(ServerState *s, const PeerAddress &to, int type, int received) {
  reply_stranger(s, to, {uint8_t(type)}, received);
}

// The slot an accept offers: the lowest one no rider holds, no robot rides in
// the current race and no recent accept offered.
int offer_slot(ServerState *s, const PeerAddress &from) {
  for (int i = 0; i < kRaceSlots; i++)
    if (!s->clients[i].used && s->offered_until[i] > s->step && s->offered_to[i] == from) return i;
  int fallback = kNoSlot;
  for (int i = 0; i < kRaceSlots; i++) {
    if (s->clients[i].used || s->offered_until[i] > s->step) continue;
    const RaceSlot &rs = s->session->slots[i];
    if (rs.bike && rs.mode == kSlotRobot) {
      if (fallback == kNoSlot) fallback = i;
      continue;
    }
    return i;
  }
  return fallback;
}

void on_connect(ServerState *s, const PeerAddress &from, const uint8_t *b, int n) {
  NetConnect connect;
  if (!net_decode_connect(b, n, &connect)) return;
  int slot = kNoSlot;
  if (ServerClient *c = client_by_peer(s, from)) slot = slot_of(s, c); // a rider starting over
  if (slot == kNoSlot && server_client_count(s) < s->settings.max_clients) slot = offer_slot(s, from);
  if (slot == kNoSlot) {
    reply_bare(s, from, kPacketServerFull, n);
    return;
  }
  s->offered_until[slot] = s->step + kOfferSteps;
  s->offered_to[slot] = from;
  NetAccept accept;
  accept.slot = slot;
  accept.cookie = server_cookie(s, from, slot);
  uint8_t buffer[kAcceptSize];
  const int size = net_encode_accept(accept, buffer, kAcceptSize);
  reply_stranger(s, from, std::vector<uint8_t>(buffer, buffer + size), n);
}

void on_client_info(ServerState *s, const PeerAddress &from, const uint8_t *b, int n) {
  NetClientInfo info;
  if (!net_decode_client_info(b, n, &info)) return;
  const int slot = info.h.slot;
  const uint32_t cookie = info.h.cookie;
  if (slot < 0 || slot >= kRaceSlots || cookie != server_cookie(s, from, slot)) return;
  ServerClient &c = s->clients[slot];
  if (c.used && !(c.peer == from)) {
    send_error_text(s, from, "Slot taken, connect again\n", n);
    return;
  }
  if (!s->settings.password.empty()) {
    if (info.proof != net_password_proof(s->settings.password, cookie)) {
      server_log("Refused %s: wrong password\n", peer_text(from).c_str());
      send_error_text(s, from, "Wrong password\n", n);
      return;
    }
  }
  const std::string &text = info.text;
  if (c.used) { // repeated: the track packet was lost
    if (c.phase == ClientPhase::kTrack && s->step - c.last_handshake >= kNetHandshakeSteps / 2)
      server_send_track(s, slot);
    return;
  }
  if (server_client_count(s) >= s->settings.max_clients) {
    reply_bare(s, from, kPacketServerFull, n);
    return;
  }
  c = ServerClient{};
  c.used = true;
  c.peer = from;
  c.cookie = cookie;
  c.info = rider_info_parse(text.data(), int(text.size()));
  c.info_text = rider_info_text(c.info);
  c.last_heard = s->step;
  c.out_due = s->step;
  std::fill(std::begin(c.sent_frame), std::end(c.sent_frame), -1);
  s->offered_until[slot] = 0;
  server_log("Join: slot %d '%s' #%s on %s from %s\n", slot, c.info.name.c_str(), c.info.number.c_str(),
             c.info.bike.c_str(), peer_text(from).c_str());
  server_send_rules(s, slot);
  server_broadcast_chat(s, c.info.name + " joined", slot);
  // Before the gate drops a new rider gets a place on it: the race starts
  // over with everybody. Later it warms up until the next race.
  const RaceSession &r = *s->session;
  if (s->race_running && r.race_frame < r.start_frame) {
    server_restart(s, "a rider joined before the start");
  } else {
    c.race_id = s->race_id;
    server_send_track(s, slot);
  }
}

// A rider is told about the race it is in; one left behind by a restart is
// walked through that race as a spectator, then restarted into the current one.
void send_restart(ServerState *s, int slot) {
  ServerClient &c = s->clients[slot];
  if (s->step - c.last_restart_sent < kNetHandshakeSteps / 2) return;
  c.last_restart_sent = s->step;
  server_queue_encoded(s, c.peer, [&](uint8_t *out, int cap) {
    return net_encode_server_int(kPacketRestart, s->race_id, out, cap);
  });
}

void on_handshake(ServerState *s, ServerClient &c, int type, const uint8_t *b, int n) {
  const int slot = slot_of(s, &c);
  int32_t race_id = 0;
  if (type == kPacketRiderAck) {
    NetRiderAck ack;
    if (!net_decode_rider_ack(b, n, &ack)) return;
    race_id = ack.race_id;
    if (race_id == s->race_id) c.last_acked_rider = std::clamp(ack.last_rider_slot, -1, kRaceSlots - 1);
  } else {
    NetRaceAck ack;
    if (!net_decode_race_ack(type, b, n, &ack)) return;
    race_id = ack.race_id;
  }
  const bool current = race_id == s->race_id;
  c.race_id = race_id;
  switch (type) {
  case kPacketTrackAck:
  case kPacketRiderAck:
    if (current && c.phase == ClientPhase::kTrack) c.phase = ClientPhase::kRiders;
    server_send_riders_and_start(s, slot);
    break;
  case kPacketStartAck:
    if (!current) {
      send_restart(s, slot);
    } else if (c.phase == ClientPhase::kRiders) {
      c.phase = ClientPhase::kStarted;
    }
    break;
  case kPacketRestartAck:
    // The client took the restart: from here the race it names, whatever
    // the server has begun since (an older one is walked through as above).
    c.phase = ClientPhase::kTrack;
    c.last_acked_rider = -1;
    if (s->step - c.last_handshake >= kNetHandshakeSteps / 2) server_send_track(s, slot);
    break;
  default:
    break;
  }
}

void on_own_state(ServerState *s, ServerClient &c, const uint8_t *b, int n) {
  NetOwnState own;
  if (!net_decode_own_state(b, n, &own)) return;
  const int slot = slot_of(s, &c);
  c.race_id = own.race_id;
  if (own.race_id != s->race_id) {
    send_restart(s, slot);
    return;
  }
  if (c.phase != ClientPhase::kTrack) c.phase = ClientPhase::kRacing;
  server_take_state(s, slot, own.state, own.race_clock, own.server_time);
}

void on_restart_request(ServerState *s, ServerClient &c, const uint8_t *b, int n) {
  NetClientHeader h;
  if (!net_decode_restart_request(b, n, &h)) return;
  const int slot = slot_of(s, &c);
  if (!s->settings.allow_restart) {
    server_send_chat(s, slot, "Restarts are not allowed on this server");
    return;
  }
  if (s->step - s->last_restart_step < kRestartRequestGap) return;
  server_log("Restart asked for by slot %d '%s'\n", slot, c.info.name.c_str());
  server_restart(s, "a rider asked for it");
}

// One in-order message from a rider.
void process_message(ServerState *s, int slot, uint8_t type, const std::string &payload) {
  ServerClient &c = s->clients[slot];
  switch (type) {
  case kMsgRiderInfo:
    c.info = rider_info_parse(payload.data(), int(payload.size()));
    c.info_text = rider_info_text(c.info);
    if (s->settings.debug >= 1)
      server_log("Slot %d rides as '%s' on %s\n", slot, c.info.name.c_str(), c.info.bike.c_str());
    break;
  case kMsgChat: {
    const std::string text =
        printable_text(reinterpret_cast<const uint8_t *>(payload.data()), std::min(int(payload.size()), kChatMax));
    if (text.empty()) break;
    server_log("Chat %d '%s': %s\n", slot, c.info.name.c_str(), text.c_str());
    server_broadcast_chat(s, c.info.name + ": " + text, slot);
    break;
  }
  case kMsgGateReport: {
    int32_t race_id, position, frame;
    if (net_decode_client_gate_report(payload, &race_id, &position, &frame))
      server_take_gate_report(s, slot, race_id, position, frame);
    break;
  }
  case kMsgCommand:
    server_upload_command(s, slot, payload);
    break;
  default:
    break;
  }
}

void on_reliable(ServerState *s, ServerClient &c, const uint8_t *b, int n) {
  NetReliable m;
  if (!net_decode_client_reliable(b, n, &m)) return;
  const int slot = slot_of(s, &c);
  server_queue_encoded(s, c.peer, [&](uint8_t *out, int cap) { return net_encode_server_ack(m.sequence, out, cap); });
  // Sequences compare by their distance, so a long session may wrap.
  const int32_t ahead = int32_t(m.sequence - c.next_in);
  if (ahead < 0) return;
  if (ahead > 0) {
    // Held only near the expected one and only so many: the rest stay
    // unprocessed and come again.
    if (ahead <= kNetHeldMax && int(c.held.size()) < kNetHeldMax && !c.held.count(m.sequence))
      c.held[m.sequence] = {m.type, std::move(m.payload)};
    return;
  }
  c.next_in++;
  process_message(s, slot, m.type, m.payload);
  // A message may have dropped the rider (an upload gone wrong).
  while (c.used && !c.held.empty()) {
    auto it = c.held.find(c.next_in);
    if (it == c.held.end()) break;
    const std::pair<uint8_t, std::string> kept = std::move(it->second);
    c.held.erase(it);
    c.next_in++;
    process_message(s, slot, kept.first, kept.second);
  }
  // Anything held behind the expected one can never be due.
  for (auto it = c.held.begin(); c.used && it != c.held.end();)
    it = int32_t(it->first - c.next_in) < 0 ? c.held.erase(it) : std::next(it);
}

void on_ack(ServerState *s, ServerClient &c, const uint8_t *b, int n) {
  NetClientHeader h;
  uint32_t seq;
  if (!net_decode_client_ack(b, n, &h, &seq)) return;
  if (!c.out.empty() && c.out.front().sequence == seq) {
    c.out.pop_front();
    c.out_due = s->step;
  }
}

} // namespace

void server_log(const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log_print("%s", text);
  log_flush();
  if (!g_log_quiet) {
    fputs(text, stdout);
    fflush(stdout);
  }
}

void server_log_quiet(bool quiet) {
  g_log_quiet = quiet;
}

uint32_t server_cookie(const ServerState *s, const PeerAddress &peer, int slot) {
  DigestState d;
  digest_init(&d);
  digest_update(&d, s->secret, sizeof s->secret);
  const uint8_t who[7] = {uint8_t(peer.ip >> 24), uint8_t(peer.ip >> 16), uint8_t(peer.ip >> 8), uint8_t(peer.ip),
                          uint8_t(peer.port >> 8), uint8_t(peer.port), uint8_t(slot)};
  digest_update(&d, who, sizeof who);
  digest_final(&d);
  uint32_t cookie;
  memcpy(&cookie, d.result, 4);
  return cookie;
}

void server_queue(ServerState *s, const PeerAddress &to, std::vector<uint8_t> bytes) {
  s->outbox.push_back(Datagram{to, std::move(bytes)});
}

namespace {

// The connection a datagram claims (its slot and cookie) when it comes from
// that connection's address; nullptr otherwise.
ServerClient *client_for(ServerState *s, const PeerAddress &from, const uint8_t *b, int n, int *type) {
  NetClientHeader h;
  if (!net_decode_client_header(b, n, type, &h) || h.slot < 0 || h.slot >= kRaceSlots) return nullptr;
  ServerClient &c = s->clients[h.slot];
  if (!c.used || !(c.peer == from) || c.cookie != h.cookie) return nullptr;
  return &c;
}

} // namespace

void server_receive(ServerState *s, const PeerAddress &from, const uint8_t *bytes, int length) {
  if (!bytes || length < 1) return;
  const int n = std::min(length, kNetMaxDatagram);
  ServerClient *known = client_by_peer(s, from);
  const double rider = s->settings.rider_packet_rate, stranger = s->settings.stranger_packet_rate;
  const bool allowed = known ? bucket_take(&known->bucket, s->step, rider, rider * kRiderBurstSeconds)
                             : bucket_take(stranger_bucket(s, from.ip), s->step, stranger,
                                           stranger * kStrangerBurstSeconds);
  if (!allowed) {
    s->datagrams_dropped++;
    return;
  }
  switch (bytes[0]) {
  case kPacketConnect:
    on_connect(s, from, bytes, n);
    return;
  case kPacketClientInfo:
    on_client_info(s, from, bytes, n);
    return;
  case kPacketDisconnect: {
    // Answered whenever the cookie is right, so a client that the server
    // already let go stops asking.
    NetClientHeader h;
    if (!net_decode_disconnect(bytes, n, &h) || h.slot < 0 || h.slot >= kRaceSlots ||
        h.cookie != server_cookie(s, from, h.slot))
      return;
    ServerClient &c = s->clients[h.slot];
    if (c.used && c.peer == from) server_drop_client(s, h.slot, "left");
    reply_bare(s, from, kPacketDisconnected, n);
    return;
  }
  default:
    break;
  }
  int type = -1;
  ServerClient *c = client_for(s, from, bytes, n, &type);
  if (!c) return;
  c->last_heard = s->step;
  switch (type) {
  case kPacketTrackAck:
  case kPacketRiderAck:
  case kPacketStartAck:
  case kPacketRestartAck:
    on_handshake(s, *c, type, bytes, n);
    break;
  case kPacketOwnState:
    on_own_state(s, *c, bytes, n);
    break;
  case kPacketRestartRequest:
    on_restart_request(s, *c, bytes, n);
    break;
  case kPacketReliable:
    on_reliable(s, *c, bytes, n);
    break;
  case kPacketAck:
    on_ack(s, *c, bytes, n);
    break;
  default:
    break;
  }
}

void server_send_reliable(ServerState *s, int slot, uint8_t type, const void *payload, int length) {
  ServerClient &c = s->clients[slot];
  if (!c.used) return;
  if (int(c.out.size()) >= kNetQueueMax) {
    server_drop_client(s, slot, "not answering");
    return;
  }
  NetReliable m;
  m.sequence = c.next_out++;
  m.type = type;
  m.payload.assign(static_cast<const char *>(payload), size_t(std::clamp(length, 0, kReliableMaxPayload)));
  uint8_t buffer[kNetBufferSize];
  const int n = net_encode_server_reliable(m, buffer, int(sizeof buffer));
  c.out.push_back(ReliableOut{m.sequence, std::vector<uint8_t>(buffer, buffer + n)});
}

void server_send_chat(ServerState *s, int slot, const std::string &text) {
  server_send_reliable(s, slot, kMsgChat, text.data(), int(text.size()));
}

void server_broadcast_chat(ServerState *s, const std::string &text, int except_slot) {
  for (int i = 0; i < kRaceSlots; i++)
    if (s->clients[i].used && i != except_slot) server_send_chat(s, i, text);
}

void server_broadcast_command(ServerState *s, const std::string &text) {
  for (int i = 0; i < kRaceSlots; i++)
    if (s->clients[i].used) server_send_reliable(s, i, kMsgCommand, text.data(), int(text.size()));
}

void server_send_rules(ServerState *s, int slot) {
  const ServerSettings &set = s->settings;
  char text[64];
  if (set.no_arcade) server_send_reliable(s, slot, kMsgCommand, "no_arcade", 9);
  snprintf(text, sizeof text, "off_course_bias %f", set.off_course_bias);
  server_send_reliable(s, slot, kMsgCommand, text, int(strlen(text)));
  snprintf(text, sizeof text, "off_course_scale %f", set.off_course_scale);
  server_send_reliable(s, slot, kMsgCommand, text, int(strlen(text)));
  if (!set.knockout.empty()) {
    std::string k = "knockout";
    for (int v : set.knockout)
      k += " " + std::to_string(v);
    server_send_reliable(s, slot, kMsgCommand, k.data(), int(k.size()));
  }
}

void server_drop_client(ServerState *s, int slot, const char *why) {
  ServerClient &c = s->clients[slot];
  if (!c.used) return;
  server_log("Leave: slot %d '%s' (%s)\n", slot, c.info.name.c_str(), why);
  server_upload_drop(s, slot);
  server_race_rider_left(s, slot);
  const std::string name = c.info.name;
  c = ServerClient{};
  server_broadcast_chat(s, name + " left", slot);
}

int server_client_count(const ServerState *s) {
  int n = 0;
  for (const ServerClient &c : s->clients)
    n += c.used;
  return n;
}

int server_racing_count(const ServerState *s) {
  int n = 0;
  for (const ServerClient &c : s->clients)
    n += c.used && c.takes_part;
  return n;
}

// Resends, time-outs and the end of the step's relays.
void server_connections_tick(ServerState *s) {
  const int64_t timeout = int64_t(s->settings.timeout * kStepsPerSecond);
  for (int i = 0; i < kRaceSlots; i++) {
    ServerClient &c = s->clients[i];
    if (!c.used) continue;
    if (s->step - c.last_heard > timeout) {
      server_queue(s, c.peer, {kPacketDisconnected});
      server_drop_client(s, i, "timed out");
      continue;
    }
    if (!c.out.empty() && s->step >= c.out_due) {
      server_queue(s, c.peer, c.out.front().datagram);
      c.out_due = s->step + kNetResendSteps;
    }
  }
}

bool server_init(ServerState *s, const ServerSettings &settings) {
  s->settings = settings;
  std::random_device rd;
  for (uint8_t &b : s->secret)
    b = uint8_t(rd());
  std::fill(std::begin(s->offered_until), std::end(s->offered_until), 0);
  if (!physics_world_create(&s->physics)) {
    server_log("Can't create the physics world\n");
    return false;
  }
  s->world_ready = true;
  s->session = std::make_unique<RaceSession>();
  race_init(s->session.get(), &s->physics);
  s->autopilot = std::make_unique<AutoPilot>();
  s->session->debug_level = settings.debug;
  return server_race_begin(s);
}

void server_shutdown(ServerState *s) {
  for (int i = 0; i < kRaceSlots; i++)
    if (s->clients[i].used) {
      server_queue(s, s->clients[i].peer, {kPacketDisconnected});
      server_drop_client(s, i, "server shutting down");
    }
  if (s->session) race_shutdown(s->session.get());
  s->session.reset();
  s->autopilot.reset();
  if (s->world_ready) physics_world_destroy(&s->physics);
  s->world_ready = false;
}
