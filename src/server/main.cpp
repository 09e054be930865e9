// rutline-server: the dedicated server's process. One non-blocking UDP
// socket, the operator's console on standard input and an optional command
// file, and the server stepped 128 times a second of wall-clock time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/build_info.h"
#include "core/data_file.h"
#include "core/log.h"
#include "net/udp.h"
#include "server/server.h"
#include "server/server_config.h"

namespace {

// Set by SIGINT and SIGTERM: the loop ends through the normal shutdown.
volatile sig_atomic_t g_stop = 0;
void on_signal(int) {
  g_stop = 1;
}

constexpr int kMaxCatchUpSteps = 16;       // steps run at most per wake-up (0.125 s)
constexpr int kMaxDatagramsPerStep = 4096; // the rest waits for the next step

// The bound socket and its port, or -1.
int open_socket(const ServerSettings &set, int *port) {
  uint32_t host = INADDR_ANY;
  if (!set.bind_address.empty()) {
    NetAddress a;
    if (!net_resolve(&a, set.bind_address.c_str(), set.port)) {
      fprintf(stderr, "Can't resolve '%s'\n", set.bind_address.c_str());
      return -1;
    }
    host = ntohl(a.addr.sin_addr.s_addr);
  }
  const int fd = net_open_udp();
  if (fd < 0 || (*port = net_bind(fd, host, set.port)) < 0) {
    fprintf(stderr, "Can't open UDP port %d (%s)\n", set.port, net_error_name() ? net_error_name() : "?");
    if (fd >= 0) net_close(fd);
    return -1;
  }
  return fd;
}

void receive_all(ServerState *s, int fd, NetFakeNet *fake) {
  uint8_t buffer[kNetBufferSize];
  for (int k = 0; k < kMaxDatagramsPerStep; k++) {
    NetAddress from;
    const int n = net_receive_through(fake, fd, buffer, kNetMaxDatagram, &from, net_now_ms());
    if (n < 0) {
      // A port-unreachable answer to an earlier send is no reason to log.
      const char *name = net_error_name();
      if (name && strcmp(name, "WSAECONNRESET") != 0 && strcmp(name, "WSAECONNREFUSED") != 0)
        server_log("%s\n", name);
      return;
    }
    server_receive(s, PeerAddress{ntohl(from.addr.sin_addr.s_addr), ntohs(from.addr.sin_port)}, buffer, n);
  }
}

void send_all(ServerState *s, int fd) {
  for (const Datagram &d : s->outbox) {
    NetAddress to;
    to.length = sizeof to.addr;
    to.addr.sin_family = AF_INET;
    to.addr.sin_port = htons(d.to.port);
    to.addr.sin_addr.s_addr = htonl(d.to.ip);
    if (net_send(fd, d.bytes.data(), int(d.bytes.size()), &to) < 0 && net_error_name())
      server_log("sendto error (%.100s)\n", net_error_name());
  }
  s->outbox.clear();
}

// Complete lines typed on the console; false once it is closed.
bool read_console(ServerState *s, std::string *pending) {
  char chunk[512];
  const ssize_t n = read(0, chunk, sizeof chunk);
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  pending->append(chunk, size_t(n));
  size_t nl;
  while ((nl = pending->find('\n')) != std::string::npos) {
    const std::string line = pending->substr(0, nl);
    pending->erase(0, nl + 1);
    server_command(s, line);
  }
  if (pending->size() > 4096) pending->clear(); // a line that never ends
  return true;
}

// The executable's own folder ending in "/", "" when it cannot be found.
std::string executable_dir() {
  char path[kDataPathMax + 1];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = 0;
  std::string dir = path;
  return dir.substr(0, dir.rfind('/') + 1);
}

// The search folders: --home (else the game's home folder) first, then --game
// (else RL_HOME, else the executable's folder, where the build puts the data).
bool setup_data(const ServerCommandLine &cl) {
  if (cl.game_dir || cl.home_dir) {
    std::string home = cl.home_dir.value_or(""), game = cl.game_dir.value_or("");
    if (home.empty()) {
      char dir[kDataPathMax + 1];
      if (data_home_dir_prepare(dir, sizeof dir)) home = dir;
    }
    if (game.empty()) game = getenv("RL_HOME") && *getenv("RL_HOME") ? getenv("RL_HOME") : executable_dir();
    if (!home.empty() && home.back() != '/') home += '/';
    if (!game.empty() && game.back() != '/') game += '/';
    std::vector<const char *> dirs;
    if (!home.empty()) dirs.push_back(home.c_str());
    if (!game.empty()) dirs.push_back(game.c_str());
    data_set_search_dirs(dirs.data(), int(dirs.size()));
  }
  char home[kDataPathMax + 1];
  if (!data_home_dir_prepare(home, sizeof home)) {
    fprintf(stderr, "No home directory\n");
    return false;
  }
  if (!getenv("KOBL_LOGFILE")) log_print("KOBL_LOGFILE=%s/server_log.txt", home);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  build_stamp_set(kBuildStamp);
  // The first pass finds the folders; the second reads the home directory's
  // "server_config" under the options.
  ServerCommandLine cl;
  ServerCmdlineResult r = server_cmdline_parse(argc, argv, &cl);
  if (r.exit_code == kServerGoOn) {
    if (!setup_data(cl)) return 1;
    char home[kDataPathMax + 1];
    const std::string default_config =
        data_home_dir_prepare(home, sizeof home) ? std::string(home) + "/server_config" : "";
    r = server_cmdline_parse(argc, argv, &cl, default_config);
  }
  fputs(r.out_text.c_str(), stdout);
  fputs(r.err_text.c_str(), stderr);
  if (r.exit_code != kServerGoOn) return r.exit_code;

  int port = 0;
  const int fd = open_socket(cl.settings, &port);
  if (fd < 0) return 1;
  NetFakeNet fake;
  net_fake_init(&fake, int(cl.fake_lag_ms), cl.fake_loss, uint32_t(net_now_ms()));
  auto server = std::make_unique<ServerState>();
  if (!server_init(server.get(), cl.settings)) {
    net_close(fd);
    return 1;
  }
  server_log("rutline-server listening on UDP port %d%s\n", port,
             cl.settings.password.empty() ? "" : " (password set)");
  if (cl.command_file) {
    std::ifstream in(*cl.command_file);
    if (!in) server_log("Can't read the command file '%s'\n", cl.command_file->c_str());
    for (std::string line; in && std::getline(in, line);)
      server_command(server.get(), line);
  }
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  signal(SIGPIPE, SIG_IGN);
  bool console = cl.console;
  if (console) fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
  std::string pending;

  using Clock = std::chrono::steady_clock;
  const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(sim_step));
  auto next = Clock::now();
  while (!g_stop && !server->quit) {
    int ran = 0;
    while (Clock::now() >= next && ran < kMaxCatchUpSteps) {
      receive_all(server.get(), fd, &fake);
      server_tick(server.get());
      send_all(server.get(), fd);
      next += step;
      ran++;
    }
    if (ran == kMaxCatchUpSteps && Clock::now() >= next) next = Clock::now(); // fell behind: skip ahead
    pollfd fds[2] = {{fd, POLLIN, 0}, {0, POLLIN, 0}};
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    poll(fds, console ? 2 : 1, int(std::max<long long>(0, wait)));
    if (console && (fds[1].revents & (POLLIN | POLLHUP))) console = read_console(server.get(), &pending);
  }
  server_shutdown(server.get());
  send_all(server.get(), fd);
  net_close(fd);
  net_fake_free(&fake);
  server_log("rutline-server stopped\n");
  log_print(nullptr);
  return 0;
}
