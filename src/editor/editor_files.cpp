// The editor's files: attaching to a track, saving what changed with a
// backup on the first save of a session, "edinfo", new tracks from a flat
// template, and the POV-Ray export.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "assets/model.h"
#include "core/data_file.h"
#include "core/runtime.h"
#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "track/gates.h"
#include "track/scenery.h"
#include "track/terrain.h"

// A backup walks this list and copies each name it can read, skipping the rest, so a track without
// "decals" or "edinfo" still backs up; a name added here goes into every later backup.
const char *const kEditorTrackFiles[] = {"terrain.hf",   "terrain.png", "shading.ppm", "shadingx2.ppm",
                                         "tilemap",      "decals",      "billboards",  "statues",
                                         "timing_gates", "edinfo"};
// The count follows from the array's size, so adding or removing a name needs no other change.
const int kEditorTrackFileCount = int(sizeof kEditorTrackFiles / sizeof kEditorTrackFiles[0]);

namespace {

// Folders are numbered backup001 to backup999 by the "%03d" in editor_backup; once all exist,
// editor_backup returns "" and editor_save refuses to write.
constexpr int kMaxBackups = 999;                     // numbered backup folders of one track
// 256 << 20 is 268435456 bytes; read_whole reports false as soon as the bytes read would pass it.
constexpr size_t kBackupFileMax = size_t(256) << 20; // larger is no track file
// With four gates 6 feet apart, the offsets (k - 1.5) * 6 put them at -9, -3, 3 and 9 feet from
// the field's middle.
constexpr int kNewTrackGates = 4;                    // starting gates of a new track
constexpr float kNewTrackGateGap = 6.0f;             // feet between them

// Reads a whole game-data file; false when it cannot be opened or is
// unreasonably large.
bool read_whole(const std::string &name, std::string *bytes) {
  // bytes is cleared on every path, so a caller that ignores the result still never sees an
  // earlier file's contents.
  DataFile *f = data_open(name.c_str(), "rb");
  bytes->clear();
  if (!f) return false;
  char buffer[65536];
  size_t n;
  bool ok = true;
  // Reads in 64 KiB chunks until data_read gives 0.
  while ((n = data_read(f, buffer, sizeof buffer)) > 0) {
    // The test comes before the append, so bytes never grows past the limit; it keeps what was
    // read before it, but the false return tells callers to treat the file as unreadable.
    if (bytes->size() + n > kBackupFileMax) {
      ok = false;
      break;
    }
    bytes->append(buffer, n);
  }
  // The file is closed on both the finished and the refused path.
  data_close(f);
  return ok;
}

// Joins the prefix from search_dir(0) directly with rel and stats the result; any entry, file or
// folder, counts. False when search_dir(0) gives nullptr.
bool home_path_exists(const std::string &rel) {
  const char *home = search_dir(0);
  if (!home) return false;
  struct stat st;
  return stat((std::string(home) + rel).c_str(), &st) == 0;
}

} // namespace

// Builds the "@"-prefixed game-data name that data_open and the scenery file helpers take, e.g.
// ("tracks/mesa", "edinfo") gives "@tracks/mesa/edinfo"; editor_save drops the "@" again when it
// prints a folder.
std::string editor_track_file(const std::string &track_dir, const char *file) {
  return "@" + track_dir + "/" + file;
}

// ---------------------------------------------------------------------------
// Life cycle

const char *editor_tool_name(EditorTool tool) {
  static const char *const kNames[kEditorToolCount] = {"Raise", "Lower", "Smooth", "Flatten",
                                                       "Ramp",  "Paint", "Objects"};
  const int k = int(tool);
  // A value outside the enumeration shows "Raise", the tool an EditorState starts with.
  return k >= 0 && k < kEditorToolCount ? kNames[k] : "Raise";
}

