// Diagnostic log, platform options, input-name aliases and the name pool.
//
// [SECTION] State
// [SECTION] Log
// [SECTION] Platform options
// [SECTION] Aliases
// [SECTION] Name pool and loose name comparison
#include "core/log.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------------------
// [SECTION] State
// ---------------------------------------------------------------------------

constexpr char kBanner[] = "KOBL 0.31\n";
constexpr char kSelectPrefix[] = "KOBL_LOGFILE=";
constexpr char kControl = 19;      // first character of a control command
constexpr int kMaxOptionName = 60; // longest option name looked up

struct AliasEntry {
  AliasEntry *next;
  const char *name; // both point into the entry's own storage
  const char *value;
};

struct PoolEntry {
  PoolEntry *next;
  const char *text; // points into the entry's own storage
};

struct LogState {
  // The log can be written from the platform's threads (audio, input) as
  // well as the main loop; one lock keeps lines whole and the state sane.
  std::mutex lock;
  FILE *file = nullptr;
  bool started = false; // set by the first log_print, also without a file
  bool flush = true;    // flush and sync after every message
  std::string last_error = "Unknown";

  std::optional<std::string> options; // KOBL_OPTIONS, read once

  AliasEntry *aliases = nullptr; // newest first, never freed
  PoolEntry *pool = nullptr;     // ascending strcmp order, never freed
};

LogState &state() {
  static LogState s;
  return s;
}

// An unset variable and an empty one mean the same: there is nothing usable
// in an empty path or open mode.
const char *env_text(const char *name) {
  const char *v = getenv(name);
  return v && *v ? v : nullptr;
}

// ---------------------------------------------------------------------------
// [SECTION] Log
// ---------------------------------------------------------------------------

// Milliseconds since the machine started, the clock the log prefixes show.
uint64_t uptime_ms() {
  timespec ts{};
#ifdef CLOCK_BOOTTIME
  if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
#endif
    clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

std::string format_text(const char *format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::string out(size_t(n) + 1, '\0');
  vsnprintf(out.data(), out.size(), format, args);
  out.resize(size_t(n));
  return out;
}

// Writes one prefixed message; the caller holds the lock.
void write_locked(LogState &s, const char *text, size_t n) {
  if (!s.file) return;
  uint64_t ms = uptime_ms();
  unsigned long long hours = ms / 3600000u;
  unsigned minutes = unsigned(ms / 60000u % 60u);
  unsigned seconds = unsigned(ms / 1000u % 60u);
  unsigned hundredths = unsigned(ms / 10u % 100u);
  fprintf(s.file, "[%llu:%02u:%02u.%02u] ", hours, minutes, seconds, hundredths);
  fwrite(text, 1, n, s.file);
  if (s.flush) {
    // Commit to disk so that a crash right after this line still leaves it.
    fflush(s.file);
    fsync(fileno(s.file));
  }
}

void write_locked(LogState &s, const std::string &text) {
  write_locked(s, text.data(), text.size());
}

// Opens the log file named by the environment or by a selecting call. Runs
// once per process, on the first log_print.
void start_locked(LogState &s, const std::string &first_text) {
  const char *env_path = env_text("KOBL_LOGFILE");
  const char *env_flags = env_text("KOBL_LOGFILE_FLAGS");
  std::optional<std::string> path;
  if (first_text.compare(0, sizeof kSelectPrefix - 1, kSelectPrefix) == 0) {
    path = env_path ? std::string(env_path) : first_text.substr(sizeof kSelectPrefix - 1);
  } else if (env_path) {
    path = std::string(env_path);
  }
  s.started = true;
  if (!path) return;

  const char *mode = "w";
  if (path->compare(0, 2, ">>") == 0) {
    path->erase(0, 2);
    mode = "a";
  } else if (path->compare(0, 1, ">") == 0) {
    path->erase(0, 1);
  }
  if (env_flags) mode = env_flags;
  if (!path->empty()) s.file = fopen(path->c_str(), mode);

  if (s.file) {
    std::string opened = "Logfile \"" + *path + "\" opened\n";
    write_locked(s, opened);
    write_locked(s, kBanner, sizeof kBanner - 1);
  }
}

void close_locked(LogState &s) {
  if (s.file) fclose(s.file);
  s.file = nullptr;
}

} // namespace

void log_print(const char *format, ...) {
  LogState &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!format) {
    // Closing: the log stays started, so later messages are dropped rather
    // than reopening (and truncating) the file.
    close_locked(s);
    s.started = true;
    return;
  }
  va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);

  if (!s.started) {
    start_locked(s, text);
    if (text.compare(0, sizeof kSelectPrefix - 1, kSelectPrefix) == 0) return;
  }
  if (format[0] == kControl) {
    if (strcmp(format + 1, "FLUSH") == 0) {
      s.flush = true;
      if (s.file) fflush(s.file);
    } else if (strcmp(format + 1, "NOFLUSH") == 0) {
      s.flush = false;
    }
    return;
  }
  write_locked(s, text);
}

