// The wire format: every packet and payload round-trips through its encoder
// and decoder with its fields at their documented offsets, and every decoder
// refuses short or mistyped datagrams and bounds what a hostile peer claims.
#include "net/net_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Runs one encoder into a fresh zero-filled buffer of `cap` bytes and shrinks the result to the
// length it returns. A zero or negative return, which is how encoders refuse, yields an empty
// vector, so a refused encoding fails the size assertions below instead of handing the tests stale
// bytes.
Bytes encoded(const std::function<int(uint8_t *, int)> &encode, int cap = kNetBufferSize) {
  Bytes b(static_cast<size_t>(cap));
  int n = encode(b.data(), cap);
  b.resize(static_cast<size_t>(n > 0 ? n : 0));
  return b;
}

// Fills every byte with seed + 7*i, wrapping at 256. For example, seed 3 gives 3, 10, 17, and so
// on. Different seeds give different states, so a round trip that dropped, zeroed or swapped the
// state would be caught.
PackedState sample_state(uint8_t seed) {
  PackedState s;
  for (int i = 0; i < kPackedStateSize; i++)
    s.b[i] = static_cast<uint8_t>(seed + 7 * i);
  return s;
}

// Checks each client packet's exact length and type byte. For every packet except connect, it also
// checks the slot and cookie bytes and decodes them back through the generic header decoder, which
// must report the same type.
TEST(NetProtocolTest, ClientPacketsHaveTheirSizesAndOffsets) {
  // Every byte of this slot and cookie differs from the others, so a field shifted by even one
  // byte shows up in the byte checks.
  NetClientHeader h{42, 0xdeadbeef};
  struct Case {
    const char *name;
    Bytes bytes;
    int type;
    int size;
  };
  NetOwnState own{h, 7, 1234, 5678, sample_state(3)};
  NetReliable rel{h, 9, kMsgChat, "hello"};
  // The order of these cases matters. The checks after the loop read cases[0] as the connect
  // packet and cases[6] as the restart request.
  const Case cases[] = {
      {"connect", encoded([](uint8_t *o, int c) {
         return net_encode_connect({true, 20}, o, c);
       }),
       kPacketConnect, kConnectSize},
      {"client info", encoded([&](uint8_t *o, int c) {
         return net_encode_client_info({h, 1, 2, "abc"}, o, c);
       }),
       kPacketClientInfo, kClientInfoHeader + 3},
      {"track ack", encoded([&](uint8_t *o, int c) {
         return net_encode_race_ack(kPacketTrackAck, {h, 7}, o, c);
       }),
       kPacketTrackAck, kClientAckSize},
      {"rider ack", encoded([&](uint8_t *o, int c) {
         return net_encode_rider_ack({h, 7, 12}, o, c);
       }),
       kPacketRiderAck, kRiderAckSize},
      {"start ack", encoded([&](uint8_t *o, int c) {
         return net_encode_race_ack(kPacketStartAck, {h, 7}, o, c);
       }),
       kPacketStartAck, kClientAckSize},
      {"own state", encoded([&](uint8_t *o, int c) { return net_encode_own_state(own, o, c); }),
       kPacketOwnState, kOwnStateSize},
      {"restart request", encoded([&](uint8_t *o, int c) { return net_encode_restart_request(h, o, c); }),
       kPacketRestartRequest, kRestartRequestSize},
      {"restart ack", encoded([&](uint8_t *o, int c) {
         return net_encode_race_ack(kPacketRestartAck, {h, 8}, o, c);
       }),
       kPacketRestartAck, kClientAckSize},
      {"disconnect", encoded([&](uint8_t *o, int c) { return net_encode_disconnect(h, o, c); }),
       kPacketDisconnect, kDisconnectSize},
      {"reliable", encoded([&](uint8_t *o, int c) { return net_encode_client_reliable(rel, o, c); }),
       kPacketReliable, kClientReliableHeader + 5},
      {"ack", encoded([&](uint8_t *o, int c) { return net_encode_client_ack(h, 9, o, c); }), kPacketAck,
       kAckSizeFromClient},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // This is an ASSERT rather than an EXPECT, so a packet of the wrong length stops this case
    // before the bytes at [1], [5] and [8] are indexed.
    ASSERT_EQ(static_cast<int>(c.bytes.size()), c.size);
    EXPECT_EQ(c.bytes[0], c.type);
    // Connect carries no slot and cookie header, so it skips these checks. Its bytes are compared
    // whole after the loop.
    if (c.type != kPacketConnect) {
      // Slot and cookie, little-endian, at [1..8].
      EXPECT_EQ(c.bytes[1], 42);
      EXPECT_EQ(c.bytes[5], 0xef);
      EXPECT_EQ(c.bytes[8], 0xde);
      int type = -1;
      NetClientHeader back;
      ASSERT_TRUE(net_decode_client_header(c.bytes.data(), c.size, &type, &back));
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(back.slot, 42);
      EXPECT_EQ(back.cookie, 0xdeadbeefu);
    }
  }
  // The connect packet: password flag at [1], version 20 at [9..12], the rest 0.
  Bytes connect = cases[0].bytes;
  // The literal has 13 bytes, and the size check in the loop compared the same packet with
  // kConnectSize, so both checks hold only when kConnectSize is 13.
  EXPECT_EQ(connect, (Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0}));
  // The restart request carries a 1 at [9].
  EXPECT_EQ(cases[6].bytes[9], 1);
}

