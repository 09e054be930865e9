// The key tables, built-in defaults, the stability preset, the graphics
// presets and the graphics lists.
//
// [SECTION] Labels
// [SECTION] Key tables
// [SECTION] Defaults
// [SECTION] Stability preset
// [SECTION] Graphics presets
// [SECTION] Graphics lists
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/config_internal.h"
#include "core/data_file.h"
#include "core/log.h"
#include "core/runtime.h"

// ---------------------------------------------------------------------------
// [SECTION] Labels
// ---------------------------------------------------------------------------

namespace {

// Two-label list shared by every yes/no choice in both tables and by use_fbo, so index 0 is always
// "No" and index 1 "Yes".
constexpr const char *kNoYes[] = {"No", "Yes"};
constexpr const char *kSkills[] = {"Novice", "Amateur", "Expert"};
// The table default index 1 and graphics preset values 1 to 3 pick entries here, so reordering
// these labels changes what those numbers mean.
constexpr const char *kTextureDims[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
constexpr const char *kCompress[] = {"No", "Yes", "Always"};
// The graphics presets select index 0, 2 or 4 here, so these positions must stay as they are.
constexpr const char *kRenderMethods[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                          "Shaders/Direct"};
constexpr const char *kPlayback[] = {"Playback Only", "Race Against"};
constexpr const char *kBrakes[] = {"Normal", "Antilock"};
constexpr const char *kWheelies[] = {"No", "Yes", "Front Only"};

// Used when the game hands in no list (tests, tools), so that every choice
// always has at least one label.
constexpr const char *kFallbackBikes[] = {kDefaultBike};
// Gives the video mode choice two labels when no mode list is handed in; the table default index 0
// then lands on the first.
constexpr const char *kFallbackVideoModes[] = {"Default Fullscreen", "Windowed"};
// Label of entry 0 in every graphics list; that entry has no file, so graphics_file returns null
// for it.
constexpr const char *kDefaultGraphicsLabel = "default";

// Takes the element count from the array type, so the fallback choices get their label counts
// without a separate constant to keep in step.
template <size_t N> constexpr int count_of(const char *const (&)[N]) {
  return static_cast<int>(N);
}

} // namespace

// The gate slot choices are built with count 5, which must match the size of this array.
const char *const kGateLabels[5] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};

// One caption per slot; config_defaults pairs caption i with slots[i].
const char *const kGateCaptions[kGateSlots] = {
    "Gate 1",  "Gate 2",  "Gate 3",  "Gate 4",  "Gate 5",  "Gate 6",  "Gate 7",  "Gate 8",
    "Gate 9",  "Gate 10", "Gate 11", "Gate 12", "Gate 13", "Gate 14", "Gate 15", "Gate 16",
    "Gate 17", "Gate 18", "Gate 19", "Gate 20", "Gate 21", "Gate 22", "Gate 23", "Gate 24",
    "Gate 25", "Gate 26", "Gate 27", "Gate 28", "Gate 29", "Gate 30", "Gate 31", "Gate 32",
    "Gate 33", "Gate 34", "Gate 35", "Gate 36", "Gate 37", "Gate 38", "Gate 39", "Gate 40"};

// ---------------------------------------------------------------------------
// [SECTION] Key tables
// ---------------------------------------------------------------------------

