// The track editor's tools: pure edits of the loaded track's data (ground
// heights, tile map, scenery objects, timing gates), an undo ring of terrain
// copies, saving the changed files back, new tracks from a flat template and
// the POV-Ray export. Drawing and key handling live in the game's glue; this
// module never touches the display, so every tool runs in a headless test.
//
// Every height change goes through terrain_deform, so relighting, the change
// counter the ground renderer watches and the modified flag follow; tile map
// and decal changes relight their window, which marks the ground textures
// over it for refresh.
//
// [SECTION] Limits and enumerations
// [SECTION] Editor state
// [SECTION] Life cycle
// [SECTION] Height tools and painting
// [SECTION] Undo ring
// [SECTION] Objects
// [SECTION] Files: saving, edinfo, new tracks, export
// [SECTION] Free camera and ground picking
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Terrain;
struct Scenery;
struct TimingGates;

// ---------------------------------------------------------------------------
// [SECTION] Limits and enumerations
// ---------------------------------------------------------------------------

constexpr int kEditorUndoCopies = 8;       // terrain copies kept by the undo ring
constexpr int kEditorMaxGradients = 4096;  // ramps kept in "edinfo"; more is a broken file
constexpr int kEditorMaxPoints = 64;       // numbered picks kept in "edinfo"
constexpr int kTrackNameMax = 64;          // characters of a new track's name
constexpr float kBrushRadiusMin = 1.0f;    // feet
constexpr float kBrushRadiusMax = 256.0f;  // feet
constexpr float kBrushStrengthMin = 0.25f; // feet per second at the brush centre
constexpr float kBrushStrengthMax = 64.0f;

enum class EditorTool : int { raise, lower, smooth, flatten, gradient, paint, objects };
constexpr int kEditorToolCount = 7;
// "Raise", "Lower", ...: the tool's caption on screen.
const char *editor_tool_name(EditorTool tool);

enum class EditorObjectKind : int { none, statue, billboard, decal, starting_gate, checkpoint };
constexpr int kEditorObjectKinds = 6; // none included
const char *editor_object_kind_name(EditorObjectKind kind);

// One object of the track: which table and the index in it (for statues the
// scenery statue index, for billboards the sprite index).
struct EditorObjectRef {
  EditorObjectKind kind = EditorObjectKind::none;
  int index = -1;
};

// Which of the track's files the editor changed since the last save.
struct EditorDirty {
  bool terrain = false; // heights, tile map or decals: the ground files
  bool billboards = false;
  bool statues = false;
  bool gates = false; // "timing_gates"
  bool edinfo = false;
  bool laps = false; // checkpoints or lap lists were added or removed (the race needs a reset)
};

// A straight ramp between two picked points: heights run linearly from the
// ground at the start to the ground at the end, across the brush's width.
struct EditorGradient {
  float x0, z0, x1, z1; // feet
};

// A numbered pick on the ground, kept in "edinfo" (the gradient tool's ends
// are points 0 and 1).
struct EditorPoint {
  int number;
  float x, z; // feet
};

// One terrain copy of the undo ring.
struct TerrainCopy {
  std::vector<float> heights;   // S * S, feet
  std::vector<uint8_t> tilemap; // R * R
};

// Copies of the terrain after each finished edit. The terrain shows the copy
// `back` steps behind the newest; undo moves back, redo forward while nothing
// new was done, and a new edit drops the copies ahead of the shown one.
struct UndoRing {
  TerrainCopy copies[kEditorUndoCopies];
  int newest = -1; // ring index of the newest copy, -1 = empty
  int count = 0;   // copies held, 0..kEditorUndoCopies
  int back = 0;    // steps behind the newest the terrain shows, 0..count-1
};

// A free-flying camera: position and look angles.
struct EditorCamera {
  float position[3] = {0, 50, 0}; // feet
  float yaw = 0;                  // radians about +y; 0 looks along -z
  float pitch = -0.5f;            // radians, + looks up; -1.5..1.5
};

// ---------------------------------------------------------------------------
// [SECTION] Editor state
// ---------------------------------------------------------------------------

// The track the editor works on: borrowed from the race session, which owns
// it; valid while the editor is attached.
struct EditorTrack {
  Terrain *terrain = nullptr;
  Scenery *scenery = nullptr;
  TimingGates *gates = nullptr;
};

struct EditorState {
  EditorTrack track;
  EditorTool tool = EditorTool::raise;
  float brush_radius = 12.0f;  // feet, kBrushRadiusMin..kBrushRadiusMax
  float brush_strength = 4.0f; // feet per second at the centre, kBrushStrengthMin..kBrushStrengthMax
  int paint_tile = 0;          // tile painted, 0..tile_count-1
  EditorObjectKind place_kind = EditorObjectKind::statue; // what the place key adds
  EditorObjectRef selected;