// Each packet is encoded and decoded again. Slot 159 is the top of the 0..159 slot range that the
// client accepts.
TEST(NetProtocolTest, ClientPacketsRoundTrip) {
  NetClientHeader h{159, 0x01020304};
  {
    NetClientInfo in{h, 0xa1b2c3d4, 0x55667788, "crf450|a|b|c|d\n7\nRider"}, out;
    Bytes b = encoded([&](uint8_t *o, int c) { return net_encode_client_info(in, o, c); });
    ASSERT_TRUE(net_decode_client_info(b.data(), static_cast<int>(b.size()), &out));
    EXPECT_EQ(out.h.slot, 159);
    EXPECT_EQ(out.proof, in.proof);
    EXPECT_EQ(out.nonce, in.nonce);
    EXPECT_EQ(out.text, in.text);
    // The proof sits at [9..12]. The ranges checked here hold neither the proof nor the nonce, so
    // the encoder must write nothing nonzero into them.
    for (int i = 13; i < 17; i++)
      EXPECT_EQ(b[i], 0) << i;
    for (int i = 21; i < 41; i++)
      EXPECT_EQ(b[i], 0) << i;
  }
  {
    NetRiderAck in{h, 77, 31}, out;
    Bytes b = encoded([&](uint8_t *o, int c) { return net_encode_rider_ack(in, o, c); });
    ASSERT_TRUE(net_decode_rider_ack(b.data(), static_cast<int>(b.size()), &out));
    EXPECT_EQ(out.race_id, 77);
    EXPECT_EQ(out.last_rider_slot, 31);
  }
  {
    // A server time of -1 and a clock of 1 << 30 check that the sign and the high bits survive the
    // 32-bit fields.
    NetOwnState in{h, 3, -1, 1 << 30, sample_state(9)}, out;
    Bytes b = encoded([&](uint8_t *o, int c) { return net_encode_own_state(in, o, c); });
    ASSERT_TRUE(net_decode_own_state(b.data(), static_cast<int>(b.size()), &out));
    EXPECT_EQ(out.race_id, 3);
    EXPECT_EQ(out.server_time, -1);
    EXPECT_EQ(out.race_clock, 1 << 30);
    EXPECT_EQ(out.state, in.state);
    // The packed state travels raw, byte for byte, starting at offset 21, after the header and the
    // three integers.
    EXPECT_EQ(std::memcmp(b.data() + 21, in.state.b, kPackedStateSize), 0);
  }
  {
    // The three acknowledgment kinds share one encoder and one decoder and differ only in the type
    // byte. The decoder is told which kind to expect and must refuse the others.
    for (int type : {kPacketTrackAck, kPacketStartAck, kPacketRestartAck}) {
      NetRaceAck out;
      Bytes b = encoded([&](uint8_t *o, int c) { return net_encode_race_ack(type, {h, 99}, o, c); });
      ASSERT_TRUE(net_decode_race_ack(type, b.data(), static_cast<int>(b.size()), &out));
      EXPECT_EQ(out.race_id, 99);
      // The same bytes are no acknowledgment of another kind.
      EXPECT_FALSE(net_decode_race_ack(type == kPacketTrackAck ? kPacketStartAck : kPacketTrackAck, b.data(),
                                       static_cast<int>(b.size()), &out));
    }
  }
  {
    // The payload contains a zero byte and 0xff. A reliable payload is bounded by the datagram
    // length rather than by a terminator, so it must come back unchanged. The sequence 0xfffffffe
    // exercises the top bits of the unsigned field.
    std::string binary("a\0b\xff", 4);
    NetReliable in{h, 0xfffffffe, kMsgCommand, binary}, out;
    Bytes b = encoded([&](uint8_t *o, int c) { return net_encode_client_reliable(in, o, c); });
    ASSERT_TRUE(net_decode_client_reliable(b.data(), static_cast<int>(b.size()), &out));
    EXPECT_EQ(out.sequence, 0xfffffffeu);
    EXPECT_EQ(out.type, kMsgCommand);
    EXPECT_EQ(out.payload, binary);
  }
  {
    NetClientHeader back;
    uint32_t seq = 0;
    Bytes b = encoded([&](uint8_t *o, int c) { return net_encode_client_ack(h, 12345, o, c); });
    ASSERT_TRUE(net_decode_client_ack(b.data(), static_cast<int>(b.size()), &back, &seq));
    EXPECT_EQ(seq, 12345u);
  }
}