namespace {

// Integers read from the file are clamped to minimum..maximum like sliders.
template <class O>
constexpr SettingRow<O> int_row(const char *key, IntSetting O::*field, int value, int minimum = INT_MIN,
                                int maximum = INT_MAX) {
  // Value-initialising the row leaves caption, the other member pointers, labels and step null or
  // zero; integer rows therefore have no caption.
  SettingRow<O> r{};
  r.key = key;
  r.kind = RowKind::Integer;
  r.int_field = field;
  // Stored as a double like every default; row_default casts it back to int.
  r.default_value = value;
  r.minimum = minimum;
  r.maximum = maximum;
  return r;
}

// N is taken from the label array, so adding a label to an array such as kSkills also raises
// label_count without editing the row.
template <class O, size_t N>
constexpr SettingRow<O> choice_row(const char *key, const char *caption, ChoiceSetting O::*field,
                                   const char *const (&labels)[N], int selected) {
  SettingRow<O> r{};
  r.key = key;
  r.caption = caption;
  r.kind = RowKind::Choice;
  r.choice_field = field;
  r.labels = labels;
  r.label_count = static_cast<int>(N);
  // An out-of-range index here is not rejected; choice_init later falls back to index 0.
  r.default_value = selected;
  return r;
}

// A choice whose labels are only known at run time.
template <class O>
constexpr SettingRow<O> list_row(const char *key, const char *caption, ChoiceSetting O::*field,
                                 LabelSource source) {
  // labels stays null, which is what sends row_default to list_choice_init with this row's
  // label_source.
  SettingRow<O> r{};
  r.key = key;
  r.caption = caption;
  r.kind = RowKind::Choice;
  r.choice_field = field;
  r.label_source = source;
  return r;
}

template <class O>
constexpr SettingRow<O> slider_row(const char *key, const char *caption, SliderSetting O::*field,
                                   double value, double minimum, double maximum, double step) {
  // Minimum, maximum and step are copied as given; the row itself does no range check on the
  // default.
  SettingRow<O> r{};
  r.key = key;
  r.caption = caption;
  r.kind = RowKind::Slider;
  r.slider_field = field;
  r.default_value = value;
  r.minimum = minimum;
  r.maximum = maximum;
  r.step = step;
  return r;
}

template <class O>
constexpr SettingRow<O> text_row(const char *key, const char *caption, TextSetting O::*field, int max_length,
                                 const char *value) {
  // max_length and the default text go to the setting's own text_set call when defaults are
  // applied.
  SettingRow<O> r{};
  r.key = key;
  r.caption = caption;
  r.kind = RowKind::Text;
  r.text_field = field;
  r.max_length = max_length;
  r.default_text = value;
  return r;
}

// Carries only a kind: row_default skips these rows, and the slots, server history and bindings
// they mark are filled by separate loops in config_defaults.
constexpr SettingRow<Config> group_row(RowKind kind) {
  SettingRow<Config> r{};
  r.kind = kind;
  return r;
}

// Sliders running 0..100 in steps of 1 are most of the table.
template <class O>
constexpr SettingRow<O> percent_row(const char *key, const char *caption, SliderSetting O::*field,
                                    double value) {
  // For example percent_row(..., 70) gives a slider 0..100 with step 1 starting at 70.
  return slider_row(key, caption, field, value, 0, 100, 1);
}

using C = Config;
using P = Profile;

} // namespace

// File order: the writer walks this table top to bottom.
const SettingRow<Config> kMainRows[] = {
    int_row("xres", &C::xres, kDefaultWindowWidth, kWindowSideMin, kWindowSideMax),
    int_row("yres", &C::yres, kDefaultWindowHeight, kWindowSideMin, kWindowSideMax),
    int_row("draw_fps", &C::draw_fps, 0),
    int_row("draw_time", &C::draw_time, 0),
    int_row("draw_ping", &C::draw_ping, 1),
    int_row("spy", &C::spy, 0),
    text_row("track", nullptr, &C::track, kTextCapacity - 1, "rabbithill"),
    choice_row("record", "Record Demo", &C::record, kNoYes, 0),
    choice_row("skill", "Robot Skill", &C::skill, kSkills, 0),
    slider_row("minutes", "Minutes", &C::minutes, 0, 0, 60, 1),
    slider_row("laps", "Laps", &C::laps, 5, 0, 50, 1),
    group_row(RowKind::GateSlots),
    slider_row("ghost_fade_distance", "Ghost Fade Distance", &C::ghost_fade_distance, 10, 0, 40, 1),
    choice_row("time_trial_abort", "Backing Up Aborts Attempt", &C::time_trial_abort, kNoYes, 1),
    group_row(RowKind::ProfileRows),
    list_row("video_mode", "Video Mode", &C::video_mode, LabelSource::VideoModes),
    text_row("server_name", "Server", &C::server_name, kDefaultServerLength, kDefaultServerName),
    group_row(RowKind::ServerHistory),
    percent_row("ground_detail", "Ground Geometric Detail", &C::ground_detail, 70),
    slider_row("ground_texture_detail", "Ground Texture Levels", &C::ground_texture_detail, 9, 0, 10, 1),
    choice_row("ground_texture_dim", "Ground Texture Resolution", &C::ground_texture_dim, kTextureDims, 1),
    choice_row("ground_mipmaps", "Enable Ground Mipmaps", &C::ground_mipmaps, kNoYes, 1),
    choice_row("texture_compress", "Compress Textures", &C::texture_compress, kCompress, 0),
    choice_row("render_texture", "Terrain Rendering Method", &C::render_texture, kRenderMethods, 0),
    choice_row("use_shader", "Use Shader Programs", &C::use_shader, kNoYes, 1),
    slider_row("roost_density", "Roost Density", &C::roost_density, 1000, 0, 1000, 10),
    choice_row("lens_flare", "Enable Lens Flares", &C::lens_flare, kNoYes, 1),
    choice_row("reflections", "Enable Reflections", &C::reflections, kNoYes, 1),
    choice_row("hide_rider", "Hide 1st Person Rider", &C::hide_rider, kNoYes, 0),
    choice_row("rigid_camera", "Rigid 3rd person camera", &C::rigid_camera, kNoYes, 0),
    percent_row("model_detail", "Model Geometric Detail", &C::model_detail, 50),
    slider_row("model_texture_detail", "Model Texture Detail", &C::model_texture_detail, 9, 0, 10, 1),
    slider_row("fov", "Field Of View", &C::fov, 110, 10, 170, 1),
    slider_row("first_person_height", "1st Person Height", &C::first_person_height, 0, 0, 1, 0.03125),
    slider_row("first_person_angle", "1st Person Angle", &C::first_person_angle, 0, 0, 40, 1),
    slider_row("third_person_height", "3rd Person Height", &C::third_person_height, 5, 0, 20, 1),
    slider_row("third_person_distance", "3rd Person Distance", &C::third_person_distance, 10, 5, 40, 1),
    slider_row("volume", "Volume", &C::volume, 10, 0, 10, 1),
    slider_row("comp_volume", "Competitor Volume", &C::comp_volume, 8, 0, 10, 1),
    choice_row("playback_mode", "Playback Mode", &C::playback_mode, kPlayback, 0),
    int_row("billboard_optimize_lookahead", &C::billboard_optimize_lookahead, 8),
    int_row("message_lines", &C::message_lines, 5, 0, kMessageRingLines),
    int_row("demo_backups", &C::demo_backups, 0, 0, kMaxDemoBackups),
    choice_row("rumble", "Controller Rumble", &C::rumble, kNoYes, 1),
    group_row(RowKind::Bindings),
};
// Counted from the array, so adding a row needs no other change; group rows are part of this
// count.
const int kMainRowCount = static_cast<int>(sizeof kMainRows / sizeof kMainRows[0]);

