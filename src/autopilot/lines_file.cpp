// Lines files: one per robot skill in the track's folder, text with a header
// naming the section count, then per row its slots with their counters and
// points. Read as far as the text is sound; written through a temporary file
// and a rename so a failed write keeps the old file.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "autopilot/lines.h"
#include "core/data_file.h"
#include "core/log.h"

namespace {

const char *const kLineFiles[kLineSkills] = {"lines_novice", "lines_amateur", "lines_expert"};
constexpr const char *kHeader = "ct03";
constexpr size_t kMaxFileBytes = size_t(256) << 20; // far beyond any real table
constexpr int kNormaliseRounds = 16;

// A scanf-like reader over a zero-terminated buffer: white space before each
// item is skipped, as " %d " and " [ %f" patterns do.
struct Reader {
  const char *at;
  const char *end;

  void skip_space() {
    while (at < end &&
           (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r' || *at == '\v' || *at == '\f'))
      at++;
  }
  bool literal(const char *word) {
    skip_space();
    const size_t n = std::strlen(word);
    if (size_t(end - at) < n || std::memcmp(at, word, n) != 0) return false;
    at += n;
    return true;
  }
  // A decimal integer; values beyond the int range are clamped (and still
  // read), so a huge count is seen as huge rather than wrapped.
  bool integer(long long *out) {
    skip_space();
    const char *p = at;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p >= end || *p < '0' || *p > '9') return false;
    long long v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; p++)
      v = std::min<long long>(v * 10 + (*p - '0'), (long long)INT_MAX + 1);
    at = p;
    *out = negative ? -v : v;
    return true;
  }
  // A finite float. strtof stops at the buffer's terminating zero.
  bool real(float *out) {
    skip_space();
    if (at >= end) return false;
    char *stop = nullptr;
    errno = 0;
    const float v = std::strtof(at, &stop);
    if (stop == at || stop > end || !std::isfinite(v)) return false;
    at = stop;
    *out = v;
    return true;
  }
};

int clamp_int(long long v, long long lo, long long hi) {
  return int(std::clamp(v, lo, hi));
}

// One slot's points: " [ %f %f %f ] %f %f " per point.
bool read_points(Reader *r, long long count, std::vector<LinePoint> *out) {
  for (long long k = 0; k < count; k++) {
    LinePoint p;
    if (!r->literal("[") || !r->real(&p.x) || !r->real(&p.y) || !r->real(&p.z) || !r->literal("]") ||
        !r->real(&p.speed) || !r->real(&p.lean))
      return false;
    out->push_back(p);
  }
  return true;
}

bool write_text(const std::string &name, const std::string &text) {
  return data_write_replacing(name.c_str(), text.data(), text.size());
}

} // namespace

const char *line_file_name(int skill) {
  return skill >= 0 && skill < kLineSkills ? kLineFiles[skill] : nullptr;
}

std::string line_file_path(const std::string &track_dir, int skill) {
  const char *name = line_file_name(skill);
  return name ? "@" + track_dir + "/" + name : std::string();
}

void line_normalise_counters(LineSlot *s) {
  s->runs = std::max(0, s->runs);
  s->failures = std::max(0, s->failures);
  s->sum1 = std::max<int64_t>(0, s->sum1);
  s->sum2 = std::max<int64_t>(0, s->sum2);
  for (int round = 0; round < kNormaliseRounds; round++) {
    if (!(s->sum2 > kLineSumCap || s->runs > kLineCounterCap || s->failures > kLineCounterCap)) break;
    const int h = s->runs / 2;
    if (h > 0) {
      s->sum2 = int64_t(h) * (s->sum2 / s->runs);
      s->sum1 = int64_t(h) * (s->sum1 / s->runs);
      s->runs = h;
    }
    s->failures /= 2;
  }
  s->sum1 = std::min(s->sum1, kLineSumCap);
  s->sum2 = std::min(s->sum2, kLineSumCap);
  s->runs = std::min(s->runs, kLineCounterCap);
  s->failures = std::min(s->failures, kLineCounterCap);
}