TEST(NetProtocolTest, ServerPacketsRoundTrip) {
  {
    NetAccept in{17, 0xcafef00d, 6}, out;
    Bytes b = encoded([&](uint8_t *o, int c) { return net_encode_accept(in, o, c); });
    ASSERT_EQ(static_cast<int>(b.size()), kAcceptSize);
    ASSERT_TRUE(net_decode_accept(b.data(), static_cast<int>(b.size()), &out));
    EXPECT_EQ(out.slot, 17);
    EXPECT_EQ(out.cookie, 0xcafef00du);
    EXPECT_EQ(out.version, 6);
  }
  {
    // The duration is 600 seconds at the race clock's 128 frames per second. The digest bytes 200,
    // 201, … all have their high bit set and differ from one another, so a byte lost or reordered
    // in the copy would show.
    NetTrack in{5, 128 * 600, 3, 1920, {}, "hillside"}, out;
    for (int i = 0; i < kDigestBytes; i++)
      in.digest[i] = static_cast<uint8_t>(200 + i);
    Bytes b = encoded([&](uint8_t *o, int c) { return net_encode_track(in, o, c); });
    // "hillside" has 8 characters, and the packet is exactly the header plus those 8, so no
    // terminating zero is sent after the name.
    ASSERT_EQ(static_cast<int>(b.size()), kTrackHeader + 8);
    ASSERT_TRUE(net_decode_track(b.data(), static_cast<int>(b.size()), &out));
    EXPECT_EQ(out.race_id, 5);
    EXPECT_EQ(out.duration, 128 * 600);
    EXPECT_EQ(out.laps, 3);
    EXPECT_EQ(out.gate_drop, 1920);
    EXPECT_EQ(std::memcmp(out.digest, in.digest, kDigestBytes), 0);
    EXPECT_EQ(out.name, "hillside");
  }
  {
    NetRiderInfo in{5, 33, "kx250f\n12\nAnn"}, out;
    Bytes b = encoded([&](uint8_t *o, int c) { return net_encode_rider_info(in, o, c); });
    ASSERT_TRUE(net_decode_rider_info(b.data(), static_cast<int>(b.size()), &out));
    EXPECT_EQ(out.slot, 33);
    EXPECT_EQ(out.text, in.text);
  }
  {
    NetStart in{5, 2, "yz250\n1\nMe"}, out;
    Bytes b = encoded([&](uint8_t *o, int c) { return net_encode_start(in, o, c); });
    ASSERT_TRUE(net_decode_start(b.data(), static_cast<int>(b.size()), &out));
    EXPECT_EQ(out.start_position, 2);
    EXPECT_EQ(out.text, in.text);
  }
  {
    NetTime in{5, 4000, 3990}, out;
    Bytes b = encoded([&](uint8_t *o, int c) { return net_encode_time(in, o, c); });
    ASSERT_EQ(static_cast<int>(b.size()), kTimeSize);
    ASSERT_TRUE(net_decode_time(b.data(), static_cast<int>(b.size()), &out));
    EXPECT_EQ(out.server_time, 4000);
    EXPECT_EQ(out.echo, 3990);
  }
  // Both types use one encoder and one decoder for a single signed 32-bit value and have the same
  // size. The value -77 checks that the sign survives.
  for (int type : {kPacketServerValue, kPacketRestart}) {
    int32_t v = 0;
    Bytes b = encoded([&](uint8_t *o, int c) { return net_encode_server_int(type, -77, o, c); });
    ASSERT_EQ(static_cast<int>(b.size()), kRestartSize);
    ASSERT_TRUE(net_decode_server_int(type, b.data(), static_cast<int>(b.size()), &v));
    EXPECT_EQ(v, -77);
  }
  {
    std::string text;
    // The error text keeps its trailing newline. Any trimming happens in whatever code prints it.
    Bytes b = encoded([&](uint8_t *o, int c) { return net_encode_error_text("Wrong password\n", o, c); });
    ASSERT_TRUE(net_decode_error_text(b.data(), static_cast<int>(b.size()), &text));
    EXPECT_EQ(text, "Wrong password\n");
  }
  {
    NetReliable in{{}, 3, kMsgChat, "hi there"}, out;
    Bytes b = encoded([&](uint8_t *o, int c) { return net_encode_server_reliable(in, o, c); });
    ASSERT_EQ(static_cast<int>(b.size()), kServerReliableHeader + 8);
    ASSERT_TRUE(net_decode_server_reliable(b.data(), static_cast<int>(b.size()), &out));
    EXPECT_EQ(out.sequence, 3u);
    EXPECT_EQ(out.type, kMsgChat);
    EXPECT_EQ(out.payload, "hi there");
    uint32_t seq = 0;
    Bytes a = encoded([&](uint8_t *o, int c) { return net_encode_server_ack(3, o, c); });
    ASSERT_TRUE(net_decode_server_ack(a.data(), static_cast<int>(a.size()), &seq));
    EXPECT_EQ(seq, 3u);
  }
  // Packets without fields are a single byte, their type.
  for (int type : {kPacketServerFull, kPacketDisconnected}) {
    Bytes b = encoded([&](uint8_t *o, int c) { return net_encode_bare(type, o, c); });
    EXPECT_EQ(b, Bytes{static_cast<uint8_t>(type)});
  }
}