// Every row here applies to the single Profile inside Config; row_default is called with
// &config->profile for these.
const SettingRow<Profile> kProfileRows[] = {
    list_row("bike", "Bike", &P::bike, LabelSource::Bikes),
    text_row("name", "Name", &P::name, 63, "Dirtwick"),
    text_row("number", "Number", &P::number, 3, "999"),
    list_row("rider_texture", "Riding Gear", &P::rider_texture, LabelSource::RiderGraphics),
    list_row("head_texture", "Helmet", &P::head_texture, LabelSource::HeadGraphics),
    list_row("bike_texture", "Bike Graphics", &P::bike_texture, LabelSource::BikeGraphics),
    list_row("wheel_texture", "Wheel Graphics", &P::wheel_texture, LabelSource::WheelGraphics),
    percent_row("stability", "Stability", &P::stability, 100),
    percent_row("leveling", "Leveling", &P::leveling, 20),
    percent_row("roll_damping", "Roll Damping", &P::roll_damping, 60),
    slider_row("roll_limit_angle", "Roll Limit Angle", &P::roll_limit_angle, 45, 0, 180, 1),
    slider_row("roll_limit_factor", "Roll Limit Factor", &P::roll_limit_factor, 10, 0, 64, 1),
    percent_row("steering_damping", "Steering Damping", &P::steering_damping, 45),
    percent_row("steering_strength", "Steering Strength", &P::steering_strength, 75),
    slider_row("max_steering_force", "Max Steering Force", &P::max_steering_force, 400, 0, 1000, 5),
    slider_row("direct_steering", "Direct Steering", &P::direct_steering, 1, 0, 1, 0.125),
    percent_row("slow_damping_speed", "Slow Damping Speed", &P::slow_damping_speed, 40),
    slider_row("slow_damping_factor", "Slow Damping Factor", &P::slow_damping_factor, 2, 1, 10, 0.25),
    slider_row("land_damping_falloff", "Landing Damping Falloff", &P::land_damping_falloff, 0.25, 0, 0.5,
               0.0625),
    slider_row("land_damping_factor", "Landing Damping Factor", &P::land_damping_factor, 2, 1, 3, 0.25),
    slider_row("full_lock_speed", "Full Lock Speed", &P::full_lock_speed, 10, 1, 100, 1),
    slider_row("restricted_lock_speed", "Restricted Lock Speed", &P::restricted_lock_speed, 50, 1, 100, 1),
    slider_row("restricted_lock", "Restricted Lock Angle", &P::restricted_lock, 7.5, 0, 45, 0.125),
    choice_row("arcade", "Arcade Physics", &P::arcade, kNoYes, 1),
    choice_row("front_brake", "Front Brake", &P::front_brake, kBrakes, 1),
    choice_row("rear_brake", "Rear Brake", &P::rear_brake, kBrakes, 0),
    choice_row("stop_wheelies", "Stop Wheelies", &P::stop_wheelies, kWheelies, 0),
    choice_row("auto_shift", "Automatic Shifting", &P::auto_shift, kNoYes, 1),
    choice_row("auto_dab", "Dab When Stopped", &P::auto_dab, kNoYes, 1),
    choice_row("auto_align", "Realign After Fall", &P::auto_align, kNoYes, 1),
    choice_row("sticky_dab", "Sticky Sit/Dab", &P::sticky_dab, kNoYes, 0),
    choice_row("reverse_steering", "Reversed Steering", &P::reverse_steering, kNoYes, 1),
    choice_row("lean_indicator", "Lean Indicator", &P::lean_indicator, kNoYes, 1),
    slider_row("auto_clutch_rpms", "Auto Clutch RPMs", &P::auto_clutch_rpms, 5000, 0, 5000, 100),
    slider_row("brake_torque", "Braking Torque (Front)", &P::brake_torque, 250, 0, 500, 10),
    slider_row("rear_brake_torque", "Braking Torque (Rear)", &P::rear_brake_torque, 250, 0, 500, 10),
    slider_row("max_dab_speed", "Max Dab Speed (MPH)", &P::max_dab_speed, 20, 5, 60, 1),
    slider_row("front_sprocket_adjustment", "Countershaft Sprocket", &P::front_sprocket_adjustment, 0, -2, 2,
               1),
    slider_row("rear_sprocket_adjustment", "Rear Sprocket", &P::rear_sprocket_adjustment, 0, -2, 2, 1),
    percent_row("fork_compression_adjustment", "Fork Compression Damping", &P::fork_compression_adjustment,
                50),
    percent_row("fork_rebound_adjustment", "Fork Rebound Damping", &P::fork_rebound_adjustment, 50),
    percent_row("fork_spring_rate_adjustment", "Fork Spring Rate", &P::fork_spring_rate_adjustment, 50),
    percent_row("fork_preload_adjustment", "Fork Preload", &P::fork_preload_adjustment, 50),
    percent_row("fork_oil_level_adjustment", "Fork Oil Level", &P::fork_oil_level_adjustment, 50),
    percent_row("shock_compression_adjustment", "Shock Compression Damping", &P::shock_compression_adjustment,
                50),
    percent_row("shock_rebound_adjustment", "Shock Rebound Damping", &P::shock_rebound_adjustment, 50),
    percent_row("shock_spring_rate_adjustment", "Shock Spring Rate", &P::shock_spring_rate_adjustment, 50),
    percent_row("shock_preload_adjustment", "Shock Preload", &P::shock_preload_adjustment, 50),
    percent_row("rider_yspring", "Rider Vertical Spring", &P::rider_yspring, 50),
    percent_row("rider_ydamping", "Rider Vertical Damping", &P::rider_ydamping, 50),
    percent_row("rider_zspring", "Rider Forward Spring", &P::rider_zspring, 50),
    percent_row("rider_zdamping", "Rider Forward Damping", &P::rider_zdamping, 50),
    slider_row("rider_mass_distribution", "Rider Mass Distribution", &P::rider_mass_distribution, 0.33, 0.33,
               0.5, 0.01),
};
// Counted the same way as kMainRowCount; the profile table has no group rows.
const int kProfileRowCount = static_cast<int>(sizeof kProfileRows / sizeof kProfileRows[0]);