bool editor_attach(EditorState *e, const EditorTrack &track) {
  Terrain *t = track.terrain;
  // A terrain without heights or with no samples cannot be edited or copied into the undo ring.
  if (!t || !t->heights || t->S <= 0) return false;
  // Counts as the same track when all three pointers match and the ring still holds copies;
  // editor_detach empties the ring, so after a detach this is always false.
  const bool same = e->track.terrain == t && e->track.scenery == track.scenery &&
                    e->track.gates == track.gates && e->undo.count > 0;
  e->track = track;
  // Cleared on both paths, before the early return.
  t->frozen = false;
  // Undo copies, dirty marks, the backup flag, gradients, points and the camera all stay as they
  // were.
  if (same) return true;

  undo_ring_clear(&e->undo);
  e->stroke_open = false;
  e->dirty = {};
  // A fresh track gets its own backup folder on its first save.
  e->backed_up = false;
  e->selected = {};
  // Keeps the paint tile inside the new track's tiles, e.g. tile 9 with 4 tiles becomes 3; with no
  // tiles the upper bound max(0, -1) gives 0.
  e->paint_tile = std::clamp(e->paint_tile, 0, std::max(0, t->tile_count - 1));
  e->gradients.clear();
  e->points.clear();
  std::string text;
  // Without an "edinfo" both lists stay empty; edinfo_parse clears and refills them.
  if (scenery_read_file(editor_track_file(t->track, "edinfo"), &text))
    edinfo_parse(text, &e->gradients, &e->points);
  // The first copy is the terrain as loaded, so the first undo has a state to return to.
  undo_ring_push(&e->undo, t);

  // Over the first starting gate, looking along -z, or over the middle.
  float x = 0.5f * t->extent, z = 0.5f * t->extent;
  if (track.gates && !track.gates->starting_gates.empty()) {
    // Yaw 0 looks along -z, so standing 60 feet towards +z puts the gate ahead. A gate at (100, y,
    // 200) gives a camera at x 100, z 260, 40 feet above the ground there.
    x = track.gates->starting_gates[0].position[0];
    z = track.gates->starting_gates[0].position[2] + 60.0f;
  }
  e->camera.position[0] = x;
  e->camera.position[2] = z;
  e->camera.position[1] = terrain_height(t, x, z) + 40.0f;
  e->camera.yaw = 0;
  e->camera.pitch = -0.5f;
  e->message = "Editing " + t->track;
  return true;
}

void editor_detach(EditorState *e) {
  // Closes an open stroke before the ring is emptied. The dirty marks, gradients and points are
  // not touched here; a later attach resets them.
  editor_commit(e);
  undo_ring_clear(&e->undo);
  e->track = {};
  e->selected = {};
}

bool editor_unsaved(const EditorState *e) {
  const EditorDirty &d = e->dirty;
  // laps has no file of its own, so it does not count as unsaved.
  return d.terrain || d.billboards || d.statues || d.gates || d.edinfo;
}

// ---------------------------------------------------------------------------
// Saving

std::string editor_backup(const std::string &track_dir) {
  if (track_dir.empty()) return "";
  int number = 1;
  char folder[64];
  // Takes the lowest free number, so with backup001 and backup003 present the next folder is
  // backup002.
  for (;; number++) {
    if (number > kMaxBackups) {
      console_messagef("No free backup folder for '%.900s'", track_dir.c_str());
      return "";
    }
    snprintf(folder, sizeof folder, "backup%03d", number);
    if (!home_path_exists(track_dir + "/" + folder)) break;
  }
  const std::string base = editor_track_file(track_dir, folder);
  for (int k = 0; k < kEditorTrackFileCount; k++) {
    std::string bytes;
    // Missing, unreadable or oversized files are skipped, not treated as failures.
    if (!read_whole(editor_track_file(track_dir, kEditorTrackFiles[k]), &bytes)) continue;
    // ".bak" keeps the copy out of the track list, which takes any folder
    // with a "terrain.hf" for a track.
    const std::string to = base + "/" + kEditorTrackFiles[k] + ".bak";
    // The first failed write ends the backup with ""; copies already written stay in the folder.
    if (!scenery_write_file(to, bytes)) {
      console_messagef("Can't write the backup '%.900s'", to.c_str());
      return "";
    }
  }
  return base;
}

