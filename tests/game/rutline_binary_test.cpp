// Runs the built game binary the way a player would, with its home directory
// in a temporary folder, and checks exit codes, messages and the files it
// leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/build_info.h"
#include "game/game_binary_support.h"

namespace fs = std::filesystem;

extern char **environ;

namespace {

void write_text(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct RunResult {
  int exit_code = -1;
  std::string out, err;
};

class RutlineBinary : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/rutline_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    xdg_ = root_ / "xdg";
    fs::create_directories(xdg_);
    fs::create_directories(root_ / "home");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path home_dir() const { return xdg_ / "Rutline"; }

  // Runs the game with a clean environment: the per-user data folder in the
  // temporary directory, no log file override, no platform options.
  // With display set, the run keeps the test's DISPLAY and may open a window.
  RunResult run(const std::vector<std::string> &args, const std::string &rl_home = "", bool display = false) {
    std::vector<std::string> env = {"XDG_DATA_HOME=" + xdg_.string(), "HOME=" + (root_ / "home").string(),
                                    "KOBL_OPTIONS="};
    if (!rl_home.empty()) env.push_back("RL_HOME=" + rl_home);
    std::vector<const char *> keep = {"PATH=", "ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS="};
    if (display)
      keep.insert(keep.end(), {"DISPLAY=", "XAUTHORITY=", "LIBGL_ALWAYS_SOFTWARE=", "GALLIUM_DRIVER="});
    for (char **e = environ; *e; e++) {
      for (const char *k : keep)
        if (std::strncmp(*e, k, std::strlen(k)) == 0) env.push_back(*e);
    }
    if (display) game_binary_no_leak_check(&env);
    fs::path out = root_ / "stdout.txt", err = root_ / "stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      game_binary_exec(args, env, root_.c_str());
    }
    RunResult r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    r.out = read_text(out);
    r.err = read_text(err);
    return r;
  }

  fs::path root_, xdg_;
};

