// The editor's object tools: picking, moving, turning, deleting and placing
// statues, billboards, decals, starting gates and checkpoints.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "track/gates.h"
#include "track/scenery.h"
#include "track/terrain.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Distance of a starting gate's statue behind the place the bike waits, feet.
constexpr float kGateStatueSetback = 3.0f;
// A new checkpoint's reach when the track has none to copy, feet.
constexpr float kDefaultCheckpointRadius = 20.0f;
constexpr int kMaxStartingGates = 160; // one per rider slot
// What the first billboard and the first decal of a track without any are:
// a pine of the stock trees, a wet patch of the stock ground pictures.
constexpr const char *kDefaultBillboardPicture = "@tree_pine.png";
constexpr float kDefaultBillboardHeight = 40.0f, kDefaultBillboardAspect = 0.5f,
                kDefaultBillboardSink = -0.5f;
constexpr const char *kDefaultDecalPicture = "@decal_wet.png";
constexpr float kDefaultDecalSize = 10.0f, kDefaultDecalAspect = 1.3f;

// Rejects a negative index before it is turned into size_t, where it would wrap to a huge value:
// -1 gives false for any size, and 3 gives false for a size of 3.
bool in_range(int index, size_t size) {
  return index >= 0 && size_t(index) < size;
}

// Both coordinates must be finite: a NaN or an infinity in either one makes the place unusable.
bool finite2(float x, float z) {
  return std::isfinite(x) && std::isfinite(z);
}

// std::remainder brings the angle into [-pi, pi], so a turn of 3.5 pi comes back as -0.5 pi, and
// repeated turns never let the stored angle grow.
float wrap_angle(double a) {
  return float(std::remainder(a, kTwoPi));
}

// Where a starting gate's statue stands for the gate's place and heading.
void place_gate_statue(EditorState *e, const StartingGate &gate) {
  // Does nothing when there is no scenery or the gate points at no statue, such as -1 after its
  // statue was erased.
  Scenery *s = e->track.scenery;
  if (!s || !in_range(gate.statue, s->statues.size())) return;
  Statue &statue = s->statues[size_t(gate.statue)];
  const double a = gate.angle;
  // The statue goes kGateStatueSetback feet back along the heading: with angle 0 the sine is 0 and
  // the cosine is 1, so it lands at the same x and 3 feet lower in z.
  statue.x = float(gate.position[0] - kGateStatueSetback * std::sin(a));
  statue.z = float(gate.position[2] - kGateStatueSetback * std::cos(a));
  statue.angle = gate.angle;
  // statue_replace sets the statue again on the terrain after x, z and angle change.
  statue_replace(&statue, e->track.terrain);
}

bool is_billboard(const Scenery *s, int index) {
  // Sprites below first_billboard are not billboards, so their indices never reach the billboard
  // tools.
  return s && index >= s->first_billboard && in_range(index, s->sprites.size());
}

// The starting gate a statue shows, -1 for none.
int gate_of_statue(const TimingGates *g, int statue) {
  // With no timing gates no statue can show a gate; otherwise the first gate that names the statue
  // wins.
  if (!g) return -1;
  for (size_t k = 0; k < g->starting_gates.size(); k++)
    if (g->starting_gates[k].statue == statue) return int(k);
  return -1;
}

// Drops statue `index`: later statues move down one place, and the gates
// that point past it follow.
void erase_statue(EditorState *e, int index) {
  Scenery *s = e->track.scenery;
  // The caller checks the index; erasing shifts every later statue down one place, so stored
  // indices must follow.
  s->statues.erase(s->statues.begin() + index);
  if (e->track.gates) {
    for (StartingGate &gate : e->track.gates->starting_gates) {
      // A gate that showed the erased statue now shows none (-1), and gates above it keep pointing
      // at the same statue under its new index.
      if (gate.statue > index)
        gate.statue--;
      else if (gate.statue == index)
        gate.statue = -1;
    }
  }
  // The grid holds statue indices, so it is rebuilt after the renumbering.
  statue_grid_build(s, e->track.terrain);
}

