// Uploads land in the upload folder under a plain name, within the limits,
// and never anywhere else.
#include <fstream>

#include "server_fixture.h"

namespace {

namespace fs = std::filesystem;

class UploadTest : public ServerTest {
protected:
  // Each test starts with uploads limited to 1000 bytes and one joined client.
  void SetUp() override {
    ServerTest::SetUp();
    ServerSettings settings;
    settings.upload_max_bytes = 1000;
    start(settings);
    a = &add_client(1);
    ASSERT_TRUE(join(*a, "Anna"));
  }
  void command(const std::string &text) {
    // seq grows with each command, so the server sees every command as a new reliable message.
    send(*a, a->reliable(seq++, 24, text));
  }
  // Reliable commands (type 24) the server sent back, acknowledged as they come.
  std::vector<std::string> answers() {
    // Ten rounds that each acknowledge every reliable datagram received so far, including earlier
    // ones, with a type-18 packet carrying its sequence, then tick twice. The result is each
    // type-24 payload once, in sequence order.
    for (int r = 0; r < 10; r++) {
      for (const auto &d : a->inbox)
        if (d.size() >= 6 && d[0] == 17) {
          auto ack = a->head(18);
          put32(&ack, get32(d, 1));
          server_receive(server.get(), a->peer, ack.data(), int(ack.size()));
        }
      ticks(2);
    }
    return a->messages(24);
  }
  bool upload(const std::string &name, const std::string &data) {
    command("sendfile");
    auto got = answers();
    if (got.empty() || got.back() != "sendready") return false;
    // A true result only means "sendready" came back; the parts and the name are sent without
    // waiting for answers. Data is cut into 256-byte pieces, so 600 bytes go as 256, 256 and 88.
    for (size_t at = 0; at < data.size(); at += 256)
      command("sendpart -" + data.substr(at, 256));
    command("namefile " + name);
    return true;
  }
  std::vector<std::string> files_below_home() {
    std::vector<std::string> out;
    // The server's own log files are skipped, and the sort makes the result comparable with a
    // fixed list.
    for (const auto &e : fs::recursive_directory_iterator(home))
      if (e.is_regular_file() && e.path().filename() != "server_log.txt" && e.path().filename() != "lastlog.txt")
        out.push_back(fs::relative(e.path(), home).string());
    std::sort(out.begin(), out.end());
    return out;
  }
  FakeClient *a = nullptr;
  int32_t seq = 0;
};

TEST_F(UploadTest, AFileIsStoredUnderItsName) {
  const std::string data(600, 'x');
  ASSERT_TRUE(upload("my_lines.txt", data));
  std::ifstream in(home / "uploads" / "my_lines.txt", std::ios::binary);
  std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, data);
  EXPECT_EQ(files_below_home(), std::vector<std::string>{"uploads/my_lines.txt"});
  // The same name again never replaces the first file.
  ASSERT_TRUE(upload("my_lines.txt", "second"));
  EXPECT_EQ(files_below_home(), (std::vector<std::string>{"uploads/my_lines.txt", "uploads/my_lines.txt.1"}));
}

TEST_F(UploadTest, NamesThatWouldLeaveTheFolderAreRefused) {
  for (const char *name : {"../escape", "/tmp/abs", "a/b", ".hidden", "..", "", "sp ace", "back\\slash",
                           "0123456789012345678901234567890123456789012345678901234567890123456789"}) {
    // Every name still gets "sendready"; the refusal shows only in nothing being stored.
    ASSERT_TRUE(upload(name, "data")) << name;
    EXPECT_TRUE(files_below_home().empty()) << name;
  }
  EXPECT_FALSE(fs::exists(home.parent_path() / "escape"));
}

TEST_F(UploadTest, TooLargeIsDeniedAndLeavesNothing) {
  command("sendfile");
  ASSERT_EQ(answers().back(), "sendready");
  // Five parts of 256 bytes make 1280, over the 1000-byte limit.
  for (int i = 0; i < 5; i++)
    command("sendpart -" + std::string(256, 'y'));
  EXPECT_EQ(answers().back(), "senddenied");
  command("namefile big.bin");
  answers();
  EXPECT_TRUE(files_below_home().empty());
}

TEST_F(UploadTest, PartsWithoutAcceptedUploadAreIgnoredAndLeavingCleansUp) {
  command("sendpart -stray");
  command("namefile stray.txt");
  answers();
  EXPECT_TRUE(files_below_home().empty());
  command("sendfile");
  ASSERT_EQ(answers().back(), "sendready");
  command("sendpart -half");
  answers();
  // A bare type-15 header from the client, after which no partial file may remain.
  send(*a, a->head(15));
  EXPECT_TRUE(files_below_home().empty()) << "the temporary file goes with the rider";
}

TEST(UploadNames, PlainNamesOnly) {
  EXPECT_TRUE(upload_name_ok("track_1.zip"));
  EXPECT_TRUE(upload_name_ok("A.b.c"));
  EXPECT_FALSE(upload_name_ok(".x"));
  EXPECT_FALSE(upload_name_ok("a-b"));
  EXPECT_FALSE(upload_name_ok("a:b"));
}

} // namespace
