// The bike catalogue: list order and file names, values shared by every
// record and by each engine class with their exceptions, gearing, the
// closed- and open-throttle torque curves, lookup by name and the fallback
// for unknown names, and torque table interpolation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bike/bike_info.h"
#include "bike/bike_models.h"
#include "core/runtime.h"

namespace {

// Catalogue order and part file stems, as the model data is named.
struct NameStem {
  const char *name;
  const char *stem;
};
// Catalogue order, one row per model. Several names share a stem: kx450f(2013) and kx450f(2011)
// both use "kx450f", and the four rs50 models reuse the 125 stems.
const NameStem kNames[] = {
    {"crf450(2013)", "crf450v2013"},
    {"kx450f(2013)", "kx450f"},
    {"rmz450(2013)", "rmz450"},
    {"yz450f(2013)", "yz450f"},
    {"450sxf(2013)", "450sxfv2013"},
    {"350sxf(2013)", "350sxfv2013"},
    {"crf450(2011)", "crf450"},
    {"kx450f(2011)", "kx450f"},
    {"rmz450(2011)", "rmz450"},
    {"yz450f(2011)", "yz450f"},
    {"450sxf(2011)", "450sxf"},
    {"350sxf(2011)", "350sxf"},
    {"250sx(2012)", "250sx"},
    {"cr250(2007)", "cr250"},
    {"kx250(2006)", "kx250"},
    {"rm250(2008)", "rm250"},
    {"yz250(2012)", "yz250"},
    {"crf250(2013)", "crf250v2010"},
    {"kx250f(2013)", "kx250fv2013"},
    {"rmz250(2013)", "rmz250v2010"},
    {"yz250f(2013)", "yz250fv2010"},
    {"250sxf(2013)", "250sxfv2013"},
    {"crf250(2009)", "crf250"},
    {"kx250f(2009)", "kx250f"},
    {"rmz250(2009)", "rmz250"},
    {"yz250f(2009)", "yz250f"},
    {"250sxf(2009)", "250sxf"},
    {"crf250(2008)", "crf250"},
    {"kx250f(2008)", "kx250f"},
    {"rmz250(2008)", "rmz250"},
    {"yz250f(2008)", "yz250f"},
    {"cr125", "cr125"},
    {"kx125", "kx125"},
    {"rm125", "rm125"},
    {"yz125", "yz125"},
    {"125sx", "125sx"},
    {"crf250(2007)", "crf250"},
    {"kx250f(2007)", "kx250f"},
    {"rmz250(2007)", "rmz250"},
    {"yz250f(2007)", "yz250f"},
    {"yz250f_se(2006)", "yz250f"},
    {"rs50cr", "cr125"},
    {"rs50kx", "kx125"},
    {"rs50rm", "rm125"},
    {"rs50yz", "yz125"},
};
// Tying the table length to kBikeInfoCount means a catalogue that grows or shrinks fails to
// compile here, instead of the loops below reading past kNames.
static_assert(sizeof kNames / sizeof kNames[0] == kBikeInfoCount);

// Builds the expected asset path, for example at("cr125", "_frame.jm") gives "@cr125_frame.jm".
// Returning std::string lets EXPECT_EQ compare by content against the record's char pointers.
std::string at(const char *stem, const char *suffix) {
  return std::string("@") + stem + suffix;
}

// bike_info_list, bike_info_at and the settings' name and stem tables must agree position by
// position. The list ends in a null after the last record, and indices outside [0, kBikeInfoCount)
// give null.
TEST(BikeCatalogue, ListOrderNamesAndFiles) {
  ASSERT_EQ(bike_info_count(), kBikeInfoCount);
  const BikeInfo *const *list = bike_info_list();
  for (int i = 0; i < kBikeInfoCount; i++) {
    SCOPED_TRACE(kNames[i].name);
    const BikeInfo *b = bike_info_at(i);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(list[i], b);
    EXPECT_STREQ(b->name, kNames[i].name);
    // The settings' name table and the catalogue must agree on order and stems.
    EXPECT_STREQ(bike_model_name(i), kNames[i].name);
    EXPECT_STREQ(bike_model_stem(i), kNames[i].stem);

    const char *stem = kNames[i].stem;
    EXPECT_EQ(b->frame_model, at(stem, "_frame.jm"));
    EXPECT_EQ(b->fork_upper_model, at(stem, "_fork_upper.jm"));
    EXPECT_EQ(b->fork_lower_model, at(stem, "_fork_lower.jm"));
    EXPECT_EQ(b->swingarm_model, at(stem, "_swingarm.jm"));
    EXPECT_EQ(b->side_plates_model, at(stem, "_side_plates.jm"));
    EXPECT_EQ(b->front_plate_model, at(stem, "_front_plate.jm"));
    // yz250f_se(2006) uses the yz250f stem for its parts but has its own texture, the one
    // exception to the stem rule.
    if (strcmp(b->name, "yz250f_se(2006)") == 0)
      EXPECT_STREQ(b->bike_texture, "@yz250f_se.png");
    else
      EXPECT_EQ(b->bike_texture, at(stem, ".png"));

    // Collision shapes, wheels and rider parts are the same for every record. The bind pose is
    // compared by address, so each record must point at the single rider_bind_pose.
    EXPECT_STREQ(b->frame_shape, "@generic_frame.shp");
    EXPECT_STREQ(b->fork_upper_shape, "@generic_fork_upper.shp");
    EXPECT_STREQ(b->fork_lower_shape, "@generic_fork_lower.shp");
    EXPECT_STREQ(b->swingarm_shape, "@generic_swingarm.shp");
    EXPECT_STREQ(b->front_wheel_model, "@front_wheel.jm");
    EXPECT_STREQ(b->front_wheel_shape, "@front_wheel.shp");
    EXPECT_STREQ(b->rear_wheel_model, "@rear_wheel.jm");
    EXPECT_STREQ(b->rear_wheel_shape, "@rear_wheel.shp");
    EXPECT_STREQ(b->wheels_texture, "@wheels.png");
    EXPECT_STREQ(b->head_model, "@rider_head.jm");
    EXPECT_STREQ(b->head_texture, "@rider_head.png");
    EXPECT_STREQ(b->body_model, "@rider_body.jm");
    EXPECT_STREQ(b->body_fp_model, "@rider_body_fp.jm");
    EXPECT_STREQ(b->rider_shape, "@generic_rider.shp");
    EXPECT_STREQ(b->body_texture, "@rider_body.png");
    EXPECT_STREQ(b->rider_plate_model, "@rider_plate.jm");
    EXPECT_EQ(b->bind_pose, &rider_bind_pose);
  }
  // This null after the last entry is what the later tests' `for (...; *r; r++)` loops stop on.
  EXPECT_EQ(list[kBikeInfoCount], nullptr);
  EXPECT_EQ(bike_info_at(-1), nullptr);
  EXPECT_EQ(bike_info_at(kBikeInfoCount), nullptr);
}

// EXPECT_FLOAT_EQ allows only 4 ulps, so figures like 0.833333f must match the stored floats
// almost exactly, not just to six digits.
void expect_vec(const BikeVec3 &v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

void expect_wheel(const WheelMass &w, float ring_r, float ball_r, float ring_m, float hub_r, float hub_m) {
  EXPECT_FLOAT_EQ(w.ring_radius, ring_r);
  EXPECT_FLOAT_EQ(w.ring_ball_radius, ball_r);
  EXPECT_FLOAT_EQ(w.ring_mass, ring_m);
  EXPECT_FLOAT_EQ(w.hub_radius, hub_r);
  EXPECT_FLOAT_EQ(w.hub_mass, hub_m);
}

// Walks the list up to its null and checks the geometry, suspension travel and rider measurements
// that every record shares.
TEST(BikeCatalogue, ValuesSharedByEveryRecord) {
  for (const BikeInfo *const *r = bike_info_list(); *r; r++) {
    const BikeInfo &b = **r;
    SCOPED_TRACE(b.name);
    expect_vec(b.front_axle, 0, 1.09f, 1.11f);
    expect_wheel(b.front_wheel_mass, 0.833333f, 0.333333f, 0.40625f, 0.5f, 0.15625f);
    expect_vec(b.rear_axle, 0, 1.04f, 6.0f);
    expect_wheel(b.rear_wheel_mass, 0.75f, 0.333333f, 0.46875f, 0.5f, 0.3125f);
    expect_vec(b.frame_pos, 0, 1.98f, 3.6f);
    expect_vec(b.frame_size, 0.833333f, 1.666667f, 1.666667f);
    expect_vec(b.fork_upper_pos, 0, 2.9f, 2.16f);
    expect_vec(b.swingarm_pos, 0, 1.34f, 4.99f);
    expect_vec(b.swingarm_pivot, 0, 1.58f, 4.17f);
    expect_vec(b.fork_lower_pos, 0, 1.77f, 1.59f);
    EXPECT_FLOAT_EQ(b.fork_spacing, 0.833333f);
    EXPECT_FLOAT_EQ(b.fork_length, 3.0f);
    EXPECT_FLOAT_EQ(b.fork_preload_min, 0);
    EXPECT_FLOAT_EQ(b.fork_preload_max, 0.083333f);
    // A higher oil level is a smaller air gap: the range runs downwards.
    EXPECT_FLOAT_EQ(b.fork_air_min, 0.416667f);
    EXPECT_FLOAT_EQ(b.fork_air_max, 0.25f);
    EXPECT_FLOAT_EQ(b.fork_compression_damping, 60);
    EXPECT_FLOAT_EQ(b.fork_travel, 1.0f);
    EXPECT_FLOAT_EQ(b.shock_preload_min, 0);
    EXPECT_FLOAT_EQ(b.shock_preload_max, 0.0275f);
    EXPECT_FLOAT_EQ(b.shock_compression_damping, 800);
    EXPECT_FLOAT_EQ(b.swingarm_travel, 0.55f);
    EXPECT_FLOAT_EQ(b.shock_ratio_top, 0.615385f);
    EXPECT_FLOAT_EQ(b.shock_ratio_bottom, 0.615385f);
    expect_vec(b.rider_slide_dir, 0, 1.0f / 12, 1.0f / 12);
    expect_vec(b.rider_pos, 0, 4.5f, 4.12f);
    EXPECT_FLOAT_EQ(b.rider_slide_min, -2.0f / 3);
    EXPECT_FLOAT_EQ(b.rider_slide_max, 0.5f);
    expect_vec(b.head_point, 0, 0.808383f, -0.943369f);
    expect_vec(b.shoulder_left, -0.556f, 0.580375f, -0.654514f);
    expect_vec(b.shoulder_right, 0.556f, 0.580375f, -0.654514f);
    expect_vec(b.hip_left, -0.269f, -0.570887f, 0.670607f);
    expect_vec(b.hip_right, 0.269f, -0.570887f, 0.670607f);
    expect_vec(b.grip_left, -1.097f, 1.145f, 0.753f);
    expect_vec(b.grip_right, 1.097f, 1.145f, 0.753f);
    expect_vec(b.peg_left, -0.6f, -0.557f, 0.584f);
    expect_vec(b.peg_right, 0.6f, -0.557f, 0.584f);
    EXPECT_FLOAT_EQ(b.upper_arm, 0.9f);
    EXPECT_FLOAT_EQ(b.forearm, 1.15f);
    EXPECT_FLOAT_EQ(b.thigh, 1.328f);
    EXPECT_FLOAT_EQ(b.shin, 1.701f);
  }
  // Bind pose spot checks: an elbow, a knee and the pelvis.
  expect_vec(rider_bind_pose.centre[0], -1.456f, 0.875f, 0.01f);
  expect_vec(rider_bind_pose.centre[5], 0.269f, -2.208f, 0.01f);
  expect_vec(rider_bind_pose.centre[8], 0, -0.88f, 0.01f);
}

// The class columns, written out independently of the catalogue's tables.
struct ClassRow {
  const char *engine_class;
  float frame_mass, fork_mass, swingarm_mass, rider_mass;
  float fork_spring_min, fork_spring_max, shock_spring_min, shock_spring_max;
  float fork_rebound, shock_rebound, inertia;
  float shift_down, shift_up, redline;
  float drive_stiffness, clutch_grip;
};
// The initializers are positional and follow the field order above. They give masses, fork and
// shock spring ranges, rebound damping, crank inertia, shift and redline rpm, then drive stiffness
// and clutch grip.
const ClassRow k450f = {"450f",    4.735f,    0.703125f, 0.5025f, 5.46875f, 376.3026f,
                        913.8778f, 2486.285f, 5174.161f, 32,      650,      0.00885f,
                        6000,      10500,     12000,     7500,    0.75f};
const ClassRow k250 = {"250",     4.365625f, 0.75375f,  0.589375f, 5.46875f, 322.5451f,
                       860.1203f, 2083.104f, 4770.979f, 30,        600,      0.006836f,
                       6000,      9000,      10500,     7500,      0.75f};
const ClassRow k250f = {"250f",    4.24f,     0.703125f, 0.504375f, 4.6875f, 335.9845f,
                        873.5597f, 2217.498f, 4905.374f, 30,        600,     0.004883f,
                        8000,      12500,     13250,     7500,      0.75f};
const ClassRow k125 = {"125",     3.65375f,  0.739688f, 0.541875f, 4.6875f, 322.5451f,
                       860.1203f, 1814.316f, 4502.192f, 30,        600,     0.004883f,
                       9400,      12000,     12750,     7500,      0.75f};
// Only the 50 row has a drive stiffness of 1200 and a clutch grip of 1.0. It also has the smallest
// inertia.
const ClassRow k50 = {"50",      3.34125f,  0.739688f, 0.541875f, 4.6875f, 309.1057f,
                      846.6809f, 1814.316f, 4502.192f, 30,        600,     0.001194f,
                      9400,      12000,     12750,     1200,      1.0f};

// The class row a model's chassis values come from, by list position.
const ClassRow &chassis_of(int i) {
  // The tests run in order, so i < 17 only ever sees 12 to 16. Positions 0–11 are the 450s and
  // 350s, 12–16 the 250 two-strokes, 31–35 the 125s and 41–44 the rs50s. Positions 17–30 and 36–40
  // fall through to 250f; for example index 36, crf250(2007), gets k250f.
  if (i < 12) return k450f; // the 450s and 350s
  if (i < 17) return k250;
  if (i >= 31 && i < 36) return k125;
  if (i >= 41) return k50;
  return k250f;
}

// Each record's chassis, spring, shift and drivetrain figures must come from its class row. The
// three exceptions are written inline: the 350s' engine class, the 350s' crank inertia, and the rm
// redline.
TEST(BikeCatalogue, ClassValuesAndExceptions) {
  for (int i = 0; i < kBikeInfoCount; i++) {
    const BikeInfo &b = *bike_info_at(i);
    const ClassRow &c = chassis_of(i);
    SCOPED_TRACE(b.name);
    // Comparing only six characters matches both 350sxf(2013) and 350sxf(2011).
    const bool is_350 = strncmp(b.name, "350sxf", 6) == 0;
    // 350sxf(2013) files as a 250f for the engine sound; both 350s carry a
    // lighter crank than the 450s whose chassis they share.
    EXPECT_STREQ(b.engine_class, strcmp(b.name, "350sxf(2013)") == 0 ? "250f" : c.engine_class);
    EXPECT_FLOAT_EQ(b.engine_inertia, is_350 ? 0.006836f : c.inertia);
    EXPECT_FLOAT_EQ(b.frame_mass, c.frame_mass);
    EXPECT_FLOAT_EQ(b.fork_mass, c.fork_mass);
    EXPECT_FLOAT_EQ(b.swingarm_mass, c.swingarm_mass);
    EXPECT_FLOAT_EQ(b.rider_mass, c.rider_mass);
    EXPECT_FLOAT_EQ(b.fork_spring_min, c.fork_spring_min);
    EXPECT_FLOAT_EQ(b.fork_spring_max, c.fork_spring_max);
    EXPECT_FLOAT_EQ(b.shock_spring_min, c.shock_spring_min);
    EXPECT_FLOAT_EQ(b.shock_spring_max, c.shock_spring_max);
    EXPECT_FLOAT_EQ(b.fork_rebound_damping, c.fork_rebound);
    EXPECT_FLOAT_EQ(b.shock_rebound_damping, c.shock_rebound);
    EXPECT_FLOAT_EQ(b.shift_down_rpm, c.shift_down);
    EXPECT_FLOAT_EQ(b.shift_up_rpm, c.shift_up);
    // rm125 and rs50rm redline at 13750 instead of the 12750 their class rows give.
    const bool rm = strcmp(b.name, "rm125") == 0 || strcmp(b.name, "rs50rm") == 0;
    EXPECT_FLOAT_EQ(b.redline_rpm, rm ? 13750 : c.redline);
    EXPECT_FLOAT_EQ(b.drive_stiffness, c.drive_stiffness);
    EXPECT_FLOAT_EQ(b.clutch_grip, c.clutch_grip);
  }
}

// One gearbox: the primary ratio, the countershaft and rear sprocket teeth (held as floats), and
// six gear ratios. A -1 fills the slot of a missing sixth gear.
struct GearRow {
  const char *name;
  float primary, countershaft, rear_sprocket;
  float gears[6];
};
// One row per distinct gearbox, plus repeats where models share a row.
const GearRow kGearRows[] = {
    {"crf450(2011)", 2.73913f, 13, 48, {1.8f, 1.470588f, 1.235294f, 1.05f, 0.909091f, -1}},
    {"kx450f(2013)", 2.727273f, 13, 50, {1.75f, 1.411765f, 1.1875f, 1.0f, 0.875f, -1}},
    {"rmz450(2011)", 2.625f, 13, 50, {1.8f, 1.470588f, 1.235294f, 1.05f, 0.909091f, -1}},
    {"yz450f(2013)", 2.652174f, 13, 48, {1.928571f, 1.533333f, 1.277778f, 1.090909f, 0.952381f, -1}},
    {"450sxf(2013)", 2.375f, 14, 50, {2.0f, 1.666667f, 1.4f, 1.181818f, 1.0f, -1}},
    {"450sxf(2011)", 2.551724f, 14, 52, {2.125f, 1.631579f, 1.3f, 1.086957f, 0.923077f, -1}},
    {"350sxf(2011)", 3.041667f, 14, 50, {2.0f, 1.625f, 1.333333f, 1.142857f, 0.954545f, -1}},
    {"250sx(2012)", 2.769231f, 13, 48, {2.0f, 1.6f, 1.333333f, 1.142857f, 0.954545f, -1}},
    {"cr250(2007)", 3.0f, 13, 49, {1.8f, 1.470588f, 1.210526f, 1.0f, 0.869565f, -1}},
    {"kx250(2006)", 3.0f, 13, 51, {1.8f, 1.4375f, 1.176471f, 1.0f, 0.869565f, -1}},
    {"rm250(2008)", 3.0f, 13, 50, {1.8f, 1.470588f, 1.210526f, 1.0f, 0.869565f, -1}},
    {"yz250(2012)", 3.0f, 14, 50, {1.928571f, 1.533333f, 1.277778f, 1.090909f, 0.952381f, -1}},
    {"crf250(2013)", 3.166667f, 13, 49, {2.357143f, 1.882353f, 1.55f, 1.333333f, 1.136364f, -1}},
    {"kx250f(2013)", 3.35f, 13, 50, {2.142857f, 1.75f, 1.444444f, 1.235294f, 1.045455f, -1}},
    {"rmz250(2013)", 3.315789f, 13, 49, {2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1}},
    {"yz250f(2013)", 3.352941f, 13, 50, {2.142857f, 1.75f, 1.444444f, 1.222222f, 1.041667f, -1}},
    {"250sxf(2013)", 3.041667f, 13, 50, {2.461539f, 2.0f, 1.647059f, 1.368421f, 1.190476f, 1.090909f}},
    {"250sxf(2009)", 3.090909f, 13, 48, {2.461539f, 2.0f, 1.647059f, 1.368421f, 1.190476f, 1.090909f}},
    {"crf250(2007)", 3.166667f, 13, 51, {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1}},
    {"kx250f(2008)", 3.35f, 13, 48, {2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f, -1}},
    {"rmz250(2009)", 3.210526f, 13, 48, {2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1}},
    {"yz250f_se(2006)", 3.352941f, 13, 48, {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1}},
    {"cr125", 3.15f, 13, 52, {2.357143f, 1.866667f, 1.578947f, 1.294118f, 1.133333f, -1}},
    {"kx125", 3.2f, 13, 51, {2.384615f, 1.857143f, 1.529412f, 1.294118f, 1.125f, 1.0f}},
    {"rm125", 3.368421f, 12, 50, {2.071429f, 1.6875f, 1.444444f, 1.2f, 1.052632f, 0.95f}},
    {"yz125", 3.368421f, 13, 48, {2.384615f, 1.933333f, 1.588235f, 1.352941f, 1.2f, 1.095238f}},
    {"125sx", 3.043478f, 13, 50, {2.461539f, 2.0f, 1.647059f, 1.4f, 1.210526f, 1.090909f}},
    {"rs50rm", 3.714286f, 12, 55, {3.090909f, 2.0f, 1.5f, 1.2f, 1.045455f, 0.956522f}},
};

// Each row is looked up by name, and every gear slot is compared. A missing sixth gear must
// therefore be stored as exactly -1.
TEST(BikeCatalogue, GearingTable) {
  for (const GearRow &row : kGearRows) {
    SCOPED_TRACE(row.name);
    const BikeInfo *b = bike_info_find(row.name);
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->primary_ratio, row.primary);
    EXPECT_FLOAT_EQ(b->countershaft_teeth, row.countershaft);
    EXPECT_FLOAT_EQ(b->rear_sprocket_teeth, row.rear_sprocket);
    for (int g = 0; g < kBikeGearCount; g++)
      EXPECT_FLOAT_EQ(b->gear_ratios[g], row.gears[g]) << "gear " << g + 1;
  }
}

// Each gear must be taller than the one before, meaning a smaller ratio. The loop stops at the
// first slot that is not positive, so a -1 sixth gear ends the check. The primary ratio must
// reduce, staying above 1, and the rear sprocket must be larger than the countershaft.
TEST(BikeCatalogue, GearboxesShiftUpToTallerRatios) {
  int six_speeds = 0;
  for (const BikeInfo *const *r = bike_info_list(); *r; r++) {
    const BikeInfo &b = **r;
    SCOPED_TRACE(b.name);
    // Five gears always; a missing sixth is stored as -1, never 0 or garbage.
    for (int g = 0; g < 5; g++)
      EXPECT_GT(b.gear_ratios[g], 0);
    EXPECT_TRUE(b.gear_ratios[5] > 0 || b.gear_ratios[5] == -1);
    for (int g = 1; g < kBikeGearCount && b.gear_ratios[g] > 0; g++)
      EXPECT_LT(b.gear_ratios[g], b.gear_ratios[g - 1]) << "gear " << g + 1;
    EXPECT_GT(b.primary_ratio, 1);
    EXPECT_GT(b.rear_sprocket_teeth, b.countershaft_teeth);
    six_speeds += b.gear_ratios[5] > 0;
  }
  // 250sxf x2, kx125, rm125, yz125, 125sx, four 50s.
  EXPECT_EQ(six_speeds, 10);
}

// Both closed-throttle curves are rebuilt here from formulas instead of read from the catalogue.
// The four-stroke curve starts 2, 2, 1, 0, then follows -floor((k - 2) / 2): k = 4 gives -1 and k
// = 49 gives -23. The two-stroke curve has 24 listed entries, then -(10 + floor((k - 22) / 2)): k
// = 25 gives -11 and k = 49 gives -23.
TEST(BikeCatalogue, ClosedThrottleShapes) {
  std::vector<float> four(kBikeTorqueEntries), two(kBikeTorqueEntries);
  const float head4[] = {2, 2, 1, 0};
  const float head2[] = {2,      2,  1,      0,      -1, -1.2f, -1.4f, -1.6f, -1.8f, -2, -2.25f, -2.5f,
                         -2.75f, -3, -3.33f, -3.67f, -4, -5,    -6,    -7,    -8,    -9, -10,    -10};
  for (int k = 0; k < kBikeTorqueEntries; k++) {
    four[k] = k < 4 ? head4[k] : -std::floor((k - 2) / 2.0f);
    two[k] = k < 24 ? head2[k] : -(10 + std::floor((k - 22) / 2.0f));
  }
  EXPECT_EQ(four[4], -1);
  EXPECT_EQ(four[49], -23);
  EXPECT_EQ(two[25], -11);
  EXPECT_EQ(two[49], -23);

  for (const BikeInfo *const *r = bike_info_list(); *r; r++) {
    const BikeInfo &b = **r;
    SCOPED_TRACE(b.name);
    const std::string cls = b.engine_class;
    for (int k = 0; k < kBikeTorqueEntries; k++) {
      // Engine class picks the curve. 450f and 250f take the four-stroke curve, and every other
      // class takes the two-stroke one. 350sxf(2013) is filed as 250f, so it takes the four-stroke
      // curve.
      float want = cls == "450f" || cls == "250f" ? four[k] : two[k];
      // The 50s halve the two-stroke curve from entry 4 on, so entry 4 is -0.5 while the leading
      // 2, 2, 1, 0 stay whole.
      if (cls == "50" && k >= 4) want *= 0.5f;
      EXPECT_FLOAT_EQ(b.closed_torque[k], want) << "entry " << k;
    }
  }
}

// The crf450(2013) curve has 25 measured entries, ending in 0 at entry 24, which is 12000 rpm at
// 500 rpm per entry. After that each entry is -(k - 15), running from -10 at entry 25 to -34 at
// entry 49.
TEST(BikeCatalogue, MeasuredFullThrottleCurves) {
  const float crf[25] = {5,     5,     5,     5,     5,     8,     11,    14.1f, 22.2f,
                         22.5f, 25.8f, 29.3f, 30.2f, 30.7f, 31,    30.9f, 30.1f, 29.3f,
                         27.2f, 25.6f, 24.2f, 21.9f, 18.8f, 14.4f, 0};
  const BikeInfo *b = bike_info_find("crf450(2013)");
  ASSERT_NE(b, nullptr);
  for (int k = 0; k < 25; k++)
    EXPECT_FLOAT_EQ(b->open_torque[k], crf[k]) << k;
  for (int k = 25; k < kBikeTorqueEntries; k++)
    EXPECT_FLOAT_EQ(b->open_torque[k], -float(k - 15)) << k;

  // cr125 has 28 measured entries, with zeros at 26 and 27. After them, -((k - 26) / 2) uses
  // integer division, so entries 28 and 29 give -1 and entry 49 gives -11.
  const float cr[28] = {5,      5,      5,      5,      5,      5.7f,   6.4f,   7.2f,   7.9f,   8.6f,
                        9.45f,  10.22f, 10.33f, 10.67f, 11.4f,  12.47f, 13.26f, 14.15f, 14.76f, 15.81f,
                        15.97f, 15.91f, 15.76f, 15.12f, 12.74f, 2.1f,   0,      0};
  b = bike_info_find("cr125");
  ASSERT_NE(b, nullptr);
  for (int k = 0; k < 28; k++)
    EXPECT_FLOAT_EQ(b->open_torque[k], cr[k]) << k;
  for (int k = 28; k < kBikeTorqueEntries; k++)
    EXPECT_FLOAT_EQ(b->open_torque[k], -float((k - 26) / 2)) << k;
  EXPECT_FLOAT_EQ(b->open_torque[49], -11);
}

// Peak torque and where it lies, by group.
struct PeakRange {
  const char *group;
  std::vector<const char *> names;
  float min_peak, max_peak, min_rpm, max_rpm;
};

// Each group bounds the peak torque and where it falls, at index × 500 rpm. For crf450(2013) the
// peak is 31 at entry 14, 7000 rpm, inside 29.7–36.1 and 6500–7500. Counting models against
// kBikeInfoCount at the end makes any model left out of every group fail.
TEST(BikeCatalogue, FullThrottleCurvesPeakWhereStatedAndDropAtTheLimit) {
  const PeakRange groups[] = {
      {"450 four-strokes",
       {"crf450(2013)", "kx450f(2013)", "rmz450(2013)", "yz450f(2013)", "450sxf(2013)", "crf450(2011)",
        "kx450f(2011)", "rmz450(2011)", "yz450f(2011)", "450sxf(2011)"},
       29.7f,
       36.1f,
       6500,
       7500},
      {"350s", {"350sxf(2013)", "350sxf(2011)"}, 27.1f, 27.7f, 8000, 8500},
      {"250 two-strokes",
       {"250sx(2012)", "cr250(2007)", "kx250(2006)", "rm250(2008)", "yz250(2012)"},
       29.9f,
       32.8f,
       7500,
       8000},
      {"250 four-strokes",
       {"crf250(2013)", "kx250f(2013)", "rmz250(2013)", "yz250f(2013)", "250sxf(2013)", "crf250(2009)",
        "kx250f(2009)", "rmz250(2009)", "yz250f(2009)", "250sxf(2009)", "crf250(2008)", "kx250f(2008)",
        "rmz250(2008)", "yz250f(2008)", "crf250(2007)", "kx250f(2007)", "rmz250(2007)", "yz250f(2007)",
        "yz250f_se(2006)"},
       18.3f,
       20.4f,
       8000,
       9500},
      {"125s", {"cr125", "kx125", "rm125", "yz125", "125sx"}, 15.9f, 17.4f, 9500, 10500},
      {"50s", {"rs50cr", "rs50kx", "rs50rm", "rs50yz"}, 4.31f, 4.31f, 9500, 9500},
  };
  int covered = 0;
  for (const PeakRange &g : groups) {
    for (const char *name : g.names) {
      SCOPED_TRACE(name);
      const BikeInfo *b = bike_info_find(name);
      ASSERT_NE(b, nullptr);
      covered++;
      const float *t = b->open_torque;
      // max_element returns the first of equal maxima, so a flat top counts at its lowest rpm.
      const int peak = int(std::max_element(t, t + kBikeTorqueEntries) - t);
      // The 1e-4f slack lets a single-point range such as the 50s' 4.31 match a stored float.
      EXPECT_GE(t[peak], g.min_peak - 1e-4f);
      EXPECT_LE(t[peak], g.max_peak + 1e-4f);
      EXPECT_GE(peak * 500.0f, g.min_rpm);
      EXPECT_LE(peak * 500.0f, g.max_rpm);

      // Flat and positive up to 2000 rpm, rising to the peak, falling after.
      for (int k = 1; k <= 4; k++)
        EXPECT_FLOAT_EQ(t[k], t[0]) << k;
      // Entries 0 to 4 cover 0 to 2000 rpm. The flat start must be above zero and below the peak.
      EXPECT_GT(t[0], 0);
      EXPECT_LT(t[0], t[peak]);
      for (int k = 1; k <= peak; k++)
        EXPECT_GE(t[k], t[k - 1]) << k;

      // The rev limiter: after the last positive entry the curve is 0, then
      // only falls, ending below zero; the last positive entry lies near the
      // redline.
      int last = peak;
      // Walks from the peak along the positive entries. For crf450(2013) it stops at entry 23
      // (14.4), and entry 24 must be exactly 0.
      while (last + 1 < kBikeTorqueEntries && t[last + 1] > 0)
        last++;
      // Stops this model if the curve stays positive to the end, before t[last + 1] is read past
      // the table.
      ASSERT_LT(last + 1, kBikeTorqueEntries);
      EXPECT_FLOAT_EQ(t[last + 1], 0) << "entry " << last + 1;
      for (int k = peak + 1; k < kBikeTorqueEntries; k++)
        EXPECT_LE(t[k], t[k - 1]) << k;
      EXPECT_LT(t[kBikeTorqueEntries - 1], 0);
      // The first zero must lie within 500 rpm of the redline. crf450(2013) reaches 0 at 12000
      // against a 450f redline of 12000. cr125 reaches it at entry 26, 13000 rpm, against 12750.
      EXPECT_GE((last + 1) * 500.0f, b->redline_rpm - 500);
      EXPECT_LE((last + 1) * 500.0f, b->redline_rpm + 500);
      // Full throttle never gives less than closed throttle below the limit.
      for (int k = 0; k <= last; k++)
        EXPECT_GE(t[k], b->closed_torque[k]) << k;
    }
  }
  EXPECT_EQ(covered, kBikeInfoCount);
}

// Lookup matches the whole name exactly: no case folding, no prefix match and no trimming of a
// trailing space. Empty and null names give null.
TEST(BikeCatalogue, FindIsExactAndCaseSensitive) {
  struct Case {
    const char *name;
    const char *found; // nullptr: not found
  } const cases[] = {
      {"crf450(2013)", "crf450(2013)"},
      {"rs50yz", "rs50yz"},
      {"yz250f_se(2006)", "yz250f_se(2006)"},
      {"CRF450(2013)", nullptr},
      {"crf450", nullptr},
      {"crf450(2013) ", nullptr},
      {"cr12", nullptr},
      {"", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const BikeInfo *b = bike_info_find(c.name);
    if (c.found) {
      ASSERT_NE(b, nullptr);
      EXPECT_STREQ(b->name, c.found);
    } else {
      EXPECT_EQ(b, nullptr);
    }
  }
  EXPECT_EQ(bike_info_find(nullptr), nullptr);
}

// bike_info_resolve returns a record for every name here, known or not. In these cases, unknown
// names containing 125 fall back to cr125 and the rest to kx250f(2013). A fallback prints one
// console line naming both bikes. The requested name is cut to its first 20 characters, so
// "a-very-long-bike-name-indeed" shows as "a-very-long-bike-nam".
TEST(BikeCatalogue, ResolveFallsBackByPatternAndSaysSo) {
  struct Case {
    const char *name;
    const char *chosen;
    const char *message; // nullptr: no message
  } const cases[] = {
      {"kx125", "kx125", nullptr},
      {"yz125x", "cr125", "bike info for 'yz125x' not found using 'cr125' instead"},
      {"rs125(2030)", "cr125", "bike info for 'rs125(2030)' not found using 'cr125' instead"},
      {"CRF450(2013)", "kx250f(2013)", "bike info for 'CRF450(2013)' not found using 'kx250f(2013)' instead"},
      {"ktm", "kx250f(2013)", "bike info for 'ktm' not found using 'kx250f(2013)' instead"},
      {"", "kx250f(2013)", "bike info for '' not found using 'kx250f(2013)' instead"},
      // Names are cut to 20 characters in the message.
      {"a-very-long-bike-name-indeed", "kx250f(2013)",
       "bike info for 'a-very-long-bike-nam' not found using 'kx250f(2013)' instead"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting the runtime before each case empties the console, so console_recent_line(0) shows
    // only this case's line, or null when nothing was printed.
    runtime_reset_for_tests();
    // The flag starts at the opposite of the expected outcome, which proves that resolve writes it
    // in both directions.
    bool fell_back = !c.message;
    const BikeInfo *b = bike_info_resolve(c.name, &fell_back);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->name, c.chosen);
    EXPECT_EQ(fell_back, c.message != nullptr);
    const char *line = console_recent_line(0);
    if (c.message) {
      ASSERT_NE(line, nullptr);
      EXPECT_STREQ(line, c.message);
    } else {
      EXPECT_EQ(line, nullptr);
    }
  }
  runtime_reset_for_tests();
  // A null name, with no flag pointer passed, also falls back to kx250f(2013).
  const BikeInfo *b = bike_info_resolve(nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->name, "kx250f(2013)");
}

// The table holds k * k at 500 rpm per entry, so results are easy to check by hand. 750 rpm lies
// halfway between 1 and 4, giving 2.5. 24250 rpm lies between entries 48 and 49, 2304 and 2401,
// giving 2352.5. Below 0 the result holds at entry 0, and above 24500 it holds at entry 49.
TEST(BikeCatalogue, TorqueLookupInterpolatesAndClamps) {
  float table[kBikeTorqueEntries];
  for (int k = 0; k < kBikeTorqueEntries; k++)
    table[k] = float(k * k);
  struct Case {
    float rpm, want;
  } const cases[] = {
      {0, 0},           {500, 1},      {750, 2.5f},   {1250, 6.5f}, {24000, 2304},
      {24250, 2352.5f}, {24500, 2401}, {90000, 2401}, {-3000, 0},
  };
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(bike_torque_lookup(table, c.rpm), c.want) << c.rpm;
  // NaN gives entry 0's value and infinity gives the last entry's, the same values the clamps
  // give.
  EXPECT_FLOAT_EQ(bike_torque_lookup(table, NAN), 0);
  EXPECT_FLOAT_EQ(bike_torque_lookup(table, INFINITY), 2401);
}

} // namespace
