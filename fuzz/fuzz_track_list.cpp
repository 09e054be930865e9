// The track list from hostile data: the input up to its first zero byte is
// the data list (one name a line), the rest is every "desc" file. The list
// must name each track directory once, in display-name order, with names cut
// at the first line end.
#include <cstdint>
#include <string>
#include <strings.h>
#include <vector>

#include "game/lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  const size_t zero = input.find('\0');
  const std::string listing = input.substr(0, zero);
  const std::string desc = zero == std::string::npos ? std::string() : input.substr(zero + 1);

  std::vector<std::string> names;
  for (size_t start = 0; start <= listing.size();) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    if (end > start) names.push_back(listing.substr(start, end - start));
    start = end + 1;
  }
  std::vector<const char *> list;
  for (const std::string &n : names)
    list.push_back(n.c_str());

  // Directories whose name has an odd length have no "desc" file.
  DataPeekFn peek = [&](const std::string &name, std::string *bytes) {
    if (name.size() % 2) return false;
    *bytes = desc.substr(0, 1023);
    return true;
  };
  const std::vector<TrackEntry> tracks = track_list_build(list.data(), int(list.size()), peek);
  for (size_t i = 0; i < tracks.size(); i++) {
    // A name taken from "desc" stops at its first line end (a directory name
    // used instead may hold any byte a file name can).
    if (tracks[i].name != tracks[i].dir &&
        tracks[i].name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
      __builtin_trap();
    if (i > 0 && strcasecmp(tracks[i - 1].name.c_str(), tracks[i].name.c_str()) > 0) __builtin_trap();
    for (size_t j = 0; j < i; j++)
      if (tracks[j].dir == tracks[i].dir) __builtin_trap();
  }
  const std::string shown = desc_display_name(desc);
  if (shown.size() > desc.size()) __builtin_trap();
  return 0;
}
