// Game data locations, the file list, ".saf" archives, gzip data and the
// DataFile reader and writer, on temporary home and data directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/data_file.h"
#include "core/digest.h"
#include "core/log.h"

namespace fs = std::filesystem;

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// An archive: "<bytes> <name>" lines, "-", then the members back to back.
std::string saf(const Members &members) {
  std::string index, body;
  for (const auto &[name, bytes] : members) {
    index += std::to_string(bytes.size()) + " " + name + "\n";
    body += bytes;
  }
  return index + "-\n" + body;
}

std::string deflate_raw(const std::string &data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

enum GzipFlags { kText = 1, kHeaderCrc = 2, kExtra = 4, kName = 8, kComment = 16 };

// A gzip stream with a hand-made header, so that every optional field can
// be present; the trailer is a dummy, as the reader never looks at it.
std::string gzip(const std::string &data, int flags = 0, const std::string &extra = "xy") {
  std::string out = {31, char(139), 8, char(flags), 1, 2, 3, 4, 0, 3};
  if (flags & kExtra) {
    out += char(extra.size() & 255);
    out += char(extra.size() >> 8);
    out += extra;
  }
  if (flags & kName) out += std::string("original.txt") + '\0';
  if (flags & kComment) out += std::string("a comment") + '\0';
  if (flags & kHeaderCrc) out += "\x12\x34";
  return out + deflate_raw(data) + "CRC!LEN!";
}

// Bytes that do not compress, so that the compressed form is long.
std::string noise(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (char &c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = char(seed >> 24);
  }
  return s;
}

std::string read_all(DataFile *f) {
  std::string s;
  char buf[777];
  size_t n;
  while ((n = data_read(f, buf, sizeof buf)) > 0)
    s.append(buf, n);
  return s;
}

class DataFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rl_data_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    fs::create_directories(root / "home");
    fs::create_directories(root / "data");
    use_dirs({"home", "data"});
  }
  void TearDown() override {
    data_reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Search directories below the temporary root, in order.
  void use_dirs(const std::vector<std::string> &dirs) {
    std::vector<std::string> paths;
    for (const auto &d : dirs)
      paths.push_back((root / d).string());
    std::vector<const char *> ptrs;
    for (const auto &p : paths)
      ptrs.push_back(p.c_str());
    data_set_search_dirs(ptrs.data(), int(ptrs.size()));
  }

  void put(const std::string &rel, const std::string &bytes) {
    fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

  std::string file_text(const std::string &rel) {
    std::ifstream in(root / rel, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // The whole content of a game-data name, or "<none>" when it cannot be opened.
  std::string read_name(const std::string &name) {
    DataFile *f = data_open(name.c_str(), "rb");
    if (!f) return "<none>";
    std::string s = read_all(f);
    data_close(f);
    return s;
  }

  std::vector<std::string> names() {
    std::vector<std::string> v;
    for (const char *const *n = data_list(); **n; n++)
      v.push_back(*n);
    return v;
  }

  bool listed(const std::string &name) {
    for (const auto &n : names())
      if (n == name) return true;
    return false;
  }

  fs::path root;
};

} // namespace

TEST(DataPathJoin, ConcatenatesAndNormalisesSlashes) {
  struct Row {
    const char *first, *second, *expected;
  } rows[] = {
      {"a", "b", "ab"},
      {"a/", "/b", "a/b"},
      {"C:\\games\\\\rl", "/x\\y", "C:/games/rl/x/y"},
      {"//home///u//", "//f", "/home/u/f"},
      {"dir", nullptr, "dir"},
      {"", "", ""},
  };
  for (const Row &r : rows) {
    char out[64];
    ASSERT_TRUE(data_path_join(r.first, r.second, out, sizeof out)) << r.first;
    EXPECT_STREQ(out, r.expected);
  }
  char out[8];
  EXPECT_FALSE(data_path_join(nullptr, "b", out, sizeof out));   // a missing first part gives no path
  EXPECT_FALSE(data_path_join("abcd", "efgh", out, sizeof out)); // does not fit: refused, not cut
  EXPECT_TRUE(data_path_join("abc", "defg", out, sizeof out));
  EXPECT_STREQ(out, "abcdefg");
}

TEST_F(DataFileTest, SearchDirectoriesEndInOneSlash) {
  use_dirs({"home/", "data//", "home"}); // the repeated home directory is listed once
  ASSERT_EQ(search_dir_count(), 2);
  EXPECT_EQ(std::string(search_dir(0)), (root / "home").string() + "/");
  EXPECT_EQ(std::string(search_dir(1)), (root / "data").string() + "/");
  EXPECT_EQ(search_dir(2), nullptr);
  EXPECT_EQ(search_dir(-1), nullptr);
}

TEST_F(DataFileTest, HomeThenDataThenArchives) {
  put("home/x", "home copy");
  put("data/x", "data copy");
  put("data/a.saf", saf({{"x", "archive copy"}}));
  EXPECT_EQ(read_name("@x"), "home copy");
  fs::remove(root / "home/x");
  EXPECT_EQ(read_name("@x"), "data copy");
  fs::remove(root / "data/x");
  EXPECT_EQ(read_name("@x"), "archive copy");
  EXPECT_EQ(read_name("@y"), "<none>");
}

TEST_F(DataFileTest, ArchiveWhosePathSortsFirstWins) {
  // b.saf is in the first directory, but a.saf sorts first.
  put("home/B.saf", saf({{"m", "from b"}, {"only_b", "b2"}}));
  put("data/a.saf", saf({{"m", "from a"}, {"sub//dir///n", "nested"}}));
  EXPECT_EQ(read_name("@m"), "from a");
  EXPECT_EQ(read_name("@M"), "from a"); // member names match without regard to case
  EXPECT_EQ(read_name("@only_b"), "b2");
  EXPECT_EQ(read_name("@sub/dir/n"), "nested"); // runs of "/" in member names are one
}

TEST_F(DataFileTest, EachDirectoryTriesItsCompressedCopyBeforeTheNext) {
  put("data/cfg", "plain in data");
  put("home/cfg.gz", gzip("compressed in home"));
  EXPECT_EQ(read_name("@cfg"), "compressed in home");
}

TEST_F(DataFileTest, CompressedOrPlainMemberByPriority) {
  put("data/a.saf",
      saf({{"n.gz", gzip("zipped n")}, {"p", "plain p"}, {"q", "plain q"}, {"q.gz", gzip("zip q")}}));
  put("data/b.saf", saf({{"n", "plain n"}, {"p.gz", gzip("zipped p")}}));
  EXPECT_EQ(read_name("@n"), "zipped n"); // the compressed copy is in the earlier archive
  EXPECT_EQ(read_name("@p"), "plain p");  // the plain copy is
  EXPECT_EQ(read_name("@q"), "plain q");  // same archive: the plain copy
}

TEST_F(DataFileTest, DamagedArchiveIndexContributesNoMembers) {
  const std::string long_name(1030, 'n');
  struct Row {
    const char *what;
    std::string bytes;
  } rows[] = {
      {"last line without line feed", "3 victim\n-"},
      {"line not starting with a number", "x3 victim\n-\nabc"},
      {"index ends before the end line", "3 victim\n4 other\n"},
      {"line longer than an index line", "3 victim\n3 " + long_name + "\n-\nabcdef"},
      {"negative size", "3 victim\n-3 other\n-\nabc"},
      {"size past the end of the file", "3 victim\n10 other\n-\nabc"},
      {"sizes together past the end", "3 victim\n5 other\n-\nabcdefg"},
      {"size too big for any file", "3 victim\n99999999999999999999999 other\n-\nabc"},
      {"no separator", "3victim\n-\nabc"},
      {"empty name", "3 victim\n0 \n-\nabc"},
      {"zero byte in a name", std::string("3 victim\n0 a\0b\n-\nabc", 20)},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    data_reset();
    use_dirs({"home", "data"});
    put("data/bad.saf", r.bytes);
    put("data/good.saf", saf({{"ok", "fine"}}));
    EXPECT_EQ(read_name("@victim"), "<none>");
    EXPECT_EQ(read_name("@ok"), "fine");
    EXPECT_FALSE(listed("victim"));
    EXPECT_TRUE(listed("ok"));
  }
}

TEST(DataArchiveIndex, LineLengthLimitIncludesTheLineFeed) {
  auto parse = [](const std::string &bytes) {
    FILE *f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    std::vector<std::pair<std::string, int64_t>> got;
    int n = data_archive_read_index(
        f, int64_t(bytes.size()),
        [](void *ctx, const char *name, int64_t offset, int64_t) {
          static_cast<decltype(got) *>(ctx)->push_back({name, offset});
        },
        &got);
    fclose(f);
    return std::make_pair(n, got);
  };
  // "3 " + name + "\n" is exactly the longest line allowed.
  std::string longest = "3 " + std::string(kArchiveIndexLineMax - 3, 'n') + "\n";
  ASSERT_EQ(int(longest.size()), kArchiveIndexLineMax);
  auto [n, got] = parse(longest + "2 b\n-\nabcXY");
  EXPECT_EQ(n, 2);
  ASSERT_EQ(got.size(), 2u);
  int64_t first = int64_t(longest.size()) + 4 + 2;
  EXPECT_EQ(got[0].second, first);
  EXPECT_EQ(got[1].first, "b");
  EXPECT_EQ(got[1].second, first + 3);
  std::string too_long = "3 " + std::string(kArchiveIndexLineMax - 2, 'n') + "\n";
  EXPECT_EQ(parse(too_long + "-\nabc").first, -1);
  EXPECT_EQ(parse("-\n").first, 0); // an empty archive is sound
  EXPECT_EQ(parse("").first, -1);
}

TEST_F(DataFileTest, GzipHeaders) {
  const std::string text = "compressed text\nsecond line\n";
  struct Row {
    const char *what;
    std::string bytes;
    bool opens;
  } rows[] = {
      {"no optional fields", gzip(text), true},
      {"text flag", gzip(text, kText), true},
      {"extra field", gzip(text, kExtra, std::string(300, 'e')), true},
      {"name", gzip(text, kName), true},
      {"comment", gzip(text, kComment), true},
      {"header check", gzip(text, kHeaderCrc), true},
      {"every field", gzip(text, kExtra | kName | kComment | kHeaderCrc | kText), true},
      {"bad magic", "\x1f\x8c" + gzip(text).substr(2), false},
      {"method other than deflate", gzip(text).replace(2, 1, "\x07"), false},
      {"flags of 32 and above", gzip(text).replace(3, 1, "\x20"), false},
      {"header cut short", gzip(text).substr(0, 7), false},
      {"name without end", gzip(text, kName).substr(0, 14), false},
      {"extra field past the end", gzip(text, kExtra, std::string(300, 'e')).substr(0, 100), false},
      {"empty file", "", false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    put("home/g.gz", r.bytes);
    EXPECT_EQ(read_name("@g"), r.opens ? text : "<none>");
  }
}

TEST_F(DataFileTest, GzipHeaderOfAMemberStopsAtTheMemberEnd) {
  // The name field runs to the member's end; the zero that would end it is
  // in the next member and must not be used.
  std::string header = {31, char(139), 8, kName, 0, 0, 0, 0, 0, 3, 'a', 'b'};
  std::string next = std::string(1, '\0') + deflate_raw("smuggled");
  put("data/a.saf", saf({{"h.gz", header}, {"next", next}}));
  EXPECT_EQ(read_name("@h"), "<none>");
  EXPECT_TRUE(listed("next"));
}

TEST_F(DataFileTest, StandardGzipFilesAndLongCompressedMembers) {
  // A file made by zlib's own gzip writer.
  const std::string text = "written by the gzip wrapper\n";
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(256, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = uInt(out.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  put("data/std.gz", out);
  EXPECT_EQ(read_name("@std"), text);

  // Several 16 KiB input blocks, inside an archive between other members.
  const std::string big = noise(100000, 7);
  const std::string packed = gzip(big, kName);
  ASSERT_GT(packed.size(), 3u * 16384u);
  put("data/a.saf", saf({{"before", "xx"}, {"big.gz", packed}, {"after", "yy"}}));
  DataFile *f = data_open("@big", "rb");
  ASSERT_NE(f, nullptr);
  // Mixed reads: single bytes, a peek, and blocks of odd sizes.
  std::string got;
  for (int i = 0; i < 1500; i++)
    got += char(data_getc(f));
  EXPECT_EQ(data_peek(f), (unsigned char)big[1500]);
  got += read_all(f);
  EXPECT_EQ(got, big);
  EXPECT_EQ(data_tell(f), long(big.size()));
  EXPECT_EQ(data_getc(f), -1);
  data_close(f);
  EXPECT_EQ(read_name("@after"), "yy");

  // A member cut inside the deflate data reads as far as it goes.
  put("data/a.saf", saf({{"cut.gz", packed.substr(0, packed.size() / 2)}, {"after", "yy"}}));
  data_reset();
  use_dirs({"home", "data"});
  std::string part = read_name("@cut");
  EXPECT_LT(part.size(), big.size());
  EXPECT_EQ(part, big.substr(0, part.size()));
}

TEST_F(DataFileTest, CorruptDeflateDataEndsTheData) {
  // A sound first part, flushed to a byte boundary, then a block of the
  // reserved type: the reader hands out the first part and stops there.
  const std::string first = "a sound beginning, repeated, repeated, repeated\n";
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string body(256, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(first.data()));
  z.avail_in = uInt(first.size());
  z.next_out = reinterpret_cast<Bytef *>(body.data());
  z.avail_out = uInt(body.size());
  ASSERT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
  body.resize(z.total_out);
  deflateEnd(&z);
  std::string header = {31, char(139), 8, 0, 0, 0, 0, 0, 0, 3};
  put("home/bad.gz", header + body + "\x07" + noise(3000, 5));
  DataFile *f = data_open("@bad", "rb");
  ASSERT_NE(f, nullptr); // the header is sound
  EXPECT_EQ(read_all(f), first);
  EXPECT_EQ(data_getc(f), -1);
  data_close(f);
}

TEST_F(DataFileTest, SeekTellAndMemberBounds) {
  put("data/a.saf", saf({{"m", "0123456789"}, {"z", "ZZZZ"}, {"c.gz", gzip("compressed")}}));
  DataFile *f = data_open("@m", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(data_seek(f, 3));
  EXPECT_EQ(data_getc(f), '3');
  EXPECT_EQ(data_tell(f), 4);
  EXPECT_EQ(data_peek(f), '4');
  EXPECT_TRUE(data_seek(f, 9)); // drops the looked-at '4'
  EXPECT_EQ(data_getc(f), '9');
  EXPECT_EQ(data_getc(f), -1); // "ZZZZ" belongs to the next member
  EXPECT_FALSE(data_seek(f, 10));
  EXPECT_FALSE(data_seek(f, -1));
  EXPECT_TRUE(data_seek(f, 0));
  char buf[100];
  EXPECT_EQ(data_read(f, buf, sizeof buf), 10u);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  data_close(f);

  f = data_open("@c", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(data_getc(f), 'c');
  EXPECT_FALSE(data_seek(f, 0));
  EXPECT_EQ(data_getc(f), 'o'); // a refused seek changes nothing
  data_close(f);
}

TEST_F(DataFileTest, ReadLine) {
  put("home/lines", "first line\nsecond\n\nlast without end");
  DataFile *f = data_open("@lines", "rb");
  ASSERT_NE(f, nullptr);
  char buf[8];
  EXPECT_EQ(data_read_line(f, buf, 1), nullptr); // no room for anything
  ASSERT_NE(data_read_line(f, buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "first l"); // cut at n - 1 bytes; the rest comes next
  ASSERT_NE(data_read_line(f, buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "ine\n");
  ASSERT_NE(data_read_line(f, buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "second\n");
  ASSERT_NE(data_read_line(f, buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "\n");
  char big[64];
  ASSERT_NE(data_read_line(f, big, sizeof big), nullptr);
  EXPECT_STREQ(big, "last without end");
  EXPECT_EQ(data_read_line(f, big, sizeof big), nullptr);
  data_close(f);
}

TEST_F(DataFileTest, OnlyRegularFilesOpenForReading) {
  fs::create_directories(root / "data/tracks/t1");
  put("data/tracks/t1/desc", "Track One\n");
  EXPECT_EQ(read_name("@tracks"), "<none>");
  EXPECT_EQ(read_name("@tracks/t1"), "<none>");
  EXPECT_EQ(read_name("@tracks/t1/desc"), "Track One\n");
  // A named pipe would block the reader for good.
  ASSERT_EQ(mkfifo((root / "data/pipe").c_str(), 0600), 0);
  EXPECT_EQ(read_name("@pipe"), "<none>");
}

TEST_F(DataFileTest, PlainPathsFallBackToCompressedCopies) {
  put("loose.txt.gz", gzip("inflated"));
  put("both.txt", "plain");
  put("both.txt.gz", gzip("not this"));
  EXPECT_EQ(read_name((root / "loose.txt").string()), "inflated");
  EXPECT_EQ(read_name((root / "both.txt").string()), "plain");
  EXPECT_EQ(read_name((root / "missing.txt").string()), "<none>");
}

TEST_F(DataFileTest, WritingGoesToHomeAndCreatesDirectories) {
  ASSERT_TRUE(listed("zzz") == false); // builds the list before the write
  DataFile *f = data_open("@demos/2024/run.rldemo", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(data_putc(f, 'A'));
  EXPECT_TRUE(data_puts(f, "bc"));
  EXPECT_EQ(data_write(f, "\0\1", 2), 2u);
  EXPECT_EQ(data_printf(f, " %d %.2f\n", 42, 1.5), 9);
  EXPECT_TRUE(data_flush(f));
  EXPECT_EQ(data_tell(f), 14);
  data_close(f);
  EXPECT_EQ(file_text("home/demos/2024/run.rldemo"), std::string("Abc\0\1 42 1.50\n", 14));
  EXPECT_EQ(read_name("@demos/2024/run.rldemo"), std::string("Abc\0\1 42 1.50\n", 14));
  // Written during the run: not listed until the list is built afresh.
  EXPECT_FALSE(listed("demos/2024/run.rldemo"));
  data_list_refresh(); // the folders read again, as after the editor makes a track
  EXPECT_TRUE(listed("demos/2024/run.rldemo"));
  data_reset();
  use_dirs({"home", "data"});
  EXPECT_TRUE(listed("demos/2024/run.rldemo"));

  // Read streams and compressed streams take no writes.
  put("home/ro.gz", gzip("x"));
  put("home/ro2", "x");
  for (const char *name : {"@ro", "@ro2"}) {
    f = data_open(name, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(data_putc(f, 'y'));
    EXPECT_FALSE(data_puts(f, "zz"));
    EXPECT_EQ(data_write(f, "z", 1), 0u);
    data_close(f);
  }
  EXPECT_EQ(file_text("home/ro2"), "x");
}

TEST_F(DataFileTest, RenameReplacesInOneStep) {
  put("home/new", "new contents");
  put("home/old", "old contents");
  EXPECT_TRUE(data_rename("@new", "@old"));
  EXPECT_EQ(file_text("home/old"), "new contents");
  EXPECT_FALSE(fs::exists(root / "home/new"));

  // A missing source changes nothing: the target keeps its contents.
  EXPECT_FALSE(data_rename("@new", "@old"));
  EXPECT_EQ(file_text("home/old"), "new contents");

  // Paths without "@" are used as they are.
  put("elsewhere", "moved");
  EXPECT_TRUE(data_rename((root / "elsewhere").c_str(), "@moved"));
  EXPECT_EQ(file_text("home/moved"), "moved");

  // A rename that cannot happen (the target is a non-empty directory) keeps both.
  put("home/keep", "kept");
  put("home/dir/inside", "i");
  EXPECT_FALSE(data_rename("@keep", "@dir"));
  EXPECT_EQ(file_text("home/keep"), "kept");
  EXPECT_EQ(file_text("home/dir/inside"), "i");
}

TEST_F(DataFileTest, WriteReplacingKeepsTheOldFileUnlessEveryByteLands) {
  put("home/standings", "old");
  const std::string text("new\0standings", 13);
  EXPECT_TRUE(data_write_replacing("@standings", text.data(), text.size()));
  EXPECT_EQ(file_text("home/standings"), text);
  EXPECT_FALSE(fs::exists(root / "home/standings.tmp"));

  // The rename cannot happen (a non-empty directory has the name): the
  // directory is untouched and the temporary file does not linger.
  put("home/busy/inside", "i");
  EXPECT_FALSE(data_write_replacing("@busy", "x", 1));
  EXPECT_EQ(file_text("home/busy/inside"), "i");
  EXPECT_FALSE(fs::exists(root / "home/busy.tmp"));

  // The temporary file cannot even be made: nothing is created.
  put("home/plainfile", "p");
  EXPECT_FALSE(data_write_replacing("@plainfile/under", "x", 1));
  EXPECT_EQ(file_text("home/plainfile"), "p");
  EXPECT_FALSE(data_write_replacing("", "x", 1));

  EXPECT_TRUE(data_remove("@standings"));
  EXPECT_FALSE(fs::exists(root / "home/standings"));
  EXPECT_FALSE(data_remove("@standings"));
}

TEST_F(DataFileTest, NamesListAndDescriptions) {
  put("home/Config", "c");
  put("data/config", "c2");
  put("data/tracks/t1/desc", "d");
  put("data/zzzz.saf", saf({{"alpha", "a"},
                            {"Beta", "b"},
                            {"tracks/t1/terrain.hf", "t"},
                            {"inner.saf", saf({{"deep", "x"}})}}));
  std::vector<std::string> expected = {
      "alpha", "Beta", "Config", "inner.saf", "tracks/t1/desc", "tracks/t1/terrain.hf", "zzzz.saf"};
  EXPECT_EQ(names(), expected); // one per name without regard to case, lowest priority first
  EXPECT_EQ(data_list_count(), int(expected.size()));
  EXPECT_EQ(read_name("@deep"), "<none>"); // archives inside archives are not opened

  char buf[512];
  ASSERT_TRUE(data_describe(0, buf, sizeof buf));
  EXPECT_EQ(std::string(buf), "alpha -> " + (root / "data/zzzz.saf").string());
  ASSERT_TRUE(data_describe(2, buf, sizeof buf));
  EXPECT_EQ(std::string(buf), "Config -> " + (root / "home/Config").string());
  ASSERT_TRUE(data_describe(3, buf, sizeof buf)); // the data directory's copy, behind home's
  EXPECT_EQ(std::string(buf), "config -> " + (root / "data/config").string());
  char small[9];
  ASSERT_TRUE(data_describe(0, small, sizeof small));
  EXPECT_STREQ(small, "alpha ->");
  EXPECT_FALSE(data_describe(8, buf, sizeof buf));
  EXPECT_FALSE(data_describe(-1, buf, sizeof buf));
}

TEST_F(DataFileTest, LinksBackUpTheTreeAreNotFollowed) {
  put("data/x", "x");
  ASSERT_EQ(symlink((root / "data").c_str(), (root / "data/loop").c_str()), 0);
  std::vector<std::string> expected = {"x"};
  EXPECT_EQ(names(), expected);
}

TEST(DataWorkingSet, RangeFromPhysicalMemory) {
  constexpr uint64_t MiB = 1024 * 1024;
  struct Row {
    uint64_t physical;
    bool adjust;
    uint64_t minimum, maximum;
  } rows[] = {
      {63 * MiB, false, 0, 0},
      {64 * MiB, true, 32 * MiB, 32 * MiB},
      {100 * MiB, true, 68 * MiB, 68 * MiB},
      {1056 * MiB, true, 1024 * MiB, 1024 * MiB},
      {4096 * MiB, true, 1024 * MiB, 2016 * MiB},
      {64 * 1024 * MiB, true, 1024 * MiB, 2016 * MiB},
  };
  for (const Row &r : rows) {
    WorkingSetRange w = working_set_range(r.physical);
    EXPECT_EQ(w.adjust, r.adjust) << r.physical / MiB;
    if (!r.adjust) continue;
    EXPECT_EQ(w.minimum_bytes, r.minimum) << r.physical / MiB;
    EXPECT_EQ(w.maximum_bytes, r.maximum) << r.physical / MiB;
  }
}

TEST_F(DataFileTest, StartFindsTheBaseArchiveByDigest) {
  // The digest covers the first MiB only: bytes after it do not matter, as
  // long as the index stays whole. The archive holds one 1000-byte member.
  const std::string index = "1000 member\n-\n";
  std::string base = index + noise(1048576 - index.size(), 11);
  auto hex_of = [](const std::string &bytes, char *hex) {
    DigestState d;
    digest_init(&d);
    digest_update(&d, bytes.data(), bytes.size());
    digest_final(&d);
    digest_hex(d.result, hex);
  };
  char hex[2 * kDigestBytes + 1];
  hex_of(base, hex);

  const char *saved = getenv("KOBL_LOGFILE");
  std::string saved_value = saved ? saved : "";
  unsetenv("KOBL_LOGFILE");
  log_reset_for_tests();

  use_dirs({"newhome/a/b", "data", "other"});
  put("data/zzzz.saf", "not the base archive");
  put("other/zzzz.saf", base + "anything after the first MiB");
  EXPECT_TRUE(data_start(hex));
  EXPECT_TRUE(fs::is_directory(root / "newhome/a/b"));
  log_print("after start\n");
  log_print(nullptr);
  EXPECT_NE(file_text("newhome/a/b/lastlog.txt").find("after start"), std::string::npos);

  log_reset_for_tests();
  fs::remove(root / "other/zzzz.saf");
  EXPECT_FALSE(data_start(hex));
  put("data/zzzz.saf", base.substr(0, 1000));
  EXPECT_FALSE(data_start(hex));

  // Cut inside its member but past the digested MiB: the digest matches, the
  // index names bytes the file no longer has, and the archive counts as
  // missing (said in the log).
  const std::string big_index = "2000000 member\n-\n";
  const std::string big = big_index + noise(1048576 + 100 - big_index.size(), 12);
  char big_hex[2 * kDigestBytes + 1];
  hex_of(big.substr(0, 1048576), big_hex);
  put("data/zzzz.saf", big);
  EXPECT_FALSE(data_start(big_hex));
  log_print(nullptr);
  EXPECT_NE(file_text("newhome/a/b/lastlog.txt").find("is damaged: its index names data past its end"),
            std::string::npos);
  log_reset_for_tests();
  if (saved) setenv("KOBL_LOGFILE", saved_value.c_str(), 1);
}

// Restores one environment variable when the scope ends.
struct EnvGuard {
  std::string name, value;
  bool was_set;
  explicit EnvGuard(const char *n) : name(n) {
    const char *v = getenv(n);
    was_set = v != nullptr;
    if (v) value = v;
  }
  ~EnvGuard() {
    if (was_set)
      setenv(name.c_str(), value.c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

TEST_F(DataFileTest, SearchDirectoriesFromTheEnvironment) {
  EnvGuard xdg("XDG_DATA_HOME"), home("HOME"), rl_home("RL_HOME");
  char exe[1024];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  std::string exe_dir = fs::path(std::string(exe, size_t(n))).parent_path().string() + "/";

  setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
  setenv("RL_HOME", (root / "data//").c_str(), 1);
  data_reset();
  ASSERT_GE(search_dir_count(), 2);
  EXPECT_EQ(std::string(search_dir(0)), (root / "xdg/Rutline").string() + "/");
  EXPECT_EQ(std::string(search_dir(1)), (root / "data").string() + "/");
  for (int i = 0; i < search_dir_count(); i++)
    EXPECT_NE(std::string(search_dir(i)), exe_dir);

  // Without XDG_DATA_HOME the home directory is below ~/.local/share; without
  // RL_HOME the data directory is the executable's.
  unsetenv("XDG_DATA_HOME");
  unsetenv("RL_HOME");
  setenv("HOME", root.c_str(), 1);
  data_reset();
  ASSERT_GE(search_dir_count(), 2);
  EXPECT_EQ(std::string(search_dir(0)), (root / ".local/share/Rutline").string() + "/");
  EXPECT_EQ(std::string(search_dir(1)), exe_dir);
  data_reset();
}

// Written files go to the home directory alone. When it refuses them, or there
// is none, nothing is written into a data directory instead: an installed
// game's data folder stays exactly as its package left it.
TEST_F(DataFileTest, WritesNeverFallThroughToADataDirectory) {
  put("data/config", "installed");
  put("not_a_folder", "a file where the home folder should be");
  struct Case {
    const char *what;
    std::vector<std::string> dirs; // "" = no home directory
  } cases[] = {
      {"home refuses the file", {"not_a_folder", "data"}},
      {"no home directory", {"", "data"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> paths;
    for (const std::string &d : c.dirs)
      paths.push_back(d.empty() ? "" : (root / d).string());
    std::vector<const char *> ptrs;
    for (const std::string &p : paths)
      ptrs.push_back(p.c_str());
    data_set_search_dirs(ptrs.data(), int(ptrs.size()));

    EXPECT_EQ(data_open("@config", "wb"), nullptr);
    EXPECT_EQ(data_open("@demos/new.rldemo", "wb"), nullptr);
    EXPECT_EQ(data_open("@config", "r+b"), nullptr);
    EXPECT_FALSE(data_rename("@config", "@config.old"));
    char home[1024];
    if (c.dirs[0].empty()) {
      EXPECT_FALSE(data_home_dir_prepare(home, sizeof home));
    }
    // The data is still read, and untouched.
    EXPECT_EQ(read_name("@config"), "installed");
    EXPECT_EQ(file_text("data/config"), "installed");
    EXPECT_FALSE(fs::exists(root / "data/demos"));
    EXPECT_FALSE(fs::exists(root / "data/config.old"));
  }
}

// A program installed in <prefix>/bin takes <prefix>/share/rutline as its
// data directory (bin/ holds every other program, not game data); a program
// anywhere else, such as the build's game folder, keeps its own folder.
TEST_F(DataFileTest, DataDirectoryOfAnInstalledProgram) {
  const fs::path prefix = root / "usr";
  fs::create_directories(prefix / "bin");
  fs::create_directories((prefix / "bin" / RL_INSTALL_BIN_TO_DATA).lexically_normal());
  fs::create_directories(root / "build/game");
  fs::create_directory_symlink(prefix, root / "linked");
  put("plain/bin/x", "");
  put("plain/share/rutline", "a file, not the data folder");

  const std::string installed = fs::canonical(prefix / "bin" / RL_INSTALL_BIN_TO_DATA).string() + "/";
  struct Case {
    std::string program_dir, data_dir;
  } cases[] = {
      {(prefix / "bin").string(), installed},
      {(prefix / "bin/").string(), installed},
      {(root / "linked/bin").string(), installed},
      {(root / "build/game/").string(), (root / "build/game").string() + "/"},
      {(root / "plain/bin").string(), (root / "plain/bin").string() + "/"},
  };
  for (const Case &c : cases) {
    char out[1024];
    ASSERT_TRUE(data_dir_for_program_dir(c.program_dir.c_str(), out, sizeof out)) << c.program_dir;
    EXPECT_EQ(std::string(out), c.data_dir) << c.program_dir;
  }
  char out[8];
  EXPECT_FALSE(data_dir_for_program_dir((root / "build/game").c_str(), out, sizeof out));
  EXPECT_FALSE(data_dir_for_program_dir("", out, sizeof out));
}
