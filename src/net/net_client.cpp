// The multiplayer client's connection, handshake, state streams and
// reliable channel (see net_client.h).
//
// [SECTION] Helpers
// [SECTION] Sending
// [SECTION] Reliable channel
// [SECTION] Packets from the server
// [SECTION] Service
// [SECTION] Operations

#include "net/net_client.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/time.h>

#include "core/data_file.h"
#include "core/log.h"
#include "core/runtime.h"

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Helpers
// ---------------------------------------------------------------------------

constexpr const char *kUrlPrefix = "rutline:";
// Uploads read only from this data folder; net_client_sendfile prefixes every file name with it.
constexpr const char *kUploadFolder = "@outgoing/";
// Race durations are counted in simulation steps, so one minute is 60 * kStepsPerSecond frames.
constexpr int kFramesPerMinute = 60 * kStepsPerSecond;

NetClientHeader header(const NetClient *c) {
  return {c->slot, c->cookie};
}

bool valid_slot(int32_t slot) {
  return slot >= 0 && slot < kRaceSlots;
}

// Sequence a comes after b (wrapping 32-bit counters).
int32_t sequence_distance(uint32_t a, uint32_t b) {
  // The wrapped difference a - b read as signed: positive when a is ahead. With a = 0 and b =
  // 0xFFFFFFFF the result is 1, so counters keep their order across the wrap.
  return static_cast<int32_t>(a - b);
}

void set_state(NetClient *c, int state, int64_t now_ms) {
  // Setting the same state again does nothing, so a second rider info while already receiving
  // riders leaves the resend timer alone and its updated acknowledgment waits for the regular
  // interval.
  if (c->state == state) return;
  c->state = state;
  // A new state's packet goes out at the next service call.
  c->last_send_ms = now_ms - kHandshakeResendMs;
  // Starts the give-up timer that net_client_service checks against kLeaveGiveUpMs.
  if (state == kNetLeaving) c->leaving_since_ms = now_ms;
  if (c->debug_level >= 1) log_print("Network state %d\n", state);
}

int race_frame(const NetClient *c) {
  // Without a race_frame hook the frame is 0.
  return c->hooks.race_frame ? c->hooks.race_frame(c->hooks.context) : 0;
}

// The nonce: the fractional second of the clock in microseconds, stirred.
uint32_t make_nonce() {
  // Seeds the nonce for the client info and also the fake-network state in net_client_init.
  timeval tv;
  gettimeofday(&tv, nullptr);
  uint32_t s = static_cast<uint32_t>(tv.tv_usec);
  return s * 1103515245u + 12345u;
}

void close_upload(NetClient *c) {
  if (c->upload.file) data_close(c->upload.file);
  // The upload is cleared to its default whether or not a file was open.
  c->upload = NetUpload{};
}

// A texture name a peer sent: kept only when it cannot name a file outside
// the game data; otherwise the bike's own texture.
std::string safe_texture(const std::string &name) {
  return net_texture_name_safe(name) ? name : std::string();
}

// Decodes a peer's rider text and passes each of the four texture names through safe_texture; the
// other fields are kept as decoded.
NetRiderText parse_rider(const std::string &text) {
  NetRiderText r = net_parse_rider_text(text);
  r.rider_texture = safe_texture(r.rider_texture);
  r.bike_texture = safe_texture(r.bike_texture);
  r.wheel_texture = safe_texture(r.wheel_texture);
  r.head_texture = safe_texture(r.head_texture);
  return r;
}

// ---------------------------------------------------------------------------
// [SECTION] Sending
// ---------------------------------------------------------------------------

// Sends one datagram; a failure is shown with the socket's error name.
bool send_bytes(NetClient *c, const uint8_t *bytes, int len) {
  // No socket, or a length of zero or less, sends nothing and returns false.
  if (c->sock < 0 || len <= 0) return false;
  if (net_send(c->sock, bytes, len, &c->server) < 0) {
    const char *name = net_error_name();
    console_messagef("sendto error (%.100s)", name ? name : "");
    return false;
  }
  return true;
}

