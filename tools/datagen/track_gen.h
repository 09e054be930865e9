// Track generation, shared by the course, tile and file stages.
//
// A track is a closed course laid over rolling ground: a Catmull-Rom spline
// through control points, sampled every foot, with a bed that follows the
// smoothed ground along the course, flattened across, raised into berms on
// the outside of turns and shaped into jumps and whoops on straights. The
// start gate stands at the first control point, which lies on a straight
// running north (-z); the course is 128 ft wide there for the 40 pickets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datagen.h"

struct Vec2 {
  double x, z; // feet
};

enum class FeatureKind { kTable, kWhoops, kRollers };

struct Feature {
  FeatureKind kind;
  double at;     // wished position, fraction of the lap from the gate
  double height; // feet
};

enum class GroundKind { kRolling, kSandBowl, kHillside };

struct TrackDef {
  std::string dir;     // directory name
  std::string display; // first line of "desc"
  std::string blurb;   // rest of "desc"
  int n;               // log2 of the tile map side
  double spacing;      // feet between height samples
  uint32_t seed;
  GroundKind ground;
  double hill_height;        // feet, size of the ground's undulation
  double half_width;         // feet, normal course half width
  std::vector<Vec2> control; // closed loop; [0] is the gate, [last], [0], [1] on one north-south line
  std::vector<Feature> features;
  // Surfaces: the course tile, the ground beside it, and extras.
  std::string course_tile;  // "dirt" or "sand"
  std::string outside_tile; // "grass" or "scrub"
  bool mud;                 // a muddy stretch in the lowest part of the course
  // Palette of the tiles (albedo, 0..1).
  double course_rgb[3], outside_rgb[3];
  // Light.
  double sun_colour[3], ambient[3], fog_rgb[3], fog_density;
  int trees; // how many trees to try to place
};

// The tracks of the default data set, in the order they are made.
const std::vector<TrackDef> &track_defs();


// The course sampled every `ds` feet (about 1), index 0 at the gate.
struct Course {
  std::vector<Vec2> p;         // centre line
  std::vector<Vec2> t;         // unit tangent (direction of travel)
  std::vector<double> curv;    // signed curvature, 1/ft (+ turns towards the left normal)
  std::vector<double> hw;      // half width, feet
  std::vector<double> bed;     // bed height along the centre line (smoothed ground), feet
  std::vector<double> feature; // jump and whoop profile added to the bed, feet
  std::vector<double> berm;    // berm height at the outer edge, feet
  std::vector<int> feature_id; // index into TrackDef::features, -1 for none
  double ds = 1;               // feet between samples
  double length = 0;           // feet
  int size() const { return int(p.size()); }
  // Left normal of sample k: the tangent turned a quarter to the left.
  Vec2 normal(int k) const { return {-t[k].z, t[k].x}; }
};

// Everything made for one track before its files are written.
struct TrackBuild {
  const TrackDef *def = nullptr;
  int R = 0, S = 0;
  double extent = 0;
  Course course;
  std::vector<double> ground;   // S*S natural ground heights
  std::vector<double> height;   // S*S final heights before quantising
  std::vector<int32_t> nearest; // S*S nearest course sample, -1 when far
  std::vector<float> lateral;   // S*S signed offset along the left normal, feet
  std::vector<float> dist;      // S*S distance to the nearest course sample, feet (large when far)
  // Quantised as written: base + U * (top - base) / 65535, with the heights
  // the game will read back.
  float base = 0, top = 0;
  std::vector<uint16_t> samples;
  std::vector<float> heights;          // S*S as the game reads them
  std::vector<uint8_t> lit;            // S*S, 255 = in sunlight ("shadows.pgm")
  std::vector<uint8_t> shading;        // S*S*3 at half scale ("shadingx2.ppm")
  std::vector<uint8_t> tilemap;        // R*R
  std::vector<std::string> tile_names; // texture file names in tile order
  std::vector<bool> tile_is_course;    // per tile: a course surface
  std::vector<Vec2> tree_spots;        // trees, for their shadows and the map
};

// Course and heights (track_course.cpp).
bool course_build(const TrackDef &def, TrackBuild *b);
void terrain_build(TrackBuild *b);
// Height of the final field at (x, z), bilinear over the samples.
double field_height(const TrackBuild &b, double x, double z);
// True when (x, z) is on the course bed (not beside it).
bool on_course(const TrackBuild &b, double x, double z);
// Quantises, ray-marches the shadows and computes the shading.
void terrain_light(TrackBuild *b, const double sun[3]);

// Ground tiles (tiles.cpp): writes the tile textures and "tileinfo", fills
// tile_names and the tile map.
void tiles_make(DataSet &ds, TrackBuild *b);

// Arc-length helpers.
int course_index(const Course &c, double s); // sample at arc length s (wraps)
double wrap_s(const Course &c, double s);    // s into 0..length
