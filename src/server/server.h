// The dedicated server: the other side of every packet and reliable message
// the game's network client sends and accepts. It runs races back to back on
// the same race session the game uses (robots fill empty slots), hands out
// rider slots, relays the riders' packed states and gate reports, relays chat,
// sends the server's rules, takes file uploads into a sandboxed folder and
// answers operator commands.
//
// The server never touches a socket itself: server_receive takes one datagram
// with its sender, server_tick advances one simulation step, and both leave
// what is to be sent in the outbox, which the caller empties. So tests, the
// fuzz harness and the benchmark drive it without the network.
//
// Per step, in this order: server_receive for every waiting datagram, then
// server_tick (race step, relays, resends, time-outs), then send the outbox.
//
// [SECTION] Settings
// [SECTION] Wire constants
// [SECTION] Connections
// [SECTION] The server
// [SECTION] Interface
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "autopilot/autopilot.h"
#include "bike/bike_state.h"
#include "bike/physics_world.h"
#include "net/net_protocol.h"
#include "race/race.h"

// ---------------------------------------------------------------------------
// [SECTION] Settings
// ---------------------------------------------------------------------------

struct ServerSettings {
  int port = kNetDefaultPort;        // UDP port, 1..65535; 0 = any free one (logged)
  std::string bind_address;          // "" = every local address
  std::string password;              // "" = none
  std::string track = "rabbithill";  // track directory of the races
  int laps = 3;                      // laps of a lap race, or the extra laps of a timed race
  int minutes = 0;                   // race length in minutes, 0 = lap race
  int robots = 0;                    // robots that fill empty slots, 0..159
  int skill = 1;                     // robots' lines: 0 novice, 1 amateur, 2 expert
  int max_clients = 16;              // connected riders at most, 1..160
  double race_pause = 10.0;          // seconds between a race's end and the next, 0..600
  double countdown = 0.0;            // seconds from a race's reset to the gate drop, 1..60; 0 = 13 to 15
  bool allow_restart = true;         // riders may ask for a new race
  bool no_arcade = false;            // "no_arcade" rule
  double off_course_bias = 10.0;     // seconds
  double off_course_scale = 1.5;     // factor
  std::vector<int> knockout;         // "knockout" rule, up to 16 entries; empty = not sent
  std::string upload_dir = "uploads"; // folder below the home directory; "" = uploads refused
  int64_t upload_max_bytes = 1 << 20; // per file
  int64_t upload_total_bytes = 64 << 20; // the whole folder
  double timeout = 20.0;             // seconds of silence before a rider is dropped
  double rider_packet_rate = 400;    // packets a second a rider may send (32 states, acks, chat, uploads)
  double stranger_packet_rate = 8;   // packets a second an address without a connection may send
  int debug = 0;                     // 0, 1 or 2: extra log lines
};

// ---------------------------------------------------------------------------
// [SECTION] Wire constants
// ---------------------------------------------------------------------------

// The server's side of the protocol's timing and bounds (the packets
// themselves are net/net_protocol.h).
constexpr int kNetStateInterval = 4;       // steps between state packets (32 a second)
constexpr int kNetResendSteps = 64;        // 0.5 s: a reliable message goes out again
constexpr int kNetHandshakeSteps = 128;    // 1 s: handshake answers at most this often per client
constexpr int kNetHeldMax = 64;            // early reliable messages held, within this of the expected one
constexpr int kNetQueueMax = 512;          // reliable messages queued to one rider before it is dropped

// An IPv4 address and port, host byte order.
struct PeerAddress {
  uint32_t ip = 0;
  uint16_t port = 0;
  bool operator==(const PeerAddress &) const = default;
};
std::string peer_text(const PeerAddress &peer); // "a.b.c.d:port"

struct Datagram {
  PeerAddress to;
  std::vector<uint8_t> bytes;
};

// ---------------------------------------------------------------------------
// [SECTION] Connections
// ---------------------------------------------------------------------------

// Where a rider stands in the server's view of its handshake.
enum class ClientPhase {
  kTrack,   // joined: the track packet goes out until it is acknowledged
  kRiders,  // the track is known: rider infos, then the start
  kStarted, // the start went out: states flow, waiting for the first own state
  kRacing,  // states both ways
};

struct ReliableOut {
  uint32_t sequence = 0;
  std::vector<uint8_t> datagram; // the whole type 17 datagram
};

struct Upload {
  FILE *file = nullptr;  // temporary file in the upload folder while parts arrive
  std::string temp_path; // its path
  int64_t bytes = 0;     // written so far
  bool active = false;   // "sendready" went out
};

