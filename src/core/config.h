// User settings: the "config" file, the rider profile and setup files, key
// bindings, the stability preset and the graphics presets.
//
// Every setting is one of five plain kinds (integer, choice, slider, text,
// binding) that the menus draw and edit directly; the configuration is the
// menus' persistent state. The file is one "key=value" line per setting; the
// compiled-in key table gives each key its caption, kind, default and range.
//
// A Config is not copyable: its graphics choices point at label tables it
// owns. Build one with config_init (the start-up sequence) or config_defaults.
#pragma once

#include <cstdint>

struct AxisHandle; // an opened input axis; owned and resolved by the platform layer

// ---------------------------------------------------------------------------
// Setting kinds
// ---------------------------------------------------------------------------

enum class SettingKind : uint8_t { Integer, Choice, Slider, Text, Binding };

// Captions are the menu labels; settings that no menu shows have none (nullptr).
// Every text pointer in a setting lives as long as the process.

struct IntSetting {
  const char *caption;
  int value; // no range: readers clamp where they use it
};

struct ChoiceSetting {
  const char *caption;
  const char *const *labels; // count entries
  int count;                 // >= 1
  int selected;              // 0..count-1
};

struct SliderSetting {
  const char *caption;
  double value; // always within minimum..maximum (not rounded to the step)
  double step;
  double minimum;
  double maximum;
};

constexpr int kTextCapacity = 128; // buffer size, terminating zero included

struct TextSetting {
  const char *caption;
  int max_length;           // characters, at most kTextCapacity - 1
  char text[kTextCapacity]; // zero-terminated
};

// A control bound to a key name, to an axis name with the part of the axis
// range it uses, or to nothing. Names are pooled (name_pool_get). The key
// code and axis handle are resolved by the game at start-up and never saved.
struct Binding {
  const char *caption;
  const char *key_name;  // nullptr when not bound to a key
  int32_t key_code;      // -1 until resolved
  const char *axis_name; // nullptr when not bound to an axis
  AxisHandle *axis;      // nullptr until resolved
  float range_start;     // axis value (-1..1 after scaling) giving control 0
  float range_end;       // axis value giving control 1
};

// Sets the choice whose label equals text exactly; false (and no change) when
// no label matches.
bool choice_select_label(ChoiceSetting *choice, const char *text);
// The selected label ("" for an empty choice).
const char *choice_label(const ChoiceSetting *choice);
// Clamps to the slider's range; false (and no change) for NaN or infinity.
bool slider_set(SliderSetting *slider, double value);
// Copies at most max_length characters.
void text_set(TextSetting *text, const char *value);

// Reads a binding value: "(k)" + key name, "(%f,%f)" + axis name, or a bare
// key name from older files. Leading white space is skipped. The key code and
// axis handle are cleared. Returns false and leaves the binding unchanged when
// the value names an axis range that is not finite (or memory runs out).
bool binding_parse(Binding *binding, const char *text);
// Writes the binding's value ("(k)%s" or "(%f,%f)%s") into out, cut to fit.
// False, with out empty, when the binding is unbound.
bool binding_format(const Binding *binding, char *out, int n);

// ---------------------------------------------------------------------------
// Tables the game supplies
// ---------------------------------------------------------------------------

// Lists that come from other modules (the bike catalogue, the display) are
// handed in, so that this module depends on neither. Pointers are borrowed and
// must outlive the Config. Null lists fall back to built-in minimal ones.
struct ConfigTables {
  const char *const *bike_names = nullptr; // catalogue order
  int bike_count = 0;
  // Graphics file prefix for a bike name ("crf450v2013-"), nullptr if none.
  const char *(*graphics_prefix)(const char *bike_name) = nullptr;
  // "Default Fullscreen", "Windowed", then "%dx%d" per display mode.
  const char *const *video_modes = nullptr;
  int video_mode_count = 0;
};

// ---------------------------------------------------------------------------
// The settings
// ---------------------------------------------------------------------------

constexpr int kGateSlots = 40;           // starting-gate choices of the race menu
constexpr int kDefaultWindowWidth = 640; // windowed size of a new installation, pixels
constexpr int kDefaultWindowHeight = 480;
// Windowed sizes read from the file are clamped to this range (a window must
// show the menus; no display is wider than the largest GL surface). The
// display's own size limits them further when the window is made.
constexpr int kWindowSideMin = 64;
constexpr int kWindowSideMax = 16384;
constexpr int kMaxDemoBackups = 100;  // numbered demo backups kept at most
constexpr int kServerHistory = 16;    // remembered server names
constexpr int kStabilityParams = 15;  // riding parameters set by the stability preset
constexpr int kGraphicsPresets = 4;   // Compatibility, High FPS, Normal, High Detail
constexpr int kGraphicsListMax = 256; // labels of one graphics choice, "default" included

