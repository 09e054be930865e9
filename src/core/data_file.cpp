// Game data locations, the file list and opening data files.
//
// [SECTION] State
// [SECTION] Paths and directories
// [SECTION] Search directories
// [SECTION] File list
// [SECTION] Opening
// [SECTION] Start-up, renaming and listing
// [SECTION] Process services
#include "core/data_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include "core/digest.h"
#include "core/log.h"

#ifndef RL_INSTALL_DATA_DIR
#define RL_INSTALL_DATA_DIR "/usr/local/share/rutline/"
#endif
// Where the data lies from the program's folder once installed.
#ifndef RL_INSTALL_BIN_TO_DATA
#define RL_INSTALL_BIN_TO_DATA "../share/rutline/"
#endif

// ---------------------------------------------------------------------------
// [SECTION] State
// ---------------------------------------------------------------------------

namespace {

constexpr int kMaxWalkDepth = 32;             // directory levels below a search directory
constexpr int64_t kBaseDigestBytes = 1048576; // the part of "zzzz.saf" that is digested
constexpr int kBaseDigestBlock = 256;
static_assert(kMaxSearchDirs == 8, "at most eight search directories");

// One file or archive member in the file list.
struct FileEntry {
  std::string path; // the file on disk (for a member: the archive)
  std::string name; // data-relative name
  int64_t offset;   // start of the data in the file, bytes (0 for plain files)
  int64_t size;     // bytes
  int priority;     // search directory index; members: directory count + archive ordinal
};

struct DataState {
  bool dirs_found = false;
  bool has_home = false; // dirs[0] is the home directory, the only one written to
  int dir_count = 0;
  char dirs[kMaxSearchDirs][kDataPathMax + 1] = {}; // each ends in "/"

  bool list_built = false;
  std::vector<FileEntry> entries;  // sorted by name (no case), then priority
  std::vector<const char *> names; // distinct names into entries, then ""
};

DataState &data_state() {
  static DataState s;
  return s;
}

// ---------------------------------------------------------------------------
// [SECTION] Paths and directories
// ---------------------------------------------------------------------------

// Creates every missing directory on the way to the last "/" of path.
void make_parent_dirs(const char *path) {
  char buffer[kDataPathMax + 1];
  size_t n = strlen(path);
  if (n > kDataPathMax) return;
  memcpy(buffer, path, n + 1);
  for (size_t i = 1; i < n; i++) {
    if (buffer[i] != '/') continue;
    buffer[i] = 0;
    mkdir(buffer, 0755); // an existing directory is fine; a real failure shows at fopen
    buffer[i] = '/';
  }
}

bool is_directory(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// fopen for reading that accepts regular files only: on this system a
// directory opens for reading too, and a named pipe would block the game.
FILE *open_file(const char *path, const char *mode) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  FILE *f = fopen(path, mode);
  if (!f) return nullptr;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    fclose(f);
    return nullptr;
  }
  return f;
}

} // namespace

