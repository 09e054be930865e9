// What furnishes and lights a track besides its ground: the lighting (sun,
// ambient, sky box, fog, lens flares, depth range), camera-facing sprites
// (particles, flaggers, billboards), placed 3-D statues with their collision
// shapes and the 8 x 8 grid that finds them, the flaggers, and the trackside
// cameras. Also the order in which a track load fills all of it.
//
// Nothing here touches GL. Texture names are kept as read; the renderer turns
// them into ids once per load with scenery_resolve_textures. Until then every
// texture id is 0.
//
// [SECTION] Limits
// [SECTION] Lighting
// [SECTION] Sprites and flaggers
// [SECTION] Statues
// [SECTION] Cameras
// [SECTION] Scenery (one per loaded track)
// [SECTION] Track load
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assets/shape.h"

struct Terrain;
struct Model;
struct DigestState;
struct TimingGates;
struct TerrainLoadParams;

// ---------------------------------------------------------------------------
// [SECTION] Limits
// ---------------------------------------------------------------------------

constexpr int kParticleSprites = 2000;  // the roost particle pool, first in the sprite list
constexpr int kFlareElements = 8;       // elements per lens flare
constexpr int kGateCameraEntries = 256; // one per possible checkpoint number
constexpr int kStatueGridSide = 8;      // statue grid cells per side
constexpr int kStartSpriteStages = 5;   // textures of the start flagger's stages
constexpr int kLapSpriteTextures = 4;   // normal, halfway lap, last lap, finished
constexpr int kMarkerCheckpoints = 4;   // checkpoints a gate marker watches
// Sanity limits for what a file may hold. Real tracks use a few hundred of
// each; beyond these a file is broken, and the rest is refused with a line.
constexpr int kMaxFlares = 256;
constexpr int kMaxBillboards = 1 << 16;
constexpr int kMaxStatues = 1 << 16;
constexpr int kMaxGateMarkers = 1024;
constexpr int kMaxCameras = 1024;
constexpr int kSceneryNameMax = 1023; // longest texture, model or shape name read from a file
static_assert(kGateCameraEntries == 256, "checkpoint numbers are 0..255");
static_assert(kStatueGridSide == 8, "the grid spans the middle three quarters in eighths");

// Depth range limits (feet).
constexpr float kNearPlaneMin = 1.0f / 1024.0f; // 2^-10
constexpr float kNearPlaneMax = 0.875f;
constexpr float kFarPlaneMax = 1048576.0f; // 2^20

// Texture loading, supplied by the renderer: an id by name, 0 when the name
// does not load.
struct SceneryTextureLoader {
  void *context = nullptr;
  uint32_t (*load)(void *context, const char *name) = nullptr;
  bool shaders = false; // statues look for normal and specular maps only with shaders
};

// ---------------------------------------------------------------------------
// [SECTION] Lighting
// ---------------------------------------------------------------------------

constexpr int32_t kFlarePoint = 0;       // at a position
constexpr int32_t kFlareDirectional = 1; // along a direction, infinitely far

// One lens flare: a chain of up to eight elements drawn along the line from
// the flare's projected point through the screen centre.
struct Flare {
  float position[3];                 // point flare: world position (feet); directional: direction (not unit)
  float sx, sy;                      // projected point, set each frame by the renderer
  float offsets[kFlareElements][2];  // element offsets a, b along the flare line
  float colours[kFlareElements][3];  // element colour r, g, b (0..1)
  float sizes[kFlareElements];       // element size
  uint32_t textures[kFlareElements]; // element texture ids (filled by the renderer)
  int32_t element_count;             // 0..8
  int32_t kind;                      // kFlarePoint or kFlareDirectional
  float intensity;                   // set each frame by the renderer
};
static_assert(sizeof(Flare) == 256, "flare records are 256 bytes");

// The texture names of a flare's elements, parallel to Lighting::flares.
struct FlareNames {
  std::string texture[kFlareElements];
};

// Sky box faces.
constexpr int kSkyNorth = 0; // -z
constexpr int kSkyEast = 1;  // +x
constexpr int kSkySouth = 2; // +z
constexpr int kSkyWest = 3;  // -x
constexpr int kSkyUp = 4;
constexpr int kSkyFaces = 5;