// The handshake packet of the current state and its message.
void send_state_packet(NetClient *c) {
  uint8_t out[kNetBufferSize];
  int len = 0;
  const char *message = nullptr;
  char scratch[64];
  const NetClientHeader h = header(c);
  // Each handshake state has its own packet; kNetStarted sends its acknowledgment without a
  // console message, and any other state, kNetRacing included, sends nothing here.
  switch (c->state) {
  case kNetContacting:
    len = net_encode_connect({!c->password.empty(), kNetClientVersion}, out, sizeof out);
    message = "Contacting server\n";
    break;
  case kNetAccepted: {
    NetClientInfo info;
    info.h = h;
    // With a password the proof is derived from it and the cookie the server gave in its accept,
    // so it is only right after receive_accept has stored that cookie.
    info.proof = c->password.empty() ? 0 : net_password_proof(c->password, c->cookie);
    info.nonce = c->nonce;
    info.text = net_format_rider_text(c->rider, kClientInfoMaxText);
    len = net_encode_client_info(info, out, sizeof out);
    message = "Sending client info\n";
    break;
  }
  case kNetTrackKnown:
    len = net_encode_race_ack(kPacketTrackAck, {h, c->race_id}, out, sizeof out);
    message = "Sending track acknowledgment\n";
    break;
  case kNetReceivingRiders:
    len = net_encode_rider_ack({h, c->race_id, c->last_rider_slot}, out, sizeof out);
    std::snprintf(scratch, sizeof scratch, "Sending bike acknowledgment %d\n", c->last_rider_slot);
    message = scratch;
    break;
  case kNetStarted:
    len = net_encode_race_ack(kPacketStartAck, {h, c->race_id}, out, sizeof out);
    break;
  case kNetRestarting:
    len = net_encode_race_ack(kPacketRestartAck, {h, c->race_id}, out, sizeof out);
    message = "Sending restart\n";
    break;
  case kNetLeaving:
    len = net_encode_disconnect(h, out, sizeof out);
    message = "Disconnecting\n";
    break;
  default:
    return;
  }
  // The message is shown only when the send succeeded.
  if (send_bytes(c, out, len) && message) console_message(message);
}

// ---------------------------------------------------------------------------
// [SECTION] Reliable channel
// ---------------------------------------------------------------------------

void queue_reliable(NetClient *c, uint8_t type, std::string payload) {
  // Oversized payloads are cut to kReliableMaxPayload rather than refused.
  if (payload.size() > static_cast<size_t>(kReliableMaxPayload)) payload.resize(kReliableMaxPayload);
  NetReliable m;
  // Every queued message takes the next outgoing sequence, which the server's acknowledgment must
  // echo for it to leave the queue.
  m.sequence = c->next_out_sequence++;
  m.type = type;
  m.payload = std::move(payload);
  c->outgoing.push_back(std::move(m));
}

// Only the front message is ever on the wire: it is resent every kReliableResendMs until its
// acknowledgment pops it, and an outgoing_due_ms of 0 means send at once.
void send_reliable_front(NetClient *c, int64_t now_ms) {
  // Nothing goes before the server has assigned a slot, since the header carries it.
  if (c->outgoing.empty() || c->slot == kNoSlot) return;
  if (c->outgoing_due_ms != 0 && now_ms < c->outgoing_due_ms) return;
  // A copy is stamped with the current header, so the queued entry stays unchanged for resends.
  NetReliable m = c->outgoing.front();
  m.h = header(c);
  uint8_t out[kNetBufferSize];
  send_bytes(c, out, net_encode_client_reliable(m, out, sizeof out));
  c->outgoing_due_ms = now_ms + kReliableResendMs;
}

void apply_gate_report(NetClient *c, const std::string &payload) {
  int32_t race = 0;
  std::vector<NetGatePass> passes;
  // A report that fails to decode or belongs to another race is dropped, and standings are not
  // refreshed.
  if (!net_decode_server_gate_report(payload, &race, &passes) || race != c->race_id) return;
  for (const NetGatePass &p : passes) {
    if (p.slot == c->slot) continue;
    // Passes for our own slot, and for slots the game does not hold as remote riders, are skipped.
    if (!c->hooks.remote_rider || !c->hooks.remote_rider(c->hooks.context, p.slot)) continue;
    if (c->hooks.remote_gate) c->hooks.remote_gate(c->hooks.context, p.slot, p.position, p.frame);
  }
  if (c->hooks.standings) c->hooks.standings(c->hooks.context);
}

void apply_command(NetClient *c, const std::string &text) {
  NetServerCommand cmd = net_parse_server_command(text);
  switch (cmd.kind) {
  case NetCommandKind::kNoArcade: {
    // The console message appears only the first time and only when the hook reports arcade
    // physics were on.
    bool was_on = c->hooks.disable_arcade && c->hooks.disable_arcade(c->hooks.context);
    if (!c->rules.arcade_disabled && was_on) console_message("Arcade physics disabled");
    c->rules.arcade_disabled = true;
    break;
  }
  case NetCommandKind::kOffCourseBias:
    c->rules.off_course_bias = static_cast<float>(cmd.value);
    break;
  case NetCommandKind::kOffCourseScale:
    c->rules.off_course_scale = static_cast<float>(cmd.value);
    break;
  case NetCommandKind::kKnockout:
    std::copy(std::begin(cmd.knockout), std::end(cmd.knockout), c->rules.knockout);
    break;
  case NetCommandKind::kSendReady:
    // The server's go-ahead matters only while a file is open; upload_step then starts sending
    // parts.
    if (c->upload.file) c->upload.accepted = true;
    return;
  case NetCommandKind::kSendDenied:
    console_message("Send file denied");
    close_upload(c);
    return;
  // The upload and unknown cases return early, so the rules hook below runs only after a rule
  // actually changed.
  case NetCommandKind::kUnknown:
    if (c->debug_level >= 1) log_print("Unknown server command '%.100s'\n", text.c_str());
    return;
  }
  if (c->hooks.rules) c->hooks.rules(c->hooks.context, c->rules);
}