// Indexed by binding id; config_defaults copies caption and default key name row by row into
// config->bindings in this order.
const BindingRow kBindingRows[kBindingCount] = {
    {"throttle_key", "Throttle", "x"},
    {"front_brake_key", "Front Brake", "c"},
    {"rear_brake_key", "Rear Brake", "v"},
    {"left_key", "Left", "left"},
    {"right_key", "Right", "right"},
    {"clutch_key", "Clutch", "z"},
    {"upshift_key", "Upshift", "up"},
    {"downshift_key", "Downshift", "down"},
    {"dab_key", "Sit/Dab", "right ctrl"},
    {"back_up_key", "Back up", "b"},
    {"lean_forward_key", "Lean Forward", "n"},
    {"lean_backward_key", "Lean Backward", "m"},
    {"pause_key", "Pause", "pause"},
    {"step_key", "Step", "."},
    {"rewind_key", "Rewind", "\\"},
    {"skip_key", "Skip", "/"},
    {"prev_key", "Previous Bike", "["},
    {"next_key", "Next Bike", "]"},
    {"console_key", "Chat", "t"},
    {"screenshot_key", "Screenshot", "s"},
    {"editor_raise_key", "Editor Raise", "1"},
    {"editor_lower_key", "Editor Lower", "2"},
    {"editor_smooth_key", "Editor Smooth", "3"},
    {"editor_flatten_key", "Editor Flatten", "4"},
    {"editor_ramp_key", "Editor Ramp", "5"},
    {"editor_paint_key", "Editor Paint", "6"},
    {"editor_objects_key", "Editor Objects", "7"},
    {"editor_forward_key", "Editor Fly Forward", "w"},
    {"editor_back_key", "Editor Fly Back", "s"},
    {"editor_left_key", "Editor Fly Left", "a"},
    {"editor_right_key", "Editor Fly Right", "d"},
    {"editor_up_key", "Editor Fly Up", "e"},
    {"editor_down_key", "Editor Fly Down", "q"},
    {"editor_bigger_key", "Editor Bigger Brush", "="},
    {"editor_smaller_key", "Editor Smaller Brush", "-"},
    {"editor_stronger_key", "Editor Stronger Brush", "]"},
    {"editor_weaker_key", "Editor Weaker Brush", "["},
    {"editor_next_item_key", "Editor Next Tile Or Object", "n"},
    {"editor_place_key", "Editor Place Object", "p"},
    {"editor_delete_key", "Editor Delete Object", "delete"},
    {"editor_turn_left_key", "Editor Turn Left", ","},
    {"editor_turn_right_key", "Editor Turn Right", "."},
    {"editor_undo_key", "Editor Undo", "u"},
    {"editor_redo_key", "Editor Redo", "y"},
    {"editor_save_key", "Editor Save", "f2"},
    {"editor_export_key", "Editor Export Scene", "f9"},
    {"editor_new_track_key", "Editor New Track", "f3"},
    {"editor_help_key", "Editor Help", "f1"},
};

