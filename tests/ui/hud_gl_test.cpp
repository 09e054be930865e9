// The HUD drawn on a real GL context (Mesa's llvmpipe under Xvfb in CI) with
// the generated data set's pictures: the tachometer dial and its needle in
// the bottom-right corner, the track map in the top-right corner, and no map
// for a track without one, the scored results board, and a menu page over
// the race. Skipped without a display.
#include <gtest/gtest.h>

#include "generated_data_support.h"
#include "gl_test_support.h"

#include <SDL.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/config.h"
#include "core/log.h"
#include "platform/platform.h"
#include "render/gl_caps.h"
#include "render/text.h"
#include "render/texture.h"
#include "render/world.h"
#include "ui/hud.h"
#include "ui/hud_model.h"
#include "ui/menu.h"
#include "ui/ui_draw.h"

extern "C" const char *__lsan_default_suppressions() {
  return RL_GL_TEST_LEAK_SUPPRESSIONS;
}

namespace {

constexpr int kW = 640, kH = 480;
constexpr float kFov = 90;

void *sdl_loader(const char *name) {
  return SDL_GL_GetProcAddress(name);
}

struct Pixel {
  int r, g, b;
};

class HudGl : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!getenv("DISPLAY")) return;
    gl_test_pin_driver();
    WindowParams params;
    params.title = "Rutline HUD test";
    params.width = kW;
    params.height = kH;
    params.flags = 24;
    window_ = window_create(&params);
    if (window_) gl_probe(sdl_loader);
  }
  static void TearDownTestSuite() {
    fonts_free();
    texture_free_all();
    window_destroy(window_);
    window_ = nullptr;
  }
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
    ASSERT_NE(window_, nullptr) << last_error();
    home_ = use_generated_data("/tmp/rl_hud_gl_XXXXXX");
    ASSERT_FALSE(home_.empty());
    fonts_load();
    hud_load_pictures();
    ASSERT_NE(hud_state().tach, 0u);
    HudSettings &h = hud_state().settings;
    h = HudSettings{};
    h.width = kW, h.height = kH, h.fov = kFov;
    h.lean_indicator = false;
    session_ = std::make_unique<RaceSession>();
    session_->terrain->extent = 1024;
    bike_ = std::make_unique<Bike>();
    session_->slots[0].bike = bike_.get();
    session_->slots[0].rider.number = "7";
    session_->standings[session_->standings_count++].slot = 0;
  }
  void TearDown() override {
    if (session_) session_->slots[0].bike = nullptr;
    hud_state().map = 0;
    data_reset();
    std::error_code ec;
    if (!home_.empty()) std::filesystem::remove_all(home_, ec);
  }

  // Draws the HUD over black for a bike at an engine speed and reads the
  // frame back.
  void draw(double rpm, bool overlay = false, float clear = 0) {
    bike_->engine_speed = rpm * 2 * M_PI / 60.0;
    glViewport(0, 0, kW, kH);
    glClearColor(clear, clear, clear, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    hud_draw(session_.get(), 0);
    if (overlay) hud_draw_status_lines(session_.get());
    glFinish();
    pixels_.assign(size_t(kW) * kH * 3, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, pixels_.data());
  }
  // The pixel at a point in view units (x from -W to W, y from -H to H).
  Pixel at(float x, float y) const {
    float w = 0, h = 0;
    view_tangents(kW, kH, kFov, &w, &h);
    const int px = std::clamp(int((x + w) / (2 * w) * kW), 0, kW - 1);
    const int py = std::clamp(int((y + h) / (2 * h) * kH), 0, kH - 1);
    const uint8_t *p = &pixels_[(size_t(py) * kW + px) * 3];
    return {p[0], p[1], p[2]};
  }
  static float view_h() {
    float w = 0, h = 0;
    view_tangents(kW, kH, kFov, &w, &h);
    return h;
  }
  static float view_w() {
    float w = 0, h = 0;
    view_tangents(kW, kH, kFov, &w, &h);
    return w;
  }

  static GameWindow *window_;
  std::filesystem::path home_;
  std::unique_ptr<RaceSession> session_;
  std::unique_ptr<Bike> bike_;
  std::vector<uint8_t> pixels_;
};

GameWindow *HudGl::window_ = nullptr;

