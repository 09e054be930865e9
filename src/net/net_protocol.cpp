// Encoders and decoders of the multiplayer wire format (see net_protocol.h).

#include "net/net_protocol.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// A bounded writer: every put checks room first, and one failed put makes the
// whole encode return 0.
struct Writer {
  // The destination buffer and its room in bytes; the writer never writes at or past out + cap.
  uint8_t *out;
  int cap;
  // Bytes written so far; it is also the offset where the next put lands.
  int len = 0;
  // Sticky: once a put finds too little room, ok stays false and every later put writes nothing.
  bool ok = true;

  // Fails for a negative n and for any n that would pass cap. For example, with cap 13 and len 9,
  // room(4) succeeds and leaves len at 13 after the put; a following room(1) fails, and so does
  // every put after it.
  bool room(int n) {
    if (!ok || n < 0 || len + n > cap) ok = false;
    return ok;
  }
  void u8(uint8_t v) {
    if (room(1)) out[len++] = v;
  }
  // Four bytes in the order net_put32 uses; net_get32 reads them back.
  void i32(int32_t v) {
    if (room(4)) {
      net_put32(out + len, v);
      len += 4;
    }
  }
  void u16(uint16_t v) {
    if (room(2)) {
      net_put16(out + len, v);
      len += 2;
    }
  }
  void zeros(int n) {
    if (room(n)) {
      std::memset(out + len, 0, n);
      len += n;
    }
  }
  // The n > 0 test keeps memcpy from being called for an empty span, whose pointer may be null.
  void bytes(const void *p, int n) {
    if (room(n)) {
      if (n > 0) std::memcpy(out + len, p, n);
      len += n;
    }
  }
  // Every encoder puts a type byte first, so 0 can only mean failure: too little room, or a
  // negative size.
  int done() const { return ok ? len : 0; }
};

// A text field that runs to the end of a datagram may not hold a zero byte:
// the receiver would cut it there.
bool text_clean(std::string_view text) {
  // net_text_at stops at the first zero byte, so a text holding one would arrive cut short at that
  // point.
  return text.find('\0') == std::string_view::npos;
}

// The client header fills bytes [0..8]: type at [0], slot at [1..4], cookie at [5..8].
void write_header(Writer &w, int type, const NetClientHeader &h) {
  w.u8(static_cast<uint8_t>(type));
  w.i32(h.slot);
  w.i32(static_cast<int32_t>(h.cookie));
}

// Reads bytes [1..8] without checking the length; each caller checks it first.
void read_header(const uint8_t *data, NetClientHeader *h) {
  h->slot = net_get32(data + 1);
  h->cookie = static_cast<uint32_t>(net_get32(data + 5));
}

// The len >= 1 test still guards data[0] when min_len is zero or negative.
bool typed(const uint8_t *data, int len, int type, int min_len) {
  return data && len >= min_len && len >= 1 && data[0] == type;
}

// No bounds check; the gate-report decoders test the payload size before each call.
int32_t read32(std::string_view s, size_t at) {
  return net_get32(reinterpret_cast<const uint8_t *>(s.data()) + at);
}

// Appends the same four bytes Writer::i32 would write, for payloads built as strings.
void append32(std::string &s, int32_t v) {
  uint8_t b[4];
  net_put32(b, v);
  s.append(reinterpret_cast<const char *>(b), 4);
}

} // namespace

// Returns -1 for a null or empty datagram, a value no type byte can hold.
int net_packet_type(const uint8_t *data, int len) {
  return (data && len > 0) ? data[0] : -1;
}

// Takes bytes from offset up to the first zero byte or the end of the datagram. For example,
// "ab\0cd" at offset 0 gives "ab". An offset at or past len gives "".
std::string net_text_at(const uint8_t *data, int len, int offset) {
  if (!data || offset < 0 || offset >= len) return {};
  const uint8_t *start = data + offset;
  const void *zero = std::memchr(start, 0, static_cast<size_t>(len - offset));
  size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t *>(zero) - start)
                  : static_cast<size_t>(len - offset);
  return std::string(reinterpret_cast<const char *>(start), n);
}

