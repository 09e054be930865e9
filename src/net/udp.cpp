// UDP sockets over the POSIX interface (see udp.h).

#include "net/udp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The error codes of the game's table that the POSIX interface has
// counterparts for.
constexpr int kCodeWouldBlock = 10035;
constexpr int kCodeInterrupted = 10004;

// One row of the name table: a code from the game's error table and the name that logs show for
// it.
struct NamedCode {
  int code;
  const char *name;
};

// Searched front to back by net_error_name_for_code. Neither kCodeWouldBlock nor kCodeInterrupted
// appears here, because that function turns both away before the search.
constexpr NamedCode kErrorNames[] = {
    {6, "WSA_INVALID_HANDLE"},
    {8, "WSA_NOT_ENOUGH_MEMORY"},
    {87, "WSA_INVALID_PARAMETER"},
    {995, "WSA_OPERATION_ABORTED"},
    {996, "WSA_IO_INCOMPLETE"},
    {997, "WSA_IO_PENDING"},
    {10009, "WSAEBADF"},
    {10013, "WSAEACCES"},
    {10014, "WSAEFAULT"},
    {10022, "WSAEINVAL"},
    {10024, "WSAEMFILE"},
    {10036, "WSAEINPROGRESS"},
    {10037, "WSAEALREADY"},
    {10038, "WSAENOTSOCK"},
    {10039, "WSAEDESTADDRREQ"},
    {10040, "WSAEMSGSIZE"},
    {10041, "WSAEPROTOTYPE"},
    {10042, "WSAENOPROTOOPT"},
    {10043, "WSAEPROTONOSUPPORT"},
    {10044, "WSAESOCKTNOSUPPORT"},
    {10045, "WSAEOPNOTSUPP"},
    {10046, "WSAEPFNOSUPPORT"},
    {10047, "WSAEAFNOSUPPORT"},
    {10048, "WSAEADDRINUSE"},
    {10049, "WSAEADDRNOTAVAIL"},
    {10050, "WSAENETDOWN"},
    {10051, "WSAENETUNREACH"},
    {10052, "WSAENETRESET"},
    {10053, "WSAECONNABORTED"},
    {10054, "WSAECONNRESET"},
    {10055, "WSAENOBUFS"},
    {10056, "WSAEISCONN"},
    {10057, "WSAENOTCONN"},
    {10058, "WSAESHUTDOWN"},
    {10059, "WSAETOOMANYREFS"},
    {10060, "WSAETIMEDOUT"},
    {10061, "WSAECONNREFUSED"},
    {10062, "WSAELOOP"},
    {10063, "WSAENAMETOOLONG"},
    {10064, "WSAEHOSTDOWN"},
    {10065, "WSAEHOSTUNREACH"},
    {10066, "WSAENOTEMPTY"},
    {10067, "WSAEPROCLIM"},
    {10068, "WSAEUSERS"},
    {10069, "WSAEDQUOT"},
    {10070, "WSAESTALE"},
    {10071, "WSAEREMOTE"},
    {10091, "WSASYSNOTREADY"},
    {10092, "WSAVERNOTSUPPORTED"},
    {10093, "WSANOTINITIALISED"},
    {10101, "WSAEDISCON"},
    {10102, "WSAENOMORE"},
    {10103, "WSAECANCELLED"},
    {10104, "WSAEINVALIDPROCTABLE"},
    {10105, "WSAEINVALIDPROVIDER"},
    {10106, "WSAEPROVIDERFAILEDINIT"},
    {10107, "WSASYSCALLFAILURE"},
    {10108, "WSASERVICE_NOT_FOUND"},
    {10109, "WSATYPE_NOT_FOUND"},
    {10110, "WSA_E_NO_MORE"},
    {10111, "WSA_E_CANCELLED"},
    {10112, "WSAEREFUSED"},
    {11001, "WSAHOST_NOT_FOUND"},
    {11002, "WSATRY_AGAIN"},
    {11003, "WSANO_RECOVERY"},
    {11004, "WSANO_DATA"},
};

