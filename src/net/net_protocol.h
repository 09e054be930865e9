// The multiplayer wire format: every datagram the game client and the race
// server exchange, every reliable message they carry, and pure encoders and
// decoders for both directions. Nothing here touches a socket, so the client,
// the server, the tests and the fuzz harnesses share one definition.
//
// Conventions: byte 0 of every datagram is its packet type; every other
// multi-byte field is a 32-bit little-endian two's-complement integer unless
// its struct says otherwise. Times are race frames (1/128 s steps). A text
// that runs to the end of a datagram ends at its first zero byte or at the
// datagram's end, whichever comes first.
//
// Encoders write into a caller's buffer and return the datagram length, or 0
// when the buffer is too small or a field is out of its range (an over-long
// text, a payload beyond its limit). Decoders check the type byte and every
// length before they read, and return false for anything malformed; they
// never read past `len`.
//
// [SECTION] Constants
// [SECTION] Byte order helpers
// [SECTION] Packets sent by the client
// [SECTION] Packets sent by the server
// [SECTION] Reliable message payloads
// [SECTION] Rider info text
// [SECTION] Server commands
// [SECTION] Password proof
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bike/bike_state.h"
#include "core/digest.h"
#include "core/runtime.h"

// ---------------------------------------------------------------------------
// [SECTION] Constants
// ---------------------------------------------------------------------------

constexpr int kNetDefaultPort = 19800;
constexpr int kNetClientVersion = 20;  // sent in the connect packet
constexpr int kNetProtocolVersion = 6; // the server's answer the client accepts
// Receive buffer; a datagram is taken up to one byte short of it, so a text
// that runs to the end can always be closed with a zero.
constexpr int kNetBufferSize = 1024;
constexpr int kNetMaxDatagram = kNetBufferSize - 1;

// Packet types (byte 0). Some numbers mean different packets in the two
// directions; the names say which side sends them.
enum NetPacketType : uint8_t {
  // client to server
  kPacketConnect = 0,
  kPacketClientInfo = 3,
  kPacketTrackAck = 5,
  kPacketRiderAck = 7,
  kPacketStartAck = 9,
  kPacketOwnState = 11,
  kPacketRestartRequest = 13,
  kPacketRestartAck = 14,
  kPacketDisconnect = 15,
  // server to client
  kPacketServerFull = 1,
  kPacketAccept = 2,
  kPacketTrack = 4,
  kPacketRiderInfo = 6,
  kPacketStart = 8,
  kPacketTime = 10,
  kPacketStates = 11,
  kPacketServerValue = 13, // a value the client keeps without using it
  kPacketRestart = 14,
  kPacketDisconnected = 15,
  kPacketErrorText = 16,
  // both directions
  kPacketReliable = 17,
  kPacketAck = 18,
};

// Reliable message types.
enum NetMessageType : uint8_t {
  kMsgRiderInfo = 3,   // client: its rider info text
  kMsgChat = 19,       // both: chat text
  kMsgGateReport = 21, // client: its last gate; server: gate passes of riders
  kMsgCommand = 24,    // both: command text (uploads, server rules)
};

// Connection states of the client. The server keeps the same numbers for
// where it believes each client is.
enum NetState : int {
  kNetContacting = 0,
  kNetAccepted = 3,
  kNetTrackKnown = 5,
  kNetReceivingRiders = 7,
  kNetStarted = 9,
  kNetRacing = 11,
  kNetRestarting = 14,
  kNetLeaving = 15,
};

// Sizes of the fixed packets and their limits.
constexpr int kConnectSize = 13;
constexpr int kClientInfoHeader = 41;
constexpr int kClientInfoMaxText = 982;
constexpr int kClientAckSize = 13; // track, start and restart acknowledgments
constexpr int kRiderAckSize = 17;
constexpr int kOwnStateSize = 60;
constexpr int kRestartRequestSize = 13;
constexpr int kDisconnectSize = 9;
constexpr int kClientReliableHeader = 14;
constexpr int kServerReliableHeader = 6;
// Longest reliable payload either side sends: one message always fits the
// other side's held-message record.
constexpr int kReliableMaxPayload = 466;
constexpr int kAckSizeFromClient = 13;
constexpr int kAckSizeFromServer = 5;
constexpr int kAcceptSize = 13;
constexpr int kTrackHeader = 37;
constexpr int kRiderInfoHeader = 9;
constexpr int kStartHeader = 9;
constexpr int kTimeSize = 13;
constexpr int kStatesHeader = 17;
constexpr int kStateRecordSize = 8 + kPackedStateSize; // slot16, ping16, time, state
constexpr int kServerValueSize = 5;
constexpr int kRestartSize = 5;
// Most state records one datagram can hold.
constexpr int kStatesMaxRecords = (kNetMaxDatagram - kStatesHeader) / kStateRecordSize;