// A reliable message from the server, in sequence.
void process_reliable(NetClient *c, const NetReliable &m) {
  // Unknown types are ignored, yet they still count as delivered because the caller has already
  // advanced the sequence.
  switch (m.type) {
  case kMsgChat: {
    std::string text = net_text_at(reinterpret_cast<const uint8_t *>(m.payload.data()),
                                   static_cast<int>(m.payload.size()), 0);
    console_message(text.c_str());
    if (c->hooks.chat_record) c->hooks.chat_record(c->hooks.context, text);
    break;
  }
  case kMsgGateReport:
    apply_gate_report(c, m.payload);
    break;
  case kMsgCommand:
    apply_command(c, net_text_at(reinterpret_cast<const uint8_t *>(m.payload.data()),
                                 static_cast<int>(m.payload.size()), 0));
    break;
  default:
    break;
  }
}

void receive_reliable(NetClient *c, const uint8_t *data, int len) {
  NetReliable m;
  if (!net_decode_server_reliable(data, len, &m)) return;
  // With next_in_sequence 10, sequence 13 gives ahead 3, sequence 10 gives 0 and sequence 8 gives
  // -2.
  int32_t ahead = sequence_distance(m.sequence, c->next_in_sequence);
  if (ahead > 0) {
    bool already = std::any_of(c->held.begin(), c->held.end(),
                               [&](const NetReliable &h) { return h.sequence == m.sequence; });
    // Too far ahead, or no room: not acknowledged, so the server sends it
    // again once the gap before it has closed.
    if (!already && (ahead >= kHeldWindow || static_cast<int>(c->held.size()) >= kHeldMessagesMax)) return;
  }
  uint8_t out[kNetBufferSize];
  // Every message kept or already seen is acknowledged, duplicates included, so the server stops
  // resending them.
  send_bytes(c, out, net_encode_client_ack(header(c), m.sequence, out, sizeof out));
  // A message from the past was handled before; only the acknowledgment was needed.
  if (ahead < 0) return;
  if (ahead > 0) {
    // Held messages stay sorted by their distance from next_in_sequence, so the front is always
    // the next one due, and a duplicate already held is not inserted again.
    auto at =
        std::lower_bound(c->held.begin(), c->held.end(), m.sequence, [&](const NetReliable &h, uint32_t s) {
          return sequence_distance(h.sequence, c->next_in_sequence) <
                 sequence_distance(s, c->next_in_sequence);
        });
    if (at == c->held.end() || at->sequence != m.sequence) c->held.insert(at, std::move(m));
    return;
  }
  // The sequence advances before processing, so a message that resets the client leaves counters
  // already at their reset values.
  c->next_in_sequence++;
  process_reliable(c, m);
  // The socket may have been closed by what the message did; the held ones
  // then went with the reset.
  while (!c->held.empty() && c->held.front().sequence == c->next_in_sequence) {
    NetReliable next = std::move(c->held.front());
    c->held.erase(c->held.begin());
    c->next_in_sequence++;
    process_reliable(c, next);
  }
}

// ---------------------------------------------------------------------------
// [SECTION] Packets from the server
// ---------------------------------------------------------------------------

void receive_accept(NetClient *c, const uint8_t *data, int len, int64_t now_ms) {
  NetAccept a;
  // Only a client still contacting takes an accept.
  if (c->state != kNetContacting || !net_decode_accept(data, len, &a)) return;
  // The cookie is kept before the checks, so the disconnect packet of the leaving state carries
  // it.
  c->cookie = a.cookie;
  if (!valid_slot(a.slot)) {
    // A slot we could not hold a bike in: leave.
    console_message("Server sent a bad rider slot\n");
    set_state(c, kNetLeaving, now_ms);
    return;
  }
  c->slot = a.slot;
  if (a.version != kNetProtocolVersion) {
    console_message("Server version does not match client version\n");
    set_state(c, kNetLeaving, now_ms);
    return;
  }
  log_print("Connected to server, slot %d\n", c->slot);
  set_state(c, kNetAccepted, now_ms);
}