// Quality-of-service names, codes 11005 onwards in order.
constexpr int kQosFirstCode = 11005;
// Indexed by code minus kQosFirstCode, so the order matters: 11005 is the first entry and 11031
// the last.
constexpr const char *kQosNames[] = {
    "WSA_QOS_RECEIVERS",          "WSA_QOS_SENDERS",           "WSA_QOS_NO_SENDERS",
    "WSA_QOS_NO_RECEIVERS",       "WSA_QOS_REQUEST_CONFIRMED", "WSA_QOS_ADMISSION_FAILURE",
    "WSA_QOS_POLICY_FAILURE",     "WSA_QOS_BAD_STYLE",         "WSA_QOS_BAD_OBJECT",
    "WSA_QOS_TRAFFIC_CTRL_ERROR", "WSA_QOS_GENERIC_ERROR",     "WSA_QOS_ESERVICETYPE",
    "WSA_QOS_EFLOWSPEC",          "WSA_QOS_EPROVSPECBUF",      "WSA_QOS_EFILTERSTYLE",
    "WSA_QOS_EFILTERTYPE",        "WSA_QOS_EFILTERCOUNT",      "WSA_QOS_EOBJLENGTH",
    "WSA_QOS_EFLOWCOUNT",         "WSA_QOS_EUNKNOWNPSOBJ",     "WSA_QOS_EPOLICYOBJ",
    "WSA_QOS_EFLOWDESC",          "WSA_QOS_EPSFLOWSPEC",       "WSA_QOS_EPSFILTERSPEC",
    "WSA_QOS_ESDMODEOBJ",         "WSA_QOS_ESHAPERATEOBJ",     "WSA_QOS_RESERVED_PETYPE",
};
// Ties the array's length to the 11005..11031 range. Adding or dropping a name fails the build
// instead of shifting which code gets which name.
static_assert(sizeof(kQosNames) / sizeof(kQosNames[0]) == 27, "codes 11005..11031");

// POSIX errors and the game's codes they correspond to.
struct ErrnoCode {
  int err;
  int code;
};
// Searched in order by net_error_code_from_errno, so the first row with a matching errno wins.
// Several errnos share a code: EACCES and EPERM both give 10013, and EMFILE and ENFILE both give
// 10024. The EWOULDBLOCK row is compiled in only where its value differs from EAGAIN.
const ErrnoCode kErrnoCodes[] = {
    {EAGAIN, kCodeWouldBlock},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, kCodeWouldBlock},
#endif
    {EINTR, kCodeInterrupted},
    {ENOMEM, 8},
    {EBADF, 10009},
    {EACCES, 10013},
    {EPERM, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {ENFILE, 10024},
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    {ENOBUFS, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},
    {EUSERS, 10068},
    {EDQUOT, 10069},
    {ESTALE, 10070},
    {EREMOTE, 10071},
    {ECANCELED, 10103},
};

// The layer's one piece of process state: the last error's name.
struct UdpState {
  // Points either at a static name from the tables or into scratch. nullptr means the latest
  // socket call succeeded or would only have blocked.
  const char *error = nullptr;
  // Holds the decimal digits when a code or errno has no name. Sixteen bytes fit any int with its
  // sign and terminator.
  char scratch[16] = {};
};
// Every socket call of this layer clears or overwrites this first, so the name only ever describes
// the latest call.
UdpState g_udp;

void clear_error() {
  g_udp.error = nullptr;
}

// Names a POSIX errno: through the game's code where one corresponds,
// otherwise the errno's own digits.
void set_errno_error(int err) {
  // EAGAIN maps to 10035, and net_error_name_for_code returns nullptr for that, so a would-block
  // leaves no name. An errno that is not in kErrnoCodes gets a negative code and is named by its
  // own digits.
  int code = net_error_code_from_errno(err);
  if (code < 0) {
    std::snprintf(g_udp.scratch, sizeof g_udp.scratch, "%d", err);
    g_udp.error = g_udp.scratch;
    return;
  }
  g_udp.error = net_error_name_for_code(code, g_udp.scratch);
}

