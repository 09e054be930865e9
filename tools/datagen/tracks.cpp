// The tracks of the default data set. To add one, append a TrackDef: a
// closed loop of control points (feet, inside the field of 2^n * 2 * spacing
// feet, well away from its edge), whose first point is the start gate and
// whose last, first and second points lie on one north-south line so the
// start straight runs north; features are placed on the first straight
// stretch at or after their wished position. The tool refuses a course that
// comes near itself or has no straight for a feature.
#include "track_gen.h"

const std::vector<TrackDef> &track_defs() {
  static const std::vector<TrackDef> defs = [] {
    std::vector<TrackDef> d;

    TrackDef rabbit;
    rabbit.dir = "rabbithill";
    rabbit.display = "Rabbit Hill";
    rabbit.blurb = "Loam and grass over rolling farmland, round the hill and back.";
    rabbit.n = 9;
    rabbit.spacing = 1;
    rabbit.seed = 1201;
    rabbit.ground = GroundKind::kRolling;
    rabbit.hill_height = 14;
    rabbit.half_width = 13;
    rabbit.control = {{840, 700}, {840, 480}, {800, 300}, {700, 190}, {560, 160}, {420, 190}, {330, 280},
                      {340, 400}, {450, 460}, {560, 520}, {590, 620}, {520, 700}, {360, 650}, {230, 560},
                      {170, 700}, {220, 850}, {380, 900}, {560, 880}, {700, 930}, {840, 880}};
    rabbit.features = {{FeatureKind::kTable, 0.12, 5.0},
                       {FeatureKind::kWhoops, 0.35, 1.6},
                       {FeatureKind::kTable, 0.55, 3.5},
                       {FeatureKind::kRollers, 0.75, 3.0}};
    rabbit.course_tile = "dirt";
    rabbit.outside_tile = "grass";
    rabbit.mud = true;
    rabbit.course_rgb[0] = 0.46, rabbit.course_rgb[1] = 0.34, rabbit.course_rgb[2] = 0.23;
    rabbit.outside_rgb[0] = 0.3, rabbit.outside_rgb[1] = 0.45, rabbit.outside_rgb[2] = 0.17;
    rabbit.sun_colour[0] = 1.0, rabbit.sun_colour[1] = 0.95, rabbit.sun_colour[2] = 0.86;
    rabbit.ambient[0] = 0.42, rabbit.ambient[1] = 0.46, rabbit.ambient[2] = 0.55;
    rabbit.fog_rgb[0] = 0.74, rabbit.fog_rgb[1] = 0.82, rabbit.fog_rgb[2] = 0.92;
    rabbit.fog_density = 0.0004;
    rabbit.trees = 220;
    d.push_back(rabbit);

    TrackDef sand;
    sand.dir = "sandpit";
    sand.display = "Sand Pit";
    sand.blurb = "Deep sand in an old quarry bowl: fast sweepers and soft, rutting corners.";
    sand.n = 8;
    sand.spacing = 2;
    sand.seed = 2203;
    sand.ground = GroundKind::kSandBowl;
    sand.hill_height = 22;
    sand.half_width = 15;
    sand.control = {{200, 700}, {200, 470}, {250, 290}, {380, 200}, {540, 230}, {620, 340},
                    {560, 460}, {430, 470}, {480, 620}, {650, 640}, {800, 560}, {870, 700},
                    {800, 860}, {620, 880}, {450, 800}, {330, 900}, {200, 880}};
    sand.features = {{FeatureKind::kRollers, 0.15, 3.0},
                     {FeatureKind::kTable, 0.4, 4.5},
                     {FeatureKind::kWhoops, 0.7, 2.0}};
    sand.course_tile = "sand";
    sand.outside_tile = "scrub";
    sand.mud = false;
    sand.course_rgb[0] = 0.78, sand.course_rgb[1] = 0.68, sand.course_rgb[2] = 0.5;
    sand.outside_rgb[0] = 0.72, sand.outside_rgb[1] = 0.64, sand.outside_rgb[2] = 0.46;
    sand.sun_colour[0] = 1.0, sand.sun_colour[1] = 0.93, sand.sun_colour[2] = 0.8;
    sand.ambient[0] = 0.5, sand.ambient[1] = 0.48, sand.ambient[2] = 0.47;
    sand.fog_rgb[0] = 0.86, sand.fog_rgb[1] = 0.83, sand.fog_rgb[2] = 0.76;
    sand.fog_density = 0.0006;
    sand.trees = 60;
    d.push_back(sand);

    TrackDef ridge;
    ridge.dir = "ridgeback";
    ridge.display = "Ridgeback";
    ridge.blurb = "Red clay on a steep hillside: long climbs, off-camber traverses and a big table.";
    ridge.n = 9;
    ridge.spacing = 1;
    ridge.seed = 3307;
    ridge.ground = GroundKind::kHillside;
    ridge.hill_height = 60;
    ridge.half_width = 12;
    ridge.control = {{520, 820}, {520, 600}, {560, 430}, {700, 330}, {850, 300}, {880, 180},
                     {760, 120}, {560, 140}, {380, 110}, {220, 170}, {160, 310}, {260, 410},
                     {380, 470}, {300, 620}, {170, 720}, {200, 880}, {360, 930}, {520, 940}};
    ridge.features = {
        {FeatureKind::kTable, 0.2, 6.0}, {FeatureKind::kWhoops, 0.45, 1.5}, {FeatureKind::kTable, 0.7, 3.5}};
    ridge.course_tile = "dirt";
    ridge.outside_tile = "grass";
    ridge.mud = true;
    ridge.course_rgb[0] = 0.55, ridge.course_rgb[1] = 0.32, ridge.course_rgb[2] = 0.2;
    ridge.outside_rgb[0] = 0.26, ridge.outside_rgb[1] = 0.42, ridge.outside_rgb[2] = 0.17;
    ridge.sun_colour[0] = 1.0, ridge.sun_colour[1] = 0.96, ridge.sun_colour[2] = 0.9;
    ridge.ambient[0] = 0.4, ridge.ambient[1] = 0.45, ridge.ambient[2] = 0.56;
    ridge.fog_rgb[0] = 0.72, ridge.fog_rgb[1] = 0.8, ridge.fog_rgb[2] = 0.9;
    ridge.fog_density = 0.0005;
    ridge.trees = 300;
    d.push_back(ridge);
    return d;
  }();
  return defs;
}
