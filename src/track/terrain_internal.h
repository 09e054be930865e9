// Pieces of the terrain loader shared between its source files and reachable
// by the fuzz harnesses: the text parsers work on memory so that they can be
// fed directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "track/terrain.h"

struct DataFile;

// Largest text file (tileinfo, texturelist, decals) read into memory. Real
// files are a few kilobytes; the rest of a larger one is ignored with a line.
constexpr size_t kTerrainMaxTextFile = 8u << 20;
constexpr int kTileInfoLineChars = 1023; // longest line; longer ones continue as the next line

// "@" + track + "/" + file, the game-data name of a file of the track.
std::string terrain_file_name(const Terrain *terrain, const char *file);
// Reads a whole game-data file into text (up to kTerrainMaxTextFile bytes).
// False when it cannot be opened.
bool terrain_read_text(const char *name, std::string *text);

// Tile records as a fresh tile starts: no friction or roll_resist points, no
// roost types, default erosion.
GroundTile tile_defaults();
// A roost type with every default (kind kRoostDirt, texture 0).
RoostType roost_defaults();

// Parses a "tileinfo" text into terrain->tiles (tile_count is set). Problems
// are warnings on the console and never fail. Textures are requested through
// terrain->hooks as the keywords come.
void tileinfo_parse(Terrain *terrain, const char *text, size_t length);
// Parses a "texturelist" text (older format) into terrain->tiles.
void texturelist_parse(Terrain *terrain, const char *text, size_t length);
// Derives every tile's corner_key from its texture name.
void tiles_derive_corner_keys(Terrain *terrain);
// The name a tile's texture name gives it for corner keys: without a leading
// "@", from its last "/" (kept) when it has one.
std::string tile_name_from_texture(const std::string &texture_name);

// Parses a "decals" text into terrain->decals and fills the decal grid.
// Needs the terrain's geometry (extent) set.
void decals_parse(Terrain *terrain, const char *text, size_t length);

// Reads "terrain.hf" (and "terrain.png" when the heights are not inline) from
// an open stream: sets the geometry, allocates and fills heights and the
// height digest. False, with the console lines, when the field is refused.
bool terrain_read_height_field(Terrain *terrain, DataFile *file, int log_verbosity);

// Loads a texture (or, with the software method, an image) for a tile or
// decal through the hooks. Returns whether either came back.
bool terrain_load_texture(const Terrain *terrain, const char *name, uint32_t *texture, TerrainImage *image);
