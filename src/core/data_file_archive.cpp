// ".saf" archive index: text lines "<bytes> <name>\n" ended by a "-" line,
// then the members' bytes back to back. The index is read in full and checked
// before any member is reported, so a damaged archive contributes nothing.
#include <climits>
#include <string>
#include <vector>

#include "core/data_file.h"

namespace {

struct IndexEntry {
  std::string name;
  int64_t size;
};

// Reads one index line into text (line feed dropped). False when the file
// ends before the line feed, or the line is longer than an index line may be.
bool read_index_line(FILE *file, std::string &text) {
  text.clear();
  for (;;) {
    int c = getc(file);
    if (c == EOF) return false;
    if (c == '\n') return true;
    if (int(text.size()) + 1 >= kArchiveIndexLineMax) return false; // no room left for the line feed
    text.push_back(char(c));
  }
}

// "<decimal bytes> <name>": digits only (a sign is not a size), one space,
// a non-empty name whose runs of "/" are reduced to one.
bool parse_index_line(const std::string &text, IndexEntry &entry) {
  size_t i = 0;
  int64_t size = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    int d = text[i] - '0';
    if (size > (INT64_MAX - d) / 10) return false;
    size = size * 10 + d;
    i++;
  }
  if (i == 0 || i >= text.size() || text[i] != ' ') return false;
  i++;
  entry.name.clear();
  for (; i < text.size(); i++) {
    char c = text[i];
    if (c == 0) return false; // a name cannot hold a zero byte
    if (c == '/' && !entry.name.empty() && entry.name.back() == '/') continue;
    entry.name.push_back(c);
  }
  // An empty name would read as the end of the names list.
  if (entry.name.empty()) return false;
  entry.size = size;
  return true;
}

} // namespace

int data_archive_read_index(FILE *file, int64_t file_size,
                            void (*member)(void *context, const char *name, int64_t offset, int64_t size),
                            void *context) {
  if (!file || file_size < 0) return -1;
  std::vector<IndexEntry> entries;
  std::string text;
  int64_t index_bytes = 0;
  for (;;) {
    if (!read_index_line(file, text)) return -1;
    index_bytes += int64_t(text.size()) + 1;
    if (text == "-") break;
    IndexEntry entry;
    if (!parse_index_line(text, entry)) return -1;
    if (entries.size() >= size_t(INT32_MAX)) return -1; // the count must fit the result
    entries.push_back(std::move(entry));
  }
  // Every member must lie inside the archive file.
  int64_t offset = index_bytes;
  for (const IndexEntry &e : entries) {
    if (offset > file_size || e.size > file_size - offset) return -1;
    offset += e.size;
  }
  offset = index_bytes;
  for (const IndexEntry &e : entries) {
    if (member) member(context, e.name.c_str(), offset, e.size);
    offset += e.size;
  }
  return int(entries.size());
}