// Ground textures under a decal are drawn again (relighting marks them).
void refresh_decal_ground(Terrain *t, const Decal &d) {
  // Half the longer side, widened by 1.5: size 10 and aspect 1.3 give max(10, 13) = 13, so half is
  // 0.5 * 13 * 1.5 = 9.75 feet on each side of the centre.
  const float half = 0.5f * std::max(std::fabs(d.size), std::fabs(d.size * d.aspect)) * 1.5f;
  const float s = t->spacing;
  // The box is turned into sample columns and rows by floor and ceil, so a partly covered sample
  // is included; with spacing 5 and x = 20 the columns run from floor(10.25/5) = 2 to
  // ceil(29.75/5) = 6.
  terrain_relight(t, int(std::floor((d.x - half) / s)), int(std::floor((d.z - half) / s)),
                  int(std::ceil((d.x + half) / s)), int(std::ceil((d.z + half) / s)));
}

// Changes a decal: the ground under its old and its new place is drawn
// again, and the region grid follows.
template <class Edit> bool edit_decal(EditorState *e, Terrain *t, int index, Edit edit) {
  if (!in_range(index, t->decals.size())) return false;
  Decal &d = t->decals[size_t(index)];
  // The old place is relit before the edit, while d still holds its old position and size.
  refresh_decal_ground(t, d);
  edit(d);
  // The grid is rebuilt before the second relight, so that relight already sees the decal at its
  // new place.
  decals_build_grid(t);
  refresh_decal_ground(t, d);
  e->dirty.terrain = true;
  return true;
}

// Changes a starting gate; its statue follows.
template <class Edit> bool edit_gate(EditorState *e, TimingGates *g, int index, Edit edit) {
  if (!g || !in_range(index, g->starting_gates.size())) return false;
  StartingGate &gate = g->starting_gates[size_t(index)];
  // The edit comes first, then the statue is placed from the gate's new position and angle, then
  // the statue grid is rebuilt because the statue moved.
  edit(gate);
  place_gate_statue(e, gate);
  if (e->track.scenery) statue_grid_build(e->track.scenery, e->track.terrain);
  e->dirty.gates = true;
  return true;
}

// Counts entries below the flag, as the gate loader does.
int counted(const std::vector<int> &list) {
  // Entries at or above kLapEntryFlag carry the flag and are not counted; only plain checkpoint
  // numbers count.
  return int(std::count_if(list.begin(), list.end(), [](int v) { return v < kLapEntryFlag; }));
}

void recount_laps(TimingGates *g) {
  // Must run after each change to first_lap or normal_lap, or the counts no longer match the
  // lists.
  g->first_lap_counted = counted(g->first_lap);
  g->normal_lap_counted = counted(g->normal_lap);
}

// Removes checkpoint `index` from a lap list and renumbers the later ones.
void drop_from_lap(std::vector<int> *list, int index) {
  // A flagged entry is flag + number: the flag is split off, the number is compared and
  // renumbered, then the flag goes back on. Taking index 1, flag + 3 becomes flag + 2, a plain 1
  // is dropped, and a plain 0 stays.
  std::vector<int> kept;
  for (int v : *list) {
    const int flag = v >= kLapEntryFlag ? kLapEntryFlag : 0;
    const int number = v % kLapEntryFlag;
    if (number == index) continue;
    kept.push_back(flag + (number > index ? number - 1 : number));
  }
  *list = kept;
}

} // namespace

const char *editor_object_kind_name(EditorObjectKind kind) {
  static const char *const kNames[kEditorObjectKinds] = {"Nothing", "Statue",        "Billboard",
                                                         "Decal",   "Starting Gate", "Checkpoint"};
  const int k = int(kind);
  // A kind outside the table, such as a cast from a bad int, reads as "Nothing" instead of
  // indexing past kNames.
  return k >= 0 && k < kEditorObjectKinds ? kNames[k] : "Nothing";
}

void editor_ground_changed(EditorState *e) {
  Scenery *s = e->track.scenery;
  const Terrain *t = e->track.terrain;
  // Needs the height field; without it nothing is moved.
  if (!s || !t || !t->heights) return;
  for (Statue &statue : s->statues)
    statue_replace(&statue, t);
  // A negative first_billboard is clamped to 0, so every sprite is then treated as a billboard; y
  // is the ground height plus the sprite's own offset.
  for (size_t k = size_t(std::max(0, s->first_billboard)); k < s->sprites.size(); k++) {
    Sprite &sprite = s->sprites[k];
    sprite.y = terrain_height(t, sprite.x, sprite.z) + sprite.y_offset;
  }
  // Only the height of each checkpoint's centre follows the ground; x and z stay as they were.
  if (e->track.gates)
    for (Checkpoint &c : e->track.gates->checkpoints)
      c.centre[1] = terrain_height(t, c.centre[0], c.centre[2]);
}

