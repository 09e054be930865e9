// The UDP socket layer: address resolution of "host" and "host:port", one
// non-blocking IPv4 datagram socket, single-datagram send and receive, and a
// readable name for the last socket error. Main thread only.
//
// Error names keep the game's established names ("WSAECONNRESET",
// "WSAHOST_NOT_FOUND", ...) so that logs and messages read the same on every
// platform: POSIX error codes that correspond to one of them are mapped onto
// it, the would-block and interrupted cases leave no name, and any other code
// is named by its decimal digits.
//
// A simulated-network layer (NetFakeNet) can sit under the receive side of
// both the client and the server: it drops a share of incoming datagrams and
// delivers the rest after a fixed delay, for the --fake-loss and --fake-lag
// options.
#pragma once

#include <netinet/in.h>

#include <cstdint>

// An IPv4 socket address with its length (16). Zero-filled before use.
struct NetAddress {
  int length = 0;
  sockaddr_in addr{};
};

// Resolves "host" or "host:port" (the text after the last ':' when it parses
// as a decimal number; otherwise the whole text is the host and
// default_port is used). Returns 1 on success, 0 on failure.
int net_resolve(NetAddress *out, const char *address, int default_port);
// A non-blocking IPv4 UDP socket, or -1.
int net_open_udp();
// Binds the socket to a local port on the given IPv4 address in host byte
// order (INADDR_ANY, INADDR_LOOPBACK). Port 0 picks a free one. Returns the
// bound port, or -1. (The client never binds; a server does.)
int net_bind(int sock, uint32_t host_address, int port);
// Sends one datagram. Returns the bytes sent, or -1.
int net_send(int sock, const void *bytes, int length, const NetAddress *to);
// Receives one datagram of at most `size` bytes with its sender. Returns its
// length, or -1 when nothing is waiting (no error name) or on an error.
int net_receive(int sock, void *buffer, int size, NetAddress *from);
int net_close(int sock);
// Ends the socket library's use (nothing to release on POSIX; kept so the
// shutdown order reads the same everywhere).
void net_shutdown();
// The last error's name, or nullptr when the last operation succeeded or
// would only have blocked. Valid until the next call of this layer.
const char *net_error_name();

// The name an error code of the game's error table stands for (10054 ->
// "WSAECONNRESET"); nullptr for the would-block and interrupted codes; the
// decimal digits in `scratch` for a code outside the table.
const char *net_error_name_for_code(int code, char (&scratch)[16]);
// The game's error code that a POSIX errno corresponds to, or -1 when none
// does. EAGAIN/EWOULDBLOCK and EINTR map to the would-block and interrupted
// codes.
int net_error_code_from_errno(int err);

// Whether two addresses are the same host and port.
bool net_address_equal(const NetAddress &a, const NetAddress &b);
// "a.b.c.d:port" into out (at least 22 bytes).
void net_address_text(const NetAddress &a, char *out, int size);

// ---------------------------------------------------------------------------
// Simulated network conditions
// ---------------------------------------------------------------------------

constexpr int kFakeNetQueue = 1024;    // datagrams held at once; more are dropped
constexpr int kFakeNetDatagram = 1024; // bytes kept of each
constexpr int kFakeLossMaxPercent = 100;

struct FakeDatagram {
  int64_t arrival_ms = 0;
  NetAddress from;
  int length = 0;
  uint8_t bytes[kFakeNetDatagram];
};

// Received datagrams wait here in arrival order: each is dropped on arrival
// when a draw 0..32767 falls below loss x 327, and is delivered once its
// arrival time plus the lag has passed.
struct NetFakeNet {
  int lag_ms = 0;       // 0 and loss 0: the layer passes datagrams straight on
  int loss_percent = 0; // 0..100
  uint32_t random = 1;  // the layer's own generator, so tests can seed it
  int head = 0;
  int count = 0;
  FakeDatagram *queue = nullptr; // kFakeNetQueue entries while active
};

// Sets lag (ms, clamped to >= 0) and loss (clamped to 0..100); allocates the
// queue only when either is set.
void net_fake_init(NetFakeNet *fake, int lag_ms, int loss_percent, uint32_t seed);
void net_fake_free(NetFakeNet *fake);
bool net_fake_active(const NetFakeNet *fake);
// Offers a datagram received at now_ms; false when it was dropped (lost, or
// the queue was full).
bool net_fake_offer(NetFakeNet *fake, const void *bytes, int length, const NetAddress &from, int64_t now_ms);
// The oldest datagram whose delay has passed, copied into buffer (cut to
// size); its length, or -1 when none is due.
int net_fake_take(NetFakeNet *fake, void *buffer, int size, NetAddress *from, int64_t now_ms);
// net_receive through the layer: drains the socket into the queue, then
// returns a due datagram, or -1 (with the socket's error name when the
// socket failed). Without an active layer it is net_receive.
int net_receive_through(NetFakeNet *fake, int sock, void *buffer, int size, NetAddress *from, int64_t now_ms);
// A monotonic millisecond clock for the layer.
int64_t net_now_ms();