// A states packet is a header followed by fixed-size records with no framing in between. The
// decoder takes only the records that are whole within the datagram's length.
TEST(NetProtocolTest, StatesPacketTakesOnlyTheRecordsThatFit) {
  NetStateRecord recs[3];
  for (int i = 0; i < 3; i++)
    recs[i] = {static_cast<uint16_t>(10 + i), static_cast<uint16_t>(i), 500 + i,
               sample_state(static_cast<uint8_t>(i))};
  Bytes b = encoded([&](uint8_t *o, int c) { return net_encode_states({4, 900, 0}, recs, 3, o, c); });
  ASSERT_EQ(static_cast<int>(b.size()), kStatesHeader + 3 * kStateRecordSize);

  NetStates out;
  ASSERT_TRUE(net_decode_states(b.data(), static_cast<int>(b.size()), &out));
  ASSERT_EQ(out.records.size(), 3u);
  EXPECT_FALSE(out.truncated);
  EXPECT_EQ(out.records[2].slot, 12);
  EXPECT_EQ(out.records[2].time, 502);
  EXPECT_EQ(out.records[2].state, recs[2].state);

  // Three announced, two whole and part of a third on the wire.
  ASSERT_TRUE(net_decode_states(b.data(), kStatesHeader + 2 * kStateRecordSize + 20, &out));
  EXPECT_EQ(out.records.size(), 2u);
  EXPECT_TRUE(out.truncated);

  // A huge or negative count is only a claim.
  for (int32_t count : {INT32_MAX, -1, INT32_MIN}) {
    Bytes bad = b;
    // The record count sits at bytes [13..16]. Each of these counts disagrees with the three
    // records actually present, so the decoder must stop at what the bytes hold and report
    // truncation. Reading the full claim would run far past the buffer.
    net_put32(bad.data() + 13, count);
    ASSERT_TRUE(net_decode_states(bad.data(), static_cast<int>(bad.size()), &out));
    EXPECT_LE(out.records.size(), 3u);
    EXPECT_TRUE(out.truncated);
  }

  // The encoder never writes more than one datagram holds.
  std::vector<NetStateRecord> many(200);
  // Asked for 200 records, the encoder writes only kStatesMaxRecords of them rather than refusing,
  // so the result still fits in one datagram.
  Bytes full = encoded([&](uint8_t *o, int c) { return net_encode_states({}, many.data(), 200, o, c); });
  EXPECT_EQ(static_cast<int>(full.size()), kStatesHeader + kStatesMaxRecords * kStateRecordSize);
  EXPECT_LE(static_cast<int>(full.size()), kNetMaxDatagram);
}

