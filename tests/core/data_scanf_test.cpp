// scanf, integer and comment reading over DataFile streams: plain files,
// members bounded inside a larger file, and gzip data inflated on the fly.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/data_file.h"

namespace {

enum class Storage { kPlain, kMember, kCompressed };

std::string gzip(const std::string &data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, uLong(data.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A stream over text. A member sits between other bytes so that reading
// past its end would show; compressed data is followed by unrelated bytes.
DataFile *open_text(const std::string &text, Storage storage) {
  FILE *f = tmpfile();
  if (!f) return nullptr;
  std::string bytes;
  int64_t offset = 0, size = -1;
  bool compressed = false;
  switch (storage) {
  case Storage::kPlain:
    bytes = text;
    break;
  case Storage::kMember:
    bytes = "JUNK" + text + "99 trailing";
    offset = 4;
    size = int64_t(text.size());
    break;
  case Storage::kCompressed:
    bytes = gzip(text) + "7 garbage after the stream";
    compressed = true;
    break;
  }
  fwrite(bytes.data(), 1, bytes.size(), f);
  rewind(f);
  return data_open_stream(f, offset, size, compressed);
}

const Storage kStorages[] = {Storage::kPlain, Storage::kMember, Storage::kCompressed};

const char *storage_name(Storage s) {
  return s == Storage::kPlain ? "plain" : s == Storage::kMember ? "member" : "compressed";
}

// Four destination slots big enough and aligned for any conversion.
struct Slots {
  alignas(16) unsigned char b[4][64];
  Slots() { memset(b, 0xAA, sizeof b); }
};

// Every case is run through data_scanf and through the C library's sscanf;
// results and every byte written must agree.
struct Case {
  const char *format;
  const char *input;
  int expected; // return value, pinned so both cannot drift together
};

const Case kCases[] = {
    // Decimal integers and their sizes.
    {"%d", "42", 1},
    {"%d", " \t\n\v\f\r-17x", 1},
    {"%d", "+5", 1},
    {"%d", "-", 0},
    {"%d", "x", 0},
    {"%d", "", -1},
    {"%d", "   ", -1},
    {"%d", "2147483648", 1},
    {"%d", "99999999999999999999", 1},
    {"%3d", "12345", 1},
    {"%2d%2d", "1234", 2},
    {"%hhd", "300", 1},
    {"%hd", "70000", 1},
    {"%ld", "-9000000000", 1},
    {"%lld", "-9223372036854775808", 1},
    {"%qd", "123456789012", 1},
    {"%Ld", "77", 1},
    {"%jd %zd %td", "1 2 3", 3},
    // Other bases.
    {"%i", "0x1f", 1},
    {"%i", "017", 1},
    {"%i", "-0x10", 1},
    {"%i", "09", 1},
    {"%i%d", "09", 2},
    {"%i", "0x", 1},
    {"%x", "0xg", 1},
    {"%o", "777", 1},
    {"%x", "ff", 1},
    {"%x", "0XFF", 1},
    {"%X", "aBc", 1},
    {"%u", "-1", 1},
    {"%lu", "18446744073709551615", 1},
    {"%hu", "65537", 1},
    {"%x", "-0ddddddddddddddddddd", 1}, // out of range saturates before the sign
    {"%u", "-99999999999999999999", 1},
    // Floating point.
    {"%f", "3.25", 1},
    {"%f", "-1e3", 1},
    {"%f", ".5", 1},
    {"%f", ".", 0},
    {"%f", "nan", 1},
    {"%f", "inf", 1},
    {"%f", "-Infinity", 1},
    {"%f", "infinit", 0},
    {"%f", "0x1.8p1", 1},
    {"%f", "1.5e+2xyz", 1},
    {"%lf", "1e308", 1},
    {"%lf", "0.1", 1},
    {"%Lf", "1.1", 1},
    {"%e %g %E %G", "1 2 3 4", 4},
    {"%a", "0x10p-2", 1},
    {"%3f", "1.2345", 1},
    {"%3f%f", "1.2345", 2},
    // Strings, characters and scan sets.
    {"%s", "  hello world", 1},
    {"%3s%s", "abcdef", 2},
    {"%s", "", -1},
    {"%c", " x", 1},
    {"%c%c", "ab", 2},
    {"%3c", "abcdef", 1},
    {"%5c", "ab", 1},
    {"%[a-c]", "abcabd", 1},
    {"%[a-c]", "dab", 0},
    {"%[^\n]", "line one\nline two", 1},
    {"%[]x]", "]]x]y", 1},
    {"%[a-]", "a-a-b", 1},
    {"%[^]]", "abc]d", 1},
    {"%2[0-9]%s", "12345", 2},
    // Directives, suppression and counts.
    {"%d%n", "12 34", 1},
    {"%*d %d", "1 2", 1},
    {"%*s %n%s", "abc   def", 1},
    {"%d%%%d", "5%6", 2},
    {"%d %% %d", "5 % 6", 2},
    {"%d,%d", "1,2", 2},
    {"%d,%d", "1;2", 1},
    {"x%d", "y5", 0},
    {"x%d", "x", -1},
    {"x%d", "", -1},
    {"%d %d", "7", 1},
    {" %c", "  q", 1},
    {"%d\n%d", "1\n\n 2", 2},
    {"%d%hhn %hn%lln", "42   ", 1},
    {"abc", "abc", 0},
    {"%d", "12abc", 1},
};

int run_ours(DataFile *f, const char *format, Slots &s) {
  return data_scanf(f, format, s.b[0], s.b[1], s.b[2], s.b[3]);
}

int run_library(const char *input, const char *format, Slots &s) {
  return sscanf(input, format, s.b[0], s.b[1], s.b[2], s.b[3]);
}

} // namespace

TEST(DataScanf, ConversionsAgreeWithTheCLibrary) {
  for (Storage storage : kStorages) {
    for (const Case &c : kCases) {
      SCOPED_TRACE(std::string(storage_name(storage)) + " format \"" + c.format + "\" input \"" + c.input +
                   "\"");
      Slots ours, theirs;
      DataFile *f = open_text(c.input, storage);
      ASSERT_NE(f, nullptr);
      int r = run_ours(f, c.format, ours);
      data_close(f);
      EXPECT_EQ(r, c.expected);
      EXPECT_EQ(run_library(c.input, c.format, theirs), c.expected);
      EXPECT_EQ(memcmp(ours.b, theirs.b, sizeof ours.b), 0);
    }
  }
}

// Cases where the C library on this system strays from the C standard: a
// field that stops part-way through a number or with nothing but suppressed
// conversions behind it. We keep to the standard.
TEST(DataScanf, IncompleteNumbersAreMatchingFailures) {
  struct Row {
    const char *format, *input;
    int expected;
    const char *rest; // what the next reads see
  } rows[] = {
      {"%f", "100ergs", 0, "rgs"}, // "100e" is no number: the "e" is gone with it
      {"%f", "1e", 0, ""},         {"%f", "nan(12", 0, ""},
      {"%f", "0x", 0, ""},         {"%*d%d", "5", 0, ""}, // a completed (suppressed) conversion: not -1
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.format) + " on " + row.input);
    Slots s;
    DataFile *f = open_text(row.input, Storage::kPlain);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(run_ours(f, row.format, s), row.expected);
    char rest[64] = "";
    size_t n = data_read(f, rest, sizeof rest - 1);
    rest[n] = 0;
    EXPECT_STREQ(rest, row.rest);
    data_close(f);
  }
}