bool editor_save(EditorState *e) {
  Terrain *t = e->track.terrain;
  if (!t || !t->heights) return false;
  // Closes any open stroke before the dirty marks are read.
  editor_commit(e);
  // With nothing to write, no backup is made either.
  if (!editor_unsaved(e)) {
    e->message = "Nothing changed since the last save";
    return true;
  }
  // At most one backup per attach. When it fails nothing is written and backed_up stays false, so
  // the next save tries again.
  if (!e->backed_up) {
    const std::string folder = editor_backup(t->track);
    if (folder.empty()) {
      e->message = "Not saved: the backup of the old files failed";
      return false;
    }
    e->backed_up = true;
    // The + 1 skips the "@" of the game-data name.
    console_messagef("The previous files of '%.900s' are in '%.900s'", t->track.c_str(), folder.c_str() + 1);
  }
  // Marks of files already written are cleared; the failed file and those after it keep their
  // marks for the next save.
  auto failed = [&](const char *what) {
    e->message = std::string("Not saved: ") + what + " could not be written";
    return false;
  };
  if (e->dirty.terrain) {
    if (!terrain_save(t)) return failed("the ground");
    e->dirty.terrain = false;
  }
  // Without a scenery the billboard mark is left set.
  if (e->dirty.billboards && e->track.scenery) {
    if (!billboards_save(e->track.scenery)) return failed("'billboards'");
    e->dirty.billboards = false;
  }
  if (e->dirty.statues && e->track.scenery) {
    if (!statues_save(e->track.scenery)) return failed("'statues'");
    e->dirty.statues = false;
  }
  if (e->dirty.gates && e->track.gates) {
    if (!gates_save(e->track.gates)) return failed("'timing_gates'");
    e->dirty.gates = false;
  }
  if (e->dirty.edinfo) {
    // "edinfo" is rewritten whole from the two lists.
    if (!scenery_write_file(editor_track_file(t->track, "edinfo"), edinfo_format(e->gradients, e->points)))
      return failed("'edinfo'");
    e->dirty.edinfo = false;
  }
  e->message = "Saved " + t->track;
  console_messagef("Saved '%.900s'", t->track.c_str());
  return true;
}

// ---------------------------------------------------------------------------
// "edinfo"

std::string edinfo_format(const std::vector<EditorGradient> &gradients,
                          const std::vector<EditorPoint> &points) {
  std::string out;
  char line[256];
  for (const EditorGradient &g : gradients) {
    // "%f" writes six decimals, e.g. point 1 at (12.5, 3) becomes "add_point 1 12.500000
    // 3.000000", which edinfo_parse reads back; gradients come first, then points.
    snprintf(line, sizeof line, "add_gradient %f %f %f %f\n", double(g.x0), double(g.z0), double(g.x1),
             double(g.z1));
    out += line;
  }
  for (const EditorPoint &p : points) {
    snprintf(line, sizeof line, "add_point %d %f %f\n", p.number, double(p.x), double(p.z));
    out += line;
  }
  return out;
}