struct TokenBucket {
  double tokens = 0;    // packets that may still pass
  int64_t updated = -1; // server step of the last refill, -1 = never
};

struct ServerClient {
  bool used = false;
  PeerAddress peer;
  uint32_t cookie = 0;
  RiderInfo info;          // from the last rider info text (sanitized)
  std::string info_text;   // the same as the wire carries it
  ClientPhase phase = ClientPhase::kTrack;
  int32_t race_id = 0;     // the race the client was last told about (0 = none yet)
  bool takes_part = false; // rides in the current race (else warm-up until the next)
  int last_acked_rider = -1;
  int64_t last_heard = 0;        // server step of the last valid packet
  int64_t last_handshake = -1;   // server step of the last handshake answer
  int64_t last_restart_sent = -1;
  TokenBucket bucket;
  // Reliable channel, server to client: the oldest is on the wire.
  std::deque<ReliableOut> out;
  uint32_t next_out = 0;
  int64_t out_due = 0; // server step when the oldest goes (again)
  // Reliable channel, client to server.
  uint32_t next_in = 0;
  std::map<uint32_t, std::pair<uint8_t, std::string>> held; // sequence -> message type and payload
  // States.
  int32_t echo_time = 0;       // the client's latest race clock, echoed once
  int last_state_frame = -1;   // its newest state time
  int ping = 0;                // steps
  int sent_frame[kRaceSlots];  // newest state time of each slot already sent to this client
  int reported_gates = 0;      // gate passes of this rider the server has taken
  Upload upload;
  int64_t last_restart_request = -1000000;
};

// ---------------------------------------------------------------------------
// [SECTION] The server
// ---------------------------------------------------------------------------

constexpr int kRateTableSize = 256; // addresses tracked before the handshake

struct RateEntry {
  uint32_t ip = 0;
  TokenBucket bucket;
};

// One relayed gate pass.
struct GateRecord {
  int slot, position, frame;
};

struct ServerState {
  ServerSettings settings;
  uint8_t secret[16] = {}; // keys the cookies
  int64_t step = 0;        // server steps since start (1/128 s)
  bool quit = false;

  // The race.
  PhysicsWorld physics;
  std::unique_ptr<RaceSession> session;
  std::unique_ptr<AutoPilot> autopilot;
  bool world_ready = false;
  int32_t race_id = 0;
  bool race_running = false;
  bool results_logged = false;
  int64_t next_race_step = -1;     // server step when the next race begins, -1 = none planned
  int64_t last_restart_step = -1000000;
  std::string next_track;          // "" = keep
  int gates_broadcast[kRaceSlots]; // gate positions of each slot already relayed
  std::vector<GateRecord> gate_news; // passes of this step, relayed at its end
  PackedState latest[kRaceSlots];  // newest state of each racing slot
  int latest_frame[kRaceSlots];    // its time, -1 = none
  int ping[kRaceSlots];            // steps, per slot

  ServerClient clients[kRaceSlots]; // indexed by slot
  int64_t offered_until[kRaceSlots]; // a slot offered in an accept stays free until then
  PeerAddress offered_to[kRaceSlots]; // to whom (a repeated connect gets the same slot)
  RateEntry rate[kRateTableSize];

  std::vector<Datagram> outbox; // to be sent by the caller, in order

  // Statistics for the benchmark and the operator.
  int64_t states_relayed = 0;
  int64_t datagrams_dropped = 0;
};

// ---------------------------------------------------------------------------
// [SECTION] Interface
// ---------------------------------------------------------------------------

// Takes the settings, makes the cookie secret, creates the physics world and
// race session and begins the first race. False (with a log line) when the
// track cannot be loaded. Game data must be reachable (data_set_search_dirs or
// the environment).
bool server_init(ServerState *server, const ServerSettings &settings);
void server_shutdown(ServerState *server);

// One datagram from a peer (any bytes, any length).
void server_receive(ServerState *server, const PeerAddress &from, const uint8_t *bytes, int length);
// One simulation step.
void server_tick(ServerState *server);

// An operator command ("restart", "say hello", ...). Returns the answer text
// for the operator (also logged).
std::string server_command(ServerState *server, const std::string &line);

// Begins a new race now (new race id, riders told to restart).
void server_restart(ServerState *server, const char *why);

// Counts for the operator and the tests.
int server_client_count(const ServerState *server);
int server_racing_count(const ServerState *server);

// What the server logs: a line through the game's log and on standard output
// (the operator's window).
void server_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Standard output off (tests, the benchmark).
void server_log_quiet(bool quiet);

// The cookie the server gives a peer for a slot.
uint32_t server_cookie(const ServerState *server, const PeerAddress &peer, int slot);