std::string lines_format(const LineTable *t) {
  std::string out;
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s %d\n", kHeader, int(t->rows.size()));
  out += buf;
  for (int row = 0; row < int(t->rows.size()); row++) {
    std::snprintf(buf, sizeof buf, "%d\n", line_row_used(t, row));
    out += buf;
    for (const LineSlot &slot : t->rows[size_t(row)].slot) {
      if (slot.points.empty()) continue;
      // The counters as a later load would bring them into range, so every
      // value written fits the file's integers.
      LineSlot c;
      c.runs = slot.runs;
      c.failures = slot.failures;
      c.sum1 = slot.sum1;
      c.sum2 = slot.sum2;
      line_normalise_counters(&c);
      std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d %d\n", int(slot.points.size()), slot.time1,
                    slot.time2, c.runs, slot.best1, slot.best2, int(c.sum1), int(c.sum2), c.failures);
      out += buf;
      for (const LinePoint &p : slot.points) {
        std::snprintf(buf, sizeof buf, "[%f %f %f] %f %f\n", double(p.x), double(p.y), double(p.z),
                      double(p.speed), double(p.lean));
        out += buf;
      }
    }
  }
  return out;
}

int lines_parse(LineTable *t, const char *text, size_t size, int debug) {
  line_table_clear(t);
  if (t->rows.empty() || !text) return 0;
  // The reader stops at a zero byte as strtof would.
  const std::string copy(text, strnlen(text, size));
  Reader r{copy.c_str(), copy.c_str() + copy.size()};
  long long sections = 0;
  if (!r.literal(kHeader) || !r.integer(&sections) || sections != (long long)t->rows.size()) return -1;
  int loaded = 0;
  for (int row = 0; row < int(t->rows.size()); row++) {
    long long count = 0;
    if (!r.integer(&count)) return loaded;
    int kept = 0;
    for (long long k = 0; k < count; k++) {
      long long v[9];
      for (long long &x : v)
        if (!r.integer(&x)) return loaded;
      const long long points = v[0];
      // A count that cannot be a line leaves nothing after it to trust.
      if (points > kLineMaxPoints) return loaded;
      LineSlot s;
      if (points > 0 && !read_points(&r, points, &s.points)) return loaded;
      if (points <= 0 || kept >= kLineSlots) continue; // dropped: nothing to ride, or the row is full
      s.time1 = clamp_int(v[1], 0, kLineNoTime);
      s.time2 = clamp_int(v[2], 0, kLineNoTime);
      s.runs = clamp_int(v[3], 0, INT_MAX);
      s.best1 = clamp_int(v[4], 0, kLineNoTime);
      s.best2 = clamp_int(v[5], 0, kLineNoTime);
      s.sum1 = std::max(0LL, v[6]);
      s.sum2 = std::max(0LL, v[7]);
      s.failures = clamp_int(v[8], 0, INT_MAX);
      line_normalise_counters(&s);
      s.last_picked = 0;
      s.id = ++t->next_id;
      t->rows[size_t(row)].slot[kept++] = std::move(s);
      loaded++;
    }
    if (debug >= 1) log_print("%d: %d\n", row, kept);
  }
  return loaded;
}

bool lines_load(LineTable *t, const char *name, int skill, int debug) {
  line_table_clear(t);
  t->skill = skill;
  DataFile *f = data_open(name, "rb");
  if (!f) return false;
  std::string text;
  char buf[65536];
  for (;;) {
    const size_t n = data_read(f, buf, sizeof buf);
    if (n == 0) break;
    if (text.size() + n > kMaxFileBytes) {
      log_print("auto pilot: '%s' is too large, read in part\n", name);
      break;
    }
    text.append(buf, n);
  }
  data_close(f);
  return lines_parse(t, text.data(), text.size(), debug) >= 0;
}

bool lines_save(const LineTable *t, const std::string &track_dir) {
  if (t->skill < 0 || t->skill >= kLineSkills || t->rows.empty() || track_dir.empty()) return false;
  const std::string name = line_file_path(track_dir, t->skill);
  if (!write_text(name, lines_format(t))) {
    log_print("auto pilot: can't write '%s'\n", name.c_str());
    return false;
  }
  return true;
}