EditorObjectRef editor_pick(const EditorState *e, float x, float z, float reach) {
  EditorObjectRef best;
  // A NaN or non-positive reach fails !(reach > 0), so nothing is picked.
  if (!finite2(x, z) || !(reach > 0)) return best;
  // Distances are compared squared in double: a reach of 5 accepts d2 up to 25, so an object
  // exactly 5 feet away is still picked.
  double best_d2 = double(reach) * reach;
  auto consider = [&](EditorObjectKind kind, int index, float ox, float oz) {
    const double dx = double(ox) - x, dz = double(oz) - z, d2 = dx * dx + dz * dz;
    // With <=, an object at the same distance as the best one found so far replaces it. Objects
    // are tried as checkpoints, gates, statues, billboards and then decals, so on a tie the kind
    // tried later wins.
    if (d2 <= best_d2) {
      best_d2 = d2;
      best = {kind, index};
    }
  };
  if (const TimingGates *g = e->track.gates) {
    for (size_t k = 0; k < g->checkpoints.size(); k++)
      consider(EditorObjectKind::checkpoint, int(k), g->checkpoints[k].centre[0],
               g->checkpoints[k].centre[2]);
    for (size_t k = 0; k < g->starting_gates.size(); k++)
      consider(EditorObjectKind::starting_gate, int(k), g->starting_gates[k].position[0],
               g->starting_gates[k].position[2]);
  }
  if (const Scenery *s = e->track.scenery) {
    // Statues that show a starting gate are skipped; the gate itself is picked at its own position
    // instead.
    for (size_t k = 0; k < s->statues.size(); k++)
      if (!s->statues[k].starting_gate)
        consider(EditorObjectKind::statue, int(k), s->statues[k].x, s->statues[k].z);
    for (size_t k = size_t(std::max(0, s->first_billboard)); k < s->sprites.size(); k++)
      consider(EditorObjectKind::billboard, int(k), s->sprites[k].x, s->sprites[k].z);
  }
  if (const Terrain *t = e->track.terrain)
    for (size_t k = 0; k < t->decals.size(); k++)
      consider(EditorObjectKind::decal, int(k), t->decals[k].x, t->decals[k].z);
  return best;
}

// Writes x and z only on success; on false the outputs are left untouched.
bool editor_object_position(const EditorState *e, EditorObjectRef ref, float *x, float *z) {
  const Scenery *s = e->track.scenery;
  const TimingGates *g = e->track.gates;
  const Terrain *t = e->track.terrain;
  switch (ref.kind) {
  case EditorObjectKind::statue:
    if (!s || !in_range(ref.index, s->statues.size())) return false;
    *x = s->statues[size_t(ref.index)].x;
    *z = s->statues[size_t(ref.index)].z;
    return true;
  case EditorObjectKind::billboard:
    if (!is_billboard(s, ref.index)) return false;
    *x = s->sprites[size_t(ref.index)].x;
    *z = s->sprites[size_t(ref.index)].z;
    return true;
  case EditorObjectKind::decal:
    if (!t || !in_range(ref.index, t->decals.size())) return false;
    *x = t->decals[size_t(ref.index)].x;
    *z = t->decals[size_t(ref.index)].z;
    return true;
  case EditorObjectKind::starting_gate:
    if (!g || !in_range(ref.index, g->starting_gates.size())) return false;
    *x = g->starting_gates[size_t(ref.index)].position[0];
    *z = g->starting_gates[size_t(ref.index)].position[2];
    return true;
  case EditorObjectKind::checkpoint:
    if (!g || !in_range(ref.index, g->checkpoints.size())) return false;
    *x = g->checkpoints[size_t(ref.index)].centre[0];
    *z = g->checkpoints[size_t(ref.index)].centre[2];
    return true;
  case EditorObjectKind::none:
    break;
  }
  return false;
}

