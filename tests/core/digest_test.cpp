// RIPEMD-160 against the published test vectors, split feeding, and the hex
// helpers.
#include "core/digest.h"

#include "core/data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Two characters per digest byte plus one for the terminator that digest_hex is expected to write;
// the array becomes a std::string on return, so the text must end in that terminator.
std::string hex_of(DigestState &state) {
  char hex[2 * kDigestBytes + 1];
  digest_hex(state.result, hex);
  return hex;
}

// Digests the whole message with one init, one update and one final. The split-feeding test uses
// its result as the reference.
std::string digest_of(const std::string &message) {
  DigestState state;
  digest_init(&state);
  digest_update(&state, message.data(), message.size());
  digest_final(&state);
  return hex_of(state);
}

// Each vector is digested in a single update call, so this checks the algorithm itself and not the
// buffering of partial blocks.
TEST(DigestTest, PublishedVectors) {
  struct Case {
    std::string message;
    const char *hex;
  };
  const Case cases[] = {
      {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
      {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
      {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
      {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
      {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
      // 56 bytes: the length no longer fits, padding takes an extra block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "b0e20b6e3116640286ed3a87a5713079b21f5189"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
      {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
  };
  for (const Case &c : cases) {
    // Only the first 64 characters go into the trace, so the million-byte case cannot flood the
    // failure output.
    SCOPED_TRACE(c.message.substr(0, 64));
    EXPECT_EQ(digest_of(c.message), c.hex);
  }
}

// Every piece size must give the same digest as the one-call digest_of for the same bytes.
TEST(DigestTest, AnySplitGivesTheSameDigest) {
  // Lengths round the block and padding boundaries, each fed in one call, a
  // byte at a time, and in uneven pieces that straddle block ends.
  for (size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 200, 1000}) {
    std::string message(length, '\0');
    // Fills the message with varied byte values rather than one repeated value: byte 0 is 11, byte
    // 1 is 48, byte 7 is 270 & 0xff = 14.
    for (size_t i = 0; i < length; i++)
      message[i] = char((i * 37 + 11) & 0xff);
    std::string whole = digest_of(message);
    for (size_t piece : {1, 3, 7, 63, 64, 65, 100}) {
      SCOPED_TRACE("length " + std::to_string(length) + " piece " + std::to_string(piece));
      DigestState state;
      digest_init(&state);
      // The last piece is shortened by std::min. For example, length 200 with piece 64 feeds 64,
      // 64, 64 and then 8 bytes.
      for (size_t at = 0; at < length; at += piece) {
        digest_update(&state, message.data() + at, std::min(piece, length - at));
        digest_update(&state, message.data(), 0); // empty updates change nothing
      }
      digest_final(&state);
      EXPECT_EQ(hex_of(state), whole);
      // The test expects length_low to count every byte fed across all pieces, for example 200 for
      // the case traced above.
      EXPECT_EQ(state.length_low, uint32_t(length));
    }
  }
}

// The second init must discard everything from the first message. The expected value is the
// published digest of "abc" alone.
TEST(DigestTest, InitStartsAFreshMessage) {
  DigestState state;
  digest_init(&state);
  digest_update(&state, "some earlier text", 17);
  digest_final(&state);
  digest_init(&state);
  digest_update(&state, "abc", 3);
  digest_final(&state);
  EXPECT_EQ(hex_of(state), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
}

// The cases show the rules: letter case does not matter, only the first 40 characters are
// compared, and anything shorter, non-hex or containing a space does not match.
TEST(DigestTest, MatchesHex) {
  DigestState state;
  digest_init(&state);
  digest_update(&state, "abc", 3);
  digest_final(&state);
  struct Case {
    const char *hex;
    bool expected;
  };
  const Case cases[] = {
      {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", true},
      {"8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", true},
      {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfc trailing text", true},
      {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", false}, // last digit
      {"9eb208f7e05d987a9b044a8e98c6b087f15a0bfc", false}, // first digit
      {"8eb208f7e05d987a9b044a8e98c6b087f15a0bf", false},  // one digit short
      {"8eb208f7e05d987a9b044a8e98c6b087f15a0b", false},
      {"", false},
      {"8eb208f7e05d987a9b044a8e98c6b087f15a0bgc", false}, // not hex
      {"8e b208f7e05d987a9b044a8e98c6b087f15a0bfc", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hex);
    // A heap copy of exactly the text's size lets the address sanitizer catch
    // a read past the terminator.
    std::vector<char> text(c.hex, c.hex + strlen(c.hex) + 1);
    // The digest is the "abc" digest computed above, so only the first three cases should match.
    EXPECT_EQ(digest_matches_hex(text.data(), state.result), c.expected);
  }
  // A null text is expected to give false rather than be read.
  EXPECT_FALSE(digest_matches_hex(nullptr, state.result));
}

TEST(DigestTest, FilesFeedTheirContentsAndMissingFilesAddNothing) {
  // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array and not a string
  // literal.
  char pattern[] = "/tmp/rl_digest_test_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = std::string(pattern) + "/";
  // Bigger than one 1024-byte read, and not a multiple of it.
  std::string contents(2500, '\0');
  for (size_t i = 0; i < contents.size(); i++)
    contents[i] = char(i * 7 + 3);
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before it is read.
  std::ofstream(dir + "shape.shp", std::ios::binary) << contents;
  const char *dirs[] = {dir.c_str()};
  // The "@" names below are looked up in this single directory.
  data_set_search_dirs(dirs, 1);

  DigestState state;
  digest_init(&state);
  // The failed lookups before and after the good one must add no bytes. Only then does the final
  // digest equal that of the file contents alone.
  EXPECT_FALSE(digest_add_file(&state, "@missing.shp"));
  EXPECT_TRUE(digest_add_file(&state, "@shape.shp"));
  EXPECT_FALSE(digest_add_file(&state, "@also_missing.shp"));
  digest_final(&state);
  EXPECT_EQ(hex_of(state), digest_of(contents));

  // Clears the search directories before the directory is deleted, so no later test looks in it.
  data_reset();
  std::string cmd = "rm -rf '" + dir + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
}

} // namespace