// Each decoder gets an all-zero datagram carrying the correct type byte. It must accept exactly
// its minimum length and refuse one byte less, an empty datagram, a null pointer, and a wrong type
// byte even at full datagram size.
TEST(NetProtocolTest, DecodersRefuseShortAndMistypedDatagrams) {
  Bytes zeros(kNetBufferSize, 0);
  struct Case {
    const char *name;
    int type;
    int min_len;
    std::function<bool(const uint8_t *, int)> decode;
  };
  NetConnect c;
  NetClientInfo ci;
  NetRaceAck ra;
  NetRiderAck ria;
  NetOwnState os;
  NetClientHeader h;
  NetReliable r;
  uint32_t seq;
  NetAccept a;
  NetTrack t;
  NetRiderInfo ri;
  NetStart s;
  NetTime tm;
  NetStates st;
  int32_t v;
  std::string text;
  const Case cases[] = {
      {"connect", kPacketConnect, kConnectSize, [&](auto d, int n) { return net_decode_connect(d, n, &c); }},
      {"client info", kPacketClientInfo, kClientInfoHeader,
       [&](auto d, int n) { return net_decode_client_info(d, n, &ci); }},
      {"track ack", kPacketTrackAck, kClientAckSize,
       [&](auto d, int n) { return net_decode_race_ack(kPacketTrackAck, d, n, &ra); }},
      {"rider ack", kPacketRiderAck, kRiderAckSize,
       [&](auto d, int n) { return net_decode_rider_ack(d, n, &ria); }},
      {"own state", kPacketOwnState, kOwnStateSize,
       [&](auto d, int n) { return net_decode_own_state(d, n, &os); }},
      {"restart request", kPacketRestartRequest, kRestartRequestSize,
       [&](auto d, int n) { return net_decode_restart_request(d, n, &h); }},
      {"disconnect", kPacketDisconnect, kDisconnectSize,
       [&](auto d, int n) { return net_decode_disconnect(d, n, &h); }},
      {"client reliable", kPacketReliable, kClientReliableHeader,
       [&](auto d, int n) { return net_decode_client_reliable(d, n, &r); }},
      {"client ack", kPacketAck, kAckSizeFromClient,
       [&](auto d, int n) { return net_decode_client_ack(d, n, &h, &seq); }},
      {"accept", kPacketAccept, kAcceptSize, [&](auto d, int n) { return net_decode_accept(d, n, &a); }},
      {"track", kPacketTrack, kTrackHeader, [&](auto d, int n) { return net_decode_track(d, n, &t); }},
      {"rider info", kPacketRiderInfo, kRiderInfoHeader,
       [&](auto d, int n) { return net_decode_rider_info(d, n, &ri); }},
      {"start", kPacketStart, kStartHeader, [&](auto d, int n) { return net_decode_start(d, n, &s); }},
      {"time", kPacketTime, kTimeSize, [&](auto d, int n) { return net_decode_time(d, n, &tm); }},
      {"states", kPacketStates, kStatesHeader, [&](auto d, int n) { return net_decode_states(d, n, &st); }},
      {"restart", kPacketRestart, kRestartSize,
       [&](auto d, int n) { return net_decode_server_int(kPacketRestart, d, n, &v); }},
      {"server reliable", kPacketReliable, kServerReliableHeader,
       [&](auto d, int n) { return net_decode_server_reliable(d, n, &r); }},
      {"server ack", kPacketAck, kAckSizeFromServer,
       [&](auto d, int n) { return net_decode_server_ack(d, n, &seq); }},
      {"error text", kPacketErrorText, 1, [&](auto d, int n) { return net_decode_error_text(d, n, &text); }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    // The same buffer is reused for every case. Only byte 0 changes, so every field read past the
    // type is zero.
    zeros[0] = static_cast<uint8_t>(k.type);
    // Zero in every field must be acceptable, so min_len is the shortest datagram that decodes.
    // For error text that is the type byte alone, carrying an empty text.
    EXPECT_TRUE(k.decode(zeros.data(), k.min_len));
    EXPECT_FALSE(k.decode(zeros.data(), k.min_len - 1));
    EXPECT_FALSE(k.decode(zeros.data(), 0));
    // A null pointer with zero length must be refused before any byte is read.
    EXPECT_FALSE(k.decode(nullptr, 0));
    // Adding 100 to the type gives a type byte that matches no decoder under test here, wrapping
    // at 256 for large types. Each decoder must check the type, not only the length.
    zeros[0] = static_cast<uint8_t>(k.type + 100);
    EXPECT_FALSE(k.decode(zeros.data(), kNetMaxDatagram));
  }
}

// Encoders refuse by returning 0, which the callers' size checks then reject.
TEST(NetProtocolTest, EncodersRefuseWhatTheWireCannotCarry) {
  uint8_t out[kNetBufferSize];
  NetClientHeader h{1, 2};
  // Texts longer than their field, texts with a zero the receiver would cut
  // at, payloads beyond one reliable message, and buffers too small.
  EXPECT_EQ(net_encode_client_info({h, 0, 0, std::string(kClientInfoMaxText + 1, 'x')}, out, sizeof out), 0);
  // The limit is inclusive: a text of exactly kClientInfoMaxText bytes encodes, and the length
  // returned is the header plus the text with no terminator.
  EXPECT_EQ(net_encode_client_info({h, 0, 0, std::string(kClientInfoMaxText, 'x')}, out, sizeof out),
            kClientInfoHeader + kClientInfoMaxText);
  EXPECT_EQ(net_encode_client_info({h, 0, 0, std::string("a\0b", 3)}, out, sizeof out), 0);
  EXPECT_EQ(net_encode_client_reliable({h, 0, kMsgChat, std::string(kReliableMaxPayload + 1, 'x')}, out,
                                       sizeof out),
            0);
  EXPECT_EQ(net_encode_server_reliable({{}, 0, kMsgChat, std::string(kReliableMaxPayload + 1, 'x')}, out,
                                       sizeof out),
            0);
  // A track name as long as a whole datagram cannot fit after the header, so the encoder refuses
  // instead of cutting the name.
  EXPECT_EQ(net_encode_track({1, 0, 0, 0, {}, std::string(kNetMaxDatagram, 'x')}, out, sizeof out), 0);
  // A buffer one byte short of a fixed-size packet is refused, even though most of the packet
  // would fit.
  EXPECT_EQ(net_encode_own_state({h, 1, 2, 3, {}}, out, kOwnStateSize - 1), 0);
  EXPECT_EQ(net_encode_connect({}, out, 0), 0);
  // The bare encoder accepts only types that carry no fields. A track packet needs fields, so it
  // is refused.
  EXPECT_EQ(net_encode_bare(kPacketTrack, out, sizeof out), 0);
  // The race acknowledgment encoder accepts only the three acknowledgment types. A rider
  // acknowledgment has its own layout.
  EXPECT_EQ(net_encode_race_ack(kPacketRiderAck, {h, 1}, out, sizeof out), 0);
}

// Arguments are the data, the length, and the offset where the text starts. With length 5 and
// offset 1, reading stops at the zero at [3] and gives "ab". With length 3 the length ends the
// text at the same point. An offset equal to the length, or a negative offset, gives "".
TEST(NetProtocolTest, TextRunsToTheFirstZeroOrTheEnd) {
  const uint8_t data[] = {kPacketErrorText, 'a', 'b', 0, 'c'};
  EXPECT_EQ(net_text_at(data, 5, 1), "ab");
  EXPECT_EQ(net_text_at(data, 3, 1), "ab");
  EXPECT_EQ(net_text_at(data, 2, 1), "a");
  EXPECT_EQ(net_text_at(data, 5, 4), "c");
  EXPECT_EQ(net_text_at(data, 5, 5), "");
  EXPECT_EQ(net_text_at(data, 5, -1), "");
}

// The client's report is a plain string of the race, position and frame. The server's report is
// the race, a count at [4..7], and then 12-byte records starting at [8].
TEST(NetProtocolTest, GateReportsAreBoundedByTheirPayload) {
  std::string own = net_encode_client_gate_report(4, 11, 9000);
  int32_t race = 0, pos = 0, frame = 0;
  ASSERT_TRUE(net_decode_client_gate_report(own, &race, &pos, &frame));
  EXPECT_EQ(race, 4);
  EXPECT_EQ(pos, 11);
  EXPECT_EQ(frame, 9000);
  // Cut to 11 bytes, the report cannot hold the three values it must carry, so decoding fails
  // rather than reading past the string.
  EXPECT_FALSE(net_decode_client_gate_report(own.substr(0, 11), &race, &pos, &frame));

  // Slots -1 and 160, and positions -2 and kGatePositionMax + 1, fall outside the kept ranges.
  // kGatePositionMax itself stays, so the upper bound is inclusive.
  NetGatePass passes[] = {{3, 0, 100},
                          {159, 5, 200},
                          {-1, 1, 1},
                          {160, 1, 1},
                          {7, kGatePositionMax + 1, 1},
                          {8, -2, 1},
                          {9, kGatePositionMax, 300}};
  std::string report = net_encode_server_gate_report(6, passes, 7);
  std::vector<NetGatePass> got;
  ASSERT_TRUE(net_decode_server_gate_report(report, &race, &got));
  EXPECT_EQ(race, 6);
  // Slots outside 0..159 and positions outside 0..2^20 are dropped.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].slot, 3);
  EXPECT_EQ(got[1].slot, 159);
  EXPECT_EQ(got[2].slot, 9);
  EXPECT_EQ(got[2].frame, 300);

  // A count far beyond the payload reads only the records present.
  std::string lying = report;
  // These four bytes write 0x7fffffff into the little-endian count field at [4..7].
  lying[4] = '\xff';
  lying[5] = '\xff';
  lying[6] = '\xff';
  lying[7] = '\x7f';
  ASSERT_TRUE(net_decode_server_gate_report(lying, &race, &got));
  EXPECT_EQ(got.size(), 3u);
  // 8 + 12 + 5 bytes hold the header, one whole record, and 5 bytes of a second. Only the whole
  // record is read, and it is slot 3.
  ASSERT_TRUE(net_decode_server_gate_report(lying.substr(0, 8 + 12 + 5), &race, &got));
  EXPECT_EQ(got.size(), 1u);
  // Seven bytes cannot hold the race and the count, so the decoder refuses rather than returning
  // an empty report.
  EXPECT_FALSE(net_decode_server_gate_report(lying.substr(0, 7), &race, &got));
}

// The long form joins the bike and four texture names with '|', then puts the number and the name
// on lines of their own. The second argument is the room available: 982 fits the full text, 20
// fits only the 13-character short form, and 5 fits neither, which gives "".
TEST(NetProtocolTest, RiderTextFormatsAndParses) {
  NetRiderText r{"crf450", "@rider_body-alt1.png", "@crf450-alt2.png", "", "@rider_head-alt3.png", "12",
                 "Ann"};
  std::string full = net_format_rider_text(r, 982);
  EXPECT_EQ(full, "crf450|@rider_body-alt1.png|@crf450-alt2.png||@rider_head-alt3.png\n12\nAnn");
  NetRiderText back = net_parse_rider_text(full);
  EXPECT_EQ(back.bike, r.bike);
  EXPECT_EQ(back.rider_texture, r.rider_texture);
  EXPECT_EQ(back.bike_texture, r.bike_texture);
  EXPECT_EQ(back.wheel_texture, "");
  EXPECT_EQ(back.head_texture, r.head_texture);
  EXPECT_EQ(back.number, "12");
  EXPECT_EQ(back.name, "Ann");
  // Too long for the room: the short form; too long even for that: nothing.
  EXPECT_EQ(net_format_rider_text(r, 20), "crf450\n12\nAnn");
  EXPECT_EQ(net_format_rider_text(r, 5), "");

  struct Case {
    const char *text;
    const char *bike, *rider, *head, *number, *name;
  };
  // Parsing keeps at most three characters of the number, so "1234" becomes "123". The name takes
  // everything after the number's line, including later newlines. The head field takes everything
  // after the fourth '|', which is why "e|f" stays whole. Text with no newline is all bike.
  const Case cases[] = {
      {"kx125\n7\nBo", "kx125", "", "", "7", "Bo"},
      {"a|b\n1234\nname\nmore", "a", "b", "", "123", "name\nmore"},
      {"a|b|c|d|e|f\n1\nn", "a", "b", "e|f", "1", "n"},
      {"", "", "", "", "", ""},
      {"only", "only", "", "", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    NetRiderText p = net_parse_rider_text(c.text);
    EXPECT_EQ(p.bike, c.bike);
    EXPECT_EQ(p.rider_texture, c.rider);
    EXPECT_EQ(p.head_texture, c.head);
    EXPECT_EQ(p.number, c.number);
    EXPECT_EQ(p.name, c.name);
  }
}

// Names without '@' pass only if they contain no slash. Names starting with '@' may use
// forward-slash subfolders but are refused with a ".." part, a backslash, a colon, a leading
// slash, a newline, or nothing after the '@'.
TEST(NetProtocolTest, TextureNamesFromPeersStayInsideTheGameData) {
  struct Case {
    const char *name;
    bool safe;
  };
  const Case cases[] = {
      {"", true},
      {"@rider_body-alt1.png", true},
      {"@tracks/hill/flag.png", true},
      {"alt1", true},
      {"@../../etc/passwd", false},
      {"@a/../b.png", false},
      {"@C:\\x.png", false},
      {"@a\\b.png", false},
      {"@/etc/passwd", false},
      {"/etc/passwd", false},
      {"../x.png", false},
      {"dir/x.png", false},
      {"@", false},
      {"@a\nb", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(net_texture_name_safe(c.name), c.safe) << c.name;
}

// Matching differs between commands. no_arcade must match exactly, so a trailing space makes it
// unknown. sendready must start at the first character. senddenied allows leading spaces and
// trailing words, but not letters joined to it. The off-course commands need a number, and a
// command missing its value is unknown with value 0.
TEST(NetProtocolTest, ServerCommandsParse) {
  struct Case {
    const char *text;
    NetCommandKind kind;
    double value;
  };
  const Case cases[] = {
      {"no_arcade", NetCommandKind::kNoArcade, 0},
      {"no_arcade ", NetCommandKind::kUnknown, 0},
      {"sendready", NetCommandKind::kSendReady, 0},
      {" sendready", NetCommandKind::kUnknown, 0},
      {"senddenied", NetCommandKind::kSendDenied, 0},
      {"  senddenied too big", NetCommandKind::kSendDenied, 0},
      {"senddeniedx", NetCommandKind::kUnknown, 0},
      {"off_course_bias 12.5", NetCommandKind::kOffCourseBias, 12.5},
      {"off_course_scale 2", NetCommandKind::kOffCourseScale, 2},
      {"off_course_scale", NetCommandKind::kUnknown, 0},
      {"knockouts 1", NetCommandKind::kUnknown, 0},
      {"", NetCommandKind::kUnknown, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    NetServerCommand cmd = net_parse_server_command(c.text);
    EXPECT_EQ(cmd.kind, c.kind);
    EXPECT_DOUBLE_EQ(cmd.value, c.value);
  }
}

// The knockout table has 16 entries. The numbers fill it from the front, parsing stops at the
// first word that is not a number, any 17th number is dropped, and the last number read fills the
// rest. A bare "knockout" leaves every entry 0.
TEST(NetProtocolTest, KnockoutRepeatsItsLastNumber) {
  struct Case {
    const char *text;
    std::vector<int> first; // the leading entries; the rest equal the last of these
  };
  const Case cases[] = {
      {"knockout 300 400", {300, 400}},
      {"knockout", {0}},
      {"\tknockout 5", {5}},
      {"knockout 1 2 x 9", {1, 2}},
      {"knockout 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    NetServerCommand cmd = net_parse_server_command(c.text);
    ASSERT_EQ(cmd.kind, NetCommandKind::kKnockout);
    for (int i = 0; i < kKnockoutEntries; i++) {
      int want = i < static_cast<int>(c.first.size()) ? c.first[static_cast<size_t>(i)] : c.first.back();
      EXPECT_EQ(cmd.knockout[i], want) << i;
    }
  }
  int table[] = {300, 400};
  // Formatting a two-entry table and parsing the result fills entries 2..15 with the last value,
  // 400.
  NetServerCommand back = net_parse_server_command(net_format_knockout(table, 2));
  EXPECT_EQ(back.knockout[15], 400);
}

TEST(NetProtocolTest, PasswordProofIsTheDigestsFirstBytesReversedOnTheWire) {
  // "message di" followed by the cookie bytes "gest" is the published
  // "message digest" vector, 5d0689ef...
  uint32_t cookie = 'g' | ('e' << 8) | ('s' << 16) | (uint32_t('t') << 24);
  uint32_t proof = net_password_proof("message di", cookie);
  EXPECT_EQ(proof, 0x5d0689efu);
  uint8_t out[kNetBufferSize];
  // With an empty text, the client info packet is exactly its header.
  int n = net_encode_client_info({{0, cookie}, proof, 0, ""}, out, sizeof out);
  ASSERT_EQ(n, kClientInfoHeader);
  // Bytes 9..12 carry digest bytes 3, 2, 1, 0.
  EXPECT_EQ(out[9], 0xef);
  EXPECT_EQ(out[10], 0x89);
  EXPECT_EQ(out[11], 0x06);
  EXPECT_EQ(out[12], 0x5d);
  // A cookie one higher gives a different proof, so the proof depends on the cookie as well as the
  // password.
  EXPECT_NE(net_password_proof("message di", cookie + 1), proof);
}

} // namespace