// Returns null for any id outside 0..kBindingCount-1 instead of reading past the table.
const char *binding_key(int id) {
  return id >= 0 && id < kBindingCount ? kBindingRows[id].key : nullptr;
}

// ---------------------------------------------------------------------------
// [SECTION] Defaults
// ---------------------------------------------------------------------------

namespace {

// Leaves exactly one entry, "default" with no file, so a choice attached to the list always has at
// least one label even when no matching files are found.
void list_reset(GraphicsList *list) {
  list->count = 1;
  list->labels[0] = kDefaultGraphicsLabel;
  list->files[0] = nullptr;
}

// Points the choice at the list's own label array and resets the selection to 0, so rebuilding a
// list (for example after a bike change) always returns the choice to "default".
void choice_attach(ChoiceSetting *choice, const GraphicsList *list) {
  choice->labels = list->labels;
  choice->count = list->count;
  choice->selected = 0;
}

// The labels pointer is kept, not copied, so the array must outlive the setting.
void choice_init(ChoiceSetting *choice, const char *caption, const char *const *labels, int count,
                 int selected) {
  choice->caption = caption;
  choice->labels = labels;
  choice->count = count;
  // Any out-of-range index, including -1 from a failed label_index, becomes 0; e.g. selected 7
  // with count 3 gives 0.
  choice->selected = selected >= 0 && selected < count ? selected : 0;
}

// Linear search by exact string match; null labels are skipped, and -1 means not found.
int label_index(const char *const *labels, int count, const char *text) {
  for (int i = 0; i < count; i++)
    if (labels[i] && strcmp(labels[i], text) == 0) return i;
  return -1;
}

// Choices whose labels come from the tables or the graphics lists.
void list_choice_init(Config *config, ChoiceSetting *choice, const char *caption, LabelSource source) {
  // Reads config->tables, so config_defaults must copy the tables in before the rows are applied.
  const ConfigTables &t = config->tables;
  Profile &p = config->profile;
  switch (source) {
  case LabelSource::Bikes:
    // With a bike list, the default bike is looked up by name; if it is absent label_index gives
    // -1 and choice_init falls back to the first bike.
    if (t.bike_names && t.bike_count > 0)
      choice_init(choice, caption, t.bike_names, t.bike_count,
                  label_index(t.bike_names, t.bike_count, kDefaultBike));
    else
      choice_init(choice, caption, kFallbackBikes, count_of(kFallbackBikes), 0);
    break;
  case LabelSource::VideoModes:
    if (t.video_modes && t.video_mode_count > 0)
      choice_init(choice, caption, t.video_modes, t.video_mode_count, 0);
    else
      choice_init(choice, caption, kFallbackVideoModes, count_of(kFallbackVideoModes), 0);
    break;
  // These four graphics choices attach to the lists that config_defaults has just reset to the
  // single "default" entry; graphics_lists_build fills them later.
  case LabelSource::RiderGraphics:
    choice_init(choice, caption, p.rider_list.labels, p.rider_list.count, 0);
    break;
  case LabelSource::HeadGraphics:
    choice_init(choice, caption, p.head_list.labels, p.head_list.count, 0);
    break;
  case LabelSource::BikeGraphics:
    choice_init(choice, caption, p.bike_list.labels, p.bike_list.count, 0);
    break;
  case LabelSource::WheelGraphics:
    choice_init(choice, caption, p.wheel_list.labels, p.wheel_list.count, 0);
    break;
  // Row-sourced choices carry their own labels and never reach here, since row_default only calls
  // this when row.labels is null.
  case LabelSource::Row:
    break;
  }
}

// Applies one table row to the owner through its member pointer; owner is the Config itself for
// kMainRows and its Profile for kProfileRows.
template <class O> void row_default(Config *config, O *owner, const SettingRow<O> &row) {
  switch (row.kind) {
  case RowKind::Integer: {
    // Only the caption and value are set; the row's minimum and maximum are not stored in the
    // IntSetting here.
    IntSetting &s = owner->*row.int_field;
    s.caption = row.caption;
    s.value = static_cast<int>(row.default_value);
    break;
  }
  case RowKind::Choice: {
    // A row with its own labels takes its default index from default_value; otherwise the labels
    // come from the run-time source.
    ChoiceSetting &s = owner->*row.choice_field;
    if (row.labels)
      choice_init(&s, row.caption, row.labels, row.label_count, static_cast<int>(row.default_value));
    else
      list_choice_init(config, &s, row.caption, row.label_source);
    break;
  }
  case RowKind::Slider: {
    // All slider fields, including the range and step, come from the row, so changing a row's
    // bounds here changes the live setting.
    SliderSetting &s = owner->*row.slider_field;
    s.caption = row.caption;
    s.value = row.default_value;
    s.step = row.step;
    s.minimum = row.minimum;
    s.maximum = row.maximum;
    break;
  }
  case RowKind::Text: {
    TextSetting &s = owner->*row.text_field;
    s.caption = row.caption;
    s.max_length = row.max_length;
    text_set(&s, row.default_text);
    break;
  }
  // Group rows land here and are left untouched; their settings are filled later in
  // config_defaults.
  default:
    break;
  }
}

} // namespace

