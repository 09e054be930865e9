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
  std::vector<uint8_t> bytes{kPktErrorText};
  bytes.insert(bytes.end(), text, text + strlen(text));
  reply_stranger(s, to, std::move(bytes), received);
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

void password_proof(const std::string &password, int32_t cookie, uint8_t out[4]) {
  DigestState d;
  digest_init(&d);
  digest_update(&d, password.data(), password.size());
  const uint8_t c[4] = {uint8_t(cookie), uint8_t(cookie >> 8), uint8_t(cookie >> 16), uint8_t(uint32_t(cookie) >> 24)};
  digest_update(&d, c, 4);
  digest_final(&d);
  for (int i = 0; i < 4; i++)
    out[i] = d.result[3 - i];
}

void on_connect(ServerState *s, const PeerAddress &from, int n) {
  if (n < 13) return;
  int slot = kNoSlot;
  if (ServerClient *c = client_by_peer(s, from)) slot = slot_of(s, c); // a rider starting over
  if (slot == kNoSlot && server_client_count(s) < s->settings.max_clients) slot = offer_slot(s, from);
  if (slot == kNoSlot) {
    reply_stranger(s, from, {kPktServerFull}, n);
    return;
  }
  s->offered_until[slot] = s->step + kOfferSteps;
  s->offered_to[slot] = from;
  std::vector<uint8_t> out{kPktAccept};
  wire_put32(&out, slot);
  wire_put32(&out, server_cookie(s, from, slot));
  wire_put32(&out, kNetProtocolVersion);
  reply_stranger(s, from, std::move(out), n);
}