// The track's lighting. A default-constructed record is the built-in default.
struct Lighting {
  float sun_vector[3] = {1, 1, 1}; // toward the sun; unit length once a lighting file was read
  float sun_color[3] = {1, 1, 1};  // diffuse and specular light colour
  float ambient[3] = {0.5f, 0.5f, 0.5f};
  float global_ambient[3] = {0.2f, 0.2f, 0.2f};
  float near_plane = 0.25f;          // feet, kNearPlaneMin..kNearPlaneMax after a load
  float far_plane = 5000.0f;         // feet, above near_plane and at most kFarPlaneMax after a load
  bool dynamic_lighting = false;     // allows normal-mapped ground
  std::string sky_names[kSkyFaces];  // as read, empty = not given
  uint32_t sky[kSkyFaces] = {};      // texture ids (filled by the renderer)
  std::string sky_env_name;          // as read, empty = not given
  uint32_t sky_env = 0;              // environment map id (filled by the renderer)
  float fog_color[4] = {1, 1, 1, 1}; // r, g, b, a
  float fog_density = 0;             // exponential fog density, per foot
  bool from_file = false; // a lighting file was read: fog is on and the sky falls back to the stock faces
  std::vector<Flare> flares;
  std::vector<FlareNames> flare_names; // parallel to flares
};

// The stock sky faces and environment map a lighting file falls back to.
extern const char *const kDefaultSkyNames[kSkyFaces];
extern const char *const kDefaultSkyEnvName;

// Reads "@<track_dir>/lighting" into lighting, which starts from the built-in
// defaults. A missing file leaves the defaults (no sky, no fog). Problems are
// console lines; reading never fails.
void lighting_load(Lighting *lighting, const char *track_dir);

// ---------------------------------------------------------------------------
// [SECTION] Sprites and flaggers
// ---------------------------------------------------------------------------

// A camera-facing picture standing on the ground.
struct Sprite {
  float x, y, z;     // feet; y = terrain height at (x, z) + y_offset
  float height;      // feet
  float y_offset;    // feet above the ground, as read
  float aspect;      // width = aspect * height
  float sort_key;    // set each frame by the renderer
  uint32_t texture;  // texture id (filled by the renderer), 0 = none
  uint8_t colour[4]; // R, G, B, A
};
static_assert(sizeof(Sprite) == 36, "sprite records are 36 bytes");

// The flaggers: the animated race props.
struct GateMarker {
  int sprite = -1;
  uint32_t normal_texture = 0, highlighted_texture = 0; // filled by the renderer
  std::string normal_name, highlighted_name;
  int checkpoints[kMarkerCheckpoints] = {-1, -1, -1, -1}; // -1 = none, else a checkpoint number
};

struct Flaggers {
  int start_sprite = -1;                            // sprite index, -1 = none
  float start_a[3] = {0, 0, 0};                     // position A (y above the ground)
  float start_b[3] = {0, 0, 0};                     // position B (y above the ground)
  float drop_time = 1;                              // seconds
  uint32_t start_textures[kStartSpriteStages] = {}; // filled by the renderer
  std::string start_names[kStartSpriteStages];
  int lap_sprite = -1;                            // sprite index, -1 = none
  uint32_t lap_textures[kLapSpriteTextures] = {}; // normal, halfway lap, last lap, finished
  std::string lap_names[kLapSpriteTextures];
  std::vector<GateMarker> markers;
};

// ---------------------------------------------------------------------------
// [SECTION] Statues
// ---------------------------------------------------------------------------

struct Statue {
  Model *model = nullptr;     // from the model cache; lives until model_drop_stale after the next track load
  std::optional<Shape> shape; // collision spheres in the statue's own coordinates, or none
  uint32_t texture = 0, normal_map = 0, specular_map = 0; // filled by the renderer, 0 = none
  float x = 0, y = 0, z = 0;                              // feet; y = terrain height + y_offset
  float y_offset = 0;                                     // feet, as read
  float angle = 0; // radians: heading, or (>= 3.25) log2 of the facing distance
  // Rows X, Y, Z are the statue's own x, y, z axes in world coordinates (Y
  // the ground normal when it leans, Z its facing), so a model or shape point
  // p goes to world position + p.x * X + p.y * Y + p.z * Z, i.e. R transposed
  // times p. ODE bodies and the bike contacts keep the transpose (world = M *
  // p); statue_body_rotation converts.
  float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float facing_distance = 0; // feet: beyond this the statue faces the camera; 0 = never
  std::string model_name, texture_name, shape_name; // as given, empty = none
  bool starting_gate = false;                       // shows a starting gate (not written to "statues")
};

// Angles at or above this make a statue face the camera from 2^angle feet.
constexpr float kStatueFacingAngle = 3.25f;

// ---------------------------------------------------------------------------
// [SECTION] Cameras
// ---------------------------------------------------------------------------

struct TrackCamera {
  float x, y, z;    // feet, y absolute
  float yaw, pitch; // radians, start at 0
  float yaw_rate, pitch_rate;
  float fov;          // degrees (default 90)
  float autofov_size; // feet, 0 = off
};
static_assert(sizeof(TrackCamera) == 36, "camera records are 36 bytes");

// ---------------------------------------------------------------------------
// [SECTION] Scenery (one per loaded track)
// ---------------------------------------------------------------------------

struct Scenery {
  std::string track; // track directory, without "@" ("tracks/mx1")
  Lighting lighting;