// With RL_HUD_TEST_SHOTS set to a folder, the drawn frame is kept there as a
// PPM picture for a person to look at.
void keep_shot(const std::vector<uint8_t> &rgb, const char *name) {
  const char *dir = getenv("RL_HUD_TEST_SHOTS");
  if (!dir) return;
  FILE *f = fopen((std::string(dir) + "/" + name + ".ppm").c_str(), "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", kW, kH);
  for (int y = kH - 1; y >= 0; y--)
    fwrite(&rgb[size_t(y) * kW * 3], 1, size_t(kW) * 3, f);
  fclose(f);
}

bool reddish(Pixel p) {
  return p.r > 120 && p.g < 60 && p.b < 60;
}

TEST_F(HudGl, TachometerNeedleFollowsTheEngine) {
  const float W = view_w(), H = view_h(), r = 0.2334f * H;
  const float cx = W - r, cy = -H + r;
  // Halfway along the needle for a needle angle (clockwise from up).
  auto needle_point = [&](double rpm) {
    const double a = hud_needle_degrees(rpm) * M_PI / 180;
    return std::pair<float, float>{cx + float(std::sin(a)) * 0.55f * r, cy + float(std::cos(a)) * 0.55f * r};
  };
  const struct { double rpm; } cases[] = {{0}, {8000}, {16000}};
  for (const auto &c : cases) {
    draw(c.rpm);
    // The dial covers its corner (the clear colour is black).
    const Pixel rim = at(cx, cy - 0.97f * r);
    EXPECT_GT(rim.r + rim.g + rim.b, 150) << c.rpm;
    for (const auto &other : cases) {
      const auto [x, y] = needle_point(other.rpm);
      EXPECT_EQ(reddish(at(x, y)), other.rpm == c.rpm) << "needle for " << c.rpm << " at " << other.rpm;
    }
  }
}

TEST_F(HudGl, MinimapShowsTheTracksMapOnlyWhenItHasOne) {
  const float W = view_w(), H = view_h(), size = 0.4668f * H;
  auto corner_lit = [&]() {
    int lit = 0;
    for (float fx : {0.2f, 0.5f, 0.8f})
      for (float fy : {0.2f, 0.5f, 0.8f}) {
        const Pixel p = at(W - size * fx, H - size * fy);
        if (p.r + p.g + p.b > 60) lit++;
      }
    return lit;
  };
  hud_load_map("nosuchtrack");
  EXPECT_EQ(hud_state().map, 0u);
  draw(0);
  EXPECT_EQ(corner_lit(), 0);
  hud_load_map("sandpit");
  ASSERT_NE(hud_state().map, 0u);
  draw(0);
  EXPECT_GE(corner_lit(), 8); // the map picture fills the corner
  // Just outside the map the view is untouched.
  const Pixel outside = at(W - size * 1.1f, H - size * 0.5f);
  EXPECT_LT(outside.r + outside.g + outside.b, 30);
}

TEST_F(HudGl, LoadingScreenShowsItsMessageAtTheTopLeft) {
  auto frame = [&](const char *message) {
    glViewport(0, 0, kW, kH);
    hud_draw_loading(message);
    glFinish();
    std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
  };
  const std::vector<uint8_t> plain = frame(nullptr), loading = frame("Loading track...");
  keep_shot(loading, "loading");
  // Pixels that differ, counted in the top-left text row and elsewhere.
  int top_left = 0, elsewhere = 0;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      const size_t i = (size_t(y) * kW + x) * 3;
      if (plain[i] == loading[i] && plain[i + 1] == loading[i + 1] && plain[i + 2] == loading[i + 2])
        continue;
      (y > kH - kH / 25 - 4 && x < kW / 2 ? top_left : elsewhere)++;
    }
  EXPECT_GT(top_left, 50);
  EXPECT_EQ(elsewhere, 0);
  // The title picture fills the middle of the screen.
  pixels_ = plain;
  const Pixel middle = at(0, 0);
  EXPECT_GT(middle.r + middle.g + middle.b, 30);
}

