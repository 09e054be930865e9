// The multiplayer client: joins a race the server runs over one UDP socket.
// The server gives the client a rider slot, the track, the race length and
// the line-up, then streams every other rider's packed states while the
// client streams its own. A small stop-and-wait reliable channel carries
// chat, gate reports, rider info, server commands and file uploads.
//
// Per simulation step the game calls net_client_service once (idle while no
// connect target is set). The client reaches into the race only through
// NetSessionHooks (net_session.h binds them to a RaceSession), so tests and
// fuzz harnesses drive it with hooks of their own.
//
// Connection states (NetState): 0 contacting -> 3 accepted -> 5 track known
// -> 7 receiving riders -> 9 started -> 11 racing; a restart from the server
// goes through 14 back to 5; errors go to 15 (leaving), which sends a leave
// packet once a second until the server answers.
//
// [SECTION] Records
// [SECTION] Hooks into the race
// [SECTION] The connection record
// [SECTION] Operations
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "net/net_protocol.h"
#include "net/udp.h"

struct DataFile;

// ---------------------------------------------------------------------------
// [SECTION] Records
// ---------------------------------------------------------------------------

constexpr int kHandshakeResendMs = 1000; // one handshake packet a second
constexpr int kReliableResendMs = 500;   // the queued reliable message again
constexpr int kUploadPartMs = 250;       // one upload part per quarter second
constexpr int kLeaveGiveUpMs = 10000;    // leaving: no answer this long resets anyway
// Not a datagram from the server this long: it is gone (stopped, crashed or
// cut off), and the client resets rather than call into the void for ever.
// As long as the server's own default patience with a silent rider.
constexpr int kServerSilenceMs = 20000;
constexpr int kOwnStateEvery = 4; // race frames between own states (32 a second)
// Early reliable messages held: at most this many, each within this many of
// the sequence expected next. Others stay unacknowledged, so the server sends
// them again later.
constexpr int kHeldMessagesMax = 64;
constexpr int kHeldWindow = 64;
// Upload parts queued ahead of the acknowledgments at most, so a slow link
// never piles the whole file into memory.
constexpr int kUploadQueueAhead = 4;
constexpr int kSlotAnnounced = 5; // a rider the server announced
constexpr int kSlotOwn = 1;       // this client's own slot
constexpr int kPathMax = 1024;    // game-data path room for upload names
constexpr float kDefaultOffCourseBias = 10.0f;
constexpr float kDefaultOffCourseScale = 1.5f;

// One rider of the server's line-up.
struct NetRiderSlot {
  NetRiderText info;
  int status = 0; // 0 none, kSlotAnnounced, kSlotOwn
};

// Rules the server sets for the race.
struct NetServerRules {
  bool arcade_disabled = false;
  float off_course_bias = kDefaultOffCourseBias; // seconds
  float off_course_scale = kDefaultOffCourseScale;
  int knockout[kKnockoutEntries] = {}; // extra crash ticks by crash count
};

// A file being sent to the server ("sendfile").
struct NetUpload {
  DataFile *file = nullptr; // open while sending
  bool accepted = false;    // the server answered "sendready"
  int64_t next_part_ms = 0;
  std::string final_line; // "namefile <name>", queued after the last part
};

// ---------------------------------------------------------------------------
// [SECTION] Hooks into the race
// ---------------------------------------------------------------------------

struct NetClient;

// What the client asks of the race session. Any member may be nullptr: that
// part does not happen (no track is installed, no bike exists, ...).
struct NetSessionHooks {
  void *context = nullptr;
  // Whether the game has the track of this name installed.
  bool (*track_installed)(void *context, const std::string &name) = nullptr;
  // Resets the race for the server's line-up: client->riders, own slot,
  // start position, race duration, laps and gate drop frame. False when the
  // track could not be loaded.
  bool (*race_start)(void *context, const NetClient &client) = nullptr;
  // The loaded track's digest; false when no track is loaded.
  bool (*track_digest)(void *context, uint8_t out[kDigestBytes]) = nullptr;
  int (*race_frame)(void *context) = nullptr;
  void (*set_race_frame)(void *context, int frame) = nullptr;
  // Whether a slot holds a rider the server controls whose bike exists.
  bool (*remote_rider)(void *context, int slot) = nullptr;
  // A remote rider's state at a race frame, for its history.
  void (*remote_state)(void *context, int slot, const PackedState &state, int frame) = nullptr;
  // Packs the own bike's state; false when it has no bike.
  bool (*own_state)(void *context, int slot, PackedState *out) = nullptr;
  // The own bike's gates passed and the race frame of the last one; false
  // without a bike.
  bool (*own_gates)(void *context, int slot, int *gates_passed, int *last_frame) = nullptr;
  // A remote rider passed a gate (server's report); standings follow.
  void (*remote_gate)(void *context, int slot, int position, int frame) = nullptr;
  void (*standings)(void *context) = nullptr;
  // A chat line from the server, written into the demo being recorded.
  void (*chat_record)(void *context, const std::string &text) = nullptr;
  // Arcade physics switched off for every local rider; returns whether it
  // was on.
  bool (*disable_arcade)(void *context) = nullptr;
  // The server's rules changed (off-course bias and scale, knockout table).
  void (*rules)(void *context, const NetServerRules &rules) = nullptr;
  // A bike or gear chooser menu is open: rider info waits.
  bool (*chooser_open)(void *context) = nullptr;
  // The connection was reset: the race leaves network mode.
  void (*disconnected)(void *context) = nullptr;
};