enum BindingId {
  kBindThrottle,
  kBindFrontBrake,
  kBindRearBrake,
  kBindLeft,
  kBindRight,
  kBindClutch,
  kBindUpshift,
  kBindDownshift,
  kBindDab,
  kBindBackUp,
  kBindLeanForward,
  kBindLeanBackward,
  kBindPause,
  kBindStep,
  kBindRewind,
  kBindSkip,
  kBindPrev,
  kBindNext,
  kBindConsole,
  kBindScreenshot,
  // The track editor's keys, seen only in the editor view.
  kBindEditorRaise,
  kBindEditorLower,
  kBindEditorSmooth,
  kBindEditorFlatten,
  kBindEditorRamp,
  kBindEditorPaint,
  kBindEditorObjects,
  kBindEditorForward,
  kBindEditorBack,
  kBindEditorLeft,
  kBindEditorRight,
  kBindEditorUp,
  kBindEditorDown,
  kBindEditorBigger,
  kBindEditorSmaller,
  kBindEditorStronger,
  kBindEditorWeaker,
  kBindEditorNextItem,
  kBindEditorPlace,
  kBindEditorDelete,
  kBindEditorTurnLeft,
  kBindEditorTurnRight,
  kBindEditorUndo,
  kBindEditorRedo,
  kBindEditorSave,
  kBindEditorExport,
  kBindEditorNewTrack,
  kBindEditorHelp,
  kBindingCount
};
constexpr int kFirstEditorBinding = kBindEditorRaise;
static_assert(kBindingCount == 48);

// Gate choice labels double as the race line-up codes 0..4.
enum GateKind { kGateEmpty, kGateHuman, kGateRobot, kGateRobot2Stroke, kGateRobot4Stroke };

// Optional texture files for one graphics choice: entry 0 is "default" (no
// file, the bike's own texture), then one entry per matching data file.
struct GraphicsList {
  int count = 0;
  const char *labels[kGraphicsListMax] = {};
  const char *files[kGraphicsListMax] = {}; // "@" + data name; files[0] is nullptr
};

// The rider profile: also read and written alone as a setup file.
struct Profile {
  ChoiceSetting bike;
  TextSetting name;
  TextSetting number;
  ChoiceSetting rider_texture;
  ChoiceSetting head_texture;
  ChoiceSetting bike_texture;
  ChoiceSetting wheel_texture;
  SliderSetting stability;
  // The fifteen parameters the stability preset fills.
  SliderSetting leveling;
  SliderSetting roll_damping;
  SliderSetting roll_limit_angle; // degrees
  SliderSetting roll_limit_factor;
  SliderSetting steering_damping;
  SliderSetting steering_strength;
  SliderSetting max_steering_force;
  SliderSetting direct_steering;
  SliderSetting slow_damping_speed; // ft/s
  SliderSetting slow_damping_factor;
  SliderSetting land_damping_falloff;
  SliderSetting land_damping_factor;
  SliderSetting full_lock_speed;       // ft/s
  SliderSetting restricted_lock_speed; // ft/s
  SliderSetting restricted_lock;       // degrees
  ChoiceSetting arcade;
  ChoiceSetting front_brake; // Normal, Antilock
  ChoiceSetting rear_brake;
  ChoiceSetting stop_wheelies; // No, Yes, Front Only
  ChoiceSetting auto_shift;
  ChoiceSetting auto_dab;
  ChoiceSetting auto_align;
  ChoiceSetting sticky_dab;
  ChoiceSetting reverse_steering;
  ChoiceSetting lean_indicator;
  SliderSetting auto_clutch_rpms;
  SliderSetting brake_torque;              // front, pound-feet
  SliderSetting rear_brake_torque;         // pound-feet
  SliderSetting max_dab_speed;             // mph (the bike takes it x 22/15 in ft/s)
  SliderSetting front_sprocket_adjustment; // teeth, -2..2
  SliderSetting rear_sprocket_adjustment;  // teeth, -2..2
  SliderSetting fork_compression_adjustment;
  SliderSetting fork_rebound_adjustment;
  SliderSetting fork_spring_rate_adjustment;
  SliderSetting fork_preload_adjustment;
  SliderSetting fork_oil_level_adjustment;
  SliderSetting shock_compression_adjustment;
  SliderSetting shock_rebound_adjustment;
  SliderSetting shock_spring_rate_adjustment;
  SliderSetting shock_preload_adjustment;
  SliderSetting rider_yspring;
  SliderSetting rider_ydamping;
  SliderSetting rider_zspring;
  SliderSetting rider_zdamping;
  SliderSetting rider_mass_distribution; // share of rider mass, 0.33..0.5

  // Label tables of the four graphics choices above.
  GraphicsList rider_list; // "rider_body-"
  GraphicsList head_list;  // "rider_head-"
  GraphicsList bike_list;  // the bike's graphics prefix
  GraphicsList wheel_list; // "wheels-"
};

struct Config {
  Config() = default;
  Config(const Config &) = delete;
  Config &operator=(const Config &) = delete;

  ConfigTables tables;

