// The frame loop's pure rules: views, catch-up, axis ranges, rider controls,
// key capture, the chase camera, screenshot numbers and video frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "game/game.h"
#include "game/main_loop.h"

namespace {

TEST(LoopView, ForcingRules) {
  struct Case {
    ViewMode current;
    bool track, riding, bike;
    ViewMode expected;
  };
  const Case cases[] = {
      {ViewMode::title, true, false, true, ViewMode::ride},    // a track appears
      {ViewMode::trackside, true, true, true, ViewMode::ride}, // riding forces ride...
      {ViewMode::chase, true, true, true, ViewMode::chase},    // ...but keeps chase
      {ViewMode::editor, true, true, true, ViewMode::editor},  // ...and an active editor
      {ViewMode::trackside, true, false, true, ViewMode::trackside},
      {ViewMode::chase, true, false, false, ViewMode::trackside}, // nobody to follow
      {ViewMode::ride, false, true, true, ViewMode::title},       // no track
      {ViewMode::trackside, false, false, false, ViewMode::title},
  };
  for (const Case &c : cases)
    EXPECT_EQ(view_choose(c.current, c.track, c.riding, c.bike), c.expected)
        << int(c.current) << " " << c.track << c.riding << c.bike;
}

TEST(LoopView, TabCycle) {
  EXPECT_EQ(view_cycle(ViewMode::ride, false), ViewMode::chase);
  EXPECT_EQ(view_cycle(ViewMode::ride, true), ViewMode::editor);
  EXPECT_EQ(view_cycle(ViewMode::editor, true), ViewMode::chase);
  EXPECT_EQ(view_cycle(ViewMode::chase, true), ViewMode::trackside);
  EXPECT_EQ(view_cycle(ViewMode::trackside, false), ViewMode::ride);
  EXPECT_EQ(view_cycle(ViewMode::title, true), ViewMode::title);
}

TEST(LoopTiming, CatchUpFactor) {
  // Half a second behind the server before the start: 2.5 times as fast;
  // half a second ahead: three quarters.
  EXPECT_DOUBLE_EQ(catch_up_factor(0.5, true), 2.5);
  EXPECT_DOUBLE_EQ(catch_up_factor(-0.5, true), 0.75);
  EXPECT_DOUBLE_EQ(catch_up_factor(-0.5, false), 0.75);
  EXPECT_DOUBLE_EQ(catch_up_factor(0.5, false), 1.125); // racing: gentle
  EXPECT_DOUBLE_EQ(catch_up_factor(0.0625, false), 1.0625);
  EXPECT_DOUBLE_EQ(catch_up_factor(5.0, true), 4.0); // clamped
  EXPECT_DOUBLE_EQ(catch_up_factor(-3.0, false), 0.5);
  EXPECT_DOUBLE_EQ(catch_up_factor(0.0, true), 1.0);
  // The lead counts the frame in flight: one frame ahead is no lead.
  EXPECT_DOUBLE_EQ(network_lead_seconds(101, 100), 0.0);
  EXPECT_DOUBLE_EQ(network_lead_seconds(165, 100), 0.5);
  EXPECT_DOUBLE_EQ(catch_up_factor(network_lead_seconds(165, 100), true), 2.5);
}

TEST(LoopTiming, FrameStatsBuckets) {
  FrameStats stats;
  frame_stats_count(&stats, 0.0);           // below one step
  frame_stats_count(&stats, sim_step);      // not below 1 step, below 2
  frame_stats_count(&stats, 3 * sim_step);  // below 4
  frame_stats_count(&stats, 63 * sim_step); // below 64
  frame_stats_count(&stats, 64 * sim_step); // the rest
  frame_stats_count(&stats, 10.0);
  EXPECT_EQ(stats.buckets[0], 1);
  EXPECT_EQ(stats.buckets[1], 1);
  EXPECT_EQ(stats.buckets[2], 1);
  EXPECT_EQ(stats.buckets[6], 1);
  EXPECT_EQ(stats.buckets[7], 2);
}

TEST(LoopControls, AxisRangeMapping) {
  struct Case {
    int raw;
    float start, end;
    float expected;
  };
  const Case cases[] = {
      {0, 0.0625f, 0.9375f, 0.0f},
      {16384, 0.0625f, 0.9375f, (0.5f - 0.0625f) / 0.875f},
      {32767, 0.0625f, 0.9375f, 1.0f},                         // clamped
      {-32767, 0.0625f, 0.9375f, 0.0f},                        // clamped
      {-16384, -0.0625f, -0.9375f, (0.5f - 0.0625f) / 0.875f}, // a negative range
      {16384, -0.0625f, -0.9375f, 0.0f},
      {16384, 0.9375f, 0.0625f, (0.9375f - 0.5f) / 0.875f}, // a reversed range
      // A range of zero width is a step at its value instead of a division by zero.
      {16384, 0.5f, 0.5f, 1.0f},
      {16383, 0.5f, 0.5f, 0.0f},
      {-32767, -1.0f, -1.0f, 1.0f},
  };
  for (const Case &c : cases) {
    float v = axis_binding_value(c.raw, c.start, c.end);
    EXPECT_FALSE(std::isnan(v));
    EXPECT_NEAR(v, c.expected, 1e-6) << c.raw << " " << c.start << ".." << c.end;
  }
}

TEST(LoopControls, TableSumsSignedValues) {
  AnalogEntry table[kAnalogTableSize] = {
      {kBindLeft, kControlSteer, +1, 1.0f},        {kBindRight, kControlSteer, -1, 0.25f},
      {kBindUpshift, kControlShift, +1, 1.0f},     {kBindDownshift, kControlShift, -1, 1.0f},
      {kBindLeanForward, kControlLean, -1, 0.5f},  {-1, 0, 0, 0.0f},
      {kBindThrottle, kControlThrottle, +1, 1.0f}, // after the terminator: ignored
  };
  float controls[9];
  for (float &c : controls)
    c = 7.0f; // rebuilt from zero
  controls_build(table, kAnalogTableSize, controls);
  EXPECT_FLOAT_EQ(controls[kControlSteer], 0.75f);
  EXPECT_FLOAT_EQ(controls[kControlShift], 0.0f);
  EXPECT_FLOAT_EQ(controls[kControlLean], -0.5f);
  EXPECT_FLOAT_EQ(controls[kControlThrottle], 0.0f);
}

// Each control value lands in its own field of the bike's input frame; the
// rules applied to it are the bike module's (tests/bike).
TEST(LoopControls, RiderInputFrameTakesEachControl) {
  struct Case {
    int control;
    float BikeInputFrame::*field;
  } cases[] = {
      {kControlSteer, &BikeInputFrame::steer},
      {kControlThrottle, &BikeInputFrame::throttle},
      {kControlFrontBrake, &BikeInputFrame::front_brake},
      {kControlRearBrake, &BikeInputFrame::rear_brake},
      {kControlShift, &BikeInputFrame::shift},
      {kControlClutch, &BikeInputFrame::clutch_lever},
      {kControlDab, &BikeInputFrame::dab},
      {kControlBackUp, &BikeInputFrame::back_up},
      {kControlLean, &BikeInputFrame::lean},
  };
  for (const Case &c : cases) {
    float controls[9] = {};
    controls[c.control] = -0.625f; // out of range too: the bike's setters clamp
    const BikeInputFrame in = rider_input_frame(controls);
    for (const Case &other : cases)
      EXPECT_EQ(in.*other.field, other.control == c.control ? -0.625f : 0.0f)
          << "control " << c.control << " read into the field of " << other.control;
  }
}

TEST(LoopCapture, KeysEscAndNamelessKeys) {
  runtime_reset_for_tests();
  Binding binding{};
  binding.key_name = "x";
  binding.key_code = 0x102D;
  KeyCapture capture;
  capture.binding = kBindThrottle;
  // A typed character has no name: the capture goes on.
  EXPECT_EQ(capture_key(&capture, &binding, 'q', 0x1001, nullptr, 0), CaptureResult::ignored);
  EXPECT_EQ(capture.binding, kBindThrottle);
  EXPECT_EQ(capture_key(&capture, &binding, 0x1010, 0x1001, "Q", 0), CaptureResult::bound);
  EXPECT_EQ(capture.binding, -1);
  EXPECT_STREQ(binding.key_name, "Q");
  EXPECT_EQ(binding.key_code, 0x1010);
  EXPECT_EQ(binding.axis_name, nullptr);

  capture.binding = kBindThrottle;
  EXPECT_EQ(capture_key(&capture, &binding, 0x1001, 0x1001, "Esc", 0), CaptureResult::cancelled);
  EXPECT_EQ(capture.binding, -1);
  EXPECT_STREQ(binding.key_name, "Q"); // unchanged
  // No capture running: nothing happens.
  EXPECT_EQ(capture_key(&capture, &binding, 0x1011, 0x1001, "W", 0), CaptureResult::ignored);
  EXPECT_STREQ(binding.key_name, "Q");
}

TEST(LoopCapture, AxisBeyondHalfBecomesTheBinding) {
  runtime_reset_for_tests();
  Binding binding{};
  binding.key_name = "x";
  binding.key_code = 0x102D;
  KeyCapture capture;
  capture.binding = kBindFrontBrake;
  capture.watch_count = 3;
  capture.watches[0].name = "Pad axis 0";
  capture.watches[1].name = "Pad axis 1";
  capture.watches[2].name = "Pad axis 2";
  int quiet[3] = {1000, -16384, 16384}; // exactly half is not enough
  EXPECT_FALSE(capture_axes(&capture, &binding, quiet, 0));
  EXPECT_EQ(capture.binding, kBindFrontBrake);
  int moved[3] = {20000, -30000, 100};
  EXPECT_TRUE(capture_axes(&capture, &binding, moved, 0));
  EXPECT_EQ(capture.binding, -1);
  EXPECT_EQ(capture.watch_count, 0);
  EXPECT_STREQ(binding.axis_name, "Pad axis 1");
  EXPECT_EQ(binding.key_name, nullptr);
  EXPECT_EQ(binding.key_code, -1);
  EXPECT_FLOAT_EQ(binding.range_start, -0.0625f);
  EXPECT_FLOAT_EQ(binding.range_end, -0.9375f);
  // The new range maps the axis the way it was moved.
  EXPECT_FLOAT_EQ(axis_binding_value(-32767, binding.range_start, binding.range_end), 1.0f);
  EXPECT_FLOAT_EQ(axis_binding_value(32767, binding.range_start, binding.range_end), 0.0f);
}

// A bike at the origin, its frame turned by yaw about y (forward = -z at yaw 0).
BikeFramePose pose_with_yaw(double yaw, double vx, double vz) {
  BikeFramePose p{};
  double c = std::cos(yaw), s = std::sin(yaw);
  const double r[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
  std::memcpy(p.rotation, r, sizeof r);
  p.velocity[0] = vx;
  p.velocity[2] = vz;
  return p;
}

ChaseParams riding_params(bool rigid) {
  ChaseParams params{};
  params.center[1] = 2.52f;
  params.center[2] = 0.52f;
  params.riding = true;
  params.rigid = rigid;
  params.distance = 10;
  params.height = 5;
  return params;
}

TEST(ChaseCamera, Directions) {
  double d[3];
  // Standing still: behind the bike along its forward axis.
  chase_direction(pose_with_yaw(0, 0, 0), riding_params(false), d);
  EXPECT_NEAR(d[0], 0, 1e-12);
  EXPECT_NEAR(d[2], 1, 1e-12);
  // Turned a quarter (forward = -x): the camera is at +x.
  chase_direction(pose_with_yaw(M_PI / 2, 0, 0), riding_params(false), d);
  EXPECT_NEAR(d[0], 1, 1e-12);
  EXPECT_NEAR(d[2], 0, 1e-12);
  // Fast (speed 30 or more): behind the direction of travel, not the frame.
  chase_direction(pose_with_yaw(0, 40, 0), riding_params(false), d);
  EXPECT_NEAR(d[0], -1, 1e-12);
  EXPECT_NEAR(d[2], 0, 1e-12);
  // Rigid: the frame's heading whatever the velocity.
  chase_direction(pose_with_yaw(0, 40, 0), riding_params(true), d);
  EXPECT_NEAR(d[0], 0, 1e-12);
  EXPECT_NEAR(d[2], 1, 1e-12);
  // Speed 20 blends halfway: forward (0,0,-1) and travel (1,0,0) -> 45 degrees.
  chase_direction(pose_with_yaw(0, 20, 0), riding_params(false), d);
  EXPECT_NEAR(d[0], -std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(d[2], std::sqrt(0.5), 1e-12);
  // Below speed 10 the velocity has no say.
  chase_direction(pose_with_yaw(0, 9, 0), riding_params(false), d);
  EXPECT_NEAR(d[2], 1, 1e-12);
  // Frame pointing straight up: still a horizontal unit direction.
  BikeFramePose up{};
  const double r[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
  std::memcpy(up.rotation, r, sizeof r);
  chase_direction(up, riding_params(false), d);
  EXPECT_NEAR(std::hypot(d[0], d[2]), 1.0, 1e-12);
  EXPECT_EQ(d[1], 0.0);
  // Not riding: the orbit angle.
  ChaseParams orbit = riding_params(false);
  orbit.riding = false;
  orbit.angle = M_PI / 2;
  chase_direction(pose_with_yaw(0, 40, 0), orbit, d);
  EXPECT_NEAR(d[0], 1, 1e-12);
  EXPECT_NEAR(d[2], 0, 1e-12);
}

double ground_at_ten(void *, double, double) {
  return 10.0;
}

TEST(ChaseCamera, PlacementAndGroundClearance) {
  BikeFramePose pose = pose_with_yaw(M_PI / 2, 0, 0);
  pose.position[0] = 100;
  pose.position[1] = 3;
  pose.position[2] = -50;
  ChaseParams params = riding_params(false);
  ChaseCamera cam = chase_camera_place(pose, params);
  // chase_center (0, 2.52, 0.52) in the turned frame: body z maps to world -x.
  EXPECT_NEAR(cam.look_at[0], 100 + 0.52, 1e-6);
  EXPECT_NEAR(cam.look_at[1], 3 + 2.52, 1e-6);
  EXPECT_NEAR(cam.look_at[2], -50, 1e-6);
  EXPECT_NEAR(cam.eye[0], cam.look_at[0] + 10, 1e-6);
  EXPECT_NEAR(cam.eye[1], cam.look_at[1] + 5, 1e-6);
  EXPECT_NEAR(cam.eye[2], -50, 1e-6);
  EXPECT_EQ(cam.up[1], 1.0);
  // High ground under the camera lifts it to 5 ft above the ground.
  params.ground_height = ground_at_ten;
  cam = chase_camera_place(pose, params);
  EXPECT_NEAR(cam.eye[1], 15.0, 1e-6);
}

TEST(Screenshot, NextNumber) {
  const char *none[] = {"config", "lastlog.txt", ""};
  EXPECT_EQ(screenshot_next_number(none, -1), 1);
  const char *some[] = {"screenshot001.png", "screenshot012.png", "screenshot7.ppm",     "screenshots/readme",
                        "screenshot-5.png",  "screenshot 99.png", "myscreenshot500.png", ""};
  EXPECT_EQ(screenshot_next_number(some, -1), 13);
  // Only the first count names are looked at.
  EXPECT_EQ(screenshot_next_number(some, 1), 2);
  // A huge number saturates instead of wrapping round to a small one.
  const char *huge[] = {"screenshot99999999999999999999.png"};
  EXPECT_EQ(screenshot_next_number(huge, 1), kScreenshotNumberMax);
}

TEST(VideoFrame, RowsTopToBottom) {
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // Two rows of two pixels, bottom row first as the frame buffer gives them.
  const uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_TRUE(video_frame_write(f, pixels, 2, 2));
  std::rewind(f);
  char buffer[64] = {};
  size_t n = std::fread(buffer, 1, sizeof buffer, f);
  std::fclose(f);
  std::string expected = "P6\n2 2\n255\n";
  expected += std::string("\x07\x08\x09\x0a\x0b\x0c\x01\x02\x03\x04\x05\x06", 12);
  EXPECT_EQ(std::string(buffer, n), expected);
}

} // namespace