bool editor_move(EditorState *e, EditorObjectRef ref, float x, float z) {
  Scenery *s = e->track.scenery;
  TimingGates *g = e->track.gates;
  Terrain *t = e->track.terrain;
  // Every kind needs the height field, because new heights are taken from the ground at the new
  // place.
  if (!finite2(x, z) || !t || !t->heights) return false;
  switch (ref.kind) {
  case EditorObjectKind::statue: {
    if (!s || !in_range(ref.index, s->statues.size())) return false;
    Statue &statue = s->statues[size_t(ref.index)];
    statue.x = x;
    statue.z = z;
    // The statue is placed on the ground again, and the grid is rebuilt because its cell may have
    // changed.
    statue_replace(&statue, t);
    statue_grid_build(s, t);
    e->dirty.statues = true;
    return true;
  }
  case EditorObjectKind::billboard: {
    if (!is_billboard(s, ref.index)) return false;
    Sprite &sprite = s->sprites[size_t(ref.index)];
    sprite.x = x;
    sprite.z = z;
    // A billboard keeps its height above ground: y is the new ground height plus y_offset.
    sprite.y = terrain_height(t, x, z) + sprite.y_offset;
    e->dirty.billboards = true;
    return true;
  }
  case EditorObjectKind::decal:
    return edit_decal(e, t, ref.index, [&](Decal &d) {
      d.x = x;
      d.z = z;
    });
  case EditorObjectKind::starting_gate:
    return edit_gate(e, g, ref.index, [&](StartingGate &gate) {
      gate.position[0] = x;
      gate.position[2] = z;
    });
  case EditorObjectKind::checkpoint: {
    if (!g || !in_range(ref.index, g->checkpoints.size())) return false;
    Checkpoint &c = g->checkpoints[size_t(ref.index)];
    c.centre[0] = x;
    // The centre's height follows the ground at the new x and z.
    c.centre[1] = terrain_height(t, x, z);
    c.centre[2] = z;
    e->dirty.gates = true;
    return true;
  }
  case EditorObjectKind::none:
    break;
  }
  return false;
}

bool editor_rotate(EditorState *e, EditorObjectRef ref, float radians) {
  Scenery *s = e->track.scenery;
  TimingGates *g = e->track.gates;
  Terrain *t = e->track.terrain;
  if (!std::isfinite(radians) || !t || !t->heights) return false;
  switch (ref.kind) {
  case EditorObjectKind::statue: {
    if (!s || !in_range(ref.index, s->statues.size())) return false;
    Statue &statue = s->statues[size_t(ref.index)];
    // A statue that faces the camera keeps its facing distance.
    if (statue.angle >= kStatueFacingAngle) {
      e->message = "This statue always faces the camera";
      return false;
    }
    // Angles below -2 pi keep the statue upright on slopes: turning keeps
    // that choice.
    const bool upright = statue.angle <= float(-kTwoPi);
    // For an upright statue, 2 pi is added before wrapping and taken off again afterwards.
    float a = wrap_angle(double(statue.angle) + radians + (upright ? kTwoPi : 0.0));
    statue.angle = upright ? float(a - kTwoPi) : a;
    statue_replace(&statue, t);
    e->dirty.statues = true;
    return true;
  }
  case EditorObjectKind::billboard:
    e->message = "Billboards always face the camera";
    return false;
  case EditorObjectKind::decal:
    return edit_decal(e, t, ref.index, [&](Decal &d) {
      // The sine and cosine stored with the decal are computed again from the wrapped angle,
      // inside the edit so that the relight afterwards uses them.
      d.angle = wrap_angle(double(d.angle) + radians);
      d.sin_angle = std::sin(d.angle);
      d.cos_angle = std::cos(d.angle);
    });
  case EditorObjectKind::starting_gate:
    return edit_gate(e, g, ref.index,
                     [&](StartingGate &gate) { gate.angle = wrap_angle(double(gate.angle) + radians); });
  case EditorObjectKind::checkpoint: {
    if (!g || !in_range(ref.index, g->checkpoints.size())) return false;
    Checkpoint &c = g->checkpoints[size_t(ref.index)];
    const float cs = std::cos(radians), sn = std::sin(radians);
    // Turning about +y: x' = x cos + z sin, z' = -x sin + z cos.
    const float dx = c.direction[0], dz = c.direction[2];
    // For a quarter turn, cos is 0 and sin is 1: the direction (1, 0) becomes (0, -1). Only x and
    // z change; direction[1] is kept.
    c.direction[0] = dx * cs + dz * sn;
    c.direction[2] = -dx * sn + dz * cs;
    e->dirty.gates = true;
    return true;
  }
  case EditorObjectKind::none:
    break;
  }
  return false;
}