void receive_track(NetClient *c, const uint8_t *data, int len, int64_t now_ms) {
  NetTrack t;
  // A track comes after the accept, or after a restart once race_id has been raised to the new
  // race.
  if (c->state != kNetAccepted && c->state != kNetRestarting) return;
  if (!net_decode_track(data, len, &t)) return;
  // A race id of 0 means no race yet, so any id is taken; after that only the same race is taken.
  if (c->race_id != 0 && t.race_id != c->race_id) return;
  if (!c->hooks.track_installed || !c->hooks.track_installed(c->hooks.context, t.name)) {
    console_messagef("Can't find track '%.150s'\n", t.name.c_str());
    set_state(c, kNetLeaving, now_ms);
    return;
  }
  c->race_id = t.race_id;
  c->duration = t.duration;
  c->laps = t.laps;
  c->gate_drop = t.gate_drop;
  std::memcpy(c->digest, t.digest, kDigestBytes);
  c->track = t.name;
  // The per-race stream state is cleared so nothing of the previous race carries over: riders,
  // state times and counts, the start position, the clock and the gate count.
  for (NetRiderSlot &r : c->riders)
    r = NetRiderSlot{};
  std::fill(std::begin(c->last_state_time), std::end(c->last_state_time), -1);
  std::fill(std::begin(c->states_received), std::end(c->states_received), 0);
  c->start_position = kNoSlot;
  c->last_rider_slot = kNoSlot;
  c->latest_server_time = 0;
  c->estimated_server_clock = 0;
  c->last_reported_gates = 0;
  c->format_shown = false;
  log_print("Server track '%s', race %d\n", c->track.c_str(), c->race_id);
  set_state(c, kNetTrackKnown, now_ms);
}

bool race_matches(const NetClient *c, int32_t race_id) {
  return (c->state == kNetTrackKnown || c->state == kNetReceivingRiders) && race_id == c->race_id;
}

void receive_rider_info(NetClient *c, const uint8_t *data, int len, int64_t now_ms) {
  NetRiderInfo r;
  if (!net_decode_rider_info(data, len, &r) || !race_matches(c, r.race_id)) return;
  if (!valid_slot(r.slot)) return;
  // Riders must arrive in rising slot order; an older or repeated slot is ignored, and the
  // acknowledgment of the last slot keeps being resent from the handshake timer.
  if (c->last_rider_slot != kNoSlot && r.slot <= c->last_rider_slot) return;
  c->riders[r.slot].info = parse_rider(r.text);
  c->riders[r.slot].status = kSlotAnnounced;
  c->last_rider_slot = r.slot;
  set_state(c, kNetReceivingRiders, now_ms);
}

void receive_start(NetClient *c, const uint8_t *data, int len, int64_t now_ms) {
  NetStart s;
  if (!net_decode_start(data, len, &s) || !race_matches(c, s.race_id)) return;
  // Indexing by c->slot is in range: race packets are dropped while the slot is unset, and
  // receive_accept took only a valid slot.
  c->riders[c->slot].status = kSlotOwn;
  c->riders[c->slot].info = parse_rider(s.text);
  // A start position outside the slots means watching this race.
  c->start_position = valid_slot(s.start_position) ? s.start_position : kNoSlot;
  log_print("Race start: position %d, %d frames, %d laps\n", c->start_position, c->duration, c->laps);
  if (c->hooks.race_start && !c->hooks.race_start(c->hooks.context, *c)) {
    console_messagef("Can't find track '%.150s'\n", c->track.c_str());
    set_state(c, kNetLeaving, now_ms);
    return;
  }
  // The state becomes started before the digest check, so a mismatch still moves on to leaving.
  set_state(c, kNetStarted, now_ms);
  uint8_t loaded[kDigestBytes] = {};
  // A missing digest hook, or one that fails, counts as a mismatch.
  bool have = c->hooks.track_digest && c->hooks.track_digest(c->hooks.context, loaded);
  if (!have || std::memcmp(loaded, c->digest, kDigestBytes) != 0) {
    if (c->debug_level >= 1) {
      char mine[2 * kDigestBytes + 1], theirs[2 * kDigestBytes + 1];
      digest_hex(loaded, mine);
      digest_hex(c->digest, theirs);
      log_print("Track digest %s, the server's %s\n", have ? mine : "(none)", theirs);
    }
    console_messagef("Client track modified - does not match server's track (%.100s)\n", c->track.c_str());
    set_state(c, kNetLeaving, now_ms);
  }
}