TEST_F(RutlineBinary, HelpAndVersionAnswerWithoutStarting) {
  RunResult r = run({"--help"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("--texture-detail"), std::string::npos);
  EXPECT_NE(r.out.find("--headless"), std::string::npos);
  EXPECT_TRUE(r.err.empty()) << r.err;

  r = run({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("Rutline ", 0), 0u) << r.out;
  // Nothing was started, so nothing was written to the home directory.
  EXPECT_FALSE(fs::exists(home_dir() / "config"));
}

TEST_F(RutlineBinary, BadOptionExitsOne) {
  const struct {
    std::vector<std::string> args;
    const char *err;
  } cases[] = {
      {{"--no-such-option"}, "bad option '--no-such-option'\n"},
      {{"--texture-detail", "lots"}, "Bad arg for --texture-detail\n"},
      // Numbers that do not survive conversion: a float that overflows, and a
      // frame count beyond int.
      {{"--chase-center", "0,0.5,1e39"}, "Bad arg for --chase-center\n"},
      {{"--frames", "99999999999999999999"}, "Bad arg for --frames\n"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"--headless"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(fs::exists(home_dir() / "config"));
}

TEST_F(RutlineBinary, MissingGameDataExitsOne) {
  fs::create_directories(root_ / "empty");
  RunResult r = run({"--headless"}, (root_ / "empty").string());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Can't find game data\n");
  // The home directory and the log were set up before the data check.
  EXPECT_TRUE(fs::exists(home_dir() / "lastlog.txt"));
  EXPECT_FALSE(fs::exists(home_dir() / "config"));

  // An archive with other contents is not the game's data either.
  write_text(root_ / "fake" / "zzzz.saf", "0 nothing\n-\n");
  r = run({"--headless"}, (root_ / "fake").string());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Can't find game data\n");
}

TEST_F(RutlineBinary, NoTracksExitsOne) {
  fs::create_directories(root_ / "data");
  fs::copy_file(fs::path(RL_GAME_DIR) / "zzzz.saf", root_ / "data" / "zzzz.saf");
  RunResult r = run({"--headless"}, (root_ / "data").string());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "No tracks found\n");
}

// A normal start with the generated data finds it, lists the track, and
// shuts down in order, saving the configuration.
TEST_F(RutlineBinary, NormalStartAndOrderlyShutdown) {
  RunResult r = run({"--headless", "--frames=1", "--debug"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;

  std::string log = read_text(home_dir() / "lastlog.txt");
  std::string config = read_text(home_dir() / "config");
  ASSERT_FALSE(log.empty());
  size_t banner = log.find("KOBL 0.31\n");
  size_t shapes = log.find("Stock shapes unchanged");
  size_t track = log.find("rabbithill -> Rabbit Hill\n");
  size_t bikes = log.find("Deallocating bikes\n");
  size_t bikes_done = log.find("Finished deallocating bikes\n");
  EXPECT_NE(banner, std::string::npos) << log;
  EXPECT_NE(shapes, std::string::npos) << log;
  EXPECT_NE(track, std::string::npos) << log;
  EXPECT_NE(bikes_done, std::string::npos) << log;
  EXPECT_LT(banner, shapes);
  EXPECT_LT(shapes, track);
  EXPECT_LT(track, bikes);
  EXPECT_LT(bikes, bikes_done);
  EXPECT_NE(config.find("\ntrack=rabbithill\n"), std::string::npos) << config;
  EXPECT_EQ(config.rfind("xres=640\n", 0), 0u) << config;
}

// The track named with --track is offered and saved; without it the saved one
// is offered again; an unknown saved track falls back to the first by name.
TEST_F(RutlineBinary, TrackSelectionIsSaved) {
  fs::path data = root_ / "data";
  fs::create_directories(data);
  fs::copy_file(fs::path(RL_GAME_DIR) / "zzzz.saf", data / "zzzz.saf");
  write_text(data / "zed" / "terrain.hf", "8 2 0 1\n");
  write_text(data / "zed" / "desc", "Zed Valley\n");
  write_text(data / "mid" / "terrain.hf", "8 2 0 1\n");
  write_text(data / "mid" / "desc", "middle\n");
  write_text(data / "alpha" / "terrain.hf.gz", "");

  RunResult r = run({"--headless", "--frames=1", "--debug"}, data.string());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string log = read_text(home_dir() / "lastlog.txt");
  size_t a = log.find("alpha -> alpha\n"), m = log.find("mid -> middle\n"),
         z = log.find("zed -> Zed Valley\n");
  ASSERT_NE(a, std::string::npos) << log;
  ASSERT_NE(m, std::string::npos) << log;
  ASSERT_NE(z, std::string::npos) << log;
  EXPECT_LT(a, m);
  EXPECT_LT(m, z);
  EXPECT_NE(read_text(home_dir() / "config").find("\ntrack=alpha\n"), std::string::npos);

  r = run({"--headless", "--frames=1", "--track", "zed", "--width=1000"}, data.string());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string config = read_text(home_dir() / "config");
  EXPECT_NE(config.find("\ntrack=zed\n"), std::string::npos) << config;
  EXPECT_EQ(config.rfind("xres=1000\n", 0), 0u) << config;

  r = run({"--headless", "--frames=1"}, data.string());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(read_text(home_dir() / "config").find("\ntrack=zed\n"), std::string::npos);
}

// A headless run needs no display at all (the environment has none) and
// ends through the normal shutdown after the frames asked for.
TEST_F(RutlineBinary, HeadlessRunsItsFramesAndQuits) {
  RunResult r = run({"--headless", "--frames", "300", "--debug"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  std::string log = read_text(home_dir() / "lastlog.txt");
  EXPECT_NE(log.find(" in 300 frames\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("GL_VENDOR"), std::string::npos); // no GL without a window
  EXPECT_TRUE(fs::exists(home_dir() / "config"));
}

// With the frame rate locked at 30, thirty frames are one second of
// simulated time.
TEST_F(RutlineBinary, LockedFrameRateSimulatesOneSecondIn30Frames) {
  RunResult r = run({"--headless", "--lock-fps", "30", "--frames", "30", "--debug"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string log = read_text(home_dir() / "lastlog.txt");
  EXPECT_NE(log.find("Simulated 1.000000 s in 30 frames\n"), std::string::npos) << log;
}

// A race recorded with --record-video: every drawn frame arrives on standard
// output as a raw PPM picture of the window, and the pictures show the world
// (sky, ground and bikes), not a cleared frame.
TEST_F(RutlineBinary, RecordedVideoShowsTheRace) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
  write_text(home_dir() / "config", "video_mode=Windowed\nxres=160\nyres=120\n");
  const int frames = 6;
  RunResult r =
      run({"--race", "--record-video", "--lock-fps", "30", "--frames", std::to_string(frames)}, "", true);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string header = "P6\n160 120\n255\n";
  const size_t frame_size = header.size() + size_t(160) * 120 * 3;
  ASSERT_EQ(r.out.size(), frame_size * frames) << r.out.substr(0, 40);
  for (int i = 0; i < frames; i++) {
    const size_t at = frame_size * size_t(i);
    ASSERT_EQ(r.out.compare(at, header.size(), header), 0) << i;
    // Distinct colours (a cleared frame has one): the ride view from the
    // start gate shows sky, ground, the gate and the bike's front end.
    std::vector<bool> seen(1 << 15);
    int colours = 0;
    for (size_t px = 0; px < size_t(160) * 120; px++) {
      const auto *p = reinterpret_cast<const uint8_t *>(r.out.data() + at + header.size() + px * 3);
      const int key = (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3);
      if (!seen[size_t(key)]) seen[size_t(key)] = true, colours++;
    }
    EXPECT_GT(colours, 50) << "frame " << i;
  }
}

} // namespace

// The bike choice offers the whole catalogue: a saved bike survives a run, and
// an old model name is read as its current one.
TEST_F(RutlineBinary, BikeChoiceComesFromTheCatalogue) {
  fs::create_directories(home_dir());
  write_text(home_dir() / "config", "bike=crf250\n");
  RunResult r = run({"--headless", "--frames=1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(read_text(home_dir() / "config").find("\nbike=crf250(2008)\n"), std::string::npos);

  write_text(home_dir() / "config", "bike=cr125\n");
  r = run({"--headless", "--frames=1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(read_text(home_dir() / "config").find("\nbike=cr125\n"), std::string::npos);
}

// "--headless --race --warp" rides the configured race once at warp speed and
// exits when it is over, instead of starting the next race. The home
// directory's timing gates override the track's; without starting gates the
// six bikes of the default line-up (slots 17..22) stand at x = 512 + 5 x slot,
// z = 512. A checkpoint round all of them: every rider completes its one lap
// at once and the race is over. One round the first two only: the rest never
// finish, and the race stops three winner's times after the start.
TEST_F(RutlineBinary, HeadlessWarpRaceRunsOnceAndExits) {
  struct Case {
    const char *checkpoint;
    const char *log_line;
  } cases[] = {
      {"100 [ 600 0 520 ] [ 0 0 -1 ]", "Race over after "},
      {"9 [ 600 0 520 ] [ 0 0 -1 ]", "with 4 of 6 riders still out\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.log_line);
    fs::remove_all(home_dir());
    write_text(home_dir() / "config", "track=rabbithill\nlaps=1\n");
    write_text(home_dir() / "rabbithill" / "timing_gates",
               std::string("checkpoints:\n") + c.checkpoint + "\nfirstlap: 0\nnormallap: 0\n");
    RunResult r = run({"--headless", "--race", "--warp", "--debug", "--frames", "3000"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string log = read_text(home_dir() / "lastlog.txt");
    EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
    // Only the one race was reset, and the loop ended well before --frames.
    EXPECT_EQ(log.find("Resetting..."), log.rfind("Resetting...")) << log;
    EXPECT_EQ(log.find(" in 3000 frames\n"), std::string::npos) << log;
  }
}

// --race promises a race: when its track cannot load there is none, and the
// run says so and fails rather than idling at the menu with exit code 0.
TEST_F(RutlineBinary, RaceThatCannotStartFails) {
  fs::path data = root_ / "data";
  fs::create_directories(data);
  fs::copy_file(fs::path(RL_GAME_DIR) / "zzzz.saf", data / "zzzz.saf");
  write_text(data / "broken" / "terrain.hf", "not a height field\n");

  RunResult r = run({"--headless", "--race", "--track", "broken", "--frames=5"}, data.string());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Can't start the race: track \"broken\" did not load\n");
  // The shutdown still ran: the log names the failure and the settings were saved.
  EXPECT_NE(read_text(home_dir() / "lastlog.txt").find("Can't start the race"), std::string::npos);
  EXPECT_NE(read_text(home_dir() / "config").find("\ntrack=broken\n"), std::string::npos);

  // Without --race the menu opens as before, where another track can be chosen.
  r = run({"--headless", "--track", "broken", "--frames=5"}, data.string());
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// A base archive cut short still has the digested first MiB, but its index
// names data past its end: that is damaged game data, not a game to run
// without its stock shapes and models.
TEST_F(RutlineBinary, TruncatedBaseArchiveIsMissingGameData) {
  const fs::path whole = fs::path(RL_GAME_DIR) / "zzzz.saf";
  const uintmax_t size = fs::file_size(whole);
  const uintmax_t digested = uintmax_t(1) << 20;
  if (size <= digested + 1) GTEST_SKIP() << "the generated archive is too small to cut past its first MiB";
  const uintmax_t cut = std::max(size / 2, digested + 1);
  fs::path data = root_ / "data";
  fs::create_directories(data);
  write_text(data / "zzzz.saf", read_text(whole).substr(0, size_t(cut)));

  RunResult r = run({"--headless", "--frames=1"}, data.string());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "Base archive \"" + (data / "zzzz.saf").string() + "\" is damaged\nCan't find game data\n");
  const std::string log = read_text(home_dir() / "lastlog.txt");
  const size_t said = log.find("is damaged");
  ASSERT_NE(said, std::string::npos) << log;
  EXPECT_EQ(log.find("is damaged", said + 1), std::string::npos) << log; // once
  EXPECT_FALSE(fs::exists(home_dir() / "config"));
}

// A config written by hand is rewritten at exit with only what was read, so
// when some lines were not understood the file as it was goes to config.bak
// first. Values out of range are clamped as they are read.
TEST_F(RutlineBinary, HandWrittenConfigIsKeptBeforeTheRewrite) {
  const std::string mine = "xres=800\n"
                           "# my notes\n"
                           "this is not a setting\n"
                           "fov=wide\n"
                           "record=yes\n"
                           "yres=-5\n"
                           "message_lines=5000\n"
                           "\n";
  write_text(home_dir() / "config", mine);
  RunResult r = run({"--headless", "--frames=1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_text(home_dir() / "config.bak"), mine);
  const std::string config = read_text(home_dir() / "config");
  EXPECT_EQ(config.rfind("xres=800\nyres=64\n", 0), 0u) << config;
  EXPECT_NE(config.find("\nfov=110.000000\n"), std::string::npos) << config;
  EXPECT_NE(config.find("\nrecord=No\n"), std::string::npos) << config;
  EXPECT_NE(config.find("\nmessage_lines=1000\n"), std::string::npos) << config;
  EXPECT_EQ(config.find("not a setting"), std::string::npos) << config;
  const std::string log = read_text(home_dir() / "lastlog.txt");
  EXPECT_NE(log.find("config: 4 lines not understood; the file as it was is kept in config.bak"),
            std::string::npos)
      << log;

  // The rewritten file reads whole: the next run leaves config.bak alone.
  write_text(home_dir() / "config.bak", "older\n");
  r = run({"--headless", "--frames=1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_text(home_dir() / "config.bak"), "older\n");
  EXPECT_EQ(read_text(home_dir() / "config"), config);
}

// A config kept elsewhere and linked into the home directory stays linked:
// the file the link leads to is replaced, not the link.
TEST_F(RutlineBinary, SymlinkedConfigKeepsItsLink) {
  const fs::path real = root_ / "dotfiles" / "rutline.cfg";
  write_text(real, "xres=800\n");
  fs::create_directories(home_dir());
  fs::create_symlink("../../dotfiles/rutline.cfg", home_dir() / "config");

  RunResult r = run({"--headless", "--frames=1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(home_dir() / "config"));
  const std::string config = read_text(real);
  EXPECT_EQ(config.rfind("xres=800\n", 0), 0u) << config;
  EXPECT_NE(config.find("\ntrack=rabbithill\n"), std::string::npos) << config;
  EXPECT_FALSE(fs::exists(home_dir() / "config.tmp"));
  EXPECT_FALSE(fs::exists(root_ / "dotfiles" / "rutline.cfg.tmp"));
}

// A saved window far larger than any display must not stop the game from
// starting: the window is made within the display and that size is saved.
TEST_F(RutlineBinary, OversizedWindowIsClampedToTheDisplay) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  write_text(home_dir() / "config", "xres=100000\nyres=100000\nvideo_mode=Windowed\n");
  RunResult r = run({"--frames=2", "--nosound"}, "", true);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string config = read_text(home_dir() / "config");
  int xres = 0, yres = 0;
  ASSERT_EQ(std::sscanf(config.c_str(), "xres=%d\nyres=%d\n", &xres, &yres), 2) << config;
  EXPECT_GE(xres, 64);
  EXPECT_LE(xres, 16384);
  EXPECT_GE(yres, 64);
  EXPECT_LE(yres, 16384);
  EXPECT_NE(config.find("\nvideo_mode=Windowed\n"), std::string::npos) << config;
}

// A race recorded by one headless run is played to its end by another, which
// prints the final standings, also when started part way in with --seek; a
// file that is no demo fails with a message.
TEST_F(RutlineBinary, HeadlessDemoPlaybackPrintsTheStandings) {
  std::string config = "track=rabbithill\nrecord=Yes\nlaps=1\n";
  for (int i = 0; i < 40; i++) {
    char line[32];
    std::snprintf(line, sizeof line, "slot%02d=%s\n", i, i < 3 ? "Robot" : "Empty");
    config += line;
  }
  write_text(home_dir() / "config", config);
  RunResult rec = run({"--headless", "--race", "--warp", "--frames", "25"});
  ASSERT_EQ(rec.exit_code, 0) << rec.err;
  const fs::path demo = home_dir() / "demos" / "default.rldemo";
  ASSERT_TRUE(fs::exists(demo));
  EXPECT_FALSE(fs::exists(home_dir() / "demos" / "default.rldemo.part"));

  RunResult play = run({"--headless", "--warp", demo.string()});
  ASSERT_EQ(play.exit_code, 0) << play.err;
  EXPECT_NE(play.out.find("on \"rabbithill\" ended at race frame 2500 "), std::string::npos) << play.out;
  const std::string table = play.out.substr(play.out.find('#'));
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4) << table; // a title and three riders

  RunResult seek = run({"--headless", "--warp", "--seek", "12.5", demo.string()});
  ASSERT_EQ(seek.exit_code, 0) << seek.err;
  EXPECT_EQ(seek.out.substr(seek.out.find('#')), table);

  write_text(root_ / "junk.rldemo", "not a demo\n");
  RunResult junk = run({"--headless", "--warp", (root_ / "junk.rldemo").string()});
  EXPECT_EQ(junk.exit_code, 1);
  EXPECT_NE(junk.err.find("Can't play demo"), std::string::npos) << junk.err;
}

namespace {

// What a troff line of the manual page shows: escapes for "-", "\" and the
// guard "\&" turned back into text, font changes dropped.
std::string troff_plain(const std::string &line) {
  std::string out;
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] != '\\' || i + 1 >= line.size()) {
      out += line[i];
      continue;
    }
    const char c = line[++i];
    if (c == '-')
      out += '-';
    else if (c == 'e')
      out += '\\';
    else if (c == 'f' && i + 1 < line.size())
      i++; // \fB, \fI, \fR
    else if (c != '&')
      out += std::string("\\") + c;
  }
  return out;
}

struct OptionLine {
  std::string tag;  // "--width W"
  std::string help; // "window width"
  bool operator==(const OptionLine &) const = default;
};

std::ostream &operator<<(std::ostream &os, const OptionLine &o) {
  return os << "{" << o.tag << " | " << o.help << "}";
}

// The options of --help: "  --name [ARG]", at least two spaces, the help.
std::vector<OptionLine> help_options(const std::string &help) {
  std::vector<OptionLine> v;
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("  --", 0) != 0) continue;
    const size_t gap = line.find("  ", 2);
    const size_t text = line.find_first_not_of(' ', gap);
    if (gap == std::string::npos || text == std::string::npos) {
      ADD_FAILURE() << "help line without a description: " << line;
      continue;
    }
    v.push_back({line.substr(2, gap - 2), line.substr(text)});
  }
  return v;
}

// The options of the manual page: in its OPTIONS section, each ".TP" is
// followed by the option line and its description.
std::vector<OptionLine> manual_options(const std::string &page) {
  std::vector<OptionLine> v;
  std::istringstream in(page);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  auto section = std::find(lines.begin(), lines.end(), ".SH OPTIONS");
  if (section == lines.end()) return v;
  for (auto it = section + 1; it != lines.end() && it->rfind(".SH", 0) != 0; ++it) {
    if (*it != ".TP") continue;
    if (it + 2 >= lines.end()) break;
    v.push_back({troff_plain(*(it + 1)), troff_plain(*(it + 2))});
    it += 2;
  }
  return v;
}

std::string squeeze_spaces(const std::string &text) {
  std::string out;
  for (char c : text) {
    const bool space = std::isspace(static_cast<unsigned char>(c));
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  return out;
}

} // namespace

// The manual page is made from the table --help prints: the same options, in
// the same order, with the same argument names and words. Where man is
// installed the page is also rendered, and every option of --help shows.
TEST_F(RutlineBinary, ManualPageListsEveryOptionOfHelp) {
  RunResult r = run({"--help"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<OptionLine> help = help_options(r.out);
  ASSERT_FALSE(help.empty()) << r.out;
  EXPECT_NE(std::find(help.begin(), help.end(), OptionLine{"--width W", "window width"}), help.end());

  const std::string page = read_text(RL_MANPAGE);
  ASSERT_FALSE(page.empty()) << RL_MANPAGE;
  EXPECT_EQ(manual_options(page), help);
  EXPECT_EQ(page.rfind(".TH RUTLINE 6 ", 0), std::string::npos) << "the first line is a comment";
  EXPECT_NE(page.find("\n.TH RUTLINE 6 "), std::string::npos);

  if (std::system("command -v man >/dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed";
  const fs::path rendered = root_ / "rendered.txt";
  const std::string command =
      std::string("LC_ALL=C MANWIDTH=200 man -l ") + RL_MANPAGE + " > " + rendered.string() + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string text = squeeze_spaces(read_text(rendered));
  for (const OptionLine &o : help) {
    EXPECT_NE(text.find(o.tag), std::string::npos) << o;
    EXPECT_NE(text.find(squeeze_spaces(o.help)), std::string::npos) << o;
  }
}

// --version names the version and the commit of the sources the game was built
// from, as the build stamped it; in a git work tree that is HEAD.
TEST_F(RutlineBinary, VersionNamesTheBuildsCommit) {
  RunResult r = run({"--version"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, build_version_text(kBuildStamp) + "\n");
  EXPECT_EQ(std::string(kBuildStamp.version), RL_VERSION);

  const fs::path head = root_ / "head.txt";
  const std::string git = std::string("git -C ") + RL_SOURCE_DIR + " rev-parse --short=12 HEAD > " +
                          head.string() + " 2>/dev/null";
  if (!fs::exists(fs::path(RL_SOURCE_DIR) / ".git") || std::system(git.c_str()) != 0)
    GTEST_SKIP() << "the sources are not a git work tree";
  std::string commit = read_text(head);
  commit.erase(commit.find_last_not_of("\n") + 1);
  EXPECT_EQ(std::string(kBuildStamp.commit), commit);
  EXPECT_TRUE(kBuildStamp.origin == BuildOrigin::git || kBuildStamp.origin == BuildOrigin::git_modified);
  EXPECT_NE(r.out.find(commit), std::string::npos) << r.out;
}