// A null tables pointer yields an empty ConfigTables, so bikes and video modes use the fallback
// labels and no bike graphics prefix is looked up.
void config_defaults(Config *config, const ConfigTables *tables) {
  config->tables = tables ? *tables : ConfigTables{};
  Profile &p = config->profile;
  // The lists must be reset before the rows are applied, because the graphics choices attach to
  // their labels and counts.
  list_reset(&p.rider_list);
  list_reset(&p.head_list);
  list_reset(&p.bike_list);
  list_reset(&p.wheel_list);

  // Main rows first, then profile rows; each uses the same row_default with the owner it belongs
  // to.
  for (int i = 0; i < kMainRowCount; i++)
    row_default(config, config, kMainRows[i]);
  for (int i = 0; i < kProfileRowCount; i++)
    row_default(config, &p, kProfileRows[i]);

  // The race menu starts with a small field: five robots round one rider.
  for (int i = 0; i < kGateSlots; i++) {
    // Gates are numbered from 1 in their captions, so slot index i is gate i+1.
    int gate = i + 1;
    // Gate 20 is the human; gates 18, 19, 21, 22 and 23 are robots; all other slots start empty.
    int kind = gate == 20 ? kGateHuman : (gate >= 18 && gate <= 23) ? kGateRobot : kGateEmpty;
    choice_init(&config->slots[i], kGateCaptions[i], kGateLabels, 5, kind);
  }
  // The history entries have no caption and share the server name's length limit; they start as
  // empty strings.
  for (int i = 0; i < kServerHistory; i++) {
    config->server_history[i].caption = nullptr;
    config->server_history[i].max_length = kDefaultServerLength;
    config->server_history[i].text[0] = 0;
  }
  // Not a table row, so it is set here directly, defaulting to "Yes" (index 1).
  choice_init(&config->use_fbo, "Use Framebuffer Objects", kNoYes, 2, 1);

  for (int i = 0; i < kBindingCount; i++) {
    Binding &b = config->bindings[i];
    b.caption = kBindingRows[i].caption;
    // Falls back to the table's own string when the pool returns null, so key_name is never left
    // null.
    const char *pooled = name_pool_get(kBindingRows[i].default_key);
    b.key_name = pooled ? pooled : kBindingRows[i].default_key;
    // -1 with null axis fields means nothing is resolved yet; range 0..1 is the default span.
    b.key_code = -1;
    b.axis_name = nullptr;
    b.axis = nullptr;
    b.range_start = 0;
    b.range_end = 1;
  }
  // Column 0 holds the same values as the table defaults for all twelve preset rows, so this keeps
  // them and a fresh config matches preset 0.
  graphics_preset_apply(config, 0);
}

// Order matters: the stability preset then overwrites the table defaults of the
// stability-controlled sliders, e.g. roll_damping 60 becomes 80 and restricted_lock 7.5 becomes 5
// at stability 100, and the graphics lists are built last.
void config_init(Config *config, const ConfigTables *tables) {
  config_defaults(config, tables);
  stability_preset(config, static_cast<int>(config->profile.stability.value));
  graphics_lists_build(config);
}

const char *config_bike_name(const Config *config) {
  return choice_label(&config->profile.bike);
}

// Clamps to 0..kMaxDemoBackups, so a file value of -3 gives 0 and one above the limit gives the
// limit.
int config_demo_backups(const Config *config) {
  int n = config->demo_backups.value;
  return n < 0 ? 0 : n > kMaxDemoBackups ? kMaxDemoBackups : n;
}

// ---------------------------------------------------------------------------
// [SECTION] Stability preset
// ---------------------------------------------------------------------------