  // Sprites: the particle pool, then the flagger sprites, then billboards.
  std::vector<Sprite> sprites;
  std::vector<std::string> sprite_texture_names; // parallel to sprites ("" = none)
  int first_billboard = 0; // sprites from here on are billboards (written by billboards_save)

  Flaggers flaggers;

  // Statues: the starting gates' first, then the statues file's.
  std::vector<Statue> statues;
  // Statue numbers per grid cell (row by z, column by x: row * 8 + column),
  // each list ascending.
  std::vector<int> statue_grid[kStatueGridSide * kStatueGridSide];

  std::vector<TrackCamera> cameras;
  int gate_camera[kGateCameraEntries]; // checkpoint -> camera index, -1 = none

  Scenery();
};

// Empties every table (keeps nothing of the track, lighting back to defaults).
void scenery_free(Scenery *scenery);

// Adds a sprite at (x, ground + y_offset, z). A name "#RRGGBB#rest" tints it
// and leaves "rest" as the texture name. Returns the sprite index.
int sprite_add(Scenery *scenery, const Terrain *terrain, float x, float y_offset, float z, float height,
               float aspect, const char *texture_name);

// Adds a statue; any name may be nullptr, "" or "null" for none. Loads the
// model and shape (a missing shape gets "Warning: missing shape file ...").
// Returns the statue index, or -1 for non-finite numbers or a full list.
int statue_add(Scenery *scenery, const Terrain *terrain, float x, float y_offset, float z, float angle,
               const char *model_name, const char *texture_name, const char *shape_name);
// The rotation (rows X, Y, Z: the statue's axes in world coordinates) of a
// statue at (x, z) with this angle.
void statue_orient(const Terrain *terrain, float x, float z, float angle, float rotation[9]);
// Where a point p of the statue's model or shape (its own coordinates, feet)
// stands in the world.
void statue_to_world(const Statue &statue, const double p[3], double out[3]);
// The statue's rotation in the form ODE bodies and the bike contacts use
// (row-major, world = M * p): the transpose of Statue::rotation.
void statue_body_rotation(const Statue &statue, double M[9]);
// Recomputes a statue's world y and rotation after the ground changed.
void statue_replace(Statue *statue, const Terrain *terrain);
// Adds statue `index` to every grid cell its shape's bounding square touches.
void statue_grid_add(Scenery *scenery, const Terrain *terrain, int index);
// Empties the grid and adds every statue.
void statue_grid_build(Scenery *scenery, const Terrain *terrain);
// The grid column (or row) of coordinate c on a field `extent` feet wide:
// the middle three quarters in eighths, the outer eighths in the edge cells.
int statue_grid_cell(float c, float extent);
// Names tried, in order, for a statue's normal (suffix "_norm") or specular
// ("_spec") map: from the texture name, then from the model name.
std::vector<std::string> statue_map_candidates(const std::string &texture_name, const std::string &model_name,
                                               const char *suffix);

// The track's files. Each reads "@<scenery->track>/<file>"; a missing file
// leaves its table as it is. Bad records end the reading.
void billboards_load(Scenery *scenery, const Terrain *terrain);
// Feeds the whole file to digest (when given), then reads it.
void statues_load(Scenery *scenery, const Terrain *terrain, DigestState *digest);
// checkpoint_count bounds the markers' checkpoint numbers.
void flaggers_load(Scenery *scenery, const Terrain *terrain, int checkpoint_count);
void cameras_load(Scenery *scenery, const Terrain *terrain, int log_verbosity);

// Track editor: write the billboards / the file's statues back (temporary
// file, then rename, in the home directory). False with a console line.
bool billboards_save(const Scenery *scenery);
bool statues_save(const Scenery *scenery);

// Reads a whole game-data file (up to 4 MiB, with a console line when cut).
// False when it cannot be opened.
bool scenery_read_file(const std::string &name, std::string *text);
// Writes text to a game-data name through a temporary file, synced, and a
// rename over the old file: an interrupted write leaves the old file whole.
bool scenery_write_file(const std::string &name, const std::string &text);
// Fills every texture id (sky with its stock fallbacks, flares, sprites,
// flaggers, statues with their maps) through the renderer's loader.
void scenery_resolve_textures(Scenery *scenery, const SceneryTextureLoader &loader);

// ---------------------------------------------------------------------------
// [SECTION] Track load
// ---------------------------------------------------------------------------

// Loads a whole track in order: lighting, terrain, timing gates with their
// starting gate statues, the particle sprites, flaggers, billboards, statues,
// the statue grid, cameras. The track digest covers the ground files,
// "timing_gates", "statues" and the statues' shape files (each once).
// terrain_params.log_verbosity also governs the scenery's log lines.
// False when the terrain cannot be loaded (everything is then left empty).
bool track_scenery_load(const char *track_dir, const TerrainLoadParams &terrain_params, Terrain *terrain,
                        Scenery *scenery, TimingGates *gates, uint8_t digest[20]);