// ---------------------------------------------------------------------------
// Client packets
// ---------------------------------------------------------------------------

int net_encode_connect(const NetConnect &p, uint8_t *out, int cap) {
  // Thirteen bytes in all: type, the password flag at [1], seven zero bytes, then the version at
  // [9..12], where the decoder reads it.
  Writer w{out, cap};
  w.u8(kPacketConnect);
  w.u8(p.has_password ? 1 : 0);
  w.zeros(3); // [2..4]
  w.zeros(4); // [5..8] reserved
  w.i32(p.version);
  return w.done();
}

bool net_decode_connect(const uint8_t *data, int len, NetConnect *out) {
  // The zero bytes at [2..8] are not checked.
  if (!typed(data, len, kPacketConnect, kConnectSize)) return false;
  out->has_password = data[1] != 0;
  out->version = net_get32(data + 9);
  return true;
}

bool net_decode_client_header(const uint8_t *data, int len, int *type, NetClientHeader *out) {
  // Connect packets carry no slot or cookie, so they are refused here. Any other type byte passes
  // unchecked and is handed to the caller through *type.
  if (!data || len < 9 || data[0] == kPacketConnect) return false;
  *type = data[0];
  read_header(data, out);
  return true;
}

int net_encode_client_info(const NetClientInfo &p, uint8_t *out, int cap) {
  // Text that is too long, or that holds a zero byte, makes the encode fail at once, before
  // anything is written.
  if (p.text.size() > static_cast<size_t>(kClientInfoMaxText) || !text_clean(p.text)) return 0;
  Writer w{out, cap};
  write_header(w, kPacketClientInfo, p.h);
  w.i32(static_cast<int32_t>(p.proof));
  w.zeros(4); // [13..16] reserved
  w.i32(static_cast<int32_t>(p.nonce));
  // With this, 41 bytes come before the text: the header, proof at [9..12], nonce at [17..20] and
  // zero bytes elsewhere.
  w.zeros(20); // [21..40] reserved
  w.bytes(p.text.data(), static_cast<int>(p.text.size()));
  return w.done();
}

bool net_decode_client_info(const uint8_t *data, int len, NetClientInfo *out) {
  if (!typed(data, len, kPacketClientInfo, kClientInfoHeader)) return false;
  read_header(data, &out->h);
  out->proof = static_cast<uint32_t>(net_get32(data + 9));
  out->nonce = static_cast<uint32_t>(net_get32(data + 17));
  // The length is clipped to the header plus the text limit, so longer text is cut off rather than
  // refused.
  out->text = net_text_at(data, std::min(len, kClientInfoHeader + kClientInfoMaxText), kClientInfoHeader);
  return true;
}

namespace {
// These three acknowledgment types share one layout: the header followed by the race id.
bool is_race_ack(int type) {
  return type == kPacketTrackAck || type == kPacketStartAck || type == kPacketRestartAck;
}
} // namespace

// A type outside the three gives 0, before anything is written.
int net_encode_race_ack(int type, const NetRaceAck &p, uint8_t *out, int cap) {
  if (!is_race_ack(type)) return 0;
  Writer w{out, cap};
  write_header(w, type, p.h);
  w.i32(p.race_id);
  return w.done();
}

bool net_decode_race_ack(int type, const uint8_t *data, int len, NetRaceAck *out) {
  // The type must pass both checks: it must be one of the three, and it must match the datagram's
  // first byte.
  if (!is_race_ack(type) || !typed(data, len, type, kClientAckSize)) return false;
  read_header(data, &out->h);
  out->race_id = net_get32(data + 9);
  return true;
}