// Gate passes: sequence positions are bounded so a hostile report cannot
// make a rider's gate record grow without end.
constexpr int kGateReportRecord = 12;
constexpr int kGatePositionMax = 1 << 20;
constexpr int kRiderNumberChars = 3;

// ---------------------------------------------------------------------------
// [SECTION] Byte order helpers
// ---------------------------------------------------------------------------

inline void net_put32(uint8_t *p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}
inline int32_t net_get32(const uint8_t *p) {
  uint32_t u = p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  return static_cast<int32_t>(u);
}
inline void net_put16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint16_t net_get16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The packet type of a datagram, or -1 for an empty one.
int net_packet_type(const uint8_t *data, int len);

// The text from `offset` to the first zero or the end of the datagram
// (empty when offset is at or past the end).
std::string net_text_at(const uint8_t *data, int len, int offset);

// ---------------------------------------------------------------------------
// [SECTION] Packets sent by the client
// ---------------------------------------------------------------------------

// Type 0: first contact.
struct NetConnect {
  bool has_password = false;
  int32_t version = kNetClientVersion;
};
int net_encode_connect(const NetConnect &p, uint8_t *out, int cap);
bool net_decode_connect(const uint8_t *data, int len, NetConnect *out);

// Slot and cookie open every client packet after the connect; the server
// finds the client by them (and by its address).
struct NetClientHeader {
  int32_t slot = kNoSlot;
  uint32_t cookie = 0;
};
// Reads type, slot and cookie of any client packet but the connect.
bool net_decode_client_header(const uint8_t *data, int len, int *type, NetClientHeader *out);

// Type 3: the client's rider info, with the password proof.
struct NetClientInfo {
  NetClientHeader h;
  uint32_t proof = 0; // net_password_proof, or 0 without a password
  uint32_t nonce = 0;
  std::string text; // rider info text, at most 982 bytes, no zero byte
};
int net_encode_client_info(const NetClientInfo &p, uint8_t *out, int cap);
bool net_decode_client_info(const uint8_t *data, int len, NetClientInfo *out);

// Types 5, 9 and 14: acknowledgment of a race's track, start or restart.
struct NetRaceAck {
  NetClientHeader h;
  int32_t race_id = 0;
};
int net_encode_race_ack(int type, const NetRaceAck &p, uint8_t *out, int cap);
bool net_decode_race_ack(int type, const uint8_t *data, int len, NetRaceAck *out);

// Type 7: riders received up to last_rider_slot (160 = none yet).
struct NetRiderAck {
  NetClientHeader h;
  int32_t race_id = 0;
  int32_t last_rider_slot = kNoSlot;
};
int net_encode_rider_ack(const NetRiderAck &p, uint8_t *out, int cap);
bool net_decode_rider_ack(const uint8_t *data, int len, NetRiderAck *out);

// Type 11 from the client: its own bike's state at race_clock.
struct NetOwnState {
  NetClientHeader h;
  int32_t race_id = 0;
  int32_t server_time = 0; // newest server time the client has seen
  int32_t race_clock = 0;  // race frame of the state
  PackedState state;
};
int net_encode_own_state(const NetOwnState &p, uint8_t *out, int cap);
bool net_decode_own_state(const uint8_t *data, int len, NetOwnState *out);

// Type 13: the rider asks for a new race. Type 15: the client leaves.
int net_encode_restart_request(const NetClientHeader &h, uint8_t *out, int cap);
bool net_decode_restart_request(const uint8_t *data, int len, NetClientHeader *out);
int net_encode_disconnect(const NetClientHeader &h, uint8_t *out, int cap);
bool net_decode_disconnect(const uint8_t *data, int len, NetClientHeader *out);