void edinfo_parse(const std::string &text, std::vector<EditorGradient> *gradients,
                  std::vector<EditorPoint> *points) {
  gradients->clear();
  points->clear();
  size_t start = 0;
  while (start < text.size()) {
    // A last line with no line feed ends at the text's end; start = end + 1 then passes the size
    // and stops the loop.
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Lines are short; a longer one is not ours and is skipped whole.
    if (end - start < 512) {
      const std::string line = text.substr(start, end - start);
      float v[4];
      int number;
      // The leading blank in the format skips any indentation, and text after the last number,
      // such as a carriage return, is ignored.
      if (std::sscanf(line.c_str(), " add_gradient %f %f %f %f", &v[0], &v[1], &v[2], &v[3]) == 4) {
        // sscanf accepts "nan" and "inf" for %f, so each value is checked; gradients past 4096 are
        // dropped.
        if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]) &&
            gradients->size() < size_t(kEditorMaxGradients))
          gradients->push_back({v[0], v[1], v[2], v[3]});
      } else if (std::sscanf(line.c_str(), " add_point %d %f %f", &number, &v[0], &v[1]) == 3) {
        if (std::isfinite(v[0]) && std::isfinite(v[1])) {
          // A number given again moves that point.
          auto same = std::find_if(points->begin(), points->end(),
                                   [&](const EditorPoint &p) { return p.number == number; });
          // A repeated number replaces its point even when the list is full; only new numbers past
          // 64 are dropped.
          if (same != points->end())
            *same = {number, v[0], v[1]};
          else if (points->size() < size_t(kEditorMaxPoints))
            points->push_back({number, v[0], v[1]});
        }
      }
    }
    start = end + 1;
  }
}

// ---------------------------------------------------------------------------
// New tracks

bool track_name_valid(const std::string &name, std::string *why) {
  auto refuse = [&](const char *text) {
    if (why) *why = text;
    return false;
  };
  if (name.empty()) return refuse("The name is empty");
  if (name.size() > size_t(kTrackNameMax)) return refuse("The name is too long");
  // Checked on the whole name first, e.g. "a..b" is refused here even though each of its
  // characters is allowed.
  if (name.find("..") != std::string::npos) return refuse("The name may not contain \"..\"");
  if (name[0] == '.' || name[0] == ' ') return refuse("The name may not start with a dot or a blank");
  // Also refuses a trailing dot or blank, e.g. "Mesa." or "Mesa ".
  if (name.back() == ' ' || name.back() == '.') return refuse("The name may not end with a dot or a blank");
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.' || c == ' ';
    // Separators are tested before the general rule so the player gets the more specific message;
    // "x/y" reports the separator.
    if (c == '/' || c == '\\' || c == ':') return refuse("The name may not contain a folder separator");
    if (!ok) return refuse("Use letters, digits, blanks, \"_\", \"-\" and \".\" only");
  }
  return true;
}

namespace {

// A flat field's light: the sun on level ground plus the ambient, stored at
// half scale like the shading map.
void flat_shading(const Lighting &light, uint8_t rgb[3]) {
  // A sun below the horizon adds nothing, leaving only the ambient.
  float up = std::clamp(light.sun_vector[1], 0.0f, 1.0f);
  for (int c = 0; c < 3; c++) {
    const float value = (light.sun_color[c] * up + light.ambient[c]) * 0.5f;
    // E.g. sun colour 0.8 straight overhead with ambient 0.2 gives (0.8 + 0.2) * 0.5 = 0.5, and
    // 0.5 * 255 = 127.5 is cut to 127.
    rgb[c] = uint8_t(std::clamp(std::trunc(value * 255.0f), 0.0f, 255.0f));
  }
}

} // namespace