namespace {

// Each parameter's values at stability 0, 20, 40, 60, 80 and 100. A steadier
// bike damps roll harder, limits the steering lock and lets go of the direct
// steering help.
struct StabilityRow {
  // The Profile slider this row drives.
  SliderSetting Profile::*field;
  // Six stops, one per 20 points of stability, interpolated linearly by stability_preset.
  double at[6];
};

// Rows with six equal values hold their setting fixed at any stability; only the varying rows
// change with the slider.
constexpr StabilityRow kStabilityRows[kStabilityParams] = {
    {&P::leveling, {20, 20, 20, 20, 20, 20}},
    {&P::roll_damping, {40, 50, 60, 70, 75, 80}},
    {&P::roll_limit_angle, {90, 45, 45, 40, 35, 35}},
    {&P::roll_limit_factor, {0, 5, 10, 32, 32, 32}},
    {&P::steering_damping, {45, 45, 45, 45, 45, 45}},
    {&P::steering_strength, {75, 75, 75, 75, 75, 75}},
    {&P::direct_steering, {1, 1, 1, 1, 1, 0}},
    {&P::max_steering_force, {400, 400, 400, 400, 400, 400}},
    {&P::slow_damping_speed, {40, 40, 40, 40, 40, 40}},
    {&P::slow_damping_factor, {1, 1, 1.5, 2, 2, 2}},
    {&P::land_damping_falloff, {0, 0.125, 0.25, 0.25, 0.25, 0.25}},
    {&P::land_damping_factor, {1, 1.5, 2, 2, 2, 2}},
    {&P::full_lock_speed, {10, 10, 10, 10, 10, 10}},
    {&P::restricted_lock_speed, {50, 50, 50, 50, 50, 50}},
    {&P::restricted_lock, {45, 15, 10, 5, 5, 5}},
};

} // namespace

// Maps stability 0..100 onto stop 0..5 and interpolates. Example: stability 50 gives c = 2.5,
// level 2, f 0.5, so roll_damping = 60 + 0.5*(70-60) = 65.
void stability_preset(Config *config, int stability) {
  // Integer stability times 0.05 puts each stop 20 points apart.
  double c = stability * 5 * 0.01;
  // Stability below 0 or above 100 is pinned to the end stops.
  c = c < 0 ? 0 : c > 5 ? 5 : c;
  int level = static_cast<int>(std::floor(c));
  // Stability 100 gives c = 5; level is held at 4 so that t[level+1] stays inside the six stops
  // and f becomes 1, giving exactly t[5].
  level = level < 0 ? 0 : level > 4 ? 4 : level;
  // Fraction of the way from stop level to stop level+1.
  double f = c - level;
  for (const StabilityRow &row : kStabilityRows) {
    // The value is written directly, bypassing any slider clamping or step rounding.
    const double *t = row.at;
    (config->profile.*row.field).value = t[level] + f * (t[level + 1] - t[level]);
  }
}

// ---------------------------------------------------------------------------
// [SECTION] Graphics presets
// ---------------------------------------------------------------------------

namespace {

// One preset-controlled setting: a choice (values are label indices) or a
// slider, with its value in each column.
struct PresetRow {
  // Exactly one of choice and slider is set in each row; apply and match test choice first.
  ChoiceSetting Config::*choice;
  SliderSetting Config::*slider;
  // Choice rows hold label indices as doubles; slider rows hold slider values. Columns follow
  // kPresetLabels.
  double column[kGraphicsPresets];
};

// Column 0 must keep equal to the table defaults, since config_defaults applies it and relies on
// nothing changing.
constexpr PresetRow kPresetRows[] = {
    {&C::ground_texture_dim, nullptr, {1, 1, 2, 3}},
    {&C::ground_mipmaps, nullptr, {1, 1, 1, 1}},
    {&C::texture_compress, nullptr, {0, 1, 1, 0}},
    {&C::render_texture, nullptr, {0, 2, 4, 4}},
    {&C::use_shader, nullptr, {1, 0, 1, 1}},
    {&C::lens_flare, nullptr, {1, 0, 1, 1}},
    {&C::reflections, nullptr, {1, 0, 1, 1}},
    {nullptr, &C::ground_detail, {70, 50, 70, 90}},
    {nullptr, &C::ground_texture_detail, {9, 7, 9, 10}},
    {nullptr, &C::model_detail, {50, 25, 50, 75}},
    {nullptr, &C::model_texture_detail, {9, 7, 9, 10}},
    {nullptr, &C::roost_density, {1000, 0, 1000, 1000}},
};
// Holds the row count at twelve, so adding or removing a preset row needs this number updated too.
static_assert(sizeof kPresetRows / sizeof kPresetRows[0] == 12);

// graphics_preset_label returns these for columns 0..kGraphicsPresets-1 and a custom label for
// anything else, including -1 from graphics_preset_match.
constexpr const char *kPresetLabels[kGraphicsPresets] = {
    "Current Settings: Compatibility", "Current Settings: High FPS", "Current Settings: Normal",
    "Current Settings: High Detail"};

} // namespace