void show_race_format(const NetClient *c) {
  // Without a time limit only laps are shown.
  if (c->duration <= 0) {
    console_messagef("%d laps", c->laps);
    return;
  }
  // Frames are rounded to the nearest minute, so a duration of two and a half minutes in frames
  // shows as 3 minutes.
  int minutes = static_cast<int>(std::lround(double(c->duration) / kFramesPerMinute));
  if (c->laps > 0)
    console_messagef("%d minutes + %d laps", minutes, c->laps);
  else
    console_messagef("%d minutes", minutes);
}

// The clock half of time and state packets.
void take_server_clock(NetClient *c, const NetTime &t) {
  const int frame = race_frame(c);
  // The echo is our own frame coming back; one from the future or from a
  // hostile peer (far out of range) gives no ping rather than an overflow.
  const long long ping = static_cast<long long>(frame) - t.echo;
  if (t.echo != 0 && valid_slot(c->slot) && ping >= 0 && ping <= INT_MAX) c->ping[c->slot] = int(ping);
  // A negative server time is nonsense: it neither sets the clock nor
  // counts as seen.
  if (t.server_time < 0) return;
  // The game's race frame is set from the first usable server time; because latest_server_time is
  // still 0 until a positive time arrives, a server time of 0 sets it again next time.
  if (c->latest_server_time == 0 && c->hooks.set_race_frame)
    c->hooks.set_race_frame(c->hooks.context, t.server_time);
  // Only a newer server time moves the estimate, which net_client_service then advances by one
  // each call.
  if (t.server_time > c->latest_server_time) {
    c->latest_server_time = t.server_time;
    c->estimated_server_clock = t.server_time;
  }
}

void enter_racing(NetClient *c, int64_t now_ms) {
  // The race format is shown once, on the first time or states packet after the start.
  if (c->state == kNetStarted && !c->format_shown) {
    show_race_format(c);
    c->format_shown = true;
  }
  set_state(c, kNetRacing, now_ms);
}

bool clock_state(const NetClient *c) {
  return c->state == kNetStarted || c->state == kNetRacing;
}

void receive_time(NetClient *c, const uint8_t *data, int len, int64_t now_ms) {
  NetTime t;
  // Time packets count only during started or racing, and only for the current race.
  if (!clock_state(c) || !net_decode_time(data, len, &t) || t.race_id != c->race_id) return;
  take_server_clock(c, t);
  enter_racing(c, now_ms);
}

void receive_states(NetClient *c, const uint8_t *data, int len, int64_t now_ms) {
  NetStates s;
  if (!clock_state(c) || !net_decode_states(data, len, &s) || s.clock.race_id != c->race_id) return;
  take_server_clock(c, s.clock);
  for (const NetStateRecord &r : s.records) {
    // Records with a slot outside the race or a negative time are skipped.
    if (!valid_slot(r.slot) || r.time < 0) continue;
    if (!c->hooks.remote_rider || !c->hooks.remote_rider(c->hooks.context, r.slot)) continue;
    // Only a newer time per slot is taken; last_state_time starts at -1, so the first record, even
    // one at time 0, is accepted.
    if (r.time <= c->last_state_time[r.slot]) continue;
    c->ping[r.slot] = r.ping;
    c->last_state_time[r.slot] = r.time;
    c->states_received[r.slot]++;
    if (c->hooks.remote_state) c->hooks.remote_state(c->hooks.context, r.slot, r.state, r.time);
  }
  if (s.truncated) console_message("State packet too small");
  enter_racing(c, now_ms);
}

void receive_restart(NetClient *c, const uint8_t *data, int len, int64_t now_ms) {
  int32_t id = 0;
  if (!clock_state(c) || !net_decode_server_int(kPacketRestart, data, len, &id)) return;
  // Only a higher race id starts a restart, so repeats of the same restart are ignored.
  if (id <= c->race_id) return;
  c->race_id = id;
  set_state(c, kNetRestarting, now_ms);
}

// ---------------------------------------------------------------------------
// [SECTION] Service
// ---------------------------------------------------------------------------

void open_connection(NetClient *c, int64_t now_ms) {
  // Each failure clears the target, so the next service call does not try again.
  if (!c->fixed_files_ok) {
    console_message("Fixed file mismatch\n");
    c->target.clear();
    return;
  }
  if (!net_resolve(&c->server, c->target.c_str(), kNetDefaultPort)) {
    console_message("Can't resolve address\n");
    c->target.clear();
    return;
  }
  c->sock = net_open_udp();
  if (c->sock < 0) {
    console_message("Can't create socket\n");
    c->target.clear();
    return;
  }
  // The state is set directly, not through set_state, and the first packet goes at once, which is
  // why last_send_ms is now.
  c->state = kNetContacting;
  c->last_send_ms = now_ms;
  c->last_heard_ms = now_ms;
  c->nonce = make_nonce();
  // The client info packet carries the rider as it is now; only later
  // changes go as rider info messages.
  c->info_changed = false;
  send_state_packet(c);
}

