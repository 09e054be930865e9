// Byte helpers, archive layout and safe file writing for the data tool.
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/digest.h"
#include "datagen.h"

// Measures the output with a first vsnprintf on a va_copy, because a va_list is used up once read,
// then formats into a string of exactly n characters; size() + 1 leaves room for the terminating
// null that vsnprintf writes. A format error (n < 0) gives an empty string.
std::string strprintf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? n : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

Bytes to_bytes(const std::string &text) {
  return Bytes(text.begin(), text.end());
}

// The archive is a text index of one "size name" line per member, ended by "-\n", followed by the
// members' bytes back to back in the same order. For example, members "a" (3 bytes) and "bc" (10
// bytes) give "3 a\n10 bc\n-\n" and then 13 bytes.
Bytes saf_build(const std::vector<ArchiveMember> &members) {
  std::string index;
  for (const ArchiveMember &m : members)
    index += strprintf("%zu %s\n", m.data.size(), m.name.c_str());
  index += "-\n";
  Bytes out = to_bytes(index);
  for (const ArchiveMember &m : members)
    out.insert(out.end(), m.data.begin(), m.data.end());
  return out;
}

static bool same_contents(const std::string &path, const Bytes &bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  Bytes old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return old == bytes;
}

bool write_file_atomic(const std::string &path, const Bytes &bytes) {
  namespace fs = std::filesystem;
  // An unchanged file is left alone, so its modification time stays as it was.
  if (same_contents(path, bytes)) return true;
  std::error_code ec;
  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (ec) {
    std::fprintf(stderr, "rl_datagen: can't create %s: %s\n", parent.c_str(), ec.message().c_str());
    return false;
  }
  // The bytes go to a temporary file beside the target, and rename replaces the target only after
  // a complete write, so the old file is never left half written.
  std::string temp = path + ".tmp";
  FILE *f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "rl_datagen: can't write %s\n", temp.c_str());
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose runs before the && test, so the file is always closed. Buffered bytes can still fail to
  // flush there, and "&& ok" keeps the result of a short write.
  ok = std::fclose(f) == 0 && ok;
  if (ok) {
    fs::rename(temp, path, ec);
    ok = !ec;
  }
  // Any failure after opening removes the partial temporary file, ignoring errors from the
  // removal.
  if (!ok) {
    std::fprintf(stderr, "rl_datagen: can't write %s\n", path.c_str());
    fs::remove(temp, ec);
  }
  return ok;
}

std::string digest_hex_of(const uint8_t *data, size_t n) {
  DigestState state;
  digest_init(&state);
  digest_update(&state, data, n);
  digest_final(&state);
  // Two hex digits per digest byte, plus one for the terminating null.
  char hex[2 * kDigestBytes + 1];
  digest_hex(state.result, hex);
  return hex;
}

// --- Picture encoders --------------------------------------------------------

#include "assets/image.h"

namespace {
std::string g_png_scratch_dir = "/tmp";
}

void png_set_scratch_dir(const std::string &dir) {
  g_png_scratch_dir = dir;
}

// image_write_png writes to a path, so the picture goes to a fixed file name in the scratch
// directory, is read back and then deleted. An empty result means failure.
Bytes png_encode(const std::vector<uint8_t> &pixels, int w, int h, int channels, const char *text) {
  const std::string path = g_png_scratch_dir + "/picture.png";
  if (!image_write_png(path.c_str(), pixels.data(), w, h, channels, text)) {
    std::fprintf(stderr, "rl_datagen: can't encode a %d x %d PNG\n", w, h);
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return bytes;
}

Bytes ppm_encode(const std::vector<uint8_t> &rgb, int w, int h) {
  Bytes out = to_bytes(strprintf("P6\n%d %d\n255\n", w, h));
  out.insert(out.end(), rgb.begin(), rgb.end());
  return out;
}

Bytes pgm_encode(const std::vector<uint8_t> &grey, int w, int h) {
  Bytes out = to_bytes(strprintf("P5\n%d %d\n255\n", w, h));
  out.insert(out.end(), grey.begin(), grey.end());
  return out;
}

// --- The data set ------------------------------------------------------------

void data_add_member(DataSet &ds, const std::string &name, Bytes bytes) {
  // An empty member marks the data set failed, but it is still added so the member list stays
  // complete.
  if (bytes.empty()) ds.ok = false;
  ds.archive.push_back({name, std::move(bytes)});
}

void data_put_file(DataSet &ds, const std::string &relative_path, const Bytes &bytes) {
  // Empty bytes, as from a failed encoder, count as a failure and nothing is written.
  if (bytes.empty() || !write_file_atomic(ds.out_dir + "/" + relative_path, bytes)) ds.ok = false;
}
