// Trackside cameras: the "cameras" file and the checkpoint-to-camera map.
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "core/runtime.h"
#include "track/scenery_internal.h"

namespace {

constexpr float kDefaultFov = 90.0f;
// A field of view of 0 or 180 degrees and more has no projection.
constexpr float kMinFov = 1.0f;
constexpr float kMaxFov = 179.0f;
constexpr size_t kCameraLineChars = 1024; // longer lines are cut here

// The keyword at the start of line (after blanks), followed by white space or
// the end; on a match c is left after it.
bool keyword(const std::string &line, const char *word, TextCursor *c) {
  *c = cursor_over(line);
  cursor_skip_space(c);
  const size_t n = strlen(word);
  if (size_t(c->end - c->p) < n || memcmp(c->p, word, n) != 0) return false;
  // The word must end at white space or the end of the line, so a line starting "gates" does not
  // match "gate".
  if (c->p + n < c->end && !cursor_is_space(c->p[n])) return false;
  c->p += n;
  return true;
}

// A missing number fails without a message. A non-finite one is reported and leaves out unchanged.
// A negative value is taken as its magnitude, so -60 becomes 60.
bool read_pending(TextCursor *c, const char *what, float *out) {
  float v;
  if (!cursor_float(c, &v)) return false;
  if (!std::isfinite(v)) {
    console_messagef("cameras: %s is not a finite number; ignored\n", what);
    return false;
  }
  *out = std::fabs(v);
  return true;
}

} // namespace

// Settings lines (fov, autofovsize, gate) pile up and apply only to the next addcamera, which
// takes them and then resets them. So settings after the last addcamera are dropped.
void cameras_parse(Scenery *s, const Terrain *terrain, const std::string &text) {
  float fov = kDefaultFov, autofov_size = 0;
  bool pending_gate[kGateCameraEntries] = {}; // checkpoints the next camera takes
  TextCursor all = cursor_over(text);
  std::string line;
  while (cursor_line(&all, &line)) {
    if (line.size() > kCameraLineChars) line.resize(kCameraLineChars);
    TextCursor c;
    if (keyword(line, "addcamera", &c)) {
      float p[3];
      // An addcamera line with fewer than three numbers is skipped without a message.
      if (!cursor_float(&c, &p[0]) || !cursor_float(&c, &p[1]) || !cursor_float(&c, &p[2])) continue;
      if (!all_finite(p, 3)) {
        console_message("cameras: addcamera with a number that is not finite; ignored\n");
        continue;
      }
      // Returning here stops the whole parse, so any gate lines after this point are never read.
      if (s->cameras.size() >= size_t(kMaxCameras)) {
        console_messagef("cameras: more than %d; the rest are ignored\n", kMaxCameras);
        return;
      }
      TrackCamera camera{};
      camera.x = p[0];
      // The second number is the height above the ground at (x, z), not an absolute height.
      camera.y = scenery_ground_height(terrain, p[0], p[2]) + p[1];
      camera.z = p[2];
      camera.fov = fov;
      camera.autofov_size = autofov_size;
      const int index = int(s->cameras.size());
      s->cameras.push_back(camera);
      // When several cameras claim the same checkpoint, the last one wins.
      for (int gate = 0; gate < kGateCameraEntries; gate++) {
        if (pending_gate[gate]) s->gate_camera[gate] = index;
        pending_gate[gate] = false;
      }
      fov = kDefaultFov;
      autofov_size = 0;
    } else if (keyword(line, "fov", &c)) {
      float v;
      if (read_pending(&c, "fov", &v)) {
        // For example, fov 200 becomes 179 and fov 0.5 becomes 1.
        if (v < kMinFov || v > kMaxFov) {
          const float clamped = v < kMinFov ? kMinFov : kMaxFov;
          console_messagef("cameras: fov %g clamped to %g degrees\n", double(v), double(clamped));
          v = clamped;
        }
        fov = v;
      }
    } else if (keyword(line, "autofovsize", &c)) {
      read_pending(&c, "autofovsize", &autofov_size);
    } else if (keyword(line, "gate", &c)) {
      int n;
      // Marking stops at the first token that is not an integer or is out of range, so "gate 2 5
      // -1 7" marks only 2 and 5.
      while (cursor_int(&c, &n) && n >= 0 && n < kGateCameraEntries)
        pending_gate[n] = true;
    }
  }
}

void cameras_load(Scenery *s, const Terrain *terrain, int log_verbosity) {
  std::string text;
  // Without the file, the cameras stay as they were.
  if (!scenery_read_file(scenery_file_name(s->track, "cameras"), &text)) return;
  cameras_parse(s, terrain, text);
  if (log_verbosity > 0) log_print("%d cameras found\n", int(s->cameras.size()));
}