bool editor_delete(EditorState *e, EditorObjectRef ref) {
  Scenery *s = e->track.scenery;
  TimingGates *g = e->track.gates;
  Terrain *t = e->track.terrain;
  bool done = false;
  switch (ref.kind) {
  case EditorObjectKind::statue:
    if (!s || !in_range(ref.index, s->statues.size())) break;
    // A statue is protected when either its own flag or a gate's index marks it, because deleting
    // it would leave a gate showing nothing.
    if (s->statues[size_t(ref.index)].starting_gate || gate_of_statue(g, ref.index) >= 0) {
      e->message = "That statue shows a starting gate: delete the gate";
      break;
    }
    erase_statue(e, ref.index);
    e->dirty.statues = true;
    done = true;
    break;
  case EditorObjectKind::billboard:
    if (!is_billboard(s, ref.index)) break;
    // The picture-name list is trimmed only when it reaches this index, since it can be shorter
    // than sprites.
    s->sprites.erase(s->sprites.begin() + ref.index);
    if (in_range(ref.index, s->sprite_texture_names.size()))
      s->sprite_texture_names.erase(s->sprite_texture_names.begin() + ref.index);
    e->dirty.billboards = true;
    done = true;
    break;
  case EditorObjectKind::decal: {
    if (!t || !in_range(ref.index, t->decals.size())) break;
    // The decal is copied before the erase, because the reference into decals would no longer be
    // valid; the grid is rebuilt first, so the relight sees the ground without it.
    const Decal gone = t->decals[size_t(ref.index)];
    t->decals.erase(t->decals.begin() + ref.index);
    decals_build_grid(t);
    refresh_decal_ground(t, gone);
    e->dirty.terrain = true;
    done = true;
    break;
  }
  case EditorObjectKind::starting_gate: {
    if (!g || !in_range(ref.index, g->starting_gates.size())) break;
    // The last starting gate cannot be deleted.
    if (g->starting_gates.size() == 1) {
      e->message = "A track keeps at least one starting gate";
      break;
    }
    // The statue index is read before the gate is erased; erase_statue then renumbers the
    // remaining gates, so the erased gate is no longer among them.
    const int statue = g->starting_gates[size_t(ref.index)].statue;
    g->starting_gates.erase(g->starting_gates.begin() + ref.index);
    if (s && in_range(statue, s->statues.size())) erase_statue(e, statue);
    e->dirty.gates = true;
    e->dirty.laps = true; // the line-up's places changed
    done = true;
    break;
  }
  case EditorObjectKind::checkpoint: {
    if (!g || !in_range(ref.index, g->checkpoints.size())) break;
    if (g->checkpoints.size() == 1) {
      e->message = "A track keeps at least one checkpoint";
      break;
    }
    // Both lists are edited as copies and written back only after the check, so a refused delete
    // leaves the laps as they were.
    std::vector<int> first = g->first_lap, normal = g->normal_lap;
    drop_from_lap(&first, ref.index);
    drop_from_lap(&normal, ref.index);
    // Each lap needs a counted gate left, or the track would lose its timing.
    if (counted(first) == 0 || counted(normal) == 0) {
      e->message = "That checkpoint is the only counted gate of a lap";
      break;
    }
    // Committed only after the check: the checkpoint goes, the renumbered lists replace the old
    // ones, and the counts are taken again.
    g->checkpoints.erase(g->checkpoints.begin() + ref.index);
    g->first_lap = first;
    g->normal_lap = normal;
    recount_laps(g);
    if (s) {
      // Flagger markers name checkpoints by index: a marker for the deleted one becomes -1, and
      // later ones move down one, as in drop_from_lap.
      for (GateMarker &m : s->flaggers.markers) {
        for (int &c : m.checkpoints) {
          if (c == ref.index)
            c = -1;
          else if (c > ref.index)
            c--;
        }
      }
    }
    e->dirty.gates = true;
    e->dirty.laps = true;
    done = true;
    break;
  }
  case EditorObjectKind::none:
    break;
  }
  if (done) {
    // The selection is cleared, since indices after the deleted object have shifted and the old
    // reference could name another object.
    e->selected = {};
    e->message = std::string(editor_object_kind_name(ref.kind)) + " deleted";
  }
  return done;
}