  UndoRing undo;
  bool stroke_open = false; // an edit changed the terrain since the last copy

  std::vector<EditorGradient> gradients;
  std::vector<EditorPoint> points;
  EditorDirty dirty;
  bool backed_up = false; // this session's backup of the track's files was made
  int change_count_seen = 0; // the terrain's change counter when the editor was last left
  bool help_shown = true; // the key and mouse layout is on screen

  EditorCamera camera;
  std::string message; // last line for the status bar
};

// ---------------------------------------------------------------------------
// [SECTION] Life cycle
// ---------------------------------------------------------------------------

// Attaches the editor to a loaded track. Coming back to the same track (its
// change counter not below change_count_seen, so it was not loaded again)
// keeps the undo copies and what is unsaved. Otherwise reads the track's
// "edinfo", takes the first undo copy and, when the camera is still at its start, puts it over
// the first starting gate (or the field's centre). A terrain frozen for the
// session is unfrozen: editing is what the editor is for. False without a
// loaded terrain.
bool editor_attach(EditorState *editor, const EditorTrack &track);
// Forgets the track (the undo copies too); the settings and camera stay.
void editor_detach(EditorState *editor);
// Whether anything changed since the last save.
bool editor_unsaved(const EditorState *editor);

// ---------------------------------------------------------------------------
// [SECTION] Height tools and painting
// ---------------------------------------------------------------------------

// One application of the current tool at (x, z) for `seconds` of holding the
// button (a simulation step, or a whole click). Raise and lower move the
// ground by strength * seconds at the centre, falling off smoothly to the
// brush's edge; smooth pulls samples towards their neighbours' mean; flatten
// pulls them towards the height under the brush centre; paint lays the paint
// tile. Gradient and objects do nothing here. Returns whether the terrain
// changed. The change is kept for the next undo copy (editor_commit).
bool editor_apply(EditorState *editor, float x, float z, float seconds);
// Brush tools on their own, for a terrain and explicit parameters.
bool editor_raise(Terrain *terrain, float x, float z, float radius, float amount);
bool editor_smooth(Terrain *terrain, float x, float z, float radius, float fraction);
bool editor_flatten(Terrain *terrain, float x, float z, float radius, float target, float fraction);
// A ramp from (x0, z0) to (x1, z1), `width` feet wide (full height within
// half the width, blending to the ground at the edge). False for a ramp
// shorter than one sample spacing.
bool editor_gradient(Terrain *terrain, float x0, float z0, float x1, float z1, float width);
// Lays `tile` on every tile cell corner within radius of (x, z), then picks
// for each touched cell the plain tile of its corners or, where two kinds of
// ground meet, the transition tile whose corner key says so. Cells whose
// corners no transition tile describes take the painted tile. Returns whether
// the tile map changed.
bool editor_paint(Terrain *terrain, int tile, float x, float z, float radius);
// The ground kind (a plain tile index) at corner 0..3 of a tile cell, in the
// order of the corner mask bits 3..0: (min x, min z), (max x, min z),
// (min x, max z), (max x, max z).
int editor_tile_corner_kind(const Terrain *terrain, int tile, int corner);
// The tile whose four corners are the given kinds (a plain tile or a
// transition tile), -1 when the track has none.
int editor_tile_for_corners(const Terrain *terrain, const int kinds[4]);

// Starts or ends a gradient at (x, z): the first pick is point 0; the second
// is point 1 and lays the ramp at the brush's width and records it.
bool editor_gradient_pick(EditorState *editor, float x, float z);

// ---------------------------------------------------------------------------
// [SECTION] Undo ring
// ---------------------------------------------------------------------------

// Ends an edit: when the terrain changed since the last copy, copies it into
// the ring (dropping copies that were undone, and the oldest when full).
void editor_commit(EditorState *editor);
// Shows the previous copy; false when there is none (the message says so).
bool editor_undo(EditorState *editor);
// Shows the next copy after an undo; false when nothing was undone.
bool editor_redo(EditorState *editor);
// The ring on its own: take a copy of the terrain, step back or forward and
// put the shown copy back on the terrain (through terrain_deform).
void undo_ring_push(UndoRing *ring, const Terrain *terrain);
bool undo_ring_step(UndoRing *ring, Terrain *terrain, int direction); // -1 undo, +1 redo
void undo_ring_clear(UndoRing *ring);
// Moves the terrain to a copy: heights through terrain_deform, tile changes
// relit. Returns the number of samples and cells that changed.
int terrain_restore(Terrain *terrain, const TerrainCopy &copy);

// ---------------------------------------------------------------------------
// [SECTION] Objects
// ---------------------------------------------------------------------------