int net_encode_rider_ack(const NetRiderAck &p, uint8_t *out, int cap) {
  Writer w{out, cap};
  write_header(w, kPacketRiderAck, p.h);
  w.i32(p.race_id);
  w.i32(p.last_rider_slot);
  return w.done();
}

bool net_decode_rider_ack(const uint8_t *data, int len, NetRiderAck *out) {
  if (!typed(data, len, kPacketRiderAck, kRiderAckSize)) return false;
  read_header(data, &out->h);
  out->race_id = net_get32(data + 9);
  out->last_rider_slot = net_get32(data + 13);
  return true;
}

// The header, then race_id at [9], server_time at [13], race_clock at [17], and the packed state
// from byte 21.
int net_encode_own_state(const NetOwnState &p, uint8_t *out, int cap) {
  Writer w{out, cap};
  write_header(w, kPacketOwnState, p.h);
  w.i32(p.race_id);
  w.i32(p.server_time);
  w.i32(p.race_clock);
  w.bytes(p.state.b, kPackedStateSize);
  return w.done();
}

bool net_decode_own_state(const uint8_t *data, int len, NetOwnState *out) {
  if (!typed(data, len, kPacketOwnState, kOwnStateSize)) return false;
  read_header(data, &out->h);
  out->race_id = net_get32(data + 9);
  out->server_time = net_get32(data + 13);
  out->race_clock = net_get32(data + 17);
  std::memcpy(out->state.b, data + 21, kPackedStateSize);
  return true;
}

int net_encode_restart_request(const NetClientHeader &h, uint8_t *out, int cap) {
  Writer w{out, cap};
  write_header(w, kPacketRestartRequest, h);
  // A flag byte of 1 and three zero bytes; the decoder checks only the total length and reads none
  // of these bytes.
  w.u8(1);
  w.zeros(3);
  return w.done();
}

bool net_decode_restart_request(const uint8_t *data, int len, NetClientHeader *out) {
  if (!typed(data, len, kPacketRestartRequest, kRestartRequestSize)) return false;
  read_header(data, out);
  return true;
}

int net_encode_disconnect(const NetClientHeader &h, uint8_t *out, int cap) {
  Writer w{out, cap};
  write_header(w, kPacketDisconnect, h);
  return w.done();
}

bool net_decode_disconnect(const uint8_t *data, int len, NetClientHeader *out) {
  if (!typed(data, len, kPacketDisconnect, kDisconnectSize)) return false;
  read_header(data, out);
  return true;
}

int net_encode_client_reliable(const NetReliable &p, uint8_t *out, int cap) {
  // A payload over the limit gives 0; the reliable type byte sits at [13] and the payload follows
  // from [14].
  if (p.payload.size() > static_cast<size_t>(kReliableMaxPayload)) return 0;
  Writer w{out, cap};
  write_header(w, kPacketReliable, p.h);
  w.i32(static_cast<int32_t>(p.sequence));
  w.u8(p.type);
  w.bytes(p.payload.data(), static_cast<int>(p.payload.size()));
  return w.done();
}

bool net_decode_client_reliable(const uint8_t *data, int len, NetReliable *out) {
  if (!typed(data, len, kPacketReliable, kClientReliableHeader)) return false;
  read_header(data, &out->h);
  out->sequence = static_cast<uint32_t>(net_get32(data + 9));
  out->type = data[13];
  // The payload runs to the end of the datagram and is copied whole, zero bytes included, unlike
  // the text fields.
  out->payload.assign(reinterpret_cast<const char *>(data + kClientReliableHeader),
                      static_cast<size_t>(len - kClientReliableHeader));
  return true;
}

// Server-side reliable packets have no slot or cookie: type at [0], sequence at [1..4], message
// type at [5], payload after that.
int net_encode_server_reliable(const NetReliable &p, uint8_t *out, int cap) {
  if (p.payload.size() > static_cast<size_t>(kReliableMaxPayload)) return 0;
  Writer w{out, cap};
  w.u8(kPacketReliable);
  w.i32(static_cast<int32_t>(p.sequence));
  w.u8(p.type);
  w.bytes(p.payload.data(), static_cast<int>(p.payload.size()));
  return w.done();
}

