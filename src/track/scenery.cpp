// The scenery tables as a whole: creation and freeing, texture resolution by
// the renderer, and the order of a track load.
#include "track/scenery.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "assets/model.h"
#include "core/digest.h"
#include "core/log.h"
#include "track/gates.h"
#include "track/scenery_internal.h"
#include "track/terrain.h"

// Starts gate_camera at -1 in every slot, the value scenery_free restores.
Scenery::Scenery() {
  std::fill(std::begin(gate_camera), std::end(gate_camera), -1);
}

// Releases the memory as well as the contents. The track is kept.
void scenery_free(Scenery *s) {
  s->lighting = Lighting{};
  s->sprites.clear();
  s->sprites.shrink_to_fit();
  s->sprite_texture_names.clear();
  s->sprite_texture_names.shrink_to_fit();
  s->first_billboard = 0;
  s->flaggers = Flaggers{};
  s->statues.clear();
  s->statues.shrink_to_fit();
  for (std::vector<int> &cell : s->statue_grid) {
    cell.clear();
    cell.shrink_to_fit();
  }
  s->cameras.clear();
  s->cameras.shrink_to_fit();
  std::fill(std::begin(s->gate_camera), std::end(s->gate_camera), -1);
}

float scenery_ground_height(const Terrain *terrain, float x, float z) {
  // Gives flat ground at height 0 when there is no terrain or no height data.
  return terrain && terrain->heights ? terrain_height(terrain, x, z) : 0.0f;
}

namespace {

uint32_t load(const SceneryTextureLoader &loader, const std::string &name) {
  // 0 means nothing loaded. load_first and the sky fallback treat it that way.
  if (!loader.load || name.empty()) return 0;
  return loader.load(loader.context, name.c_str());
}

uint32_t load_first(const SceneryTextureLoader &loader, const std::vector<std::string> &names) {
  for (const std::string &name : names)
    if (uint32_t id = load(loader, name)) return id;
  return 0;
}

} // namespace

// Every texture id is overwritten on each call. A statue without a model or texture name keeps 0
// for all three.
void scenery_resolve_textures(Scenery *s, const SceneryTextureLoader &loader) {
  Lighting &l = s->lighting;
  // The stock sky stands in only for faces a lighting file left empty or
  // named a picture that does not load.
  for (int face = 0; face < kSkyFaces; face++) {
    l.sky[face] = load(loader, l.sky_names[face]);
    if (!l.sky[face] && l.from_file) l.sky[face] = load(loader, kDefaultSkyNames[face]);
  }
  l.sky_env = load(loader, l.sky_env_name);
  if (!l.sky_env && l.from_file) l.sky_env = load(loader, kDefaultSkyEnvName);
  for (size_t f = 0; f < l.flares.size(); f++)
    for (int e = 0; e < l.flares[f].element_count; e++)
      l.flares[f].textures[e] = load(loader, l.flare_names[f].texture[e]);

  for (size_t i = 0; i < s->sprites.size(); i++)
    s->sprites[i].texture = load(loader, s->sprite_texture_names[i]);
  Flaggers &f = s->flaggers;
  for (int i = 0; i < kStartSpriteStages; i++)
    f.start_textures[i] = load(loader, f.start_names[i]);
  for (int i = 0; i < kLapSpriteTextures; i++)
    f.lap_textures[i] = load(loader, f.lap_names[i]);
  for (GateMarker &m : f.markers) {
    m.normal_texture = load(loader, m.normal_name);
    m.highlighted_texture = load(loader, m.highlighted_name);
  }

  for (Statue &statue : s->statues) {
    statue.texture = statue.normal_map = statue.specular_map = 0;
    if (!statue.model || statue.texture_name.empty()) continue;
    statue.texture = load(loader, statue.texture_name);
    // Normal and specular maps are looked up only when loader.shaders is set, taking the first
    // candidate that loads.
    if (loader.shaders) {
      statue.normal_map =
          load_first(loader, statue_map_candidates(statue.texture_name, statue.model_name, "_norm"));
      statue.specular_map =
          load_first(loader, statue_map_candidates(statue.texture_name, statue.model_name, "_spec"));
    }
  }
}

bool track_scenery_load(const char *track_dir, const TerrainLoadParams &terrain_params, Terrain *terrain,
                        Scenery *scenery, TimingGates *gates, uint8_t digest_out[20]) {
  const std::string track = scenery_track_dir(track_dir);
  const int verbosity = terrain_params.log_verbosity;
  // Both tables are cleared first, so a failed load leaves no stale scenery or gates.
  scenery_free(scenery);
  gates_free(gates);
  scenery->track = track;
  gates->track = track;

  // The digest covers the ground files, timing_gates, what statues_load adds and each shape file.
  // It does not cover lighting or cameras.
  DigestState digest;
  digest_init(&digest);
  static const char *const kGroundFiles[] = {"terrain.hf", "terrain.png", "texturelist", "tilemap",
                                             "tileinfo"};
  for (const char *file : kGroundFiles)
    digest_add_file(&digest, scenery_file_name(track, file).c_str());
  if (verbosity > 0) log_print("Loading '%s'\n", track.c_str());

  // Lighting is read before terrain_load because the terrain copies its sun and ambient.
  lighting_load(&scenery->lighting, track.c_str());
  // The terrain relights eroded ground with the track's light.
  const Lighting &l = scenery->lighting;
  std::copy(l.sun_vector, l.sun_vector + 3, terrain->light.sun);
  std::copy(l.sun_color, l.sun_color + 3, terrain->light.sun_color);
  std::copy(l.ambient, l.ambient + 3, terrain->light.ambient);
  if (!terrain_load(terrain, track.c_str(), terrain_params)) {
    // On failure digest_out is left untouched.
    scenery_free(scenery);
    return false;
  }

  digest_add_file(&digest, scenery_file_name(track, "timing_gates").c_str());
  // Its result is ignored: a track without timing still loads, and its starting gate statues are
  // added here.
  gates_load(gates, scenery, terrain, track.c_str(), verbosity);

  // The roost particle pool comes first in the sprite list: particle i is
  // sprite i.
  scenery->sprites.reserve(kParticleSprites);
  scenery->sprite_texture_names.reserve(kParticleSprites);
  // Placeholder sprites at the origin with no texture name, reserved for particles.
  for (int i = 0; i < kParticleSprites; i++)
    sprite_add(scenery, terrain, 0, 0, 0, 1, 1, nullptr);
  // Flaggers are given the checkpoint count, so the gates must load before them.
  flaggers_load(scenery, terrain, int(gates->checkpoints.size()));
  // Sprites from this index on are billboards. The particles and flagger sprites come before it.
  scenery->first_billboard = int(scenery->sprites.size());
  billboards_load(scenery, terrain);
  statues_load(scenery, terrain, &digest);
  // Built after every statue, including the starting gates, has been added.
  statue_grid_build(scenery, terrain);

  // Every object's shape file, each name once, in object order.
  std::unordered_set<std::string> shapes;
  for (const Statue &statue : scenery->statues) {
    // Each shape file is added once, in statue order, so the digest depends on the statue order.
    if (statue.shape_name.empty() || !shapes.insert(statue.shape_name).second) continue;
    digest_add_file(&digest, statue.shape_name.c_str());
  }
  digest_final(&digest);
  // Copies kDigestBytes bytes into the 20-byte output.
  memcpy(digest_out, digest.result, kDigestBytes);

  // Cameras load after the digest is final, so they never change it.
  cameras_load(scenery, terrain, verbosity);
  return true;
}