std::string editor_new_track(const std::string &name, const std::string &template_track, int n, float spacing,
                             std::string *why) {
  std::string reason;
  if (!track_name_valid(name, &reason)) {
    if (why) *why = reason;
    return "";
  }
  // !(spacing > 0) also refuses NaN, which fails every comparison.
  if (n < kTerrainMinN || n > kTerrainMaxN || !(spacing > 0) || !std::isfinite(spacing)) {
    if (why) *why = "The field size is out of range";
    return "";
  }
  const std::string dir = "tracks/" + name;
  std::string probe;
  // A readable "terrain.hf" is what marks an existing track.
  if (read_whole(editor_track_file(dir, "terrain.hf"), &probe)) {
    if (why) *why = "A track of that name exists already";
    return "";
  }
  // The ground tiles and the light come from the template track.
  std::string tiles, tiles_file = "tileinfo";
  // "tileinfo" is preferred; whichever name was found is written under the same name in the new
  // track.
  if (!read_whole(editor_track_file(template_track, "tileinfo"), &tiles)) {
    tiles_file = "texturelist";
    if (!read_whole(editor_track_file(template_track, "texturelist"), &tiles)) {
      if (why) *why = "The template track has no ground tiles";
      return "";
    }
  }
  std::string lighting_text;
  const bool have_lighting = read_whole(editor_track_file(template_track, "lighting"), &lighting_text);
  Lighting light;
  if (have_lighting) lighting_load(&light, template_track.c_str());

  // R tile cells and S = 2R + 1 height samples a side; e.g. n 6 gives R 64 and S 129, and at
  // spacing 4 an extent of 2 * 64 * 4 = 512 feet.
  const int R = 1 << n, S = 2 * R + 1;
  const float extent = 2.0f * float(R) * spacing;
  // Heights inline after ":", all at the base height.
  char header[128];
  snprintf(header, sizeof header, "%d %f %f %f :", n, double(spacing), 0.0, 1.0);
  std::string hf = header;
  // Two zero bytes per sample after the header; S 129 gives 33282 bytes.
  hf.append(size_t(S) * size_t(S) * 2, '\0');
  uint8_t rgb[3];
  flat_shading(light, rgb);
  char ppm_header[64];
  snprintf(ppm_header, sizeof ppm_header, "P6\n%d %d\n255\n", S, S);
  // "shadingx2.ppm" holds the light as kept in memory; "shading.ppm" the
  // same doubled, as older readers expect it.
  std::string shading_x2 = ppm_header, shading = ppm_header;
  uint8_t doubled[3];
  for (int c = 0; c < 3; c++)
    doubled[c] = rgb[c] >= 128 ? 255 : uint8_t(rgb[c] * 2);
  // One RGB triple per sample, matching the S by S size in the P6 header.
  for (size_t k = 0; k < size_t(S) * size_t(S); k++) {
    shading_x2.append(reinterpret_cast<const char *>(rgb), 3);
    shading.append(reinterpret_cast<const char *>(doubled), 3);
  }
  // R * R cells, all tile 0.
  const std::string tilemap(size_t(R) * size_t(R), '\0');

  // A row of starting gates near one edge, heading into the field, and a
  // square lap of four checkpoints round the middle.
  std::string gates = "startinggate:\n";
  char line[256];
  const float gx = 0.5f * extent, gz = 0.85f * extent;
  for (int k = 0; k < kNewTrackGates; k++) {
    // Each gate line is "[x y z] heading", here with y 0 and heading 0; extent 512 gives gz 435.2
    // and x 247, 253, 259 and 265.
    snprintf(line, sizeof line, "[%f %f %f] %f\n", double(gx + (k - 1.5f) * kNewTrackGateGap), 0.0,
             double(gz), 0.0);
    gates += line;
  }
  gates += "checkpoints:\n";
  // Extent 512 gives corners at 153.6 and 358.4 feet and a radius of 40.96; small fields keep at
  // least 10 feet.
  const float lo = 0.3f * extent, hi = 0.7f * extent, radius = std::max(10.0f, 0.08f * extent);
  const float corners[4][4] = {{0.5f * extent, hi, 0, -1},
                               {lo, 0.5f * extent, 0, -1},
                               {0.5f * extent, lo, 1, 0},
                               {hi, 0.5f * extent, 0, 1}};
  for (const auto &c : corners) {
    // Each line is "radius [x 0 z] [a 0 b]", taking a and b from the last two values of the row.
    snprintf(line, sizeof line, "%f [%f %f %f] [%f %f %f]\n", double(radius), double(c[0]), 0.0, double(c[1]),
             double(c[2]), 0.0, double(c[3]));
    gates += line;
  }
  gates += "firstlap:\n0 1 2 3 \nnormallap:\n0 1 2 3 \n";

  // tiles_file.c_str() stays valid because tiles_file outlives this array; the first failed write
  // returns "", leaving the files already written in place.
  const std::pair<const char *, const std::string *> files[] = {
      {"terrain.hf", &hf},   {"shading.ppm", &shading}, {"shadingx2.ppm", &shading_x2},
      {"tilemap", &tilemap}, {"timing_gates", &gates},  {tiles_file.c_str(), &tiles}};
  for (const auto &[file, bytes] : files)
    if (!scenery_write_file(editor_track_file(dir, file), *bytes)) {
      if (why) *why = std::string("Can't write '") + file + "'";
      return "";
    }
  if (have_lighting && !scenery_write_file(editor_track_file(dir, "lighting"), lighting_text)) {
    if (why) *why = "Can't write 'lighting'";
    return "";
  }
  // Written last: the track's name and a line feed.
  if (!scenery_write_file(editor_track_file(dir, "desc"), name + "\n")) {
    if (why) *why = "Can't write 'desc'";
    return "";
  }
  return dir;
}

