/*
 * Builds the menus' track, demo and video-mode lists from plain name arrays, and picks the track
 * to offer first. for_each_name walks every name array, whether it is counted or ended by an empty
 * string. track_list_build reads each track's desc through the peek function it is given;
 * data_peek_file is the peek that goes through the data layer. No state is kept between calls.
 */
#include "game/lists.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/data_file.h"

bool data_peek_file(const std::string &name, std::string *bytes) {
  DataFile *file = data_open(name.c_str(), "rb");
  if (!file) return false;
  char buffer[1023];
  size_t n = data_read(file, buffer, sizeof buffer);
  data_close(file);
  bytes->assign(buffer, n);
  return true;
}

std::string desc_display_name(const std::string &bytes) {
  // The three-character string holds an embedded NUL, so a NUL also ends the name. When none of
  // the three is found, find_first_of gives npos and substr keeps all the bytes.
  size_t end = bytes.find_first_of(std::string("\r\n\0", 3));
  return bytes.substr(0, end);
}

static bool ends_with(const char *text, size_t length, const char *suffix) {
  size_t n = std::strlen(suffix);
  return length >= n && std::memcmp(text + length - n, suffix, n) == 0;
}

// Walks a names list given either by count or by its empty terminator.
template <typename Fn> static void for_each_name(const char *const *names, int count, Fn fn) {
  if (!names) return;
  // With count < 0 the walk stops at a null entry or an empty string; otherwise exactly count
  // entries are taken, empty ones included.
  for (int i = 0; count < 0 ? names[i] && names[i][0] : i < count; i++)
    fn(names[i]);
}

std::vector<TrackEntry> track_list_build(const char *const *names, int count, const DataPeekFn &peek) {
  std::vector<TrackEntry> tracks;
  for_each_name(names, count, [&](const char *name) {
    size_t length = std::strlen(name);
    size_t dir_length;
    // Example: "rabbithill/terrain.hf" (21 chars) minus the 11-char suffix leaves the dir
    // "rabbithill".
    if (ends_with(name, length, "/terrain.hf"))
      dir_length = length - std::strlen("/terrain.hf");
    else if (ends_with(name, length, "/terrain.hf.gz"))
      dir_length = length - std::strlen("/terrain.hf.gz");
    else
      return;
    std::string dir(name, dir_length);
    // A directory that holds both terrain forms is listed once, at the position of whichever form
    // came first.
    for (const TrackEntry &t : tracks)
      if (t.dir == dir) return;
    std::string bytes;
    // With no peek function, or a desc that does not open, the directory itself is the display
    // name.
    std::string display = peek && peek("@" + dir + "/desc", &bytes) ? desc_display_name(bytes) : dir;
    tracks.push_back({dir, display});
  });
  std::stable_sort(tracks.begin(), tracks.end(), [](const TrackEntry &a, const TrackEntry &b) {
    return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
  });
  return tracks;
}

std::vector<DemoEntry> demo_list_build(const char *const *names, int count) {
  std::vector<DemoEntry> demos;
  for_each_name(names, count, [&](const char *name) {
    size_t length = std::strlen(name);
    // The prefix guarantees a '/' and the suffix a '.', so neither rfind gives npos. Example:
    // "demos/fast.rldemo" gives start 6 and dot 10, so the name is "fast".
    if (std::strncmp(name, "demos/", 6) != 0 || !ends_with(name, length, ".rldemo")) return;
    std::string file(name);
    size_t slash = file.rfind('/');
    size_t dot = file.rfind('.');
    size_t start = slash + 1;
    demos.push_back({file, file.substr(start, dot - start)});
  });
  return demos;
}

int track_select(const std::vector<TrackEntry> &tracks, const char *wanted, const char *fallback) {
  // The whole list is searched for wanted before fallback is tried; a null for either is skipped.
  for (const char *dir : {wanted, fallback}) {
    if (!dir) continue;
    for (size_t i = 0; i < tracks.size(); i++)
      if (tracks[i].dir == dir) return int(i);
  }
  return -1;
}

VideoModeList video_modes_build(const DisplayMode *modes, int count) {
  VideoModeList list;
  list.labels = {"Default Fullscreen", "Windowed"};
  list.modes = {{0, 0, 0}, {0, 0, 0}};
  // Example: the modes 800x600 at 32 bits and then 1024x768 at 16 bits give only "800x600" after
  // the two fixed entries.
  for (int i = 0; modes && (count < 0 ? modes[i].width != 0 : i < count); i++) {
    if (modes[i].bits != modes[0].bits) continue;
    char label[32];
    std::snprintf(label, sizeof label, "%dx%d", modes[i].width, modes[i].height);
    list.labels.push_back(label);
    list.modes.push_back(modes[i]);
  }
  return list;
}
