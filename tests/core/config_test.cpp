// Settings file: reading, writing, presets, bindings and graphics lists, each
// against a throw-away home directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/config.h"
#include "core/config_internal.h"
#include "core/data_file.h"

namespace fs = std::filesystem;

namespace {

// Bike names passed to the configuration through kTables. The tests expect index 1,
// "450sxf(2013)", to be the default bike. The "bike=CR125" case relies on that, and so does the
// one-skin count in EverySettingSurvivesWriteAndRead.
const char *const kBikes[] = {"crf450(2013)", "450sxf(2013)", "crf250(2008)", "kx250f(2008)", "cr125"};

// Graphics-file prefix per bike. Bike skins are the files whose names start with this prefix.
// crf250(2008) and kx250f(2008) return nullptr, so they offer only the "default" skin, as the
// kx250f read in GraphicsListsComeFromTheDataList expects.
const char *test_prefix(const char *bike) {
  if (strcmp(bike, "crf450(2013)") == 0) return "crf450v2013-";
  if (strcmp(bike, "450sxf(2013)") == 0) return "450sxfv2013-";
  if (strcmp(bike, "cr125") == 0) return "cr125-";
  return nullptr;
}

// Display modes for the video_mode choice. "1024x768" sits at index 2, which the "video mode from
// the display list" case reads back as selected == 2.
const char *const kModes[] = {"Default Fullscreen", "Windowed", "1024x768", "1920x1080"};

// The counts 5 and 4 must equal the lengths of kBikes and kModes.
const ConfigTables kTables = {kBikes, 5, test_prefix, kModes, 4};

class ConfigTest : public ::testing::Test {
protected:
  // Each test gets its own empty directory. mkdtemp replaces the XXXXXX in place, and home_ keeps
  // a trailing "/" so file names can be appended directly.
  void SetUp() override {
    char pattern[] = "/tmp/rl_config_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = std::string(pattern) + "/";
    const char *dirs[] = {home_.c_str()};
    // The temporary directory is the single search directory. Both "config" and "@..." data names
    // therefore resolve inside it, and nothing outside it is read.
    data_set_search_dirs(dirs, 1);
  }
  // data_reset runs before the directory is deleted. The error_code overload of remove_all stops a
  // failed clean-up from throwing out of TearDown.
  void TearDown() override {
    data_reset();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  // Parent directories are created first, so nested names such as "setups/odd" or
  // "sub/rider_body-green.png" can be written directly.
  void put_file(const std::string &name, const std::string &text) {
    fs::path p = home_ + name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // A missing file yields an empty string, since nothing is streamed out of an unopened buffer.
  std::string file_text(const std::string &name) {
    std::ifstream in(home_ + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Graphics lists are built here from the files present at this moment. That is why tests call
  // put_file for skin images before fresh(). Initialisation also applies the stability preset; the
  // start-up check in StabilityLineRunsPresetAndLaterLinesRestore shows this.
  std::unique_ptr<Config> fresh() {
    auto c = std::make_unique<Config>();
    config_init(c.get(), &kTables);
    return c;
  }
  // A fresh configuration after reading text as the "config" file.
  std::unique_ptr<Config> read_text(const std::string &text) {
    // The text is stored as "config" in home_, the name config_read looks up.
    put_file("config", text);
    auto c = fresh();
    // EXPECT rather than ASSERT, so a failed read still hands back the configuration and the
    // caller's checks still run.
    EXPECT_TRUE(config_read(c.get()));
    return c;
  }

  std::string home_;
};

// getline removes each '\n' and yields no empty entry after a final newline, so a file of N
// terminated lines gives N strings.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);)
    out.push_back(line);
  return out;
}

// A value inside the slider's range that is none of its usual round numbers.
double odd_value(const SliderSetting &s, int salt) {
  // salt % 9 picks a fraction from 0.123457 to 0.708257 of the range. For example, range 0..10
  // with salt 2 gives 0 + 10 * (0.123457 + 0.1462) = 2.69657. This value needs all six written
  // decimals to survive the round trip.
  double v = s.minimum + (s.maximum - s.minimum) * (0.123457 + 0.0731 * (salt % 9));
  // If the computed value lands within 1e-3 of the current value, a different fraction is used
  // instead, so the change is always visible after reading.
  if (std::fabs(v - s.value) < 1e-3) v = s.minimum + (s.maximum - s.minimum) * 0.9137;
  return v;
}

// Each row names its field through a pointer to member of the right kind. The switch picks the one
// that matches row.kind.
template <class O> void change_row(O *owner, const SettingRow<O> &row, int salt) {
  switch (row.kind) {
  case RowKind::Integer: {
    // Within the row's range, which reading clamps to.
    const int v = salt % 2 ? 1000 + salt : -salt;
    (owner->*row.int_field).value = int(std::clamp(double(v), row.minimum, row.maximum));
    break;
  }
  case RowKind::Choice: {
    ChoiceSetting &c = owner->*row.choice_field;
    // Moves to the next label, wrapping at count. For example, 2 of 3 becomes 0.
    c.selected = (c.selected + 1) % c.count;
    break;
  }
  case RowKind::Slider: {
    SliderSetting &s = owner->*row.slider_field;
    s.value = odd_value(s, salt);
    break;
  }
  case RowKind::Text: {
    TextSetting &t = owner->*row.text_field;
    // The text holds a space and an '='. The round trip therefore checks that both survive inside
    // a value, after the key's own '='.
    std::string v = std::to_string(salt) + " x=y";
    text_set(&t, v.c_str());
    break;
  }
  // Group rows and any other kinds are left as they are.
  default:
    break;
  }
}

template <class O> void expect_row_equal(const O *a, const O *b, const SettingRow<O> &row) {
  // Group rows have no key, so they are traced under a fixed label instead.
  SCOPED_TRACE(row.key ? row.key : "(group)");
  switch (row.kind) {
  case RowKind::Integer:
    EXPECT_EQ((a->*row.int_field).value, (b->*row.int_field).value);
    break;
  case RowKind::Choice:
    EXPECT_EQ((a->*row.choice_field).selected, (b->*row.choice_field).selected);
    break;
  case RowKind::Slider: {
    // Six decimals survive: the value read is the written text's value.
    char text[64];
    // The writer prints sliders with six decimals. Comparing against the text's parsed value,
    // rather than the original double, lets 2.69657 match the read value of "2.696570" exactly.
    snprintf(text, sizeof text, "%f", (a->*row.slider_field).value);
    EXPECT_EQ(strtod(text, nullptr), (b->*row.slider_field).value);
    break;
  }
  case RowKind::Text:
    EXPECT_STREQ((a->*row.text_field).text, (b->*row.text_field).text);
    break;
  default:
    break;
  }
}

// ---------------------------------------------------------------------------

TEST_F(ConfigTest, EverySettingSurvivesWriteAndRead) {
  // These files must exist before fresh() builds the graphics lists. "450sxfv2013-race.png" gives
  // the default bike a second skin, and "cr125-old.png" serves the bike chosen below.
  for (const char *f : {"rider_body-red.png", "rider_head-blue.png", "wheels-gold.png", "cr125-old.png",
                        "450sxfv2013-race.png"})
    put_file(f, "png");
  auto c = fresh();
  // The count covers "default" plus the race skin.
  ASSERT_EQ(c->profile.bike_texture.count, 2); // the default bike has one skin

  // Each main row gets its own salt i, so neighbouring rows receive different values.
  for (int i = 0; i < kMainRowCount; i++)
    change_row(c.get(), kMainRows[i], i);
  // The bike first: choosing it rebuilds the bike graphics list.
  ASSERT_TRUE(choice_select_label(&c->profile.bike, "cr125"));
  // Rebuilds bike_list and bike_texture for cr125. Profile rows are changed only after this, so
  // the bike_texture row cycles within cr125's list. The bike row itself is skipped in the loop
  // below because it is already set.
  config_bike_changed(c.get());
  for (int i = 0; i < kProfileRowCount; i++)
    if (kProfileRows[i].choice_field != &Profile::bike) change_row(&c->profile, kProfileRows[i], i);
  // Hand-tuned riding parameters that the stability preset would not give.
  c->profile.stability.value = 30;
  c->profile.roll_damping.value = 12;
  c->profile.restricted_lock.value = 40.5;
  for (int i = 0; i < kGateSlots; i++)
    c->slots[i].selected = (i * 3 + 1) % 5;
  for (int i = 0; i < kServerHistory; i++) {
    std::string s = "srv" + std::to_string(i) + ".example.org";
    text_set(&c->server_history[i], s.c_str());
  }
  for (int i = 0; i < kBindingCount; i++) {
    // Odd indices become axis bindings and even indices key bindings. For example, i = 1 gives
    // "(-0.490000,0.937500)joystick-b-1", since to_string prints six decimals, and i = 0 gives
    // "(k)key 0".
    std::string v = i % 2
                        ? "(" + std::to_string(-0.5 + 0.01 * i) + ",0.937500)joystick-b-" + std::to_string(i)
                        : "(k)key " + std::to_string(i);
    ASSERT_TRUE(binding_parse(&c->bindings[i], v.c_str()));
  }

  ASSERT_TRUE(config_write(c.get()));
  // The first file's bytes are kept for the comparison after rewriting from d.
  std::string first = file_text("config");
  auto d = fresh();
  ASSERT_TRUE(config_read(d.get()));

  for (int i = 0; i < kMainRowCount; i++)
    expect_row_equal(c.get(), d.get(), kMainRows[i]);
  for (int i = 0; i < kProfileRowCount; i++)
    expect_row_equal(&c->profile, &d->profile, kProfileRows[i]);
  EXPECT_STREQ(config_bike_name(d.get()), "cr125");
  // graphics_file gives the "@" data name of the selected entry. This shows the saved skin was
  // matched after cr125's list was rebuilt during reading.
  EXPECT_STREQ(graphics_file(&d->profile.bike_list, d->profile.bike_texture.selected), "@cr125-old.png");
  EXPECT_STREQ(graphics_file(&d->profile.rider_list, d->profile.rider_texture.selected),
               "@rider_body-red.png");
  EXPECT_DOUBLE_EQ(d->profile.roll_damping.value, 12);
  EXPECT_DOUBLE_EQ(d->profile.restricted_lock.value, 40.5);
  for (int i = 0; i < kGateSlots; i++)
    EXPECT_EQ(d->slots[i].selected, c->slots[i].selected) << i;
  for (int i = 0; i < kServerHistory; i++)
    EXPECT_STREQ(d->server_history[i].text, c->server_history[i].text);
  for (int i = 0; i < kBindingCount; i++) {
    SCOPED_TRACE(kBindingRows[i].key);
    const Binding &a = c->bindings[i], &b = d->bindings[i];
    // Unset names are null. They are compared as "-" so a null on both sides counts as equal.
    EXPECT_STREQ(a.key_name ? a.key_name : "-", b.key_name ? b.key_name : "-");
    EXPECT_STREQ(a.axis_name ? a.axis_name : "-", b.axis_name ? b.axis_name : "-");
    EXPECT_FLOAT_EQ(a.range_start, b.range_start);
    EXPECT_FLOAT_EQ(a.range_end, b.range_end);
  }
  // What was read writes back to the very same bytes.
  ASSERT_TRUE(config_write(d.get()));
  EXPECT_EQ(file_text("config"), first);
}

TEST_F(ConfigTest, WrittenFileKeepsKeyOrderAndValueFormats) {
  auto c = fresh();
  // step_key is unbound here, which the check for step_key further down relies on.
  c->bindings[kBindStep].key_name = nullptr; // unbound: no line at all
  ASSERT_TRUE(config_write(c.get()));
  std::vector<std::string> lines = lines_of(file_text("config"));
  std::vector<std::string> keys;
  for (const std::string &l : lines)
    keys.push_back(l.substr(0, l.find('=')));

  // Group boundaries the reader relies on: the profile sits between the race
  // set-up and the video mode, and the riding parameters follow "stability".
  const char *order[] = {"xres",
                         "yres",
                         "draw_fps",
                         "draw_time",
                         "draw_ping",
                         "spy",
                         "track",
                         "record",
                         "skill",
                         "minutes",
                         "laps",
                         "slot00",
                         "slot39",
                         "ghost_fade_distance",
                         "time_trial_abort",
                         "bike",
                         "name",
                         "number",
                         "rider_texture",
                         "wheel_texture",
                         "stability",
                         "leveling",
                         "restricted_lock",
                         "arcade",
                         "lean_indicator",
                         "auto_clutch_rpms",
                         "rider_mass_distribution",
                         "video_mode",
                         "server_name",
                         "server_name_hist00",
                         "server_name_hist15",
                         "ground_detail",
                         "ground_texture_detail",
                         "ground_texture_dim",
                         "roost_density",
                         "reflections",
                         "hide_rider",
                         "rigid_camera",
                         "model_detail",
                         "fov",
                         "comp_volume",
                         "playback_mode",
                         "billboard_optimize_lookahead",
                         "message_lines",
                         "demo_backups",
                         "throttle_key",
                         "pause_key",
                         "rewind_key",
                         "screenshot_key",
                         "editor_raise_key"};
  size_t at = 0;
  for (const char *k : order) {
    // Each key is searched from the previous key's position. Listed keys must therefore appear in
    // this order, while unlisted keys may sit between them.
    auto it = std::find(keys.begin() + static_cast<long>(at), keys.end(), k);
    ASSERT_NE(it, keys.end()) << k << " missing or out of order";
    at = static_cast<size_t>(it - keys.begin());
  }
  // The track editor's keys end the file.
  EXPECT_EQ(keys.back(), "editor_help_key");
  // The unbound binding left no line.
  EXPECT_EQ(std::find(keys.begin(), keys.end(), "step_key"), keys.end());
  // use_fbo is only ever read, never written, as the old use_fbo cases show.
  EXPECT_EQ(std::find(keys.begin(), keys.end(), "use_fbo"), keys.end());

  // Exact default lines show the formats. Integers are plain ("xres=640"), sliders use six
  // decimals ("laps=5.000000"), choices are written by label, empty texts as "key=", and key
  // bindings with the "(k)" mark.
  for (const char *line : {"xres=640",
                           "track=rabbithill",
                           "record=No",
                           "laps=5.000000",
                           "slot17=Robot",
                           "slot19=Human",
                           "slot20=Robot",
                           "slot23=Empty",
                           "bike=450sxf(2013)",
                           "name=Dirtwick",
                           "number=999",
                           "rider_texture=default",
                           "roll_damping=80.000000",
                           "land_damping_falloff=0.250000",
                           "rider_mass_distribution=0.330000",
                           "video_mode=Default Fullscreen",
                           "server_name=localhost",
                           "server_name_hist03=",
                           "ground_texture_dim=64x64",
                           "render_texture=Software",
                           "fov=110.000000",
                           "first_person_height=0.000000",
                           "playback_mode=Playback Only",
                           "message_lines=5",
                           "throttle_key=(k)x",
                           "dab_key=(k)right ctrl",
                           "rewind_key=(k)\\"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}

// A named file text together with the checks to run on the configuration read from it.
struct EdgeCase {
  const char *what;
  std::string file;
  std::function<void(const Config &)> check;
};

TEST_F(ConfigTest, ReadingOddValues) {
  // One character over the 127 that server_name keeps. The 126-character string fits.
  const std::string long_server(130, 's');
  const std::string short_server(126, 'h');
  // Every case overwrites "config" and reads it into a fresh configuration, so no case sees
  // another case's values.
  const EdgeCase cases[] = {
      {"slider above range clamps", "fov=500\n", [](const Config &c) { EXPECT_EQ(c.fov.value, 170); }},
      {"slider below range clamps", "laps=-3\n", [](const Config &c) { EXPECT_EQ(c.laps.value, 0); }},
      {"slider keeps off-step values", "first_person_height=0.123\n",
       [](const Config &c) { EXPECT_DOUBLE_EQ(c.first_person_height.value, 0.123); }},
      {"NaN and infinity keep the slider", "fov=nan\nminutes=inf\nlaps=-infinity\nvolume=NAN(1)\n",
       [](const Config &c) {
         // Each rejected non-finite value leaves its default: fov 110, minutes 0, laps 5, volume
         // 10.
         EXPECT_EQ(c.fov.value, 110);
         EXPECT_EQ(c.minutes.value, 0);
         EXPECT_EQ(c.laps.value, 5);
         EXPECT_EQ(c.volume.value, 10);
       }},
      {"not a number keeps the slider", "fov=wide\n", [](const Config &c) { EXPECT_EQ(c.fov.value, 110); }},
      {"choice labels match exactly", "record=yes\nskill=Expert\n",
       [](const Config &c) {
         // "yes" matches no label, so record keeps index 0. "Expert" matches its label exactly, at
         // index 2.
         EXPECT_EQ(c.record.selected, 0);
         EXPECT_EQ(c.skill.selected, 2);
       }},
      {"old bike name", "bike=crf250\n",
       [](const Config &c) { EXPECT_STREQ(config_bike_name(&c), "crf250(2008)"); }},
      {"bike names are case-sensitive", "bike=CR125\n",
       [](const Config &c) { EXPECT_STREQ(config_bike_name(&c), "450sxf(2013)"); }},
      {"bare key name", "throttle_key=x\n",
       [](const Config &c) {
         EXPECT_STREQ(c.bindings[kBindThrottle].key_name, "x");
         EXPECT_EQ(c.bindings[kBindThrottle].axis_name, nullptr);
       }},
      {"(k) key name", "throttle_key=(k)z\n",
       [](const Config &c) { EXPECT_STREQ(c.bindings[kBindThrottle].key_name, "z"); }},
      {"axis with range", "throttle_key=(0.062500,0.937500)joystick-a-y\n",
       [](const Config &c) {
         const Binding &b = c.bindings[kBindThrottle];
         EXPECT_EQ(b.key_name, nullptr);
         EXPECT_STREQ(b.axis_name, "joystick-a-y");
         EXPECT_FLOAT_EQ(b.range_start, 0.0625f);
         EXPECT_FLOAT_EQ(b.range_end, 0.9375f);
       }},
      {"non-finite axis range keeps the binding", "throttle_key=(nan,0.5)joy\nclutch_key=(0,inf)joy\n",
       [](const Config &c) {
         // The defaults "x" and "z" remain because both ranges are rejected.
         EXPECT_STREQ(c.bindings[kBindThrottle].key_name, "x");
         EXPECT_STREQ(c.bindings[kBindClutch].key_name, "z");
       }},
      {"remembered server of 130 characters is ignored",
       "server_name_hist00=" + long_server + "\nserver_name_hist01=" + short_server + "\n",
       [short_server](const Config &c) {
         // A history entry that is too long is dropped, not cut, unlike the texts in the next
         // case.
         EXPECT_STREQ(c.server_history[0].text, "");
         EXPECT_EQ(c.server_history[1].text, short_server);
       }},
      {"texts keep their maximum length",
       "name=" + std::string(70, 'n') + "\nnumber=12345\nserver_name=" + long_server + "\n",
       [](const Config &c) {
         // name keeps 63 characters, number keeps 3, and server_name keeps 127.
         EXPECT_EQ(strlen(c.profile.name.text), 63u);
         EXPECT_STREQ(c.profile.number.text, "123");
         EXPECT_EQ(strlen(c.server_name.text), 127u);
       }},
      {"integers: junk and overflow keep the value", "xres=abc\nyres=99999999999\ndraw_fps= 7\n",
       [](const Config &c) {
         // "abc" and the overflowing number keep the defaults 640 and 480. The leading space
         // before 7 is accepted.
         EXPECT_EQ(c.xres.value, 640);
         EXPECT_EQ(c.yres.value, 480);
         EXPECT_EQ(c.draw_fps.value, 7);
       }},
      {"old use_fbo=Yes", "use_fbo=Yes\nground_texture_distance=5\n",
       [](const Config &c) {
         EXPECT_STREQ(choice_label(&c.render_texture), "Hardware/Direct");
         // Reading the old key sets both render_texture and use_fbo itself.
         EXPECT_EQ(c.use_fbo.selected, 1);
       }},
      {"old use_fbo=No", "use_fbo=No\n",
       [](const Config &c) {
         EXPECT_STREQ(choice_label(&c.render_texture), "Hardware/Copy");
         EXPECT_EQ(c.use_fbo.selected, 0);
       }},
      {"CR LF endings, junk lines, unknown keys", "fov=90\r\n\nno equals sign\n=5\nfrobnicate=1\nvolume=3",
       [](const Config &c) {
         // The CR before LF is dropped. The empty line, the line without '=', the empty key and
         // the unknown key are all skipped. The last line is used even though it has no line feed.
         EXPECT_EQ(c.fov.value, 90);
         EXPECT_EQ(c.volume.value, 3);
       }},
      {"an over-long line is skipped whole", std::string(2000, 'a') + "fov=20\nlaps=7\n",
       [](const Config &c) {
         // The "fov=20" at the end of the over-long line goes with it, so fov stays 110 while the
         // next line still applies.
         EXPECT_EQ(c.fov.value, 110);
         EXPECT_EQ(c.laps.value, 7);
       }},
      {"gate slots", "slot00=Robot (4 stroke)\nslot40=Robot\nslot5=Human\nslot19=Empty\n",
       [](const Config &c) {
         // slot40 is past the last gate and "slot5" lacks two digits, so both are ignored and gate
         // 5 keeps its Empty default. "slot19=Empty" replaces gate 20's Human default.
         EXPECT_EQ(c.slots[0].selected, kGateRobot4Stroke);
         EXPECT_EQ(c.slots[5].selected, kGateEmpty);
         EXPECT_EQ(c.slots[19].selected, kGateEmpty);
       }},
      {"video mode from the display list", "video_mode=1024x768\n",
       [](const Config &c) { EXPECT_EQ(c.video_mode.selected, 2); }},
      {"integers out of range are clamped as read",
       "message_lines=-4\ndemo_backups=500\nxres=-5\nyres=100000\n",
       [](const Config &c) {
         // Each value is clamped to its row's range while reading: message_lines to 0,
         // demo_backups to 100, xres to 64, yres to 16384.
         EXPECT_EQ(c.message_lines.value, 0);
         EXPECT_EQ(c.demo_backups.value, 100);
         EXPECT_EQ(c.xres.value, 64);
         EXPECT_EQ(c.yres.value, 16384);
       }},
      {"negative demo_backups are used as none, huge message_lines as the ring",
       "demo_backups=-2\nmessage_lines=5000\n",
       [](const Config &c) {
         // -2 is stored, but config_demo_backups reports it as 0. 5000 is clamped to 1000.
         EXPECT_EQ(config_demo_backups(&c), 0);
         EXPECT_EQ(c.message_lines.value, 1000);
       }},
  };
  for (const EdgeCase &e : cases) {
    SCOPED_TRACE(e.what);
    auto c = read_text(e.file);
    e.check(*c);
  }
}

TEST_F(ConfigTest, MissingFileLeavesDefaults) {
  auto c = fresh();
  // A missing file returns false and leaves every default in place.
  EXPECT_FALSE(config_read(c.get()));
  EXPECT_EQ(c->fov.value, 110);
  EXPECT_STREQ(c->track.text, "rabbithill");
}

TEST_F(ConfigTest, StabilityPresetInterpolatesBetweenColumns) {
  struct {
    int stability;
    double roll_damping, restricted_lock, direct_steering, slow_damping_factor;
  } cases[] = {
      {0, 40, 45, 1, 1},  {10, 45, 30, 1, 1},  {50, 65, 7.5, 1, 1.75}, {90, 77.5, 5, 0.5, 2},
      {100, 80, 5, 0, 2}, {-20, 40, 45, 1, 1}, {250, 80, 5, 0, 2},
  };
  auto c = fresh();
  for (const auto &k : cases) {
    SCOPED_TRACE(k.stability);
    // The cases run on one configuration. Each preset call sets all four values, whatever the
    // previous case left.
    stability_preset(c.get(), k.stability);
    EXPECT_DOUBLE_EQ(c->profile.roll_damping.value, k.roll_damping);
    EXPECT_DOUBLE_EQ(c->profile.restricted_lock.value, k.restricted_lock);
    EXPECT_DOUBLE_EQ(c->profile.direct_steering.value, k.direct_steering);
    EXPECT_DOUBLE_EQ(c->profile.slow_damping_factor.value, k.slow_damping_factor);
  }
}

TEST_F(ConfigTest, StabilityLineRunsPresetAndLaterLinesRestore) {
  auto fresh_one = fresh();
  // Start-up runs the preset for the built-in stability of 100.
  EXPECT_DOUBLE_EQ(fresh_one->profile.roll_damping.value, 80);
  EXPECT_DOUBLE_EQ(fresh_one->profile.direct_steering.value, 0);

  auto alone = read_text("stability=50\n");
  EXPECT_DOUBLE_EQ(alone->profile.roll_damping.value, 65);
  EXPECT_DOUBLE_EQ(alone->profile.restricted_lock.value, 7.5);

  // A line after "stability" overrides only its own key. restricted_lock keeps the preset's 7.5.
  auto tuned = read_text("stability=50\nroll_damping=12\n");
  EXPECT_DOUBLE_EQ(tuned->profile.roll_damping.value, 12);
  EXPECT_DOUBLE_EQ(tuned->profile.restricted_lock.value, 7.5);

  // "stability" comes last, so its preset replaces the earlier 12. The slider keeps 50.9, but the
  // preset uses 50. Interpolating at 50.9 would not give exactly 65.
  auto before = read_text("roll_damping=12\nstability=50.9\n");
  EXPECT_DOUBLE_EQ(before->profile.stability.value, 50.9);
  EXPECT_DOUBLE_EQ(before->profile.roll_damping.value, 65); // preset of the truncated 50

  // NaN is rejected, so stability keeps 100 and no preset runs. The earlier 12 stays.
  auto bad = read_text("roll_damping=12\nstability=nan\n");
  EXPECT_DOUBLE_EQ(bad->profile.stability.value, 100);
  EXPECT_DOUBLE_EQ(bad->profile.roll_damping.value, 12);
}

TEST_F(ConfigTest, GraphicsPresetsApplyAndMatch) {
  auto c = fresh();
  // The defaults match column 0, whose label ends in "Compatibility".
  EXPECT_EQ(graphics_preset_match(c.get()), 0);
  EXPECT_STREQ(graphics_preset_label(0), "Current Settings: Compatibility");
  for (int column = kGraphicsPresets - 1; column >= 0; column--) {
    // Applying a column must make that same column match, for every column.
    graphics_preset_apply(c.get(), column);
    EXPECT_EQ(graphics_preset_match(c.get()), column);
  }
  graphics_preset_apply(c.get(), 1);
  EXPECT_STREQ(choice_label(&c->render_texture), "Hardware/Direct");
  EXPECT_STREQ(choice_label(&c->texture_compress), "Yes");
  slider_set(&c->roost_density, 10);
  // A single compared setting away from every column gives -1, and label -1 reads "Custom".
  EXPECT_EQ(graphics_preset_match(c.get()), -1);
  EXPECT_STREQ(graphics_preset_label(graphics_preset_match(c.get())), "Current Settings: Custom");

  // Settings outside the twelve do not affect the match.
  graphics_preset_apply(c.get(), 3);
  c->hide_rider.selected = 1;
  slider_set(&c->fov, 60);
  EXPECT_EQ(graphics_preset_match(c.get()), 3);
  EXPECT_STREQ(graphics_preset_label(3), "Current Settings: High Detail");

  auto read_back =
      read_text("ground_texture_dim=128x128\ntexture_compress=Yes\nrender_texture=Shaders/Direct\n");
  // Three lines read over the defaults are enough for column 2 to match.
  EXPECT_EQ(graphics_preset_match(read_back.get()), 2);
}

TEST_F(ConfigTest, FailedWriteKeepsThePreviousFile) {
  const std::string old_text = "fov=90\nname=Keeper\n";
  put_file("config", old_text);
  auto c = fresh();
  slider_set(&c->fov, 55);

  // A disk that fills up mid-write.
  ASSERT_EQ(symlink("/dev/full", (home_ + "config.tmp").c_str()), 0);
  EXPECT_FALSE(config_write(c.get()));
  EXPECT_EQ(file_text("config"), old_text);
  // "config" is still a regular file and not the link, and the failed temporary file is removed.
  EXPECT_TRUE(fs::is_regular_file(home_ + "config"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(home_ + "config.tmp")));

  // A temporary file that cannot be created at all.
  fs::create_directory(home_ + "config.tmp");
  EXPECT_FALSE(config_write(c.get()));
  EXPECT_EQ(file_text("config"), old_text);
  // Removing the directory lets the next write succeed.
  fs::remove(home_ + "config.tmp");

  ASSERT_TRUE(config_write(c.get()));
  // A successful write leaves no temporary file behind.
  EXPECT_FALSE(fs::exists(home_ + "config.tmp"));
  auto d = fresh();
  ASSERT_TRUE(config_read(d.get()));
  EXPECT_EQ(d->fov.value, 55);
}

TEST_F(ConfigTest, GraphicsListsComeFromTheDataList) {
  // The "_norm" and "_spec" copies, the ".txt" file and "xrider_body-no.png" must not enter the
  // rider list. The file in "sub/" does.
  for (const char *f : {"rider_body-red.png", "rider_body-red_norm.png", "rider_body-blue_spec.png",
                        "sub/rider_body-green.png", "rider_body-notes.txt", "xrider_body-no.png",
                        "rider_head-white.png", "crf450v2013-stock.png", "cr125-old.png", "cr125-new.png"})
    put_file(f, "png");
  auto c = fresh();
  const GraphicsList &rider = c->profile.rider_list;
  // The count covers "default", "red" and "green".
  ASSERT_EQ(rider.count, 3);
  EXPECT_STREQ(rider.labels[0], "default");
  // Index 0, "default", has no file.
  EXPECT_EQ(graphics_file(&rider, 0), nullptr);
  EXPECT_STREQ(rider.labels[1], "red");
  EXPECT_STREQ(graphics_file(&rider, 1), "@rider_body-red.png");
  EXPECT_STREQ(rider.labels[2], "green");
  EXPECT_STREQ(graphics_file(&rider, 2), "@sub/rider_body-green.png");
  // The choice uses the list's own label array, not a copy of it.
  EXPECT_EQ(c->profile.rider_texture.labels, rider.labels);
  EXPECT_EQ(c->profile.head_texture.count, 2);
  EXPECT_EQ(c->profile.wheel_texture.count, 1);
  // Only "default" is offered, since no file starts with "450sxfv2013-".
  EXPECT_EQ(c->profile.bike_texture.count, 1); // nothing for 450sxfv2013-

  ASSERT_TRUE(choice_select_label(&c->profile.bike, "crf450(2013)"));
  config_bike_changed(c.get());
  ASSERT_EQ(c->profile.bike_texture.count, 2);
  // Switching the bike resets the skin choice to "default".
  EXPECT_STREQ(choice_label(&c->profile.bike_texture), "default");

  // Reading a bike rebuilds its list before the saved skin is matched.
  auto d = read_text("bike=cr125\nbike_texture=old\n");
  // cr125 has two skins, old and new, plus "default". "old" is matched against this rebuilt list.
  EXPECT_EQ(d->profile.bike_texture.count, 3);
  EXPECT_STREQ(graphics_file(&d->profile.bike_list, d->profile.bike_texture.selected), "@cr125-old.png");
  // A bike without a prefix offers only the default skin.
  auto e = read_text("bike=kx250f(2008)\nbike_texture=old\n");
  EXPECT_EQ(e->profile.bike_texture.count, 1);
  // With no prefix, the saved "old" finds no match and selection 0 stays.
  EXPECT_EQ(e->profile.bike_texture.selected, 0);
}

TEST_F(ConfigTest, BindingValues) {
  struct {
    const char *text;
    bool accepted;
    const char *written; // nullptr: unchanged binding expected
  } cases[] = {
      {"x", true, "(k)x"},
      {"(k)x", true, "(k)x"},
      {"  (k)right ctrl", true, "(k)right ctrl"},
      {"(k)", true, "(k)"},
      {"(0.0625,0.9375)joystick-a-y", true, "(0.062500,0.937500)joystick-a-y"},
      {"(-1,1)", true, "(-1.000000,1.000000)"},
      {"(0.5,1x)joy", true, "(0.500000,1.000000)joy"},
      {"(1,2", true, "(k)(1,2"},
      {"(a,b)joy", true, "(k)(a,b)joy"},
      {"(nan,1)joy", false, nullptr},
      {"(0,-inf)joy", false, nullptr},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.text);
    // Every case starts from a bound key and key_code 42. The checks then show that an accepted
    // parse resets key_code to -1, while a rejected one changes nothing.
    Binding b{};
    ASSERT_TRUE(binding_parse(&b, "(k)old"));
    b.key_code = 42;
    EXPECT_EQ(binding_parse(&b, k.text), k.accepted);
    char out[128];
    ASSERT_TRUE(binding_format(&b, out, sizeof out));
    EXPECT_STREQ(out, k.written ? k.written : "(k)old");
    EXPECT_EQ(b.key_code, k.accepted ? -1 : 42);
  }
  Binding none{};
  char out[16] = "junk";
  // An empty binding gives false and still leaves an empty string in the buffer.
  EXPECT_FALSE(binding_format(&none, out, sizeof out));
  EXPECT_STREQ(out, "");
}

TEST_F(ConfigTest, SetupFilesHoldTheProfileAlone) {
  auto c = fresh();
  text_set(&c->profile.name, "Speedy");
  ASSERT_TRUE(choice_select_label(&c->profile.bike, "cr125"));
  config_bike_changed(c.get());
  slider_set(&c->profile.roll_damping, 33);
  slider_set(&c->fov, 50);
  // The write creates "setups/" under home_, since put_file never made it.
  ASSERT_TRUE(profile_write(c.get(), "@setups/mine"));
  std::string text = file_text("setups/mine");
  EXPECT_NE(text.find("name=Speedy\n"), std::string::npos);
  EXPECT_EQ(text.find("fov="), std::string::npos);
  EXPECT_EQ(text.find("_key="), std::string::npos);
  // One line per profile row, and nothing from the main rows or bindings.
  EXPECT_EQ(lines_of(text).size(), static_cast<size_t>(kProfileRowCount));
  EXPECT_FALSE(fs::exists(home_ + "setups/mine.tmp"));

  auto d = fresh();
  ASSERT_TRUE(profile_read(d.get(), "@setups/mine"));
  EXPECT_STREQ(d->profile.name.text, "Speedy");
  EXPECT_STREQ(config_bike_name(d.get()), "cr125");
  EXPECT_DOUBLE_EQ(d->profile.roll_damping.value, 33);
  // fov keeps its default even though c's fov was 50.
  EXPECT_EQ(d->fov.value, 110);

  // Main keys in a setup file are not profile keys and change nothing.
  put_file("setups/odd", "fov=20\nname=Odd\nthrottle_key=q\n");
  ASSERT_TRUE(profile_read(d.get(), "@setups/odd"));
  EXPECT_EQ(d->fov.value, 110);
  EXPECT_STREQ(d->bindings[kBindThrottle].key_name, "x");
  EXPECT_STREQ(d->profile.name.text, "Odd");

  // A missing setup file returns false.
  EXPECT_FALSE(profile_read(d.get(), "@setups/none"));
}

TEST_F(ConfigTest, DefaultsWithoutTables) {
  Config c;
  // With no tables, fixed fallbacks are used. There is still a bike name, a two-entry video list
  // starting with "Default Fullscreen", and only the "default" bike skin.
  config_defaults(&c, nullptr);
  EXPECT_STREQ(config_bike_name(&c), "450sxf(2013)");
  EXPECT_STREQ(choice_label(&c.video_mode), "Default Fullscreen");
  EXPECT_EQ(c.video_mode.count, 2);
  EXPECT_STREQ(choice_label(&c.profile.bike_texture), "default");
  EXPECT_STREQ(c.bindings[kBindDab].caption, "Sit/Dab");
  // Gate captions count from 1, so slot 19 is "Gate 20".
  EXPECT_STREQ(c.slots[19].caption, "Gate 20");
  EXPECT_EQ(c.slots[19].selected, kGateHuman);
  EXPECT_EQ(c.slots[17].selected, kGateRobot);
  EXPECT_EQ(c.slots[16].selected, kGateEmpty);
  EXPECT_EQ(c.slots[23].selected, kGateEmpty);
  // The table's own defaults before any preset: the menus show these.
  EXPECT_DOUBLE_EQ(c.profile.roll_damping.value, 60);
  EXPECT_DOUBLE_EQ(c.profile.restricted_lock.value, 7.5);
}

} // namespace