EditorObjectRef editor_place(EditorState *e, EditorObjectKind kind, float x, float z) {
  Scenery *s = e->track.scenery;
  TimingGates *g = e->track.gates;
  Terrain *t = e->track.terrain;
  EditorObjectRef none;
  // Scenery and the height field are needed for every kind, including decals and checkpoints.
  if (!finite2(x, z) || !t || !t->heights || !s) return none;
  // The object copied: the selected one of this kind, else the first.
  const int chosen = e->selected.kind == kind ? e->selected.index : -1;
  switch (kind) {
  case EditorObjectKind::statue: {
    // An in-range selection is copied even if it shows a gate; otherwise the first statue without
    // the gate flag is used, and with none the stock gate model, texture and shape are used.
    int from = in_range(chosen, s->statues.size()) ? chosen : -1;
    for (size_t k = 0; from < 0 && k < s->statues.size(); k++)
      if (!s->statues[k].starting_gate) from = int(k);
    std::string model = kStartGateModel, texture = kStartGateTexture, shape = kStartGateShape;
    float angle = 0, y_offset = 0;
    if (from >= 0) {
      const Statue &p = s->statues[size_t(from)];
      model = p.model_name;
      texture = p.texture_name;
      shape = p.shape_name;
      angle = p.angle;
      y_offset = p.y_offset;
    }
    const int index = statue_add(s, t, x, y_offset, z, angle, model.c_str(), texture.c_str(), shape.c_str());
    // A failed add (negative index) places nothing and leaves the dirty flags unchanged.
    if (index < 0) return none;
    // Statues the file holds come after the gate statues; a new one goes to
    // the end, which keeps that order.
    statue_grid_build(s, t);
    e->dirty.statues = true;
    return {kind, index};
  }
  case EditorObjectKind::billboard: {
    int from =
        is_billboard(s, chosen) ? chosen : (is_billboard(s, s->first_billboard) ? s->first_billboard : -1);
    if (from < 0) {
      // The track's first billboard: a stock tree, its picture loaded now.
      const int index = sprite_add(s, t, x, kDefaultBillboardSink, z, kDefaultBillboardHeight,
                                   kDefaultBillboardAspect, kDefaultBillboardPicture);
      if (!is_billboard(s, index)) return none;
      // The stock picture is loaded only when the terrain has a texture_load hook; otherwise the
      // new sprite keeps no texture.
      if (t->hooks && t->hooks->texture_load)
        s->sprites[size_t(index)].texture =
            t->hooks->texture_load(t->hooks->context, kDefaultBillboardPicture);
      e->dirty.billboards = true;
      return {kind, index};
    }
    // Taken by value, so the copy's fields are still read correctly after sprite_add has changed
    // sprites.
    const Sprite p = s->sprites[size_t(from)];
    std::string name =
        in_range(from, s->sprite_texture_names.size()) ? s->sprite_texture_names[size_t(from)] : "";
    // A tint other than white is kept by putting it in front of the picture name, in hex: colour
    // (255, 128, 0) gives "#ff8000#" followed by the name. The 9 bytes fit in prefix.
    if (p.colour[0] != 255 || p.colour[1] != 255 || p.colour[2] != 255) {
      char prefix[16];
      snprintf(prefix, sizeof prefix, "#%02x%02x%02x#", p.colour[0], p.colour[1], p.colour[2]);
      name = prefix + name;
    }
    const int index =
        sprite_add(s, t, x, p.y_offset, z, p.height, p.aspect, name.empty() ? nullptr : name.c_str());
    if (!is_billboard(s, index)) return none;
    // The copy shows the same picture without loading it again.
    s->sprites[size_t(index)].texture = p.texture;
    e->dirty.billboards = true;
    return {kind, index};
  }
  case EditorObjectKind::decal: {
    // The copy comes from the selected decal, else from the first one; -1 only when the track has
    // none.
    int from = in_range(chosen, t->decals.size()) ? chosen : (t->decals.empty() ? -1 : 0);
    // At kMaxDecals nothing is added, and no message is set.
    if (t->decals.size() >= size_t(kMaxDecals)) return none;
    Decal d;
    if (from >= 0) {
      // A copy keeps the source's size, angle and picture; only its place changes.
      d = t->decals[size_t(from)];
      d.x = x;
      d.z = z;
    } else if (!decal_make(t, x, z, 0, kDefaultDecalSize, kDefaultDecalAspect, kDefaultDecalPicture, &d)) {
      e->message = std::string("Can't load ") + kDefaultDecalPicture;
      return none;
    }
    t->decals.push_back(d);
    decals_build_grid(t);
    refresh_decal_ground(t, d);
    e->dirty.terrain = true;
    // The new decal is last in the list, so its index is size - 1.
    return {kind, int(t->decals.size()) - 1};
  }
  case EditorObjectKind::starting_gate: {
    if (!g) return none;
    if (g->starting_gates.size() >= size_t(kMaxStartingGates)) {
      e->message = "A track has at most 160 starting gates";
      return none;
    }
    StartingGate gate;
    const int from =
        in_range(chosen, g->starting_gates.size()) ? chosen : (g->starting_gates.empty() ? -1 : 0);
    gate.position[0] = x;
    gate.position[1] = from >= 0 ? g->starting_gates[size_t(from)].position[1] : 0.0f;
    gate.position[2] = z;
    gate.angle = from >= 0 ? g->starting_gates[size_t(from)].angle : 0.0f;
    gate.model_name = from >= 0 ? g->starting_gates[size_t(from)].model_name : kStartGateModel;
    gate.texture_name = from >= 0 ? g->starting_gates[size_t(from)].texture_name : kStartGateTexture;
    gate.shape_name = from >= 0 ? g->starting_gates[size_t(from)].shape_name : kStartGateShape;
    const double a = gate.angle;
    // The statue is set back the same way place_gate_statue does it, and starts at the gate's own
    // height.
    gate.statue = statue_add(s, t, float(x - kGateStatueSetback * std::sin(a)), gate.position[1],
                             float(z - kGateStatueSetback * std::cos(a)), gate.angle, gate.model_name.c_str(),
                             gate.texture_name.c_str(), gate.shape_name.c_str());
    // Flagging the statue keeps editor_pick from offering it and editor_delete from removing it
    // alone.
    if (gate.statue >= 0) s->statues[size_t(gate.statue)].starting_gate = true;
    g->starting_gates.push_back(gate);
    statue_grid_build(s, t);
    e->dirty.gates = true;
    // Adding a gate changes the line-up, so the laps are marked dirty as well as the gates.
    e->dirty.laps = true;
    return {kind, int(g->starting_gates.size()) - 1};
  }
  case EditorObjectKind::checkpoint: {
    if (!g) return none;
    // A new checkpoint takes one slot in the checkpoint list and one in each lap list, so it is
    // refused when any of the three is full.
    if (g->checkpoints.size() >= size_t(kMaxCheckpoints) || g->first_lap.size() >= size_t(kMaxLapEntries) ||
        g->normal_lap.size() >= size_t(kMaxLapEntries)) {
      e->message = "The lap holds as many checkpoints as it can";
      return none;
    }
    Checkpoint c{};
    const int from = in_range(chosen, g->checkpoints.size())
                         ? chosen
                         : (g->checkpoints.empty() ? -1 : int(g->checkpoints.size()) - 1);
    c.radius = from >= 0 ? g->checkpoints[size_t(from)].radius : kDefaultCheckpointRadius;
    c.centre[0] = x;
    c.centre[1] = terrain_height(t, x, z);
    c.centre[2] = z;
    // Riders come from the gate before: the new one faces away from it.
    c.direction[2] = 1;
    if (from >= 0) {
      const float dx = x - g->checkpoints[size_t(from)].centre[0],
                  dz = z - g->checkpoints[size_t(from)].centre[2];
      // The direction is the unit vector from the source to the new centre: from (0, 0) to (3, 4)
      // gives length 5 and direction (0.6, 0, 0.8). At zero distance, +z is kept.
      const float length = std::sqrt(dx * dx + dz * dz);
      if (length > 0) {
        c.direction[0] = dx / length;
        c.direction[2] = dz / length;
      }
    }
    g->checkpoints.push_back(c);
    const int number = int(g->checkpoints.size()) - 1;
    // The new number is appended to both laps without the flag, and the counts are taken again.
    g->first_lap.push_back(number);
    g->normal_lap.push_back(number);
    recount_laps(g);
    e->dirty.gates = true;
    e->dirty.laps = true;
    return {kind, number};
  }
  case EditorObjectKind::none:
    break;
  }
  return none;
}