// The object nearest (x, z) within `reach` feet, horizontally; kind none
// when there is none. Starting gates are picked by the bike's place, not by
// their statue.
EditorObjectRef editor_pick(const EditorState *editor, float x, float z, float reach);
// Where an object stands (x, z), false for none or a stale index.
bool editor_object_position(const EditorState *editor, EditorObjectRef ref, float *x, float *z);
// Moves an object to (x, z) on the ground; its height above the ground stays.
bool editor_move(EditorState *editor, EditorObjectRef ref, float x, float z);
// Turns an object by `radians` about the vertical axis (billboards always
// face the camera and do not turn).
bool editor_rotate(EditorState *editor, EditorObjectRef ref, float radians);
// Deletes an object. The last starting gate and the last checkpoint stay (a
// track without them cannot be raced). Lap entries and flagger markers of a
// deleted checkpoint are removed and later checkpoint numbers renumbered.
bool editor_delete(EditorState *editor, EditorObjectRef ref);
// Adds an object of `kind` at (x, z): a copy of the selected object of that
// kind, else of the first in the track; a starting gate or statue falls back
// to the stock gate model. A new checkpoint is appended to both lap lists.
// Returns the new object (kind none when refused).
EditorObjectRef editor_place(EditorState *editor, EditorObjectKind kind, float x, float z);

// ---------------------------------------------------------------------------
// [SECTION] Files: saving, edinfo, new tracks, export
// ---------------------------------------------------------------------------

// The files of a track directory the editor may write, in the order a save
// writes them; the session's backup copies those that exist.
extern const char *const kEditorTrackFiles[];
extern const int kEditorTrackFileCount;

// Saves every file the editor changed: the first save of a session first
// copies the track's present files into "<track>/backupNNN/" (each name with
// ".bak" added, so the copy is never taken for a track), then writes each
// changed file through a temporary file and a rename. False (with the
// message) when a file could not be written; the files not yet written keep
// their dirty marks.
bool editor_save(EditorState *editor);
// Copies the track's present files into a new numbered backup folder. Returns
// the folder's game-data name ("@tracks/x/backup001"), "" on failure.
std::string editor_backup(const std::string &track_dir);

// "edinfo": the gradients ("add_gradient %f %f %f %f": start x, z, end x, z)
// and the numbered picks ("add_point %d %f %f"), one a line. Unknown or bad
// lines are skipped; numbers that are not finite are refused.
std::string edinfo_format(const std::vector<EditorGradient> &gradients,
                          const std::vector<EditorPoint> &points);
void edinfo_parse(const std::string &text, std::vector<EditorGradient> *gradients,
                  std::vector<EditorPoint> *points);

// Whether a new track may have this name: 1..kTrackNameMax letters, digits,
// blanks, "_", "-" and ".", not starting with "." or a blank, and no "..". On
// refusal *why (when given) says what is wrong.
bool track_name_valid(const std::string &name, std::string *why);
// Makes "tracks/<name>" from a flat template: a field of 2^n cells a side at
// `spacing` feet, flat at height 0 and lit from the template track's lighting;
// the template track's ground tiles ("tileinfo" or "texturelist") and
// "lighting"; a "desc" with the name; four starting gates and a square lap of
// four checkpoints. Refuses bad names and existing tracks. Returns the new
// track's directory ("tracks/<name>"), "" on failure (*why says why).
std::string editor_new_track(const std::string &name, const std::string &template_track, int n, float spacing,
                             std::string *why);

// The terrain as a POV-Ray "mesh2" and every statue with a model as an object
// built from model_export_mesh2's block, placed and turned as in the game,
// with the sun as the light and a camera over the field. The scene keeps the
// game's axes and is mirrored in z at the end, since POV-Ray's are
// left-handed.
std::string editor_pov_scene(const Terrain *terrain, const Scenery *scenery);
// Writes the scene as "<track>/track.pov" in the home directory (temporary
// file and rename). False with the message when it could not be written.
bool editor_export_pov(EditorState *editor);

// ---------------------------------------------------------------------------
// [SECTION] Free camera and ground picking
// ---------------------------------------------------------------------------

// Moves the camera by `forward`, `right` and `up` feet (forward along the
// look direction's horizontal part), keeping it above the ground and over
// the field.
void editor_camera_move(EditorCamera *camera, const Terrain *terrain, float forward, float right, float up);
// Turns the camera (pitch limited to -1.5..1.5 radians).
void editor_camera_turn(EditorCamera *camera, float yaw, float pitch);
// The camera's rotation, rows X, Y, Z (right, up, back) in world coordinates.
void editor_camera_matrix(const EditorCamera *camera, float R[9]);
// Where the ray from `origin` along `direction` first meets the ground
// within `range` feet; false when it does not.
bool editor_ray_ground(const Terrain *terrain, const float origin[3], const float direction[3], float range,
                       float hit[3]);
// The ray through a window pixel (x right, y down from the top left) for a
// view with the given half-angle tangents.
void editor_pixel_ray(const EditorCamera *camera, int x, int y, int width, int height, float tan_x,
                      float tan_y, float direction[3]);