void upload_step(NetClient *c, int64_t now_ms) {
  NetUpload &u = c->upload;
  // Parts go only after the server accepted the upload and no sooner than every kUploadPartMs.
  if (!u.file || !u.accepted || now_ms < u.next_part_ms) return;
  // A long reliable queue holds further parts back, so uploads cannot crowd out chat and gate
  // reports.
  if (static_cast<int>(c->outgoing.size()) >= kUploadQueueAhead) return;
  u.next_part_ms = now_ms + kUploadPartMs;
  char part[kUploadPartBytes];
  size_t n = data_read(u.file, part, sizeof part);
  // At end of file the final line naming the file is queued after all parts, and the upload ends.
  if (n == 0) {
    queue_reliable(c, kMsgCommand, u.final_line);
    close_upload(c);
    return;
  }
  queue_reliable(c, kMsgCommand, std::string(kUploadPart) + std::string(part, n));
}

// Racing: gate reports, the own state 32 times a second, rider info.
void racing_step(NetClient *c) {
  const int frame = race_frame(c);
  // A client without a start position is watching and sends neither gates nor its own state.
  if (c->start_position != kNoSlot) {
    int gates = 0, last_frame = 0;
    if (c->hooks.own_gates && c->hooks.own_gates(c->hooks.context, c->slot, &gates, &last_frame)) {
      // A gate report goes only when the count changed and is positive; it carries the count less
      // one and the frame of the last gate.
      if (gates != c->last_reported_gates && gates > 0) {
        queue_reliable(c, kMsgGateReport, net_encode_client_gate_report(c->race_id, gates - 1, last_frame));
      }
      // The count is kept even when unchanged or zero, so the same gate count is never reported
      // twice.
      c->last_reported_gates = gates;
    }
    PackedState state;
    if (frame % kOwnStateEvery == 0 && c->hooks.own_state &&
        c->hooks.own_state(c->hooks.context, c->slot, &state)) {
      uint8_t out[kNetBufferSize];
      NetOwnState own{header(c), c->race_id, c->latest_server_time, frame, state};
      send_bytes(c, out, net_encode_own_state(own, out, sizeof out));
    }
  }
  // Rider changes wait while the chooser is open, then go as one rider info message.
  if (c->info_changed && !(c->hooks.chooser_open && c->hooks.chooser_open(c->hooks.context))) {
    std::string text = net_format_rider_text(c->rider, kReliableMaxPayload);
    if (!text.empty()) queue_reliable(c, kMsgRiderInfo, text);
    c->info_changed = false;
  }
}

void receive_all(NetClient *c, int64_t now_ms) {
  uint8_t buffer[kNetBufferSize];
  for (;;) {
    // Checked on every pass because handling a packet can reset the client and close the socket.
    if (c->sock < 0) return;
    NetAddress from;
    // The loop drains datagrams until the receive reports a negative result; a null error name
    // ends it silently.
    int n = net_receive_through(&c->fake, c->sock, buffer, kNetMaxDatagram, &from, now_ms);
    if (n < 0) {
      const char *name = net_error_name();
      // Port unreachable and the like come back as errors on a UDP socket;
      // they are shown but do not end the session.
      if (name) console_message(name);
      return;
    }
    // Only the server speaks to us.
    if (!net_address_equal(from, c->server)) continue;
    net_client_handle(c, buffer, n, now_ms);
  }
}

} // namespace

// ---------------------------------------------------------------------------
// [SECTION] Operations
// ---------------------------------------------------------------------------

NetClient::~NetClient() {
  // The upload file and socket are released, and then the fake-network state.
  close_upload(this);
  if (sock >= 0) net_close(sock);
  net_fake_free(&fake);
}

void net_client_init(NetClient *c, int fake_lag_ms, int fake_loss_percent) {
  // The reset puts every field in its idle value before the fake network is seeded from a fresh
  // nonce.
  net_client_reset(c);
  net_fake_init(&c->fake, fake_lag_ms, fake_loss_percent, make_nonce());
}

void net_client_connect(NetClient *c, const std::string &address) {
  std::string a = address;
  // The prefix is stripped only at the start of the address; the connection itself opens at the
  // next service call.
  if (a.rfind(kUrlPrefix, 0) == 0) a.erase(0, std::strlen(kUrlPrefix));
  c->target = a;
}

bool net_client_active(const NetClient *c) {
  // Active while a connection is pending, before the socket exists, as well as while it is open.
  return !c->target.empty() || c->sock >= 0;
}

bool net_client_connected(const NetClient *c) {
  return c->sock >= 0 && c->slot != kNoSlot;
}

