// The socket layer on 127.0.0.1: address resolution, datagrams both ways,
// the empty socket against real errors, error names, and the simulated
// network's loss and delay.
#include "net/udp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

int port_of(const NetAddress &a) {
  return ntohs(a.addr.sin_port);
}
std::string ip_of(const NetAddress &a) {
  char ip[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a.addr.sin_addr, ip, sizeof ip);
  return ip;
}

TEST(UdpTest, ResolvesHostAndPort) {
  struct Case {
    const char *text;
    int ok;
    const char *ip;
    int port;
  };
  const Case cases[] = {
      {"127.0.0.1", 1, "127.0.0.1", 19800},
      {"127.0.0.1:27000", 1, "127.0.0.1", 27000},
      {"localhost:4000", 1, "127.0.0.1", 4000},
      // Only the low 16 bits of the port count.
      {"127.0.0.1:65537", 1, "127.0.0.1", 1},
      // Letters after the colon: the whole text is the host, which fails.
      {"127.0.0.1:abc", 0, nullptr, 19800},
      {"no.such.host.invalid", 0, nullptr, 19800},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    NetAddress a;
    a.length = 99;
    EXPECT_EQ(net_resolve(&a, c.text, 19800), c.ok);
    EXPECT_EQ(a.length, 16);
    EXPECT_EQ(a.addr.sin_family, AF_INET);
    EXPECT_EQ(port_of(a), c.port);
    if (c.ok) {
      EXPECT_EQ(ip_of(a), c.ip);
      EXPECT_EQ(net_error_name(), nullptr);
    } else {
      EXPECT_NE(net_error_name(), nullptr);
    }
  }
}

TEST(UdpTest, DatagramsTravelBothWaysAndAnEmptySocketLeavesNoName) {
  int server = net_open_udp();
  int client = net_open_udp();
  ASSERT_GE(server, 0);
  ASSERT_GE(client, 0);
  int port = net_bind(server, INADDR_LOOPBACK, 0);
  ASSERT_GT(port, 0);

  uint8_t buf[64];
  NetAddress from;
  EXPECT_EQ(net_receive(server, buf, sizeof buf, &from), -1);
  EXPECT_EQ(net_error_name(), nullptr);

  NetAddress to;
  ASSERT_EQ(net_resolve(&to, ("127.0.0.1:" + std::to_string(port)).c_str(), 19800), 1);
  ASSERT_EQ(net_send(client, "hello", 5, &to), 5);
  int n = -1;
  for (int tries = 0; tries < 1000 && n < 0; tries++)
    n = net_receive(server, buf, sizeof buf, &from);
  ASSERT_EQ(n, 5);
  EXPECT_EQ(std::memcmp(buf, "hello", 5), 0);
  EXPECT_EQ(from.length, 16);
  EXPECT_EQ(ip_of(from), "127.0.0.1");

  // The reply goes back to the address the datagram came from.
  ASSERT_EQ(net_send(server, "ok", 2, &from), 2);
  n = -1;
  for (int tries = 0; tries < 1000 && n < 0; tries++)
    n = net_receive(client, buf, sizeof buf, &from);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(port_of(from), port);

  // A datagram longer than the buffer is cut to it.
  ASSERT_EQ(net_send(client, "0123456789", 10, &to), 10);
  n = -1;
  for (int tries = 0; tries < 1000 && n < 0; tries++)
    n = net_receive(server, buf, 4, &from);
  EXPECT_EQ(n, 4);

  EXPECT_EQ(net_close(server), 0);
  EXPECT_EQ(net_close(client), 0);
  // A closed socket is a real error, with its name.
  EXPECT_EQ(net_receive(server, buf, sizeof buf, &from), -1);
  ASSERT_NE(net_error_name(), nullptr);
  EXPECT_STREQ(net_error_name(), "WSAEBADF");
  EXPECT_EQ(net_send(server, "x", 1, &to), -1);
  EXPECT_STREQ(net_error_name(), "WSAEBADF");
}

TEST(UdpTest, ErrorNames) {
  char scratch[16];
  struct Case {
    int code;
    const char *name; // nullptr: no name
  };
  const Case cases[] = {
      {10035, nullptr},
      {10004, nullptr},
      {6, "WSA_INVALID_HANDLE"},
      {10054, "WSAECONNRESET"},
      {11001, "WSAHOST_NOT_FOUND"},
      {11004, "WSANO_DATA"},
      {11005, "WSA_QOS_RECEIVERS"},
      {11031, "WSA_QOS_RESERVED_PETYPE"},
      {11032, "11032"},
      {12345, "12345"},
      {-7, "-7"},
  };
  for (const Case &c : cases) {
    const char *name = net_error_name_for_code(c.code, scratch);
    if (!c.name)
      EXPECT_EQ(name, nullptr) << c.code;
    else
      EXPECT_STREQ(name, c.name) << c.code;
  }

  // POSIX codes map onto the names they correspond to.
  struct Mapping {
    int err;
    int code;
  };
  const Mapping mappings[] = {{EAGAIN, 10035},   {EWOULDBLOCK, 10035}, {EINTR, 10004}, {ECONNREFUSED, 10061},
                              {EMSGSIZE, 10040}, {ENETUNREACH, 10051}, {EBADF, 10009}, {EDOM, -1}};
  for (const Mapping &m : mappings)
    EXPECT_EQ(net_error_code_from_errno(m.err), m.code) << m.err;
}