void log_flush() {
  LogState &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.file) fflush(s.file);
}

void log_error(const char *text) {
  if (!text) text = "Unknown";
  log_print("Error: %s\n", text);
  LogState &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.last_error = text;
}

const char *last_error() {
  // Valid until the next log_error.
  return state().last_error.c_str();
}

void log_reset_for_tests() {
  LogState &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  close_locked(s);
  s.started = false;
  s.flush = true;
  s.last_error = "Unknown";
}

// ---------------------------------------------------------------------------
// [SECTION] Platform options
// ---------------------------------------------------------------------------

namespace {

// The text right after "[name:" in KOBL_OPTIONS, or nullptr when the option
// is not given.
const char *option_value(const char *name) {
  LogState &s = state();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.options) {
      const char *env = getenv("KOBL_OPTIONS");
      s.options = std::string(env ? env : "");
    }
  }
  char key[kMaxOptionName + 3];
  snprintf(key, sizeof key, "[%.*s:", kMaxOptionName, name ? name : "");
  const char *at = strstr(s.options->c_str(), key);
  return at ? at + strlen(key) : nullptr;
}

} // namespace

bool option_bool(const char *name, bool default_value) {
  const char *v = option_value(name);
  if (!v) return default_value;
  if (strncmp(v, "yes]", 4) == 0 || strncmp(v, "on]", 3) == 0) return true;
  if (strncmp(v, "no]", 3) == 0 || strncmp(v, "off]", 4) == 0) return false;
  log_print("unrecognized setting for %s\n", name);
  return default_value;
}

int option_int(const char *name, int default_value) {
  const char *v = option_value(name);
  if (!v) return default_value;
  // A decimal integer like "%d" reads it: leading blanks, an optional sign,
  // digits. Values beyond the int range saturate instead of overflowing.
  while (*v == ' ' || *v == '\t')
    v++;
  bool negative = false;
  if (*v == '+' || *v == '-') negative = *v++ == '-';
  if (!isdigit((unsigned char)*v)) {
    log_print("unrecognized setting for %s\n", name);
    return default_value;
  }
  long long value = 0;
  for (; isdigit((unsigned char)*v); v++) {
    if (value <= 1LL << 32) value = value * 10 + (*v - '0');
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return int(value);
}

void options_reset_for_tests() {
  LogState &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.options.reset();
}

// ---------------------------------------------------------------------------
// [SECTION] Aliases
// ---------------------------------------------------------------------------

bool alias_add(const char *name, const char *value) {
  if (!name || !value) return false;
  LogState &s = state();
  for (AliasEntry *e = s.aliases; e; e = e->next) {
    if (strcmp(e->name, name) == 0) {
      log_print("Second alias for '%s' ('%s') ignored\n", name, value);
      return false;
    }
  }
  size_t name_len = strlen(name) + 1;
  size_t value_len = strlen(value) + 1;
  // One block holds the entry and both strings.
  auto *e = static_cast<AliasEntry *>(malloc(sizeof(AliasEntry) + name_len + value_len));
  if (!e) {
    log_print("Can't alias %s to %s -- out of memory\n", name, value);
    return false;
  }
  char *storage = reinterpret_cast<char *>(e + 1);
  memcpy(storage, name, name_len);
  memcpy(storage + name_len, value, value_len);
  e->name = storage;
  e->value = storage + name_len;
  e->next = s.aliases;
  s.aliases = e;
  return true;
}

const char *alias_lookup(const char *name) {
  if (!name) return nullptr;
  for (const AliasEntry *e = state().aliases; e; e = e->next) {
    if (strcmp(e->name, name) == 0) return e->value;
  }
  return name;
}

// ---------------------------------------------------------------------------
// [SECTION] Name pool and loose name comparison
// ---------------------------------------------------------------------------

const char *name_pool_get(const char *text) {
  if (!text) return nullptr;
  PoolEntry **link = &state().pool;
  for (; *link; link = &(*link)->next) {
    int order = strcmp((*link)->text, text);
    if (order == 0) return (*link)->text;
    if (order > 0) break;
  }
  size_t n = strlen(text) + 1;
  auto *e = static_cast<PoolEntry *>(malloc(sizeof(PoolEntry) + n));
  if (!e) return nullptr;
  char *storage = reinterpret_cast<char *>(e + 1);
  memcpy(storage, text, n);
  e->text = storage;
  e->next = *link;
  *link = e;
  return e->text;
}

namespace {

int loose_char(unsigned char c) {
  if (c == '_' || isspace(c)) return ' ';
  return tolower(c);
}

} // namespace

int name_compare_loose(const char *a, const char *b) {
  for (;; a++, b++) {
    int ca = loose_char((unsigned char)*a);
    int cb = loose_char((unsigned char)*b);
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}