TEST(DataScanf, LeavesTheLookedAtCharacterForTheNextRead) {
  for (Storage storage : kStorages) {
    SCOPED_TRACE(storage_name(storage));
    DataFile *f = open_text("12x 7", storage);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(data_peek(f), '1');
    EXPECT_EQ(data_tell(f), 0);
    int v = 0, n = 0;
    EXPECT_EQ(data_scanf(f, "%d%n", &v, &n), 1);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(data_tell(f), 2);
    EXPECT_EQ(data_getc(f), 'x');
    EXPECT_EQ(data_scanf(f, "%d", &v), 1);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(data_scanf(f, "%d", &v), -1);
    EXPECT_EQ(data_getc(f), -1);
    data_close(f);
  }
}

// A long file read record by record: the records cross the 1024-byte
// boundaries of inflated output and the 16 KiB blocks of compressed input.
TEST(DataScanf, ReadsLongFilesAcrossBufferBoundaries) {
  std::string text = "# header comment\n";
  // Filler that puts the first number across the first output boundary.
  text += std::string(1024 - text.size() - 3, ' ');
  unsigned seed = 12345;
  const int kRecords = 20000;
  std::vector<int> a(kRecords), b(kRecords);
  for (int i = 0; i < kRecords; i++) {
    seed = seed * 1103515245u + 12345u;
    a[i] = int(seed >> 8) - (1 << 22);
    b[i] = int(seed % 1000);
    char line[96];
    snprintf(line, sizeof line, "%d %d.%03d name_%d\n", a[i], b[i], b[i], i);
    text += line;
  }
  ASSERT_GT(gzip(text).size(), 16384u * 3);
  for (Storage storage : kStorages) {
    SCOPED_TRACE(storage_name(storage));
    DataFile *f = open_text(text, storage);
    ASSERT_NE(f, nullptr);
    data_skip_comments(f);
    for (int i = 0; i < kRecords; i++) {
      int x = 0;
      double y = 0;
      char name[32] = "";
      ASSERT_EQ(data_scanf(f, "%d %lf %31s", &x, &y, name), 3) << "record " << i;
      ASSERT_EQ(x, a[i]);
      ASSERT_NEAR(y, b[i] + b[i] / 1000.0, 1e-9);
      ASSERT_EQ(std::string(name), "name_" + std::to_string(i));
    }
    int x;
    EXPECT_EQ(data_scanf(f, "%d", &x), -1);
    EXPECT_EQ(data_tell(f), long(text.size()));
    data_close(f);
  }
}