// Type 17 in either direction. The client's carries its header before the
// sequence; the server's starts with the sequence.
struct NetReliable {
  NetClientHeader h; // client to server only
  uint32_t sequence = 0;
  uint8_t type = 0;
  std::string payload; // binary; at most kReliableMaxPayload when encoding
};
int net_encode_client_reliable(const NetReliable &p, uint8_t *out, int cap);
bool net_decode_client_reliable(const uint8_t *data, int len, NetReliable *out);
int net_encode_server_reliable(const NetReliable &p, uint8_t *out, int cap);
// Accepts any payload length the datagram holds: the receiver holds a message
// whole or refuses it, never cuts it.
bool net_decode_server_reliable(const uint8_t *data, int len, NetReliable *out);

// Type 18 in either direction: the sequence being acknowledged.
int net_encode_client_ack(const NetClientHeader &h, uint32_t sequence, uint8_t *out, int cap);
bool net_decode_client_ack(const uint8_t *data, int len, NetClientHeader *h, uint32_t *sequence);
int net_encode_server_ack(uint32_t sequence, uint8_t *out, int cap);
bool net_decode_server_ack(const uint8_t *data, int len, uint32_t *sequence);

// ---------------------------------------------------------------------------
// [SECTION] Packets sent by the server
// ---------------------------------------------------------------------------

// Types 1 and 15 from the server: the type byte alone.
int net_encode_bare(int type, uint8_t *out, int cap);

// Type 2: the client's slot and cookie.
struct NetAccept {
  int32_t slot = kNoSlot;
  uint32_t cookie = 0;
  int32_t version = kNetProtocolVersion;
};
int net_encode_accept(const NetAccept &p, uint8_t *out, int cap);
bool net_decode_accept(const uint8_t *data, int len, NetAccept *out);

// Type 4: the race's track and format.
struct NetTrack {
  int32_t race_id = 0;
  int32_t duration = 0; // race frames; 0 = a race of laps only
  int32_t laps = 0;
  int32_t gate_drop = 0; // race frame of the gate drop
  uint8_t digest[kDigestBytes] = {};
  std::string name; // track name, no zero byte
};
int net_encode_track(const NetTrack &p, uint8_t *out, int cap);
bool net_decode_track(const uint8_t *data, int len, NetTrack *out);

// Type 6: one rider of the line-up.
struct NetRiderInfo {
  int32_t race_id = 0;
  int32_t slot = 0;
  std::string text; // rider info text
};
int net_encode_rider_info(const NetRiderInfo &p, uint8_t *out, int cap);
bool net_decode_rider_info(const uint8_t *data, int len, NetRiderInfo *out);

// Type 8: the race starts; the client's start position (160 = watching) and
// its own rider info as the server will show it.
struct NetStart {
  int32_t race_id = 0;
  int32_t start_position = kNoSlot;
  std::string text;
};
int net_encode_start(const NetStart &p, uint8_t *out, int cap);
bool net_decode_start(const uint8_t *data, int len, NetStart *out);

// Type 10: the server's clock, and the client time it echoes for the ping.
struct NetTime {
  int32_t race_id = 0;
  int32_t server_time = 0;
  int32_t echo = 0; // a race_clock the client sent, or 0
};
int net_encode_time(const NetTime &p, uint8_t *out, int cap);
bool net_decode_time(const uint8_t *data, int len, NetTime *out);

// Type 11 from the server: other riders' states.
struct NetStateRecord {
  uint16_t slot = 0; // rider slot
  uint16_t ping = 0; // that rider's round trip as the server measures it, frames
  int32_t time = 0;  // race frame of the state
  PackedState state;
};
struct NetStates {
  NetTime clock;
  int32_t count = 0;                   // records announced
  std::vector<NetStateRecord> records; // the records that fit the datagram
  bool truncated = false;              // fewer records fit than were announced
};
// Writes min(records, kStatesMaxRecords) records; count is set from them.
int net_encode_states(const NetTime &clock, const NetStateRecord *records, int n, uint8_t *out, int cap);
// Takes the records that fit wholly; a count beyond them (or a negative one)
// sets `truncated`. The header must be whole.
bool net_decode_states(const uint8_t *data, int len, NetStates *out);