// An out-of-range column does nothing. Choice indices are stored directly with no range check, so
// every column value must be a valid index into that choice's labels.
void graphics_preset_apply(Config *config, int column) {
  if (column < 0 || column >= kGraphicsPresets) return;
  for (const PresetRow &row : kPresetRows) {
    if (row.choice)
      (config->*row.choice).selected = static_cast<int>(row.column[column]);
    else
      slider_set(&(config->*row.slider), row.column[column]);
  }
}

// Returns the first column whose every value equals the current setting, or -1. Sliders compare by
// exact double equality, so a slider at 70.0 matches but one left at 69.5 does not.
int graphics_preset_match(const Config *config) {
  for (int column = 0; column < kGraphicsPresets; column++) {
    bool all = true;
    for (const PresetRow &row : kPresetRows) {
      if (row.choice)
        all = all && (config->*row.choice).selected == static_cast<int>(row.column[column]);
      else
        all = all && (config->*row.slider).value == row.column[column];
    }
    if (all) return column;
  }
  return -1;
}

// Any column outside the preset range, such as -1 from graphics_preset_match, yields the custom
// label.
const char *graphics_preset_label(int column) {
  return column >= 0 && column < kGraphicsPresets ? kPresetLabels[column] : "Current Settings: Custom";
}

// ---------------------------------------------------------------------------
// [SECTION] Graphics lists
// ---------------------------------------------------------------------------

namespace {

// Takes the length from the caller so one strlen serves several suffix tests; a suffix longer than
// the text never matches.
bool ends_with(const char *text, size_t length, const char *suffix) {
  size_t n = strlen(suffix);
  return length >= n && memcmp(text + length - n, suffix, n) == 0;
}

// Labels and file names are pooled: rebuilding a list (every bike change)
// hands out the same pointers again instead of growing memory.
void list_build(GraphicsList *list, const char *prefix) {
  // The list starts over from its single "default" entry; a null or empty prefix leaves it at
  // that.
  list_reset(list);
  if (!prefix || !*prefix) return;
  const char *const *names = data_list();
  if (!names) return;
  size_t prefix_length = strlen(prefix);
  bool full_logged = false;
  // The name list ends at a null pointer or an empty string, whichever comes first.
  for (int i = 0; names[i] && names[i][0]; i++) {
    const char *name = names[i];
    size_t length = strlen(name);
    // Only .png files count, and the _norm and _spec companions of a texture are left out.
    if (!ends_with(name, length, ".png") || ends_with(name, length, "_norm.png") ||
        ends_with(name, length, "_spec.png"))
      continue;
    const char *slash = strrchr(name, '/');
    // The prefix is matched against the part after the last '/', so directories in the name do not
    // block a match.
    const char *base = slash ? slash + 1 : name;
    if (strncmp(base, prefix, prefix_length) != 0) continue;
    // Once the list reaches kGraphicsListMax, later matches are skipped and only the first one is
    // logged.
    if (list->count == kGraphicsListMax) {
      if (!full_logged) log_print("Graphics list '%s' is full, skipping %s and later files\n", prefix, name);
      full_logged = true;
      continue;
    }
    // Drops the prefix and the four-character ".png"; e.g. prefix "wheels-" and base
    // "wheels-blue.png" give the label "blue".
    std::string label(base + prefix_length, strlen(base) - prefix_length - 4);
    // The file entry is the full name, directory included, with '@' in front.
    std::string file = std::string("@") + name;
    const char *pooled_label = name_pool_get(label.c_str());
    const char *pooled_file = name_pool_get(file.c_str());
    // If pooling fails the build stops, keeping the entries added so far.
    if (!pooled_label || !pooled_file) return;
    list->labels[list->count] = pooled_label;
    list->files[list->count] = pooled_file;
    list->count++;
  }
}

} // namespace

// The bike graphics prefix comes from the tables' callback for the selected bike; with no callback
// the list is just "default". The bike graphics selection resets to 0 each time.
void config_bike_changed(Config *config) {
  Profile &p = config->profile;
  const char *prefix =
      config->tables.graphics_prefix ? config->tables.graphics_prefix(config_bike_name(config)) : nullptr;
  list_build(&p.bike_list, prefix);
  choice_attach(&p.bike_texture, &p.bike_list);
}

// The rider, head and wheel lists use fixed prefixes, while the bike list depends on the chosen
// bike, so it is built last through config_bike_changed.
void graphics_lists_build(Config *config) {
  Profile &p = config->profile;
  list_build(&p.rider_list, "rider_body-");
  choice_attach(&p.rider_texture, &p.rider_list);
  list_build(&p.head_list, "rider_head-");
  choice_attach(&p.head_texture, &p.head_list);
  list_build(&p.wheel_list, "wheels-");
  choice_attach(&p.wheel_texture, &p.wheel_list);
  config_bike_changed(config);
}

// Index 0 is the "default" entry and yields null, as do indices at or beyond count.
const char *graphics_file(const GraphicsList *list, int index) {
  return index > 0 && index < list->count ? list->files[index] : nullptr;
}