// Resolver failures have codes of their own.
void set_resolver_error(int gai) {
  // Each listed resolver failure becomes a code from the game's table. EAI_SYSTEM carries its
  // cause in errno and is named through that. Any other value is named by its digits.
  int code = 0;
  switch (gai) {
  case EAI_NONAME:
    code = 11001;
    break;
  case EAI_AGAIN:
    code = 11002;
    break;
  case EAI_FAIL:
    code = 11003;
    break;
#ifdef EAI_NODATA
  case EAI_NODATA:
    code = 11004;
    break;
#endif
  case EAI_MEMORY:
    code = 8;
    break;
  case EAI_SYSTEM:
    set_errno_error(errno);
    return;
  default:
    std::snprintf(g_udp.scratch, sizeof g_udp.scratch, "%d", gai);
    g_udp.error = g_udp.scratch;
    return;
  }
  g_udp.error = net_error_name_for_code(code, g_udp.scratch);
}

} // namespace

const char *net_error_name_for_code(int code, char (&scratch)[16]) {
  // Would-block and interrupted are ordinary conditions of a non-blocking socket, so they take no
  // name at all.
  if (code == kCodeWouldBlock || code == kCodeInterrupted) return nullptr;
  for (const NamedCode &n : kErrorNames)
    if (n.code == code) return n.name;
  // Codes from 11005 on index kQosNames. For example, 11007 gives index 2, "WSA_QOS_NO_SENDERS",
  // while 11032 gives 27, which is out of range and falls through to digits.
  int qos = code - kQosFirstCode;
  if (qos >= 0 && qos < static_cast<int>(sizeof(kQosNames) / sizeof(kQosNames[0]))) return kQosNames[qos];
  // scratch belongs to the caller, so the returned pointer stays valid as long as that buffer
  // does.
  std::snprintf(scratch, sizeof scratch, "%d", code);
  return scratch;
}

// Returns -1 when no row matches, which is what makes set_errno_error fall back to the errno's
// digits.
int net_error_code_from_errno(int err) {
  for (const ErrnoCode &e : kErrnoCodes)
    if (e.err == err) return e.code;
  return -1;
}

int net_resolve(NetAddress *out, const char *address, int default_port) {
  clear_error();
  *out = NetAddress{};
  out->length = sizeof(sockaddr_in);
  // A null address fails without setting an error name, and out stays zeroed apart from its
  // length.
  if (!address) return 0;
  std::string host = address;
  int port = default_port;
  // Splits at the last ':' only when digits follow it. "host:7000" gives host "host" and port
  // 7000, while "host:x" keeps the whole text as the host with default_port. strtol stops at the
  // first non-digit, so "host:12ab" takes port 12.
  size_t colon = host.rfind(':');
  if (colon != std::string::npos) {
    const char *digits = host.c_str() + colon + 1;
    char *end = nullptr;
    long v = std::strtol(digits, &end, 10);
    if (end != digits) {
      port = static_cast<int>(v);
      host.resize(colon);
    }
  }
  out->addr.sin_family = AF_INET;
  // Only the low 16 bits survive, so port 70000 becomes 4464.
  out->addr.sin_port = htons(static_cast<uint16_t>(port & 0xffff));

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *found = nullptr;
  // Only the first result is used. AF_INET in the hints is what lets ai_addr be read as a
  // sockaddr_in below.
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  // A call that reports success but yields no result is treated as host not found.
  if (rc != 0 || !found) {
    set_resolver_error(rc != 0 ? rc : EAI_NONAME);
    if (found) freeaddrinfo(found);
    return 0;
  }
  out->addr.sin_addr = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return 1;
}

int net_open_udp() {
  clear_error();
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  if (sock < 0) {
    set_errno_error(errno);
    return -1;
  }
  int flags = fcntl(sock, F_GETFL, 0);
  // Non-blocking mode is what lets net_receive return -1 with no name when nothing waits, instead
  // of stalling the main loop. A socket that cannot be switched is closed, not returned.
  if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) {
    set_errno_error(errno);
    close(sock);
    return -1;
  }
  // Never inherited by a program the game starts.
  fcntl(sock, F_SETFD, FD_CLOEXEC);
  return sock;
}

