// The lists start-up builds from the game data: tracks, demos and the video
// modes offered by the menus, and the choice of the track to offer first.
// Pure functions over name lists so that tests can feed them any data set.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h" // DisplayMode

struct TrackEntry {
  std::string dir;  // data-relative track directory, e.g. "rabbithill"
  std::string name; // display name from the directory's "desc", else dir
};

struct DemoEntry {
  std::string file; // data-relative name, e.g. "demos/fast.rldemo"
  std::string name; // display name, e.g. "fast"
};

// Reads the start of a game-data file (name with its leading "@"): true and
// the bytes when the file opens, false when it does not.
using DataPeekFn = std::function<bool(const std::string &name, std::string *bytes)>;

// Reads up to the first 1023 bytes of a game-data file through the data layer.
bool data_peek_file(const std::string &name, std::string *bytes);

// The display name in a "desc" file's bytes: its first line up to the first
// CR, LF or NUL.
std::string desc_display_name(const std::string &bytes);

// Every name ending in "/terrain.hf" or "/terrain.hf.gz" marks a track
// directory (the name up to its last "/"); a directory is listed once even when
// it holds both forms. The display name comes from "@" + dir + "/desc", or is
// the directory name when that cannot be read. Sorted by display name,
// case-insensitively, ascending; equal names keep the order of the names list.
// names: count entries, or (count < 0) the data list ended by an empty string.
std::vector<TrackEntry> track_list_build(const char *const *names, int count, const DataPeekFn &peek);

// Every name starting "demos/" and ending ".rldemo", in list order; the display
// name is the part between the last "/" and the last ".".
std::vector<DemoEntry> demo_list_build(const char *const *names, int count);

// Index of the track whose directory equals wanted (exact), else of the one
// equal to fallback, else -1.
int track_select(const std::vector<TrackEntry> &tracks, const char *wanted, const char *fallback);

// The "Video Mode" choice: "Default Fullscreen" (size 0 x 0, the desktop),
// "Windowed", then one "%dx%d" entry per display mode whose colour depth
// equals the first mode's.
struct VideoModeList {
  std::vector<std::string> labels;
  std::vector<DisplayMode> modes; // same length as labels; entry 1 unused
};
// modes: count entries, or a list ended by a {0, 0, 0} entry when count < 0.
VideoModeList video_modes_build(const DisplayMode *modes, int count);