bool data_path_join(const char *first, const char *second, char *out, size_t n) {
  if (!first || !out || n == 0) return false;
  size_t len = 0;
  for (const char *part : {first, second ? second : ""}) {
    for (const char *p = part; *p; p++) {
      char c = *p == '\\' ? '/' : *p;
      if (c == '/' && len > 0 && out[len - 1] == '/') continue;
      if (len + 1 >= n) {
        out[0] = 0;
        return false;
      }
      out[len++] = c;
    }
  }
  out[len] = 0;
  return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Search directories
// ---------------------------------------------------------------------------

namespace {

void add_search_dir(DataState &s, const char *dir) {
  if (s.dir_count >= kMaxSearchDirs || !dir || !*dir) return;
  char joined[kDataPathMax + 1];
  if (!data_path_join(dir, "/", joined, sizeof joined)) return;
  // The same directory found twice (the executable installed into the data
  // directory) would only list every file twice.
  for (int i = 0; i < s.dir_count; i++)
    if (strcmp(s.dirs[i], joined) == 0) return;
  memcpy(s.dirs[s.dir_count++], joined, strlen(joined) + 1);
}

// The per-user data folder: $XDG_DATA_HOME, else ~/.local/share.
bool find_home_dir(char *out, size_t n) {
  const char *xdg = getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return data_path_join(xdg, "/Rutline/", out, n);
  const char *home = getenv("HOME");
  if (!home || !*home) {
    const passwd *pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !*home) return false;
  char base[kDataPathMax + 1];
  return data_path_join(home, "/.local/share/", base, sizeof base) &&
         data_path_join(base, "/Rutline/", out, n);
}

bool find_executable_dir(char *out, size_t n) {
  char exe[kDataPathMax + 1];
  ssize_t len = readlink("/proc/self/exe", exe, sizeof exe);
  if (len <= 0 || len >= ssize_t(sizeof exe)) return false; // a cut name is no name
  exe[len] = 0;
  char *slash = strrchr(exe, '/');
  if (!slash) return false;
  slash[1] = 0;
  return data_path_join(exe, "", out, n);
}

// The resolved form of dir with a final "/", so that one folder reached by
// two paths ("/usr/bin/../share/rutline/", "/usr/share/rutline/") is one
// search directory.
bool resolved_dir(const char *dir, char *out, size_t n) {
  char *real = realpath(dir, nullptr);
  if (!real) return false;
  const bool ok = data_path_join(real, "/", out, n);
  free(real);
  return ok;
}

void find_search_dirs(DataState &s) {
  if (s.dirs_found) return;
  s.dirs_found = true;
  s.dir_count = 0;
  char dir[kDataPathMax + 1];
  s.has_home = find_home_dir(dir, sizeof dir);
  if (s.has_home) add_search_dir(s, dir);
  const char *rl_home = getenv("RL_HOME");
  // An empty RL_HOME would make the file system root the data directory.
  if (rl_home && *rl_home) {
    add_search_dir(s, rl_home);
  } else if (find_executable_dir(dir, sizeof dir)) {
    char data_dir[kDataPathMax + 1];
    if (data_dir_for_program_dir(dir, data_dir, sizeof data_dir)) add_search_dir(s, data_dir);
  }
  char installed[kDataPathMax + 1];
  if (resolved_dir(RL_INSTALL_DATA_DIR, installed, sizeof installed)) add_search_dir(s, installed);
}

} // namespace

bool data_dir_for_program_dir(const char *program_dir, char *out, size_t n) {
  if (!program_dir || !*program_dir) return false;
  // An installed program sits in bin/ among every other program, with its
  // data in share/: searching bin/ would list all of them as game data.
  char beside[kDataPathMax + 1], installed[kDataPathMax + 1];
  if (data_path_join(program_dir, "/" RL_INSTALL_BIN_TO_DATA, beside, sizeof beside) &&
      resolved_dir(beside, installed, sizeof installed) && is_directory(installed))
    return data_path_join(installed, "", out, n);
  return data_path_join(program_dir, "/", out, n);
}

const char *search_dir(int i) {
  DataState &s = data_state();
  find_search_dirs(s);
  return i >= 0 && i < s.dir_count ? s.dirs[i] : nullptr;
}

int search_dir_count() {
  DataState &s = data_state();
  find_search_dirs(s);
  return s.dir_count;
}

void data_set_search_dirs(const char *const *dirs, int count) {
  DataState &s = data_state();
  s.dirs_found = true;
  s.has_home = dirs && count > 0 && dirs[0] && *dirs[0];
  s.dir_count = 0;
  for (int i = 0; dirs && i < count; i++)
    add_search_dir(s, dirs[i]);
  s.list_built = false;
  s.entries.clear();
  s.names.clear();
}

void data_list_refresh() {
  DataState &s = data_state();
  s.list_built = false;
  s.entries.clear();
  s.names.clear();
}

void data_reset() {
  DataState &s = data_state();
  s.dirs_found = false;
  s.has_home = false;
  s.dir_count = 0;
  s.list_built = false;
  s.entries.clear();
  s.names.clear();
}

// ---------------------------------------------------------------------------
// [SECTION] File list
// ---------------------------------------------------------------------------

namespace {

struct DirId {
  dev_t dev;
  ino_t ino;
};

// Adds every file below dir (a path ending in "/") with names relative to
// the search directory root. ancestors holds the directories being walked,
// so that a link back up the tree is not followed round and round.
void walk_dir(DataState &s, const std::string &root, const std::string &dir, int priority,
              std::vector<DirId> &ancestors) {
  if (int(ancestors.size()) > kMaxWalkDepth) return;
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  while (const dirent *e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    std::string path = dir + e->d_name;
    if (path.size() > size_t(kDataPathMax)) continue;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue; // cannot be inspected
    if (S_ISDIR(st.st_mode)) {
      bool seen = false;
      for (const DirId &a : ancestors)
        seen |= a.dev == st.st_dev && a.ino == st.st_ino;
      if (seen) continue;
      ancestors.push_back({st.st_dev, st.st_ino});
      walk_dir(s, root, path + "/", priority, ancestors);
      ancestors.pop_back();
      continue;
    }
    s.entries.push_back({path, path.substr(root.size()), 0, int64_t(st.st_size), priority});
  }
  closedir(d);
}

bool entry_before(const FileEntry &a, const FileEntry &b) {
  int c = strcasecmp(a.name.c_str(), b.name.c_str());
  if (c != 0) return c < 0;
  if (a.priority != b.priority) return a.priority < b.priority;
  // Names differing only in case, in one directory: any fixed order will do.
  c = strcmp(a.name.c_str(), b.name.c_str());
  if (c != 0) return c < 0;
  return a.path < b.path;
}

bool is_archive_name(const std::string &name) {
  return name.size() >= 5 && strcasecmp(name.c_str() + name.size() - 4, ".saf") == 0;
}

struct MemberSink {
  DataState *s;
  const std::string *archive;
  int priority;
};

void add_member(void *context, const char *name, int64_t offset, int64_t size) {
  MemberSink *sink = static_cast<MemberSink *>(context);
  sink->s->entries.push_back({*sink->archive, name, offset, size, sink->priority});
}

void build_list_steps(DataState &s) {
  for (int i = 0; i < s.dir_count; i++) {
    std::vector<DirId> ancestors;
    struct stat st;
    if (stat(s.dirs[i], &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    ancestors.push_back({st.st_dev, st.st_ino});
    walk_dir(s, s.dirs[i], s.dirs[i], i, ancestors);
  }
  std::sort(s.entries.begin(), s.entries.end(), entry_before);

  // Archives are the plain files found so far; members are appended behind
  // them, so archives inside archives are never opened.
  size_t plain_count = s.entries.size();
  int ordinal = 0;
  for (size_t i = 0; i < plain_count; i++) {
    if (!is_archive_name(s.entries[i].name)) continue;
    std::string archive = s.entries[i].path;
    int64_t archive_size = s.entries[i].size;
    int priority = s.dir_count + ordinal++;
    FILE *f = open_file(archive.c_str(), "rb");
    if (!f) continue;
    MemberSink sink{&s, &archive, priority};
    if (data_archive_read_index(f, archive_size, add_member, &sink) < 0)
      log_print("Archive \"%s\" has a bad index; none of its files are used\n", archive.c_str());
    fclose(f);
  }
  std::sort(s.entries.begin(), s.entries.end(), entry_before);
}

void build_list(DataState &s) {
  if (s.list_built) return;
  find_search_dirs(s);
  s.list_built = true;
  try {
    build_list_steps(s);
  } catch (const std::bad_alloc &) {
    // Out of memory: keep the list as far as it was built, sorted.
    log_print("Out of memory while listing game data\n");
    std::sort(s.entries.begin(), s.entries.end(), entry_before);
  }
  s.names.clear();
  try {
    s.names.reserve(s.entries.size() + 1);
    for (size_t i = 0; i < s.entries.size(); i++)
      if (i == 0 || strcasecmp(s.entries[i].name.c_str(), s.entries[i - 1].name.c_str()) != 0)
        s.names.push_back(s.entries[i].name.c_str());
    s.names.push_back("");
  } catch (const std::bad_alloc &) {
    s.names.clear();
    s.names.shrink_to_fit();
  }
}

// The first (lowest priority) entry named name, ignoring case; nullptr if none.
const FileEntry *find_entry(DataState &s, const char *name) {
  auto it = std::lower_bound(s.entries.begin(), s.entries.end(), name, [](const FileEntry &e, const char *n) {
    return strcasecmp(e.name.c_str(), n) < 0;
  });
  if (it == s.entries.end() || strcasecmp(it->name.c_str(), name) != 0) return nullptr;
  return &*it;
}

} // namespace

const char *const *data_list() {
  DataState &s = data_state();
  build_list(s);
  static const char *const empty[] = {""};
  return s.names.empty() ? empty : s.names.data();
}

int data_list_count() {
  DataState &s = data_state();
  build_list(s);
  return s.names.empty() ? 0 : int(s.names.size()) - 1;
}

// ---------------------------------------------------------------------------
// [SECTION] Opening
// ---------------------------------------------------------------------------

namespace {

bool is_read_mode(const char *mode) {
  return strchr(mode, 'r') && !strchr(mode, '+');
}

DataFile *open_plain(const char *path, const char *mode) {
  if (strlen(path) > size_t(kDataPathMax)) {
    log_print("File name too long: %.60s...\n", path);
    return nullptr;
  }
  if (!is_read_mode(mode)) {
    make_parent_dirs(path);
    FILE *f = fopen(path, mode);
    return f ? data_open_stream(f, 0, -1, false) : nullptr;
  }
  if (FILE *f = open_file(path, mode)) return data_open_stream(f, 0, -1, false);
  char gz[kDataPathMax + 1];
  if (!data_path_join(path, ".gz", gz, sizeof gz)) return nullptr;
  if (FILE *f = open_file(gz, mode)) return data_open_stream(f, 0, -1, true);
  return nullptr;
}

DataFile *open_entry(const FileEntry &e, bool compressed) {
  FILE *f = open_file(e.path.c_str(), "rb");
  if (!f) return nullptr;
  return data_open_stream(f, e.offset, e.size, compressed);
}

} // namespace

DataFile *data_open(const char *name, const char *mode) {
  if (!name || !mode) return nullptr;
  if (name[0] != '@') return open_plain(name, mode);
  const char *rel = name + 1;
  DataState &s = data_state();
  find_search_dirs(s);
  if (!is_read_mode(mode)) {
    // Written files go to the home directory and nowhere else: when it
    // refuses one (full, not writable), the data directories, which may be
    // the installed program's own, are not written instead.
    char path[kDataPathMax + 1];
    if (!s.has_home || !data_path_join(s.dirs[0], rel, path, sizeof path)) return nullptr;
    return open_plain(path, mode);
  }
  // Each directory tries the plain name, then ".gz", before the next one.
  for (int i = 0; i < s.dir_count; i++) {
    char path[kDataPathMax + 1];
    // A name too long to join with this directory can still be an archive
    // member: skip the directory, not the search.
    if (!data_path_join(s.dirs[i], rel, path, sizeof path)) continue;
    if (DataFile *f = open_plain(path, mode)) return f;
  }
  if (strlen(rel) > size_t(kDataPathMax)) return nullptr;

  build_list(s);
  std::string gz_name = std::string(rel) + ".gz";
  const FileEntry *plain = find_entry(s, rel);
  const FileEntry *gz = find_entry(s, gz_name.c_str());
  if (gz && (!plain || gz->priority < plain->priority)) return open_entry(*gz, true);
  if (plain) return open_entry(*plain, false);
  return nullptr;
}

// ---------------------------------------------------------------------------
// [SECTION] Start-up, renaming and listing
// ---------------------------------------------------------------------------

namespace {

// The home directory, nullptr when there is none (search directory 0 is
// then a data directory, which is never written to).
const char *home_dir() {
  DataState &s = data_state();
  find_search_dirs(s);
  return s.has_home ? s.dirs[0] : nullptr;
}

void make_home_dir() {
  const char *home = home_dir();
  if (!home) return;
  make_parent_dirs(home); // home ends in "/", so the home directory itself is made too
}

// Whether the archive open in f has an index that the file list would use.
bool archive_index_sound(FILE *f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || fseeko(f, 0, SEEK_SET) != 0) return false;
  auto ignore = [](void *, const char *, int64_t, int64_t) {};
  return data_archive_read_index(f, int64_t(st.st_size), ignore, nullptr) >= 0;
}

// Whether dir holds a "zzzz.saf" whose first MiB has the digest hex and whose
// index is whole.
bool base_archive_matches(const char *dir, const char *hex) {
  char path[kDataPathMax + 1];
  if (!data_path_join(dir, "zzzz.saf", path, sizeof path)) return false;
  FILE *f = open_file(path, "rb");
  if (!f) return false;
  DigestState digest;
  digest_init(&digest);
  unsigned char block[kBaseDigestBlock];
  int64_t left = kBaseDigestBytes;
  while (left > 0) {
    size_t n = fread(block, 1, sizeof block, f);
    if (n == 0) break;
    digest_update(&digest, block, n);
    left -= int64_t(n);
  }
  digest_final(&digest);
  bool ok = hex && digest_matches_hex(hex, digest.result);
  if (!ok) log_print("\"%s\" is not the expected base archive\n", path);
  // Only the first MiB is digested: an archive cut short still matches, but
  // its index then names members past its end and is refused, which would
  // leave the game without its stock shapes and models. A damaged base
  // archive counts as missing.
  if (ok && !archive_index_sound(f)) {
    log_print("Base archive \"%s\" is damaged: its index names data past its end\n", path);
    std::fprintf(stderr, "Base archive \"%s\" is damaged\n", path);
    ok = false;
  }
  fclose(f);
  return ok;
}

// Where a rename onto path lands: path itself or, when path is a symbolic
// link, the file the link finally leads to, so that the link survives.
std::string rename_target(const char *path) {
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  if (char *resolved = realpath(path, nullptr)) {
    std::string out = resolved;
    free(resolved);
    return out;
  }
  // A link to a file not made yet: follow it one step.
  char link[kDataPathMax + 1];
  const ssize_t n = readlink(path, link, sizeof link - 1);
  if (n <= 0) return path;
  link[n] = 0;
  if (link[0] == '/') return link;
  std::string out = path;
  out.erase(out.find_last_of('/') + 1);
  return out + link;
}

std::string parent_dir(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// fsync of a file or folder by path.
bool sync_path(const char *path, int flags) {
  const int fd = open(path, flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// Copies from into a new file to, synced to the disk.
bool copy_synced(const char *from, const char *to) {
  FILE *in = open_file(from, "rb");
  if (!in) return false;
  FILE *out = fopen(to, "wb");
  bool ok = out != nullptr;
  char buffer[16384];
  size_t n;
  while (ok && (n = fread(buffer, 1, sizeof buffer, in)) > 0)
    ok = fwrite(buffer, 1, n, out) == n;
  ok = ok && !ferror(in);
  fclose(in);
  if (out) {
    ok = fflush(out) == 0 && fsync(fileno(out)) == 0 && ok;
    ok = fclose(out) == 0 && ok;
  }
  return ok;
}

// "@name" means the home directory plus name; anything else is a path.
bool rename_path(const char *name, char *out, size_t n) {
  if (!name) return false;
  if (name[0] != '@') return data_path_join(name, "", out, n);
  const char *home = home_dir();
  return home && data_path_join(home, name + 1, out, n);
}

} // namespace

bool data_home_dir_prepare(char *out, size_t n) {
  make_home_dir();
  const char *home = home_dir();
  if (!home) return false;
  size_t len = strlen(home);
  while (len > 1 && home[len - 1] == '/')
    len--;
  if (len + 1 > n) return false;
  memcpy(out, home, len);
  out[len] = 0;
  return true;
}

bool data_start(const char *base_archive_digest_hex) {
  make_home_dir();
  if (const char *home = home_dir()) log_print("KOBL_LOGFILE=%slastlog.txt", home);
  for (int i = 0; i < search_dir_count(); i++)
    if (base_archive_matches(search_dir(i), base_archive_digest_hex)) return true;
  return false;
}

bool data_rename(const char *from, const char *to) {
  char from_path[kDataPathMax + 1], to_path[kDataPathMax + 1];
  if (!rename_path(from, from_path, sizeof from_path) || !rename_path(to, to_path, sizeof to_path))
    return false;
  const std::string target = rename_target(to_path);
  if (!sync_path(from_path, O_RDONLY)) return false; // also: a missing source changes nothing
  // One rename replaces the target in a single step: the old file stays
  // whole until the new one takes its place.
  if (rename(from_path, target.c_str()) != 0) {
    if (errno != EXDEV) return false;
    // A link that leads to another file system: the new file is copied
    // beside its target first, and renamed there.
    const std::string temp = target + ".tmp";
    if (!copy_synced(from_path, temp.c_str()) || rename(temp.c_str(), target.c_str()) != 0) {
      remove(temp.c_str());
      return false;
    }
    remove(from_path);
  }
  sync_path(parent_dir(target).c_str(), O_RDONLY | O_DIRECTORY);
  return true;
}

bool data_remove(const char *name) {
  char path[kDataPathMax + 1];
  return rename_path(name, path, sizeof path) && remove(path) == 0;
}

bool data_write_replacing(const char *name, const void *bytes, size_t n) {
  if (!name || !*name) return false;
  const std::string temp = std::string(name) + ".tmp";
  DataFile *file = data_open(temp.c_str(), "wb");
  if (!file) return false;
  bool ok = data_write(file, bytes, n) == n;
  ok = data_flush(file) && ok;
  data_close(file);
  if (ok && data_rename(temp.c_str(), name)) return true;
  data_remove(temp.c_str());
  return false;
}

bool data_describe(int i, char *buffer, int n) {
  DataState &s = data_state();
  build_list(s);
  if (i < 0 || size_t(i) >= s.entries.size() || !buffer || n <= 0) return false;
  snprintf(buffer, size_t(n), "%s -> %s", s.entries[i].name.c_str(), s.entries[i].path.c_str());
  return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Process services
// ---------------------------------------------------------------------------

WorkingSetRange working_set_range(uint64_t physical_bytes) {
  constexpr uint64_t kMiB = 1024 * 1024;
  WorkingSetRange r{false, 0, 0};
  if (physical_bytes < 64 * kMiB) return r;
  uint64_t maximum = std::min<uint64_t>(physical_bytes, 2048 * kMiB) - 32 * kMiB;
  uint64_t minimum = std::min<uint64_t>(maximum, 1024 * kMiB);
  r.adjust = true;
  r.minimum_bytes = uint32_t(minimum);
  r.maximum_bytes = uint32_t(maximum);
  return r;
}

void set_working_set() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGE_SIZE);
  uint64_t physical = pages > 0 && page_size > 0 ? uint64_t(pages) * uint64_t(page_size) : 0;
  WorkingSetRange r = working_set_range(physical);
  if (!r.adjust) {
    log_print("Working set left alone - less than 64 MB physical memory\n");
    return;
  }
  log_print("Setting working set range to %u - %u\n", r.minimum_bytes, r.maximum_bytes);
  // Linux keeps no per-process working-set range (the resident-size limit
  // is accepted but ignored by the kernel), so the request cannot be met.
  log_print("Working set ranges are not supported on this system\n");
  log_print("Working set update failed\n");
}