NetAddress address_with_port(int port) {
  NetAddress a;
  a.length = 16;
  a.addr.sin_family = AF_INET;
  a.addr.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

TEST(UdpTest, FakeLagDeliversInOrderOnceTheDelayHasPassed) {
  NetFakeNet fake;
  net_fake_init(&fake, 100, 0, 1);
  ASSERT_TRUE(net_fake_active(&fake));
  EXPECT_TRUE(net_fake_offer(&fake, "a", 1, address_with_port(1), 1000));
  EXPECT_TRUE(net_fake_offer(&fake, "bc", 2, address_with_port(2), 1050));
  char buf[8];
  NetAddress from;
  EXPECT_EQ(net_fake_take(&fake, buf, sizeof buf, &from, 1099), -1);
  ASSERT_EQ(net_fake_take(&fake, buf, sizeof buf, &from, 1100), 1);
  EXPECT_EQ(buf[0], 'a');
  EXPECT_EQ(port_of(from), 1);
  EXPECT_EQ(net_fake_take(&fake, buf, sizeof buf, &from, 1149), -1);
  ASSERT_EQ(net_fake_take(&fake, buf, sizeof buf, &from, 1150), 2);
  EXPECT_EQ(port_of(from), 2);
  EXPECT_EQ(net_fake_take(&fake, buf, sizeof buf, &from, 99999), -1);
  net_fake_free(&fake);

  // Lag is clamped to one second; nothing set means no layer at all.
  net_fake_init(&fake, 5000, 0, 1);
  EXPECT_EQ(fake.lag_ms, 1000);
  net_fake_init(&fake, 0, 0, 1);
  EXPECT_FALSE(net_fake_active(&fake));
  EXPECT_EQ(fake.queue, nullptr);
}

TEST(UdpTest, FakeLossDropsItsShareAndTheQueueStaysBounded) {
  struct Case {
    int loss;
    int lo, hi; // delivered out of 10000
  };
  // Loss x 327 out of 32768 draws: even 100 lets about one in five hundred
  // through, and more than 100 counts as 100.
  const Case cases[] = {{0, 10000, 10000}, {10, 8700, 9300}, {50, 4700, 5300}, {100, 1, 60}, {250, 1, 60}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.loss);
    NetFakeNet fake;
    net_fake_init(&fake, 1, c.loss, 12345);
    int delivered = 0;
    char buf[4];
    NetAddress from;
    for (int i = 0; i < 10000; i++) {
      net_fake_offer(&fake, "x", 1, address_with_port(9), i);
      while (net_fake_take(&fake, buf, sizeof buf, &from, i + 1) >= 0)
        delivered++;
    }
    EXPECT_GE(delivered, c.lo);
    EXPECT_LE(delivered, c.hi);
    net_fake_free(&fake);
  }

  // With the delay not yet passed the queue fills and then refuses.
  NetFakeNet fake;
  net_fake_init(&fake, 1000, 0, 1);
  int taken = 0;
  for (int i = 0; i < kFakeNetQueue + 50; i++)
    taken += net_fake_offer(&fake, "x", 1, address_with_port(1), 0);
  EXPECT_EQ(taken, kFakeNetQueue);
  net_fake_free(&fake);
}

TEST(UdpTest, ReceiveThroughTheFakeLayerHoldsDatagramsBack) {
  int server = net_open_udp();
  int client = net_open_udp();
  int port = net_bind(server, INADDR_LOOPBACK, 0);
  ASSERT_GT(port, 0);
  NetAddress to;
  ASSERT_EQ(net_resolve(&to, ("127.0.0.1:" + std::to_string(port)).c_str(), 19800), 1);
  NetFakeNet fake;
  net_fake_init(&fake, 200, 0, 1);
  ASSERT_EQ(net_send(client, "late", 4, &to), 4);
  char buf[16];
  NetAddress from;
  // The datagram arrives at once (loopback) but waits its 200 ms.
  int n = -1;
  for (int i = 0; i < 200 && fake.count == 0; i++)
    n = net_receive_through(&fake, server, buf, sizeof buf, &from, 0);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(fake.count, 1);
  EXPECT_EQ(net_error_name(), nullptr);
  EXPECT_EQ(net_receive_through(&fake, server, buf, sizeof buf, &from, 199), -1);
  EXPECT_EQ(net_receive_through(&fake, server, buf, sizeof buf, &from, 200), 4);
  EXPECT_EQ(std::memcmp(buf, "late", 4), 0);
  net_fake_free(&fake);
  net_close(server);
  net_close(client);
}

} // namespace