void on_client_info(ServerState *s, const PeerAddress &from, const uint8_t *b, int n) {
  int32_t slot, cookie;
  if (n < 41 || !wire_get32(b, n, 1, &slot) || !wire_get32(b, n, 5, &cookie)) return;
  if (slot < 0 || slot >= kRaceSlots || cookie != server_cookie(s, from, slot)) return;
  ServerClient &c = s->clients[slot];
  if (c.used && !(c.peer == from)) {
    send_error_text(s, from, "Slot taken, connect again\n", n);
    return;
  }
  if (!s->settings.password.empty()) {
    uint8_t proof[4];
    password_proof(s->settings.password, cookie, proof);
    if (memcmp(proof, b + 9, 4) != 0) {
      server_log("Refused %s: wrong password\n", peer_text(from).c_str());
      send_error_text(s, from, "Wrong password\n", n);
      return;
    }
  }
  const std::string text(reinterpret_cast<const char *>(b + 41), size_t(n - 41));
  if (c.used) { // repeated: the track packet was lost
    if (c.phase == ClientPhase::kTrack && s->step - c.last_handshake >= kNetHandshakeSteps / 2)
      server_send_track(s, slot);
    return;
  }
  if (server_client_count(s) >= s->settings.max_clients) {
    reply_stranger(s, from, {kPktServerFull}, n);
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
  std::vector<uint8_t> out{kPktRestart};
  wire_put32(&out, s->race_id);
  server_queue(s, c.peer, std::move(out));
}

void on_handshake(ServerState *s, ServerClient &c, const uint8_t *b, int n) {
  const int slot = slot_of(s, &c);
  int32_t race_id = 0;
  if (!wire_get32(b, n, 9, &race_id)) return;
  const bool current = race_id == s->race_id;
  switch (b[0]) {
  case kPktTrackAck:
  case kPktRiderAck:
    c.race_id = race_id;
    if (current && b[0] == kPktRiderAck) {
      int32_t last = -1;
      if (!wire_get32(b, n, 13, &last)) return;
      c.last_acked_rider = std::clamp(last, -1, kRaceSlots - 1);
    }
    if (current) {
      if (c.phase == ClientPhase::kTrack) c.phase = ClientPhase::kRiders;
      if (b[0] == kPktTrackAck) c.last_acked_rider = std::max(c.last_acked_rider, -1);
    }
    server_send_riders_and_start(s, slot);
    break;
  case kPktStartAck:
    c.race_id = race_id;
    if (!current) {
      send_restart(s, slot);
    } else if (c.phase == ClientPhase::kRiders) {
      c.phase = ClientPhase::kStarted;
    }
    break;
  case kPktRestartAck:
    // The client took the restart: from here the race it names, whatever
    // the server has begun since (an older one is walked through as above).
    c.race_id = race_id;
    c.phase = ClientPhase::kTrack;
    c.last_acked_rider = -1;
    if (s->step - c.last_handshake >= kNetHandshakeSteps / 2) server_send_track(s, slot);
    break;
  default:
    break;
  }
}

void on_own_state(ServerState *s, ServerClient &c, const uint8_t *b, int n) {
  int32_t race_id, server_time, clock;
  if (n < 60 || !wire_get32(b, n, 9, &race_id) || !wire_get32(b, n, 13, &server_time) ||
      !wire_get32(b, n, 17, &clock))
    return;
  const int slot = slot_of(s, &c);
  c.race_id = race_id;
  if (race_id != s->race_id) {
    send_restart(s, slot);
    return;
  }
  if (c.phase != ClientPhase::kTrack) c.phase = ClientPhase::kRacing;
  server_take_state(s, slot, b + 21, clock, server_time);
}

void on_restart_request(ServerState *s, ServerClient &c, const uint8_t *b, int n) {
  if (n < 13 || b[9] != 1) return;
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
void process_message(ServerState *s, int slot, uint8_t type, const uint8_t *p, int n) {
  ServerClient &c = s->clients[slot];
  switch (type) {
  case kMsgRiderInfo: {
    c.info = rider_info_parse(reinterpret_cast<const char *>(p), n);
    c.info_text = rider_info_text(c.info);
    if (s->settings.debug >= 1) server_log("Slot %d rides as '%s' on %s\n", slot, c.info.name.c_str(), c.info.bike.c_str());
    break;
  }
  case kMsgChat: {
    std::string text = printable_text(p, std::min(n, kChatMax));
    if (text.empty()) break;
    server_log("Chat %d '%s': %s\n", slot, c.info.name.c_str(), text.c_str());
    server_broadcast_chat(s, c.info.name + ": " + text, slot);
    break;
  }
  case kMsgGates: {
    int32_t race_id, position, frame;
    if (!wire_get32(p, n, 0, &race_id) || !wire_get32(p, n, 4, &position) || !wire_get32(p, n, 8, &frame)) break;
    server_take_gate_report(s, slot, race_id, position, frame);
    break;
  }
  case kMsgCommand:
    server_upload_command(s, slot, p, n);
    break;
  default:
    break;
  }
}

void on_reliable(ServerState *s, ServerClient &c, const uint8_t *b, int n) {
  int32_t seq;
  if (n < 14 || !wire_get32(b, n, 9, &seq)) return;
  const int slot = slot_of(s, &c);
  std::vector<uint8_t> ack{kPktAck};
  wire_put32(&ack, seq);
  server_queue(s, c.peer, std::move(ack));
  if (seq < c.next_in) return;
  if (seq > c.next_in) {
    // Held only near the expected one and only so many: the rest stay
    // unacknowledged in effect and come again.
    if (int64_t(seq) - c.next_in <= kNetHeldMax && int(c.held.size()) < kNetHeldMax && !c.held.count(seq))
      c.held[seq] = std::vector<uint8_t>(b + 13, b + n);
    return;
  }
  c.next_in++;
  process_message(s, slot, b[13], b + 14, n - 14);
  // A message may have dropped the rider (an upload gone wrong).
  while (c.used && !c.held.empty() && c.held.begin()->first <= c.next_in) {
    auto it = c.held.begin();
    const std::vector<uint8_t> m = std::move(it->second);
    const bool due = it->first == c.next_in;
    c.held.erase(it);
    if (!due) continue;
    c.next_in++;
    process_message(s, slot, m[0], m.data() + 1, int(m.size()) - 1);
  }
}

void on_ack(ServerState *s, ServerClient &c, const uint8_t *b, int n) {
  int32_t seq;
  if (!wire_get32(b, n, 9, &seq)) return;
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

int32_t server_cookie(const ServerState *s, const PeerAddress &peer, int slot) {
  DigestState d;
  digest_init(&d);
  digest_update(&d, s->secret, sizeof s->secret);
  const uint8_t who[7] = {uint8_t(peer.ip >> 24), uint8_t(peer.ip >> 16), uint8_t(peer.ip >> 8), uint8_t(peer.ip),
                          uint8_t(peer.port >> 8), uint8_t(peer.port), uint8_t(slot)};
  digest_update(&d, who, sizeof who);
  digest_final(&d);
  int32_t cookie;
  memcpy(&cookie, d.result, 4);
  return cookie;
}

void server_queue(ServerState *s, const PeerAddress &to, std::vector<uint8_t> bytes) {
  s->outbox.push_back(Datagram{to, std::move(bytes)});
}

ServerClient *server_client_for(ServerState *s, const PeerAddress &from, const uint8_t *b, int n) {
  int32_t slot, cookie;
  if (!wire_get32(b, n, 1, &slot) || !wire_get32(b, n, 5, &cookie)) return nullptr;
  if (slot < 0 || slot >= kRaceSlots) return nullptr;
  ServerClient &c = s->clients[slot];
  if (!c.used || !(c.peer == from) || c.cookie != cookie) return nullptr;
  return &c;
}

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
  case kPktConnect:
    on_connect(s, from, n);
    return;
  case kPktClientInfo:
    on_client_info(s, from, bytes, n);
    return;
  case kPktDisconnect: {
    int32_t slot, cookie;
    if (n < 9 || !wire_get32(bytes, n, 1, &slot) || !wire_get32(bytes, n, 5, &cookie)) return;
    if (slot < 0 || slot >= kRaceSlots || cookie != server_cookie(s, from, slot)) return;
    ServerClient &c = s->clients[slot];
    if (c.used && c.peer == from) server_drop_client(s, slot, "left");
    reply_stranger(s, from, {kPktDisconnected}, n);
    return;
  }
  default:
    break;
  }
  ServerClient *c = server_client_for(s, from, bytes, n);
  if (!c) return;
  c->last_heard = s->step;
  switch (bytes[0]) {
  case kPktTrackAck:
  case kPktRiderAck:
  case kPktStartAck:
  case kPktRestartAck:
    on_handshake(s, *c, bytes, n);
    break;
  case kPktOwnState:
    on_own_state(s, *c, bytes, n);
    break;
  case kPktRestartRequest:
    on_restart_request(s, *c, bytes, n);
    break;
  case kPktReliable:
    on_reliable(s, *c, bytes, n);
    break;
  case kPktAck:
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
  length = std::clamp(length, 0, kNetReliablePayloadMax);
  ReliableOut m;
  m.sequence = c.next_out++;
  m.datagram.push_back(kPktReliable);
  wire_put32(&m.datagram, m.sequence);
  m.datagram.push_back(type);
  const uint8_t *p = static_cast<const uint8_t *>(payload);
  m.datagram.insert(m.datagram.end(), p, p + length);
  c.out.push_back(std::move(m));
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
      server_queue(s, c.peer, {kPktDisconnected});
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
      server_queue(s, s->clients[i].peer, {kPktDisconnected});
      server_drop_client(s, i, "server shutting down");
    }
  if (s->session) race_shutdown(s->session.get());
  s->session.reset();
  s->autopilot.reset();
  if (s->world_ready) physics_world_destroy(&s->physics);
  s->world_ready = false;
}