  IntSetting xres; // windowed width, pixels, kWindowSideMin..kWindowSideMax
  IntSetting yres; // windowed height, pixels, same range
  IntSetting draw_fps;
  IntSetting draw_time;
  IntSetting draw_ping;
  IntSetting spy;
  TextSetting track; // track directory name
  ChoiceSetting record;
  ChoiceSetting skill; // Novice, Amateur, Expert
  SliderSetting minutes;
  SliderSetting laps;
  ChoiceSetting slots[kGateSlots];   // GateKind
  SliderSetting ghost_fade_distance; // feet
  ChoiceSetting time_trial_abort;
  Profile profile;
  ChoiceSetting video_mode;
  TextSetting server_name;
  TextSetting server_history[kServerHistory]; // newest first, "" when unused
  // Graphics settings; the twelve preset ones are marked (P).
  SliderSetting ground_detail;         // (P)
  SliderSetting ground_texture_detail; // (P)
  ChoiceSetting ground_texture_dim;    // (P) 32x32 .. 1024x1024
  ChoiceSetting ground_mipmaps;        // (P)
  ChoiceSetting texture_compress;      // (P) No, Yes, Always
  ChoiceSetting render_texture;        // (P) Software .. Shaders/Direct
  ChoiceSetting use_shader;            // (P)
  SliderSetting roost_density;         // (P)
  ChoiceSetting lens_flare;            // (P)
  ChoiceSetting reflections;           // (P)
  ChoiceSetting hide_rider;
  ChoiceSetting rigid_camera;
  SliderSetting model_detail;          // (P)
  SliderSetting model_texture_detail;  // (P)
  SliderSetting fov;                   // degrees
  SliderSetting first_person_height;   // feet
  SliderSetting first_person_angle;    // degrees
  SliderSetting third_person_height;   // feet
  SliderSetting third_person_distance; // feet
  SliderSetting volume;
  SliderSetting comp_volume;
  ChoiceSetting playback_mode; // Playback Only, Race Against
  IntSetting billboard_optimize_lookahead;
  IntSetting message_lines; // 0..1000 (the message ring's size)
  IntSetting demo_backups;  // 0..kMaxDemoBackups; use config_demo_backups()
  // "Use Framebuffer Objects": set by the console and by the old "use_fbo"
  // key; not written to the file.
  ChoiceSetting use_fbo;
  ChoiceSetting rumble; // game controllers shake on a crash or a hard landing
  Binding bindings[kBindingCount];
};

// Every setting to its built-in default; the graphics choices hold only
// "default". Tables may be nullptr.
void config_defaults(Config *config, const ConfigTables *tables);
// The start-up sequence before the file is read: defaults, the stability
// preset for the default stability, and the four graphics lists.
void config_init(Config *config, const ConfigTables *tables);

// Applies one "key=value" pair: profile keys first, then the main keys, the
// gate slots, the remembered servers and the old keys. False for an unknown
// key; a known key whose value does not parse leaves its setting unchanged.
// *taken (when given) tells whether the value was understood and used.
bool config_apply(Config *config, const char *key, const char *value, bool *taken = nullptr);
// The same for the profile keys alone (setup files).
bool profile_apply(Config *config, const char *key, const char *value, bool *taken = nullptr);

// Reads "@config"; false (settings untouched) when there is none. When some
// of its lines cannot be read, the file as it stands is first copied to
// "@config.bak" (and that is logged), because the next config_write keeps
// only what was understood.
bool config_read(Config *config);
// Writes "@config" through a temporary file renamed over it, so that a failed
// or interrupted write keeps the previous file. False when nothing was saved.
bool config_write(const Config *config);
// Setup files: the profile keys alone, same formats. name is a data name
// ("@setups/fast") or a path.
bool profile_read(Config *config, const char *name);
bool profile_write(const Config *config, const char *name);

// Fills the fifteen stability parameters for a stability of 0..100 (values
// outside are clamped), interpolating between the columns for 0, 20 .. 100.
void stability_preset(Config *config, int stability);

// Sets the twelve preset graphics settings from column 0..3.
void graphics_preset_apply(Config *config, int column);
// The first column whose twelve values all equal the settings, else -1.
int graphics_preset_match(const Config *config);
// "Current Settings: Compatibility" .. "Current Settings: High Detail", or
// "Current Settings: Custom" for -1.
const char *graphics_preset_label(int column);

// Rebuilds the four graphics choices from the data list (first label
// "default", each selecting its first entry).
void graphics_lists_build(Config *config);
// Rebuilds the bike graphics choice for the selected bike and selects
// "default": call after the bike changes.
void config_bike_changed(Config *config);
// The texture file of entry index, nullptr for "default" or out of range.
const char *graphics_file(const GraphicsList *list, int index);

// The selected bike's catalogue name.
const char *config_bike_name(const Config *config);
// Numbered demo backups to keep, 0..100.
int config_demo_backups(const Config *config);
// The configuration key of a binding ("throttle_key"), nullptr out of range.
const char *binding_key(int id);