// ---------------------------------------------------------------------------
// POV-Ray export

std::string editor_pov_scene(const Terrain *t, const Scenery *s) {
  std::string out;
  // Without a terrain the scene is empty.
  if (!t || !t->heights) return out;
  char line[512];
  const int S = t->S;
  const float extent = t->extent;
  out += "// Rutline track scene: the game's axes (y up), mirrored in z at the end\n"
         "// because POV-Ray's axes are left-handed.\n"
         "#version 3.6;\n"
         "global_settings { assumed_gamma 1.0 }\n";
  const Lighting *light = s ? &s->lighting : nullptr;
  // Without a scenery the sun lies along (1, 1, 1) with white light and ambient 0.5.
  const float sun[3] = {light ? light->sun_vector[0] : 1.0f, light ? light->sun_vector[1] : 1.0f,
                        light ? light->sun_vector[2] : 1.0f};
  const float sun_colour[3] = {light ? light->sun_color[0] : 1.0f, light ? light->sun_color[1] : 1.0f,
                               light ? light->sun_color[2] : 1.0f};
  const float ambient[3] = {light ? light->ambient[0] : 0.5f, light ? light->ambient[1] : 0.5f,
                            light ? light->ambient[2] : 0.5f};
  const float centre_y = 0.5f * (t->min_height + t->max_height);
  // Camera and light are given in POV-Ray's axes (z already mirrored).
  snprintf(line, sizeof line,
           "camera { location <%f,%f,%f> look_at <%f,%f,%f> angle 60 }\n"
           "light_source { <%f,%f,%f> color rgb <%f,%f,%f> parallel point_at <0,0,0> }\n"
           "background { color rgb <0.6,0.7,0.9> }\n",
           double(0.5f * extent), double(centre_y + 0.6f * extent), double(0.2f * extent),
           double(0.5f * extent), double(centre_y), double(-0.5f * extent), double(sun[0] * 10000),
           double(sun[1] * 10000), double(-sun[2] * 10000), double(sun_colour[0]), double(sun_colour[1]),
           double(sun_colour[2]));
  out += line;

  out += "union {\n";
  // The ground: every sample a vertex with its smoothed normal, two
  // triangles per square split as the game splits them. Items are separated
  // by commas, none after the last.
  auto item = [&](bool first) { out += first ? "\t\t" : ",\n\t\t"; };
  out += "mesh2 {\n\tvertex_vectors {\n";
  snprintf(line, sizeof line, "\t\t%d,\n", S * S);
  out += line;
  // Vertex j * S + i lies at x = i * spacing, z = j * spacing, the numbering face_indices uses.
  for (int j = 0; j < S; j++)
    for (int i = 0; i < S; i++) {
      item(i == 0 && j == 0);
      snprintf(line, sizeof line, "<%f,%f,%f>", double(float(i) * t->spacing),
               double(t->heights[size_t(j) * size_t(S) + size_t(i)]), double(float(j) * t->spacing));
      out += line;
    }
  out += "\n\t}\n\tnormal_vectors {\n";
  snprintf(line, sizeof line, "\t\t%d,\n", S * S);
  out += line;
  for (int j = 0; j < S; j++)
    for (int i = 0; i < S; i++) {
      item(i == 0 && j == 0);
      const TerrainVector n = terrain_sample_normal(t, i, j);
      snprintf(line, sizeof line, "<%f,%f,%f>", double(n.x), double(n.y), double(n.z));
      out += line;
    }
  out += "\n\t}\n\tface_indices {\n";
  // E.g. S 129 gives 2 * 128 * 128 = 32768 triangles.
  snprintf(line, sizeof line, "\t\t%d,\n", 2 * (S - 1) * (S - 1));
  out += line;
  for (int j = 0; j + 1 < S; j++)
    for (int i = 0; i + 1 < S; i++) {
      item(i == 0 && j == 0);
      const int a = j * S + i, b = a + 1, c = a + S, d = c + 1;
      // A checkerboard of diagonals: squares with even i + j split along a to d, odd ones along b
      // to c; square (0, 0) gives <0,1,S+1> and <0,S+1,S>.
      if ((i + j) % 2 == 0)
        snprintf(line, sizeof line, "<%d,%d,%d>,<%d,%d,%d>", a, b, d, a, d, c);
      else
        snprintf(line, sizeof line, "<%d,%d,%d>,<%d,%d,%d>", a, b, c, b, d, c);
      out += line;
    }
  out += "\n\t}\n";
  snprintf(line, sizeof line,
           "\ttexture { pigment { color rgb <0.55,0.45,0.33> } finish { ambient rgb <%f,%f,%f> diffuse 0.8 } "
           "}\n}\n",
           double(ambient[0] * 0.5f), double(ambient[1] * 0.5f), double(ambient[2] * 0.5f));
  out += line;

  // Statues with models: each model's mesh once, then an object per statue
  // placed by its rotation rows (the statue's axes in world coordinates).
  if (s) {
    // A model's index in this list names its declaration Model0, Model1 and so on; a model whose
    // mesh2 cannot be formatted is never declared, so each statue using it is skipped.
    std::vector<const Model *> declared;
    for (const Statue &statue : s->statues) {
      if (!statue.model) continue;
      auto found = std::find(declared.begin(), declared.end(), statue.model);
      int index = int(found - declared.begin());
      if (found == declared.end()) {
        std::string mesh;
        if (!model_format_mesh2(*statue.model, &mesh)) continue;
        index = int(declared.size());
        declared.push_back(statue.model);
        snprintf(line, sizeof line, "// %s\n#declare Model%d = ", statue.model_name.c_str(), index);
        out += line;
        out += mesh;
      }
      const float *r = statue.rotation;
      // POV-Ray's matrix takes the nine rotation values row by row, then the translation, here the
      // statue's position.
      snprintf(line, sizeof line,
               "object { Model%d texture { pigment { color rgb <0.8,0.8,0.8> } } matrix "
               "<%f,%f,%f, %f,%f,%f, %f,%f,%f, %f,%f,%f> }\n",
               index, double(r[0]), double(r[1]), double(r[2]), double(r[3]), double(r[4]), double(r[5]),
               double(r[6]), double(r[7]), double(r[8]), double(statue.x), double(statue.y),
               double(statue.z));
      out += line;
    }
  }
  // Closes the union and mirrors all of it, ground and statues, in z.
  out += "scale <1,1,-1>\n}\n";
  return out;
}

bool editor_export_pov(EditorState *e) {
  Terrain *t = e->track.terrain;
  if (!t || !t->heights) return false;
  // The scene goes to "@<track>/track.pov" through the same temporary-file helper as the track
  // files.
  const std::string name = editor_track_file(t->track, "track.pov");
  if (!scenery_write_file(name, editor_pov_scene(t, e->track.scenery))) {
    e->message = "Can't write 'track.pov'";
    console_message("Can't write 'track.pov'");
    return false;
  }
  e->message = "Exported " + t->track + "/track.pov";
  console_messagef("Exported '%.900s/track.pov'", t->track.c_str());
  return true;
}