bool net_decode_server_reliable(const uint8_t *data, int len, NetReliable *out) {
  if (!typed(data, len, kPacketReliable, kServerReliableHeader)) return false;
  // The header is cleared so the caller never sees stale slot or cookie values.
  out->h = {};
  out->sequence = static_cast<uint32_t>(net_get32(data + 1));
  out->type = data[5];
  out->payload.assign(reinterpret_cast<const char *>(data + kServerReliableHeader),
                      static_cast<size_t>(len - kServerReliableHeader));
  return true;
}

// The header, then the acknowledged sequence at [9..12].
int net_encode_client_ack(const NetClientHeader &h, uint32_t sequence, uint8_t *out, int cap) {
  Writer w{out, cap};
  write_header(w, kPacketAck, h);
  w.i32(static_cast<int32_t>(sequence));
  return w.done();
}

bool net_decode_client_ack(const uint8_t *data, int len, NetClientHeader *h, uint32_t *sequence) {
  if (!typed(data, len, kPacketAck, kAckSizeFromClient)) return false;
  read_header(data, h);
  *sequence = static_cast<uint32_t>(net_get32(data + 9));
  return true;
}

// Server acknowledgments are only the type byte and the sequence.
int net_encode_server_ack(uint32_t sequence, uint8_t *out, int cap) {
  Writer w{out, cap};
  w.u8(kPacketAck);
  w.i32(static_cast<int32_t>(sequence));
  return w.done();
}

bool net_decode_server_ack(const uint8_t *data, int len, uint32_t *sequence) {
  if (!typed(data, len, kPacketAck, kAckSizeFromServer)) return false;
  *sequence = static_cast<uint32_t>(net_get32(data + 1));
  return true;
}

// ---------------------------------------------------------------------------
// Server packets
// ---------------------------------------------------------------------------

int net_encode_bare(int type, uint8_t *out, int cap) {
  // Only these two types consist of the type byte alone; any other gives 0.
  if (type != kPacketServerFull && type != kPacketDisconnected) return 0;
  Writer w{out, cap};
  w.u8(static_cast<uint8_t>(type));
  return w.done();
}

int net_encode_accept(const NetAccept &p, uint8_t *out, int cap) {
  Writer w{out, cap};
  w.u8(kPacketAccept);
  w.i32(p.slot);
  w.i32(static_cast<int32_t>(p.cookie));
  w.i32(p.version);
  return w.done();
}

bool net_decode_accept(const uint8_t *data, int len, NetAccept *out) {
  if (!typed(data, len, kPacketAccept, kAcceptSize)) return false;
  out->slot = net_get32(data + 1);
  out->cookie = static_cast<uint32_t>(net_get32(data + 5));
  out->version = net_get32(data + 9);
  return true;
}

int net_encode_track(const NetTrack &p, uint8_t *out, int cap) {
  if (!text_clean(p.name)) return 0;
  // The cap is clipped to one datagram, so a long name fails the encode instead of producing an
  // oversized packet.
  Writer w{out, std::min(cap, kNetMaxDatagram)};
  w.u8(kPacketTrack);
  w.i32(p.race_id);
  w.i32(p.duration);
  w.i32(p.laps);
  w.i32(p.gate_drop);
  w.bytes(p.digest, kDigestBytes);
  // The name goes without a terminating zero; the decoder reads it up to the end of the datagram.
  w.bytes(p.name.data(), static_cast<int>(p.name.size()));
  return w.done();
}