TEST(DataScanf, ReadIntAndSkipComments) {
  for (Storage storage : kStorages) {
    SCOPED_TRACE(storage_name(storage));
    DataFile *f = open_text("# first\n   # second # still\n\n\t 5 -12\n# tail\n#\n  9 word", storage);
    ASSERT_NE(f, nullptr);
    data_skip_comments(f);
    EXPECT_EQ(data_read_int(f), 5);
    EXPECT_EQ(data_read_int(f), -12);
    data_skip_comments(f);
    EXPECT_EQ(data_read_int(f), 9);
    EXPECT_EQ(data_read_int(f), INT32_MIN); // "word" is no number
    EXPECT_EQ(data_getc(f), 'w');
    data_close(f);
  }
}

TEST(DataScanf, MemberEndIsTheEndOfData) {
  // The member holds "12"; the bytes after it ("99 trailing") are not its.
  DataFile *f = open_text("12", Storage::kMember);
  ASSERT_NE(f, nullptr);
  int v = 0;
  EXPECT_EQ(data_scanf(f, "%d", &v), 1);
  EXPECT_EQ(v, 12);
  EXPECT_EQ(data_scanf(f, "%d", &v), -1);
  EXPECT_EQ(v, 12);
  data_close(f);
}

TEST(DataScanf, NonFiniteValuesReadLikeStrtod) {
  // The payload of "nan(...)" is left to strtod, so only NaN-ness is checked.
  DataFile *f = open_text("nan(123) -inf INFINITY", Storage::kCompressed);
  ASSERT_NE(f, nullptr);
  float a = 0, b = 0;
  double c = 0;
  EXPECT_EQ(data_scanf(f, "%f %f %lf", &a, &b, &c), 3);
  EXPECT_TRUE(std::isnan(a));
  EXPECT_TRUE(std::isinf(b) && b < 0);
  EXPECT_TRUE(std::isinf(c) && c > 0);
  data_close(f);
}