// ---------------------------------------------------------------------------
// [SECTION] The connection record
// ---------------------------------------------------------------------------

struct NetClient {
  NetClient() = default;
  NetClient(const NetClient &) = delete;
  NetClient &operator=(const NetClient &) = delete;
  ~NetClient();

  // Settings.
  std::string target;         // "host" or "host:port"; "" = idle
  std::string password;       // "" = none
  bool fixed_files_ok = true; // the stock collision shapes are the stock ones
  int debug_level = 0;
  NetFakeNet fake; // simulated lag and loss (--fake-lag, --fake-loss)
  NetSessionHooks hooks;

  // Connection.
  int sock = -1;
  NetAddress server;
  int state = kNetContacting;
  int slot = kNoSlot; // own rider slot, kNoSlot = none
  uint32_t cookie = 0;
  uint32_t nonce = 0;
  int32_t race_id = 0;      // 0 = none yet
  int32_t server_value = 0; // type 13's value, kept and unused
  int64_t last_send_ms = 0;
  int64_t leaving_since_ms = 0;
  int64_t last_heard_ms = 0; // the last datagram from the server (or the connect)

  // Race from the server.
  int32_t duration = 0; // race frames, 0 = laps only
  int32_t laps = 0;
  int32_t gate_drop = 0; // race frame
  uint8_t digest[kDigestBytes] = {};
  std::string track;
  int start_position = kNoSlot; // kNoSlot: watching (warm-up)
  int last_rider_slot = kNoSlot;
  int32_t latest_server_time = 0;     // 0 = none yet
  int32_t estimated_server_clock = 0; // counts on by one per service call
  bool format_shown = false;
  NetRiderSlot riders[kRaceSlots];
  int ping[kRaceSlots] = {};           // round trip per slot, race frames
  int32_t last_state_time[kRaceSlots]; // newest state applied per slot, -1 = none
  // State records applied per slot in the last race: counted from its track
  // packet on, and kept through a reset so a lost session can still report.
  int states_received[kRaceSlots] = {};

  // Reliable channel.
  std::deque<NetReliable> outgoing; // oldest first; only the front is on the wire
  int64_t outgoing_due_ms = 0;      // when the front goes (again); 0 = now
  uint32_t next_out_sequence = 0;
  uint32_t next_in_sequence = 0;
  std::vector<NetReliable> held; // early arrivals, in sequence order

  // Own rider.
  NetRiderText rider;
  bool info_changed = false; // the rider changed since the server last heard
  int last_reported_gates = 0;

  NetUpload upload;
  NetServerRules rules;
};

// ---------------------------------------------------------------------------
// [SECTION] Operations
// ---------------------------------------------------------------------------

// Fresh record (idle), with simulated conditions as given (lag in ms).
void net_client_init(NetClient *c, int fake_lag_ms, int fake_loss_percent);
// Sets the connect target; a leading "rutline:" is dropped. The next service
// call connects.
void net_client_connect(NetClient *c, const std::string &address);
// Once per simulation step. now_ms: a monotonic clock in milliseconds.
void net_client_service(NetClient *c, int64_t now_ms);
// The packet handler: one datagram received from the server.
void net_client_handle(NetClient *c, const uint8_t *data, int len, int64_t now_ms);

// Whether a connect target is set (a session is running or starting).
bool net_client_active(const NetClient *c);
// Whether the server has accepted us (chat and uploads can go).
bool net_client_connected(const NetClient *c);
// The race session follows the server: a start packet was taken.
bool net_client_racing(const NetClient *c);

// The Multiplayer menu's disconnect item: with a handshake under way, leave
// politely (state 15, the leave packet once a second until answered);
// otherwise, or when already leaving, "Disconnected" and a reset at once.
void net_client_disconnect_item(NetClient *c, int64_t now_ms);
// Leaving for another menu (track, new race, demo) or at shutdown: one leave
// packet, "Disconnecting", and a reset.
void net_client_leave(NetClient *c);
// The full reset: socket closed, target cleared, every field back to idle.
void net_client_reset(NetClient *c);
// The Multiplayer menu's restart item (only while racing).
void net_client_restart_request(NetClient *c);

// Queues a chat line; false with "Not connected to server" without one.
bool net_client_chat(NetClient *c, const std::string &text);
// The "sendfile" console command.
void net_client_sendfile(NetClient *c, const std::string &name);
// The rider profile's choices; a change is sent to the server while racing.
void net_client_set_rider(NetClient *c, const NetRiderText &rider);
// "Ping - %dms (%dms offset)" for the HUD.
std::string net_client_ping_line(const NetClient *c, int race_frame);