bool net_decode_track(const uint8_t *data, int len, NetTrack *out) {
  if (!typed(data, len, kPacketTrack, kTrackHeader)) return false;
  out->race_id = net_get32(data + 1);
  out->duration = net_get32(data + 5);
  out->laps = net_get32(data + 9);
  out->gate_drop = net_get32(data + 13);
  std::memcpy(out->digest, data + 17, kDigestBytes);
  out->name = net_text_at(data, len, kTrackHeader);
  return true;
}

namespace {
// Rider info and start packets share this layout: type, two ints at [1] and [5], then text up to
// the end of the datagram.
int encode_int_int_text(int type, int32_t a, int32_t b, const std::string &text, uint8_t *out, int cap) {
  if (!text_clean(text)) return 0;
  Writer w{out, std::min(cap, kNetMaxDatagram)};
  w.u8(static_cast<uint8_t>(type));
  w.i32(a);
  w.i32(b);
  w.bytes(text.data(), static_cast<int>(text.size()));
  return w.done();
}
} // namespace

int net_encode_rider_info(const NetRiderInfo &p, uint8_t *out, int cap) {
  return encode_int_int_text(kPacketRiderInfo, p.race_id, p.slot, p.text, out, cap);
}

bool net_decode_rider_info(const uint8_t *data, int len, NetRiderInfo *out) {
  if (!typed(data, len, kPacketRiderInfo, kRiderInfoHeader)) return false;
  out->race_id = net_get32(data + 1);
  out->slot = net_get32(data + 5);
  out->text = net_text_at(data, len, kRiderInfoHeader);
  return true;
}

int net_encode_start(const NetStart &p, uint8_t *out, int cap) {
  return encode_int_int_text(kPacketStart, p.race_id, p.start_position, p.text, out, cap);
}

bool net_decode_start(const uint8_t *data, int len, NetStart *out) {
  if (!typed(data, len, kPacketStart, kStartHeader)) return false;
  out->race_id = net_get32(data + 1);
  out->start_position = net_get32(data + 5);
  out->text = net_text_at(data, len, kStartHeader);
  return true;
}

namespace {
// Time and states packets begin alike: race_id at [1], server_time at [5], echo at [9].
void write_clock(Writer &w, int type, const NetTime &p) {
  w.u8(static_cast<uint8_t>(type));
  w.i32(p.race_id);
  w.i32(p.server_time);
  w.i32(p.echo);
}
void read_clock(const uint8_t *data, NetTime *out) {
  out->race_id = net_get32(data + 1);
  out->server_time = net_get32(data + 5);
  out->echo = net_get32(data + 9);
}
} // namespace

int net_encode_time(const NetTime &p, uint8_t *out, int cap) {
  Writer w{out, cap};
  write_clock(w, kPacketTime, p);
  return w.done();
}

bool net_decode_time(const uint8_t *data, int len, NetTime *out) {
  if (!typed(data, len, kPacketTime, kTimeSize)) return false;
  read_clock(data, out);
  return true;
}

int net_encode_states(const NetTime &clock, const NetStateRecord *records, int n, uint8_t *out, int cap) {
  // A negative n, or null records with n > 0, gives 0. An n above kStatesMaxRecords is cut down to
  // it without notice.
  if (n < 0 || (n > 0 && !records)) return 0;
  n = std::min(n, kStatesMaxRecords);
  Writer w{out, cap};
  write_clock(w, kPacketStates, clock);
  // The count written is the clipped n, so it matches the records that follow.
  w.i32(n);
  for (int i = 0; i < n; i++) {
    // Slot and ping are cut to 16 bits each. Records are laid out as slot [0..1], ping [2..3],
    // time [4..7], and the packed state from [8].
    w.u16(records[i].slot);
    w.u16(records[i].ping);
    w.i32(records[i].time);
    w.bytes(records[i].state.b, kPackedStateSize);
  }
  return w.done();
}