// Types 13 and 14 from the server: one int (a stored value; a new race id).
int net_encode_server_int(int type, int32_t value, uint8_t *out, int cap);
bool net_decode_server_int(int type, const uint8_t *data, int len, int32_t *value);

// Type 16: an error text the client shows before it leaves.
int net_encode_error_text(std::string_view text, uint8_t *out, int cap);
bool net_decode_error_text(const uint8_t *data, int len, std::string *text);

// ---------------------------------------------------------------------------
// [SECTION] Reliable message payloads
// ---------------------------------------------------------------------------

// Client's gate report (type 21): its last gate pass.
struct NetGatePass {
  int32_t slot = 0;     // rider slot (server's reports only)
  int32_t position = 0; // gate sequence position, gates_passed - 1
  int32_t frame = 0;    // race frame of the pass
};
std::string net_encode_client_gate_report(int32_t race_id, int32_t position, int32_t frame);
bool net_decode_client_gate_report(std::string_view payload, int32_t *race_id, int32_t *position,
                                   int32_t *frame);

// Server's gate report: any number of riders' passes. Records beyond the
// payload are not read whatever the count says; records whose slot is outside
// 0..159 or whose position is outside 0..2^20 are dropped.
std::string net_encode_server_gate_report(int32_t race_id, const NetGatePass *passes, int n);
bool net_decode_server_gate_report(std::string_view payload, int32_t *race_id, std::vector<NetGatePass> *out);

// Upload command texts (reliable type 24 from the client).
constexpr std::string_view kUploadStart = "sendfile";
constexpr std::string_view kUploadPart = "sendpart -";
constexpr std::string_view kUploadName = "namefile";
constexpr int kUploadPartBytes = 256;

// ---------------------------------------------------------------------------
// [SECTION] Rider info text
// ---------------------------------------------------------------------------

// What a rider rides and looks like. Empty fields are unset.
struct NetRiderText {
  std::string bike;
  std::string rider_texture;
  std::string bike_texture;
  std::string wheel_texture;
  std::string head_texture;
  std::string number; // at most 3 characters
  std::string name;
};
// "bike|rider|bike tex|wheel|head\nnumber\nname"; the short form
// "bike\nnumber\nname" when the long one is over `max_len` bytes. Empty when
// even the short one is over.
std::string net_format_rider_text(const NetRiderText &r, int max_len);
// First line split at '|' into up to five fields (missing ones stay empty),
// the second line the number (cut to 3 characters), the third the name.
NetRiderText net_parse_rider_text(std::string_view text);
// Whether a texture name from a peer may be used: a plain label (letters,
// digits, '_', '-', '.') or a game-data name "@..." without "..", ':' or a
// backslash. Anything else would let a peer name files outside the game data.
bool net_texture_name_safe(std::string_view name);

// ---------------------------------------------------------------------------
// [SECTION] Server commands
// ---------------------------------------------------------------------------

enum class NetCommandKind {
  kUnknown,
  kNoArcade,
  kOffCourseBias,
  kOffCourseScale,
  kKnockout,
  kSendReady,
  kSendDenied,
};
struct NetServerCommand {
  NetCommandKind kind = NetCommandKind::kUnknown;
  double value = 0;                    // off-course bias or scale
  int knockout[kKnockoutEntries] = {}; // the full table
};
// Reads a command text (reliable type 24 from the server).
NetServerCommand net_parse_server_command(std::string_view text);
// The command texts, for the server.
std::string net_format_knockout(const int *values, int n);

// ---------------------------------------------------------------------------
// [SECTION] Password proof
// ---------------------------------------------------------------------------

// RIPEMD-160 of the password text followed by the cookie (4 bytes, little-
// endian); the proof field carries digest bytes 3, 2, 1, 0 in its bytes
// 9..12, so as a little-endian int it is the first four digest bytes read
// big-endian.
uint32_t net_password_proof(std::string_view password, uint32_t cookie);
