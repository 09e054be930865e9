// File uploads from riders into one folder below the server's home
// directory. The parts go into a temporary file of the rider's own; the name
// line at the end must be a plain file name (it can never reach outside the
// folder), and the file is linked under it only when no file of that name
// exists, so an upload never replaces anything. Each file and the whole
// folder have a size limit.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/data_file.h"
#include "server/server_internal.h"

namespace {

constexpr size_t kUploadNameMax = 64;

void send_command(ServerState *s, int slot, const char *text) {
  server_send_reliable(s, slot, kMsgCommand, text, int(strlen(text)));
}

// The upload folder's path ending in "/", made when missing; "" when uploads
// are off or the folder cannot be made.
std::string upload_folder(const ServerState *s) {
  const std::string &dir = s->settings.upload_dir;
  if (dir.empty() || dir[0] == '/' || dir.find("..") != std::string::npos) return "";
  char home[kDataPathMax + 1];
  if (!data_home_dir_prepare(home, sizeof home)) return "";
  std::string path = std::string(home) + "/" + dir;
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return "";
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return path + "/";
}

int64_t folder_bytes(const std::string &folder) {
  int64_t total = 0;
  DIR *d = opendir(folder.c_str());
  if (!d) return 0;
  while (dirent *e = readdir(d)) {
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
  }
  closedir(d);
  return total;
}

// The rest of a command after its word is blank (or there is none).
bool only_blanks(const uint8_t *p, int n) {
  for (int i = 0; i < n; i++)
    if (p[i] != ' ' && p[i] != '\t' && p[i] != '\r' && p[i] != '\n' && p[i] != 0) return false;
  return true;
}

void begin(ServerState *s, int slot) {
  ServerClient &c = s->clients[slot];
  server_upload_drop(s, slot);
  const std::string folder = upload_folder(s);
  if (folder.empty() || folder_bytes(folder) >= s->settings.upload_total_bytes) {
    server_log("Upload from slot %d refused: %s\n", slot, folder.empty() ? "uploads are off" : "the folder is full");
    send_command(s, slot, "senddenied");
    return;
  }
  c.upload.temp_path = folder + ".upload-" + std::to_string(slot) + ".part";
  const int fd = open(c.upload.temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  c.upload.file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!c.upload.file) {
    if (fd >= 0) close(fd);
    server_log("Upload from slot %d refused: can't write '%s'\n", slot, c.upload.temp_path.c_str());
    c.upload.temp_path.clear();
    send_command(s, slot, "senddenied");
    return;
  }
  c.upload.bytes = 0;
  c.upload.active = true;
  server_log("Upload from slot %d '%s' begins\n", slot, c.info.name.c_str());
  send_command(s, slot, "sendready");
}

void part(ServerState *s, int slot, const uint8_t *data, int n) {
  ServerClient &c = s->clients[slot];
  if (!c.upload.active) return;
  c.upload.bytes += n;
  if (c.upload.bytes > s->settings.upload_max_bytes) {
    server_log("Upload from slot %d refused: larger than %lld bytes\n", slot, (long long)s->settings.upload_max_bytes);
    server_upload_drop(s, slot);
    send_command(s, slot, "senddenied");
    return;
  }
  if (n > 0 && fwrite(data, 1, size_t(n), c.upload.file) != size_t(n)) {
    server_log("Upload from slot %d failed: write error\n", slot);
    server_upload_drop(s, slot);
    send_command(s, slot, "senddenied");
  }
}

void finish(ServerState *s, int slot, const std::string &name) {
  ServerClient &c = s->clients[slot];
  if (!c.upload.active) return;
  if (!upload_name_ok(name)) {
    server_log("Upload from slot %d refused: bad name\n", slot);
    server_upload_drop(s, slot);
    server_send_chat(s, slot, "Upload refused: bad file name");
    return;
  }
  const bool flushed = fflush(c.upload.file) == 0 && fsync(fileno(c.upload.file)) == 0;
  fclose(c.upload.file);
  c.upload.file = nullptr;
  const std::string folder = c.upload.temp_path.substr(0, c.upload.temp_path.rfind('/') + 1);
  // link() refuses an existing name: an upload never replaces a file.
  std::string stored;
  for (int k = 0; flushed && k < 10 && stored.empty(); k++) {
    const std::string candidate = k == 0 ? name : name + "." + std::to_string(k);
    if (link(c.upload.temp_path.c_str(), (folder + candidate).c_str()) == 0) stored = candidate;
  }
  unlink(c.upload.temp_path.c_str());
  const int64_t bytes = c.upload.bytes;
  c.upload = Upload{};
  if (stored.empty()) {
    server_log("Upload from slot %d failed: can't store '%s'\n", slot, name.c_str());
    server_send_chat(s, slot, "Upload failed");
    return;
  }
  server_log("Upload from slot %d stored as '%s' (%lld bytes)\n", slot, stored.c_str(), (long long)bytes);
  server_send_chat(s, slot, "Upload stored as " + stored);
}

} // namespace

bool upload_name_ok(const std::string &name) {
  if (name.empty() || name.size() > kUploadNameMax || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

void server_upload_drop(ServerState *s, int slot) {
  Upload &u = s->clients[slot].upload;
  if (u.file) fclose(u.file);
  if (!u.temp_path.empty()) unlink(u.temp_path.c_str());
  u = Upload{};
}

void server_upload_command(ServerState *s, int slot, const std::string &payload) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(payload.data());
  const int n = int(payload.size());
  const int part_word = int(kUploadPart.size()), start_word = int(kUploadStart.size());
  if (payload.starts_with(kUploadPart)) {
    part(s, slot, p + part_word, n - part_word);
  } else if (payload.starts_with(kUploadStart) && only_blanks(p + start_word, n - start_word)) {
    begin(s, slot);
  } else if (payload.starts_with(std::string(kUploadName) + " ")) {
    std::string name = payload.substr(kUploadName.size() + 1);
    while (!name.empty() && (name.back() == 0 || name.back() == '\n' || name.back() == '\r' || name.back() == ' '))
      name.pop_back();
    finish(s, slot, name);
  }
}