bool net_decode_states(const uint8_t *data, int len, NetStates *out) {
  if (!typed(data, len, kPacketStates, kStatesHeader)) return false;
  read_clock(data, &out->clock);
  out->count = net_get32(data + 13);
  out->records.clear();
  // The count is only a claim: read what the datagram holds, no more.
  int fit = (len - kStatesHeader) / kStateRecordSize;
  // For example, with room for 3 records and a claimed count of 10, three are read and truncated
  // is set. A negative count reads none and also sets truncated.
  int n = out->count < 0 ? 0 : std::min(out->count, fit);
  out->truncated = out->count < 0 || out->count > fit;
  out->records.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    const uint8_t *r = data + kStatesHeader + i * kStateRecordSize;
    NetStateRecord &rec = out->records[static_cast<size_t>(i)];
    rec.slot = net_get16(r);
    rec.ping = net_get16(r + 2);
    rec.time = net_get32(r + 4);
    std::memcpy(rec.state.b, r + 8, kPackedStateSize);
  }
  return true;
}

namespace {
// Restart and server-value packets share one layout: the type byte and one int at [1..4].
bool is_server_int(int type) {
  return type == kPacketServerValue || type == kPacketRestart;
}
} // namespace

int net_encode_server_int(int type, int32_t value, uint8_t *out, int cap) {
  if (!is_server_int(type)) return 0;
  Writer w{out, cap};
  w.u8(static_cast<uint8_t>(type));
  w.i32(value);
  return w.done();
}

bool net_decode_server_int(int type, const uint8_t *data, int len, int32_t *value) {
  // As with the race acknowledgments, the type must be one of the two and must match the first
  // byte.
  if (!is_server_int(type) || !typed(data, len, type, kServerValueSize)) return false;
  *value = net_get32(data + 1);
  return true;
}

// The text is clipped to one datagram, and any zero byte in it makes the encode fail.
int net_encode_error_text(std::string_view text, uint8_t *out, int cap) {
  if (!text_clean(text)) return 0;
  Writer w{out, std::min(cap, kNetMaxDatagram)};
  w.u8(kPacketErrorText);
  w.bytes(text.data(), static_cast<int>(text.size()));
  return w.done();
}

bool net_decode_error_text(const uint8_t *data, int len, std::string *text) {
  // The text starts right after the type byte, so a datagram holding only the type byte decodes to
  // "".
  if (!typed(data, len, kPacketErrorText, 1)) return false;
  *text = net_text_at(data, len, 1);
  return true;
}

// ---------------------------------------------------------------------------
// Reliable payloads
// ---------------------------------------------------------------------------

std::string net_encode_client_gate_report(int32_t race_id, int32_t position, int32_t frame) {
  // Twelve bytes: race id, position and frame, each four bytes.
  std::string s;
  append32(s, race_id);
  append32(s, position);
  append32(s, frame);
  return s;
}

bool net_decode_client_gate_report(std::string_view payload, int32_t *race_id, int32_t *position,
                                   int32_t *frame) {
  if (payload.size() < 12) return false;
  int32_t pos = read32(payload, 4);
  // A position out of range refuses the whole payload; race id and frame are taken as they come.
  if (pos < 0 || pos > kGatePositionMax) return false;
  *race_id = read32(payload, 0);
  *position = pos;
  *frame = read32(payload, 8);
  return true;
}

std::string net_encode_server_gate_report(int32_t race_id, const NetGatePass *passes, int n) {
  // Never more records than one reliable payload carries.
  constexpr int kMaxRecords = (kReliableMaxPayload - 8) / kGateReportRecord;
  // Null passes means no records at all. For example, each record is 12 bytes, so the limit is
  // (kReliableMaxPayload - 8) / 12.
  n = std::clamp(n, 0, passes ? kMaxRecords : 0);
  std::string s;
  append32(s, race_id);
  append32(s, n);
  for (int i = 0; i < n; i++) {
    append32(s, passes[i].slot);
    append32(s, passes[i].position);
    append32(s, passes[i].frame);
  }
  return s;
}

