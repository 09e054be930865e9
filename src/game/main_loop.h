// The frame loop's state and the pure rules it is built from: views and their
// forcing, frame timing, the network catch-up factor, the control values from
// keys and axes, key capture, the chase camera and screenshot numbering.
//
// [SECTION] views
// [SECTION] timing
// [SECTION] controls and key capture
// [SECTION] chase camera
// [SECTION] screenshots and video frames
// [SECTION] loop state
#pragma once

#include <cstdint>
#include <cstdio>

#include "bike/bike_assist.h" // BikeInputFrame, BikeInputState
#include "core/config.h"
#include "core/runtime.h"
#include "platform/platform.h"

struct Game;
struct AnalogEntry;

// ---------------------------------------------------------------------------
// [SECTION] views

enum class ViewMode : uint8_t {
  ride,      // from the focused bike's rider, then the HUD
  editor,    // the track editor's view (only with --editor)
  chase,     // third-person camera round the focused bike, then the HUD
  trackside, // trackside cameras
  title,     // the title screen
};

// The view to draw this frame. riding: the focused slot holds the local
// rider. An active editor view survives riding; no focused bike forces the
// trackside view and no track the title.
ViewMode view_choose(ViewMode current, bool track_loaded, bool riding, bool focus_has_bike);
// The next view of the Tab key: ride -> chase (ride -> editor with the
// editor enabled), editor -> chase, chase -> trackside, trackside -> ride;
// title stays.
ViewMode view_cycle(ViewMode current, bool editor_enabled);

// ---------------------------------------------------------------------------
// [SECTION] timing

constexpr double kMaxFrameTime = 0.125; // seconds: at most 16 steps a frame
constexpr int kWarpStepsPerFrame = 100; // steps a frame with --warp
constexpr int kFrameTimeBuckets = 8;    // frames below sim_step x 2^k, k = 0..6, and the rest
constexpr double kStepTimeSlack = 1e-9; // seconds; sums of 1/fps must not gain a step by rounding
constexpr int kScreenshotNumberMax = 999999999;

// Frame-time statistics shown by the HUD and the console.
struct FrameStats {
  double min_time = 1.0; // seconds, smallest frame time so far
  double max_time = 0.0; // seconds, largest frame time so far
  int buckets[kFrameTimeBuckets] = {};
};

// Counts a measured frame in its bucket: bucket k when the time is below
// sim_step x 2^k (first such k), the last bucket otherwise.
void frame_stats_count(FrameStats *stats, double elapsed);

// Network clock catch-up: lead = (latest server frame - local race frame - 1)
// x sim_step seconds. Ahead of the local clock the factor speeds time up (by
// up to 4x before the start, 1.125x after), behind it slows down to 0.5x.
double network_lead_seconds(int latest_server_frame, int race_frame);
double catch_up_factor(double lead_seconds, bool before_start);

// ---------------------------------------------------------------------------
// [SECTION] controls and key capture

constexpr int kControlSteer = 0, kControlThrottle = 1, kControlFrontBrake = 2, kControlRearBrake = 3,
              kControlShift = 4, kControlClutch = 5, kControlDab = 6, kControlBackUp = 7, kControlLean = 8;

// An axis binding's control value for a raw axis reading (-32767..32767):
// (raw / 32768 - start) / (end - start) clamped to 0..1. A range whose start
// equals its end is a step at that value (1 at or above it, else 0).
float axis_binding_value(int raw, float range_start, float range_end);

// Rebuilds the nine control values from zero: every table entry adds sign x
// value to its control. The table ends at the first entry with binding -1.
void controls_build(const AnalogEntry *table, int entries, float controls[9]);

// The bike's input frame from the step's nine control values. The rules that
// turn it into controls (clutch rate, sticky sit/dab, reversed steering,
// shift thresholds) are bike_input_apply's, shared with robots, demos and
// the network.
BikeInputFrame rider_input_frame(const float controls[9]);

constexpr int kMaxCaptureAxes = 64; // controller axes watched during a key capture
constexpr float kCaptureRangeNear = 0.0625f, kCaptureRangeFar = 0.9375f;

// A binding capture started by the controls menu.
struct KeyCapture {
  int binding = -1; // BindingId being captured, -1 when no capture runs
  AxisWatch watches[kMaxCaptureAxes] = {};
  int watch_count = 0;
};

// What a key press does to a running capture.
enum class CaptureResult { ignored, bound, cancelled };

// A press during a capture: "esc" cancels, a key with a name becomes the
// binding (its axis is released); either ends the capture and releases the
// watched axes. Keys without a name are ignored and the capture goes on.
CaptureResult capture_key(KeyCapture *capture, Binding *binding, uint32_t code, uint32_t esc_code,
                          const char *key_name, int debug_level);
// The watched axes' readings (raw values, same order as the watches): when
// the largest magnitude exceeds 0.5 (of 32768) that axis becomes the binding
// with the range (+-0.0625 .. +-0.9375, the sign of its reading) and the
// capture ends. True when it bound an axis.
bool capture_axes(KeyCapture *capture, Binding *binding, const int *raw, int debug_level);
// Ends a capture without binding anything, releasing the watched axes.
void capture_end(KeyCapture *capture, int debug_level);