int net_bind(int sock, uint32_t host_address, int port) {
  clear_error();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port & 0xffff));
  // host_address is in host order, so INADDR_ANY or INADDR_LOOPBACK can be passed in as they are.
  a.sin_addr.s_addr = htonl(host_address);
  if (bind(sock, reinterpret_cast<const sockaddr *>(&a), sizeof a) < 0) {
    set_errno_error(errno);
    return -1;
  }
  // Reads back the port actually bound, which differs from the request when port 0 let the system
  // choose one.
  socklen_t n = sizeof a;
  if (getsockname(sock, reinterpret_cast<sockaddr *>(&a), &n) < 0) {
    set_errno_error(errno);
    return -1;
  }
  return ntohs(a.sin_port);
}

int net_send(int sock, const void *bytes, int length, const NetAddress *to) {
  clear_error();
  // Checked before sendto because a negative length cast to size_t would become an enormous count.
  if (length < 0 || !to) {
    set_errno_error(EINVAL);
    return -1;
  }
  // MSG_NOSIGNAL keeps sendto from raising SIGPIPE, so a failure reaches the caller through errno.
  ssize_t n = sendto(sock, bytes, static_cast<size_t>(length), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr *>(&to->addr), sizeof to->addr);
  if (n < 0) {
    set_errno_error(errno);
    return -1;
  }
  return static_cast<int>(n);
}

int net_receive(int sock, void *buffer, int size, NetAddress *from) {
  clear_error();
  *from = NetAddress{};
  if (size < 0) {
    set_errno_error(EINVAL);
    return -1;
  }
  socklen_t n = sizeof from->addr;
  ssize_t got =
      recvfrom(sock, buffer, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr *>(&from->addr), &n);
  if (got < 0) {
    set_errno_error(errno);
    return -1;
  }
  from->length = static_cast<int>(n);
  return static_cast<int>(got);
}

int net_close(int sock) {
  clear_error();
  int rc = close(sock);
  if (rc < 0) set_errno_error(errno);
  return rc;
}

void net_shutdown() {
  clear_error();
}

const char *net_error_name() {
  return g_udp.error;
}

// Compares only the address and port, both as stored in network order. Family and length play no
// part.
bool net_address_equal(const NetAddress &a, const NetAddress &b) {
  return a.addr.sin_addr.s_addr == b.addr.sin_addr.s_addr && a.addr.sin_port == b.addr.sin_port;
}

void net_address_text(const NetAddress &a, char *out, int size) {
  if (!out || size <= 0) return;
  char ip[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &a.addr.sin_addr, ip, sizeof ip);
  // snprintf cuts the text at size, so a short buffer still gets a terminated, truncated text.
  std::snprintf(out, static_cast<size_t>(size), "%s:%d", ip, ntohs(a.addr.sin_port));
}

// ---------------------------------------------------------------------------
// Simulated network conditions
// ---------------------------------------------------------------------------

namespace {
constexpr int kFakeLagMaxMs = 1000;
// With a loss of 5, draws below 1635 out of 0..32767 are dropped, which is about 5.0%.
constexpr int kLossPerPercent = 327; // draws 0..32767 below loss x 327 are lost

// A small generator of its own (the C library's rand() constants), so the
// layer never disturbs the race's random sequence.
int fake_draw(NetFakeNet *f) {
  // One 32-bit step with unsigned wraparound. Bits 16..30 are returned, giving 0..32767, and the
  // fast-cycling low bits are left out.
  f->random = f->random * 1103515245u + 12345u;
  return static_cast<int>((f->random >> 16) & 0x7fff);
}
} // namespace