bool net_decode_server_gate_report(std::string_view payload, int32_t *race_id,
                                   std::vector<NetGatePass> *out) {
  out->clear();
  if (payload.size() < 8) return false;
  *race_id = read32(payload, 0);
  int32_t count = read32(payload, 4);
  // As in the states decoder, the count is checked against what the payload holds. A count of zero
  // or less reads no records.
  size_t fit = (payload.size() - 8) / kGateReportRecord;
  size_t n = count <= 0 ? 0 : std::min(static_cast<size_t>(count), fit);
  for (size_t i = 0; i < n; i++) {
    size_t at = 8 + i * kGateReportRecord;
    NetGatePass p{read32(payload, at), read32(payload, at + 4), read32(payload, at + 8)};
    // A record with a bad slot or position is skipped alone; the rest of the payload is still
    // read.
    if (p.slot < 0 || p.slot >= kRaceSlots) continue;
    if (p.position < 0 || p.position > kGatePositionMax) continue;
    out->push_back(p);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Rider info text
// ---------------------------------------------------------------------------

std::string net_format_rider_text(const NetRiderText &r, int max_len) {
  // Full form: five fields joined by bars on the first line, then the number, then the name. If
  // that is longer than max_len, the textures are dropped; if even that does not fit, the result
  // is "".
  std::string full = r.bike + "|" + r.rider_texture + "|" + r.bike_texture + "|" + r.wheel_texture + "|" +
                     r.head_texture + "\n" + r.number + "\n" + r.name;
  if (static_cast<int>(full.size()) <= max_len) return full;
  std::string brief = r.bike + "\n" + r.number + "\n" + r.name;
  if (static_cast<int>(brief.size()) <= max_len) return brief;
  return {};
}

NetRiderText net_parse_rider_text(std::string_view text) {
  NetRiderText r;
  std::string_view lines[3];
  for (int i = 0; i < 3; i++) {
    // Only the first two newlines split the text; the third line is the remainder, so the name
    // keeps any further newlines. Lines that are missing stay empty.
    size_t nl = (i < 2) ? text.find('\n') : std::string_view::npos;
    lines[i] = text.substr(0, nl);
    if (nl == std::string_view::npos) {
      text = {};
      break;
    }
    text.remove_prefix(nl + 1);
  }
  std::string *fields[5] = {&r.bike, &r.rider_texture, &r.bike_texture, &r.wheel_texture, &r.head_texture};
  std::string_view first = lines[0];
  for (int i = 0; i < 5; i++) {
    // The fifth field takes the rest of the first line, bars included; fields that are missing
    // stay empty.
    size_t bar = (i < 4) ? first.find('|') : std::string_view::npos;
    *fields[i] = std::string(first.substr(0, bar));
    if (bar == std::string_view::npos) break;
    first.remove_prefix(bar + 1);
  }
  // The number is cut to kRiderNumberChars characters; the name is kept whole.
  r.number = std::string(lines[1].substr(0, kRiderNumberChars));
  r.name = std::string(lines[2]);
  return r;
}

bool net_texture_name_safe(std::string_view name) {
  // ".." is refused anywhere in the name, in both the '@' form and the plain form.
  if (name.empty()) return true; // the bike's own
  if (name.find("..") != std::string_view::npos) return false;
  if (name.front() == '@') {
    for (char c : name.substr(1)) {
      unsigned char u = static_cast<unsigned char>(c);
      // After '@', any character except ':', '\\' and control bytes is allowed, '/' included. The
      // first character after '@' may not be '/', and a bare "@" is refused.
      if (c == ':' || c == '\\' || u < 0x20 || u == 0x7f) return false;
    }
    return name.size() > 1 && name[1] != '/';
  }
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    // A plain name allows only letters, digits, '_', '-' and '.'. The cast to unsigned char keeps
    // isalnum's argument in range for bytes above 127.
    if (!std::isalnum(u) && c != '_' && c != '-' && c != '.') return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Server commands
// ---------------------------------------------------------------------------

namespace {
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A keyword that may be preceded by white space and must be followed by
// white space or the end; rest gets what follows it.
bool keyword(std::string_view text, std::string_view word, std::string_view *rest) {
  size_t i = 0;
  while (i < text.size() && is_space(text[i]))
    i++;
  // Matches at the start after leading white space. For example, "  senddenied" matches, while
  // "senddeniedX" fails the check on the following line.
  if (text.substr(i, word.size()) != word) return false;
  size_t end = i + word.size();
  if (end < text.size() && !is_space(text[end])) return false;
  *rest = text.substr(end);
  return true;
}

// "word %f": the word at the start, then a number; false when none parses.
bool word_and_number(std::string_view text, std::string_view word, double *value) {
  // No white space may come before the word, and none is needed after it. strtod skips spaces
  // before the number, so "off_course_bias 12.5" gives 12.5, and "off_course_bias12" gives 12 as
  // well.
  if (text.substr(0, word.size()) != word) return false;
  std::string rest(text.substr(word.size()));
  char *end = nullptr;
  double v = std::strtod(rest.c_str(), &end);
  if (end == rest.c_str()) return false;
  *value = v;
  return true;
}
} // namespace

NetServerCommand net_parse_server_command(std::string_view text) {
  NetServerCommand c;
  std::string_view rest;
  // "no_arcade" and "sendready" must match the whole text exactly. Text that matches no command
  // leaves c as it was constructed.
  if (text == "no_arcade") {
    c.kind = NetCommandKind::kNoArcade;
  } else if (text == "sendready") {
    c.kind = NetCommandKind::kSendReady;
  } else if (keyword(text, "senddenied", &rest)) {
    c.kind = NetCommandKind::kSendDenied;
  } else if (word_and_number(text, "off_course_bias", &c.value)) {
    c.kind = NetCommandKind::kOffCourseBias;
  } else if (word_and_number(text, "off_course_scale", &c.value)) {
    c.kind = NetCommandKind::kOffCourseScale;
  } else if (keyword(text, "knockout", &rest)) {
    c.kind = NetCommandKind::kKnockout;
    // Numbers in order; entries past the last one that parses repeat it.
    std::string numbers(rest);
    const char *p = numbers.c_str();
    int last = 0;
    // For example, "knockout 5 10" gives 5, 10, then 10 for every later entry; "knockout" alone
    // gives all zeros. Values beyond 32 bits are clamped.
    for (int i = 0; i < kKnockoutEntries; i++) {
      char *end = nullptr;
      long v = std::strtol(p, &end, 10);
      if (end != p) {
        last = static_cast<int>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
        p = end;
      } else {
        p = end; // nothing more parses: the rest repeat `last`
      }
      c.knockout[i] = last;
    }
  }
  return c;
}

std::string net_format_knockout(const int *values, int n) {
  std::string s = "knockout";
  // Null values writes no numbers, and n is clamped to the table size. The output uses the same
  // format the knockout parser reads.
  n = std::clamp(n, 0, values ? kKnockoutEntries : 0);
  for (int i = 0; i < n; i++)
    s += " " + std::to_string(values[i]);
  return s;
}

// ---------------------------------------------------------------------------
// Password proof
// ---------------------------------------------------------------------------

uint32_t net_password_proof(std::string_view password, uint32_t cookie) {
  // The digest covers the password bytes, then the cookie's four bytes in wire order.
  DigestState d;
  digest_init(&d);
  digest_update(&d, password.data(), password.size());
  uint8_t c[4];
  net_put32(c, static_cast<int32_t>(cookie));
  digest_update(&d, c, 4);
  digest_final(&d);
  // The first four digest bytes, high byte first.
  return (uint32_t(d.result[0]) << 24) | (uint32_t(d.result[1]) << 16) | (uint32_t(d.result[2]) << 8) |
         uint32_t(d.result[3]);
}