// ---------------------------------------------------------------------------
// [SECTION] chase camera

// The focused bike's frame body: position and rotation (row-major 3 x 3,
// world = R x body + position) and its velocity.
struct BikeFramePose {
  double position[3]; // feet
  double rotation[9]; // rows
  double velocity[3]; // ft/s
};

struct ChaseCamera {
  double eye[3];     // feet
  double look_at[3]; // feet
  double up[3];      // always (0, 1, 0)
};

struct ChaseParams {
  float center[3]; // look-at point in frame body coordinates, feet
  bool riding;     // the focused slot is the local rider
  bool rigid;      // the rigid_camera setting
  double distance; // feet: third_person_distance riding, else chase_distance
  double height;   // feet: third_person_height riding, else chase_height
  double angle;    // radians, the orbit angle when not riding
  // Ground height under (x, z), feet; nullptr reads 0.
  double (*ground_height)(void *context, double x, double z);
  void *ground_context;
};

// The horizontal unit direction from the look-at point to the camera.
void chase_direction(const BikeFramePose &pose, const ChaseParams &params, double out[3]);
ChaseCamera chase_camera_place(const BikeFramePose &pose, const ChaseParams &params);

// ---------------------------------------------------------------------------
// [SECTION] screenshots and video frames

// The number of the next screenshot: one above the highest "screenshot<digits>"
// name among the first count names (names of the home directory and the game
// data; count < 0: up to a null or empty name), 1 when there is none.
int screenshot_next_number(const char *const *names, int count);

// Writes one raw video frame to out: "P6\n%d %d\n255\n" and the rows from
// top to bottom, given rows bottom-up as the frame buffer holds them. False
// when writing failed.
bool video_frame_write(FILE *out, const uint8_t *bottom_up_rgb, int width, int height);

// ---------------------------------------------------------------------------
// [SECTION] loop state

// What the loop reads of the race session and the network each frame and
// after anything that may change them.
struct LoopSession {
  bool track_loaded = false;
  bool focus_has_bike = false;    // a bike is in the focused slot
  int focus_mode = 1;             // slot mode of the focused slot: 0 local, 1 replayed/remote, 2 robot
  bool connected = false;         // in a network session
  bool server_configured = false; // a server address is set
  bool in_race = true;            // the local rider races (false in warm-up)
  bool server_frame_received = false;
  int latest_server_frame = 0; // race frames
  int race_frame = 0;
  int start_frame = 0;
  bool time_trial = false;
  bool leader_finished = false; // the race leader completed the lap count (warp)
  int trackside_cameras = 0;    // cameras of the loaded track
  bool spy = false;             // focus may move while riding
};

// Time services; tests drive frames with a fake clock.
struct LoopServices {
  ClockTime (*now)() = clock_now;
  void (*sleep)(int64_t seconds, int64_t microseconds) = sleep_precise;
  // Fills the session summary; nullptr asks the race session (subsystems).
  void (*session)(const Game *game, LoopSession *out) = nullptr;
  // Called after every simulation step (tests watch the steps).
  void (*on_step)(Game *game, void *context) = nullptr;
  void *on_step_context = nullptr;
};

struct LoopState {
  ViewMode view_mode = ViewMode::ride;
  bool paused = false;
  double sim_time = 0.0;    // seconds of simulated time done
  double target_time = 0.0; // seconds of simulated time due
  double last_clock = 0.0;  // seconds, the wall clock at the previous frame
  bool mouse_left_held = false;
  float controls[9] = {}; // rebuilt every step
  int menu_seen = 0;      // menu state when the last event was taken
  bool menu_changed = false;
  int cursor[2] = {};              // client pixels, last read
  int hover_cursor[2] = {-1, -1};  // cursor at the last hover test
  float chase_angle = 0.0f;        // radians, -pi..pi
  float chase_distance = 10.0f;    // feet, >= 0.25
  float chase_height = 5.0f;       // feet
  int trackside_camera = -1;       // -1 = automatic choice
  int screenshot_number = 0;       // next screenshot, 0 until the list was scanned
  bool screenshot_pending = false; // taken from the next drawn frame
  bool headless_notice = false;    // "no frame buffer" logged once
  BikeInputState rider_input;      // the local rider's sticky sit/dab memory
  KeyCapture capture;
  FrameStats stats;
  int window_width = 0, window_height = 0; // pixels, the last drawn size
  int frames = 0;                          // frames run
  long race_steps = 0;                     // race_step calls
  double step_wall_time = 0.0;             // seconds, wall time of the step being run
  LoopSession session;
  LoopServices services;
};

// The loop's defaults: run settings, a fresh state (the services kept) and
// the built-in control table.
void main_loop_reset(Game *game);
// One frame of the loop. False when the loop must end (end_frame failed).
bool main_loop_frame(Game *game);
// Starts a binding capture for the controls menu: keys and controller axes
// are watched until one becomes the binding or "esc" cancels.
void main_loop_start_capture(Game *game, int binding);
// Seconds on the loop's clock.
double loop_clock_seconds(const LoopServices &services);