bool net_client_racing(const NetClient *c) {
  return c->sock >= 0 && (c->state == kNetStarted || c->state == kNetRacing);
}

void net_client_handle(NetClient *c, const uint8_t *data, int len, int64_t now_ms) {
  if (c->sock < 0) return;
  // Any datagram at all tells that the server is still there.
  c->last_heard_ms = now_ms;
  int type = net_packet_type(data, len);
  if (type < 0) return;
  // The type is read from the full length first; decoders then see at most kNetMaxDatagram bytes.
  if (len > kNetMaxDatagram) len = kNetMaxDatagram;
  // Race packets mean nothing before the server has given us a slot.
  if (type >= kPacketTrack && type <= kPacketRestart && c->slot == kNoSlot) return;
  switch (type) {
  case kPacketServerFull:
    console_message("Server is full\n");
    break;
  case kPacketAccept:
    receive_accept(c, data, len, now_ms);
    break;
  case kPacketTrack:
    receive_track(c, data, len, now_ms);
    break;
  case kPacketRiderInfo:
    receive_rider_info(c, data, len, now_ms);
    break;
  case kPacketStart:
    receive_start(c, data, len, now_ms);
    break;
  case kPacketTime:
    receive_time(c, data, len, now_ms);
    break;
  case kPacketStates:
    receive_states(c, data, len, now_ms);
    break;
  case kPacketServerValue:
    // The server value is taken only while the race clock runs.
    if (clock_state(c)) net_decode_server_int(kPacketServerValue, data, len, &c->server_value);
    break;
  case kPacketRestart:
    receive_restart(c, data, len, now_ms);
    break;
  case kPacketDisconnected:
    console_message("Disconnected\n");
    net_client_reset(c);
    break;
  case kPacketErrorText: {
    std::string text;
    if (net_decode_error_text(data, len, &text)) console_message(text.c_str());
    // Any error text, even an unreadable one, makes the client leave.
    set_state(c, kNetLeaving, now_ms);
    break;
  }
  case kPacketReliable:
    receive_reliable(c, data, len);
    break;
  case kPacketAck: {
    uint32_t seq = 0;
    // Only the acknowledgment of the front message pops it; clearing the due time lets the next
    // one go at the next service call.
    if (net_decode_server_ack(data, len, &seq) && !c->outgoing.empty() &&
        c->outgoing.front().sequence == seq) {
      c->outgoing.pop_front();
      c->outgoing_due_ms = 0;
    }
    break;
  }
  default:
    break;
  }
}

void net_client_service(NetClient *c, int64_t now_ms) {
  if (c->sock < 0) {
    if (!c->target.empty()) open_connection(c, now_ms);
    return;
  }
  // Between server packets the estimate advances one frame per call once a server time is known.
  if (c->estimated_server_clock > 0) c->estimated_server_clock++;
  receive_all(c, now_ms);
  // Receiving can reset the client, which ends the call here.
  if (c->sock < 0) return;
  upload_step(c, now_ms);
  send_reliable_front(c, now_ms);
  // A leaving client that hears nothing back gives up after kLeaveGiveUpMs and resets.
  if (c->state == kNetLeaving && now_ms - c->leaving_since_ms >= kLeaveGiveUpMs) {
    console_message("Disconnected\n");
    net_client_reset(c);
    return;
  }
  if (now_ms - c->last_heard_ms >= kServerSilenceMs) {
    console_message("Server not responding\n");
    net_client_reset(c);
    return;
  }
  if (c->state != kNetRacing) {
    // Outside racing the current state's packet is resent every kHandshakeResendMs until the
    // server moves the state on.
    if (now_ms - c->last_send_ms < kHandshakeResendMs) return;
    c->last_send_ms = now_ms;
    send_state_packet(c);
    return;
  }
  racing_step(c);
}

void net_client_reset(NetClient *c) {
  // Hooks run only when a socket was really open, so resetting an idle client tells the game
  // nothing.
  const bool was_active = c->sock >= 0;
  if (c->sock >= 0) net_close(c->sock);
  c->sock = -1;
  c->target.clear();
  c->server = NetAddress{};
  c->state = kNetContacting;
  c->slot = kNoSlot;
  c->cookie = 0;
  c->race_id = 0;
  c->server_value = 0;
  c->duration = c->laps = c->gate_drop = 0;
  std::memset(c->digest, 0, sizeof c->digest);
  c->track.clear();
  c->start_position = kNoSlot;
  c->last_rider_slot = kNoSlot;
  c->latest_server_time = 0;
  c->estimated_server_clock = 0;
  c->format_shown = false;
  for (NetRiderSlot &r : c->riders)
    r = NetRiderSlot{};
  std::fill(std::begin(c->ping), std::end(c->ping), 0);
  std::fill(std::begin(c->last_state_time), std::end(c->last_state_time), -1);
  c->last_heard_ms = 0;
  c->outgoing.clear();
  c->outgoing_due_ms = 0;
  c->next_out_sequence = 0;
  c->next_in_sequence = 0;
  c->held.clear();
  c->last_reported_gates = 0;
  c->info_changed = false;
  close_upload(c);
  c->rules = NetServerRules{};
  if (was_active) {
    log_print("Left the server\n");
    // The cleared rules are passed on so the game drops server-imposed settings.
    if (c->hooks.rules) c->hooks.rules(c->hooks.context, c->rules);
    if (c->hooks.disconnected) c->hooks.disconnected(c->hooks.context);
  }
}