TEST_F(HudGl, ResultsBoardAppearsOnceTheLeaderHasFinished) {
  // Three gates a lap, the start lap four; two laps.
  RaceSession &s = *session_;
  s.gates.checkpoints.resize(3);
  s.gates.first_lap = {0, 1, 2, 0};
  s.gates.normal_lap = {1, 2, 0};
  s.total_laps = 2;
  s.focus = 0;
  Bike second;
  for (int t : {20, 30, 40, 50, 60, 70, 80})
    bike_->pass_steps.push_back(t * 128);
  for (int t : {21, 31, 41, 51, 61, 71, 82})
    second.pass_steps.push_back(t * 128);
  bike_->gates_passed = second.gates_passed = 7;
  s.slots[1].bike = &second;
  s.slots[1].rider.number = "12";
  s.standings[s.standings_count++].slot = 1;
  hud_state().settings.draw_fps = true;
  const UiView v = ui_view_for(kW, kH, kFov);
  const UiGrid g = ui_grid(v, ui_legible_rows(50, kH));
  // The title band of the board, and the second finisher's row band.
  auto title_band = [&]() { return at(ui_grid_x(g, 18), ui_grid_y(g, 0.25f) + g.unit * 0.5f); };
  const float grey = 0.5f;

  draw(0, true, grey);
  EXPECT_NEAR(title_band().r, 128, 3); // nobody finished: no board

  bike_->finished = second.finished = true;
  draw(0, true, grey);
  keep_shot(pixels_, "results");
  EXPECT_LT(title_band().r, 110); // black band at a quarter alpha over grey
  s.slots[1].bike = nullptr;
}

// Once scored, a rider penalized for cutting the track gets a red line under
// the total race time; a clean race has none.
TEST_F(HudGl, FinalBoardShowsPenaltiesInRed) {
  RaceSession &s = *session_;
  s.gates.checkpoints.resize(3);
  s.gates.first_lap = {0, 1, 2, 0};
  s.gates.normal_lap = {1, 2, 0};
  s.total_laps = 2;
  s.focus = 0;
  for (int t : {20, 30, 40, 50, 60, 70, 80})
    bike_->pass_steps.push_back(t * 128);
  bike_->gates_passed = 7;
  bike_->finished = true;
  s.results.final_list[0] = ResultEntry{0, 7, 80 * 128};
  s.results.final_count = 1;
  s.results_written = true;
  const UiView v = ui_view_for(kW, kH, kFov);
  const UiGrid g = ui_grid(v, ui_legible_rows(50, kH));
  // Any red below the total race time's baseline (row 4.75) across the board.
  auto red_below_total = [&]() {
    for (float row = 4.8f; row < 8.0f; row += 0.1f)
      for (float column = 0.25f; column < 19.5f; column += 0.1f)
        if (reddish(at(ui_grid_x(g, column), ui_grid_y(g, row)))) return true;
    return false;
  };
  struct Case {
    int penalty_steps; // left after the laps taken off
    bool red;
  } cases[] = {{0, false}, {3 * 128, true}};
  for (const Case &c : cases) {
    s.results.final_list[0].time = 80 * 128 + c.penalty_steps;
    s.results.penalty[0] = CuttingPenalty{c.penalty_steps, 0, 7, 80 * 128};
    draw(0, true); // over black, where thin red text stays red
    keep_shot(pixels_, c.red ? "results-penalty" : "results-clean");
    EXPECT_EQ(red_below_total(), c.red) << c.penalty_steps;
  }
}

// A menu over the race covers what it lists: the series standings under the
// event's buttons sit on a panel, so the HUD and the race behind them are
// darker there than where only the menus' dimming lies.
TEST_F(HudGl, SeriesStandingsSitOnAPanel) {
  Config config;
  config_defaults(&config, nullptr);
  MenuSystem menus;
  menu_init(&menus, &config);
  menus.view.series = {"Test Series"};
  menus.series_index = 0;
  menus.view.series_lines = {"Next Event: Test Track", "Rider            Total"};
  for (int i = 0; i < 20; i++)
    menus.view.series_lines.push_back("#" + std::to_string(20 + i) + "              0");
  glViewport(0, 0, kW, kH);
  glClearColor(1, 1, 1, 1); // a bright race behind
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  menu_draw(&menus, kMenuStateSeriesEvent, kW, kH);
  glFinish();
  pixels_.assign(size_t(kW) * kH * 3, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, pixels_.data());
  keep_shot(pixels_, "menu-series-event");
  auto red_from_top = [&](int x, int y) { return int(pixels_[(size_t(kH - 1 - y) * kW + size_t(x)) * 3]); };
  // Beside the short standings lines, two thirds down; and the top-right
  // corner, beside the title, where only the dimming lies.
  const int listed = red_from_top(kW * 3 / 4, kH * 2 / 3), dimmed = red_from_top(kW - 2, 2);
  EXPECT_NEAR(dimmed, 102, 4); // white under black at 0.6
  EXPECT_LT(listed, dimmed - 30);
}

} // namespace