void net_fake_init(NetFakeNet *fake, int lag_ms, int loss_percent, uint32_t seed) {
  // Releases any earlier queue first, so calling init again neither leaks memory nor keeps old
  // datagrams.
  net_fake_free(fake);
  fake->lag_ms = lag_ms < 0 ? 0 : (lag_ms > kFakeLagMaxMs ? kFakeLagMaxMs : lag_ms);
  fake->loss_percent =
      loss_percent < 0 ? 0 : (loss_percent > kFakeLossMaxPercent ? kFakeLossMaxPercent : loss_percent);
  fake->random = seed;
  fake->head = 0;
  fake->count = 0;
  // With lag and loss both 0 the queue stays null, and net_receive_through reads the socket
  // directly.
  if (net_fake_active(fake)) fake->queue = new FakeDatagram[kFakeNetQueue];
}

void net_fake_free(NetFakeNet *fake) {
  delete[] fake->queue;
  fake->queue = nullptr;
  fake->head = 0;
  fake->count = 0;
}

bool net_fake_active(const NetFakeNet *fake) {
  return fake && (fake->lag_ms > 0 || fake->loss_percent > 0);
}

bool net_fake_offer(NetFakeNet *fake, const void *bytes, int length, const NetAddress &from, int64_t now_ms) {
  if (!fake->queue || length < 0) return false;
  // The loss draw comes before the full check, so each offer with a queue advances the generator
  // exactly once, whether or not the datagram is kept.
  if (fake_draw(fake) < fake->loss_percent * kLossPerPercent) return false;
  if (fake->count >= kFakeNetQueue) return false;
  // The queue is a ring: the next free slot follows count entries after head, wrapping at
  // kFakeNetQueue. For example, head 1020 with count 10 writes slot 6.
  FakeDatagram &d = fake->queue[(fake->head + fake->count) % kFakeNetQueue];
  d.arrival_ms = now_ms;
  d.from = from;
  // Anything beyond kFakeNetDatagram bytes is not kept.
  d.length = length > kFakeNetDatagram ? kFakeNetDatagram : length;
  if (d.length > 0) std::memcpy(d.bytes, bytes, static_cast<size_t>(d.length));
  fake->count++;
  return true;
}

int net_fake_take(NetFakeNet *fake, void *buffer, int size, NetAddress *from, int64_t now_ms) {
  if (!fake->queue || fake->count == 0) return -1;
  FakeDatagram &d = fake->queue[fake->head];
  // Only the head is checked. Every entry has the same lag and entries queue in arrival order, so
  // no later entry can be due before the head.
  if (d.arrival_ms + fake->lag_ms > now_ms) return -1;
  // A datagram longer than size is cut to size and the rest is discarded. A negative size delivers
  // 0 bytes but still consumes the entry.
  int n = d.length < size ? d.length : (size < 0 ? 0 : size);
  if (n > 0) std::memcpy(buffer, d.bytes, static_cast<size_t>(n));
  *from = d.from;
  fake->head = (fake->head + 1) % kFakeNetQueue;
  fake->count--;
  return n;
}

int net_receive_through(NetFakeNet *fake, int sock, void *buffer, int size, NetAddress *from,
                        int64_t now_ms) {
  if (!net_fake_active(fake) || !fake->queue) return net_receive(sock, buffer, size, from);
  // Take everything the socket holds, so that arrival times are true ones.
  uint8_t scratch[kFakeNetDatagram];
  const char *socket_error = nullptr;
  // Reads until the socket reports would-block or fails. Every datagram of one drain is stamped
  // with the same now_ms, and the ones the layer drops are simply discarded.
  for (;;) {
    NetAddress sender;
    int n = net_receive(sock, scratch, kFakeNetDatagram, &sender);
    if (n < 0) {
      // After a would-block this is nullptr, so an empty socket leaves no error name.
      socket_error = net_error_name();
      break;
    }
    net_fake_offer(fake, scratch, n, sender, now_ms);
  }
  int n = net_fake_take(fake, buffer, size, from, now_ms);
  // When a datagram is delivered, the failure of the drain's last read is cleared. When none is
  // due, the caller sees that read's name.
  if (n >= 0)
    clear_error();
  else
    g_udp.error = socket_error;
  return n;
}

int64_t net_now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The monotonic clock is unaffected by wall-clock changes, so lag deadlines never jump. For
  // example, 2 s plus 500000000 ns gives 2500 ms.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