void net_client_disconnect_item(NetClient *c, int64_t now_ms) {
  // Mid-session the client leaves politely through the leaving state; while still contacting, or
  // when already leaving, a second request drops the connection at once.
  if (c->sock >= 0 && c->state != kNetContacting && c->state != kNetLeaving) {
    set_state(c, kNetLeaving, now_ms);
    return;
  }
  console_message("Disconnected\n");
  net_client_reset(c);
}

void net_client_leave(NetClient *c) {
  if (c->sock < 0) {
    net_client_reset(c);
    return;
  }
  uint8_t out[kNetBufferSize];
  // A single disconnect packet goes out with no retry, then the client resets at once.
  if (send_bytes(c, out, net_encode_disconnect(header(c), out, sizeof out)))
    console_message("Disconnecting\n");
  net_client_reset(c);
}

void net_client_restart_request(NetClient *c) {
  // Restarts can be requested only while racing.
  if (c->sock < 0 || c->state != kNetRacing) return;
  uint8_t out[kNetBufferSize];
  send_bytes(c, out, net_encode_restart_request(header(c), out, sizeof out));
}

bool net_client_chat(NetClient *c, const std::string &text) {
  if (!net_client_connected(c)) {
    console_message("Not connected to server");
    return false;
  }
  queue_reliable(c, kMsgChat, text);
  return true;
}

void net_client_sendfile(NetClient *c, const std::string &name) {
  // Only letters, digits, '_' and '.' are allowed, so the name cannot contain a path separator;
  // '..' itself passes this check.
  bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
           ch == '.';
  });
  if (!plain) {
    console_message("Filename may only contain alphanumeric characters, '_' or '.'");
    return;
  }
  std::string path = std::string(kUploadFolder) + name;
  // The whole path, folder prefix included, must stay below kPathMax.
  if (path.size() >= static_cast<size_t>(kPathMax)) {
    console_message("Filename too long");
    return;
  }
  // Without a server nothing would ever accept the file: say so before
  // anything is opened.
  if (!net_client_connected(c)) {
    console_message("Not connected to server");
    return;
  }
  if (c->upload.file) {
    console_message("Stopping previous transfer");
    close_upload(c);
  }
  DataFile *f = data_open(path.c_str(), "rb");
  if (!f) {
    console_message("Can't open file");
    return;
  }
  // The file is read only after the server answers the start command, through apply_command and
  // upload_step.
  c->upload.file = f;
  c->upload.final_line = std::string(kUploadName) + " " + name;
  queue_reliable(c, kMsgCommand, std::string(kUploadStart));
  console_message("Sending file");
}

void net_client_set_rider(NetClient *c, const NetRiderText &rider) {
  const NetRiderText &r = c->rider;
  // Every field is compared so that an unchanged rider is not sent to the server again.
  bool same = r.bike == rider.bike && r.rider_texture == rider.rider_texture &&
              r.bike_texture == rider.bike_texture && r.wheel_texture == rider.wheel_texture &&
              r.head_texture == rider.head_texture && r.number == rider.number && r.name == rider.name;
  if (same) return;
  c->rider = rider;
  c->info_changed = true;
}

std::string net_client_ping_line(const NetClient *c, int race_frame) {
  int own = valid_slot(c->slot) ? c->ping[c->slot] : 0;
  // Ping is kept in frames and converted by sim_step; if sim_step were 0.01, a ping of 3 frames
  // would show as 30 ms.
  int ping_ms = static_cast<int>(own * sim_step * 1000);
  // The offset is how far the estimated server clock is ahead of the given frame, in milliseconds;
  // it is negative when the local frame is ahead.
  int offset_ms = static_cast<int>((c->estimated_server_clock - race_frame) * sim_step * 1000);
  char line[64];
  std::snprintf(line, sizeof line, "Ping - %dms (%dms offset)", ping_ms, offset_ms);
  return line;
}
