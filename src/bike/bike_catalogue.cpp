// The compiled-in bike catalogue: values every model shares, values that
// follow the engine class, and each model's own gearing, engine curve and
// file names. The records are assembled once from these tables.
//
// [SECTION] Shared values
// [SECTION] Engine classes
// [SECTION] Closed-throttle curves
// [SECTION] Full-throttle curves
// [SECTION] Models
// [SECTION] Assembly
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "bike/bike_info_internal.h"

namespace {

// ---- [SECTION] Shared values ---------------------------------------------

constexpr BikeVec3 kFrontAxle = {0, 1.09f, 1.11f};
// place_parts copies these axle positions and wheel masses into every record unchanged, whatever
// the model or class. Editing one moves or reweighs that part on all the bikes in the catalogue.
constexpr WheelMass kFrontWheelMass = {0.833333f, 0.333333f, 0.40625f, 0.5f, 0.15625f};
// The two axles share x, sit 4.89 apart along z (6.0 minus 1.11) and differ by 0.05 in height.
constexpr BikeVec3 kRearAxle = {0, 1.04f, 6.0f};
constexpr WheelMass kRearWheelMass = {0.75f, 0.333333f, 0.46875f, 0.5f, 0.3125f};
constexpr BikeVec3 kFramePos = {0, 1.98f, 3.6f};
constexpr BikeVec3 kFrameSize = {0.833333f, 1.666667f, 1.666667f};
constexpr BikeVec3 kForkUpperPos = {0, 2.9f, 2.16f};
constexpr BikeVec3 kSwingarmPos = {0, 1.34f, 4.99f};
constexpr BikeVec3 kSwingarmPivot = {0, 1.58f, 4.17f};
constexpr BikeVec3 kForkLowerPos = {0, 1.77f, 1.59f};
constexpr BikeVec3 kRiderPos = {0, 4.5f, 4.12f};
// This vector is not unit length. Its y and z parts are equal, so it points halfway between up and
// +z, with a length of about 0.118.
constexpr BikeVec3 kRiderSlideDir = {0, 1.0f / 12.0f, 1.0f / 12.0f};

// ---- [SECTION] Engine classes --------------------------------------------

enum ClosedShape { kClosedFourStroke, kClosedTwoStroke, kClosedFifty };

// Each row holds the values one engine class lends to every model that names it as its chassis.
// assemble picks the row by ModelValues::chassis and hands it to place_parts, set_suspension,
// set_drivetrain and set_rider.
struct ClassValues {
  const char *engine_class;
  float frame_mass, fork_mass, swingarm_mass, rider_mass;
  // Each spring pair is a min and max range, and in every row the min is below the max.
  float fork_spring_min, fork_spring_max;
  float shock_spring_min, shock_spring_max;
  float fork_rebound_damping, shock_rebound_damping;
  float engine_inertia;
  // In every row shift_down_rpm is below shift_up_rpm, which is below redline_rpm. For example,
  // the 250f row has 8000, 12500 and 13250.
  float shift_down_rpm, shift_up_rpm, redline_rpm;
  // The drive stiffness is 7500 and the clutch grip 0.75 for every class except the 50, which has
  // 1200 and 1.0.
  float drive_stiffness, clutch_grip;
  // This selects which branch closed_curve takes for every model of the class.
  ClosedShape closed;
  // Besides the tail shape, this also makes bike_torque_curve_draw round the redline's table entry
  // up (ceil) instead of down (floor).
  bool two_stroke; // shapes the rev-limit drop of the drawn full-throttle curves
};

// The order must match the rows of kClasses, since the index reads that array directly. k50 is
// also tested in set_drivetrain to halve the drawn tail.
enum ClassIndex { k450f, k250, k250f, k125, k50, kClassCount };

// Rows follow ClassIndex order, and the values follow the field order of ClassValues. Inserting a
// field there shifts every later value in each row.
constexpr ClassValues kClasses[kClassCount] = {
    {"450f", 4.735f, 0.703125f, 0.5025f, 5.46875f, 376.3026f, 913.8778f, 2486.285f, 5174.161f, 32, 650,
     0.00885f, 6000, 10500, 12000, 7500, 0.75f, kClosedFourStroke, false},
    {"250", 4.365625f, 0.75375f, 0.589375f, 5.46875f, 322.5451f, 860.1203f, 2083.104f, 4770.979f, 30, 600,
     0.006836f, 6000, 9000, 10500, 7500, 0.75f, kClosedTwoStroke, true},
    {"250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.9845f, 873.5597f, 2217.498f, 4905.374f, 30, 600,
     0.004883f, 8000, 12500, 13250, 7500, 0.75f, kClosedFourStroke, false},
    {"125", 3.65375f, 0.739688f, 0.541875f, 4.6875f, 322.5451f, 860.1203f, 1814.316f, 4502.192f, 30, 600,
     0.004883f, 9400, 12000, 12750, 7500, 0.75f, kClosedTwoStroke, true},
    {"50", 3.34125f, 0.739688f, 0.541875f, 4.6875f, 309.1057f, 846.6809f, 1814.316f, 4502.192f, 30, 600,
     0.001194f, 9400, 12000, 12750, 1200, 1.0f, kClosedFifty, true},
};

// The 350s run a 450 chassis and its rpm bands with a lighter crank.
constexpr float kInertia350 = 0.006836f;

// ---- [SECTION] Closed-throttle curves ------------------------------------

// Engine braking grows with engine speed; the two-strokes brake less at
// middle speeds, and the 50s half as hard.
void closed_curve(ClosedShape shape, float table[kBikeTorqueEntries]) {
  // These are the first 23 entries, 0 to 22, of the two-stroke and fifty curves. The head ends at
  // -10, so the tail's first value, also -10, continues it without a step.
  static constexpr float kTwoStrokeHead[23] = {2,     2,  1,      0,     -1,     -1.2f, -1.4f,  -1.6f,
                                               -1.8f, -2, -2.25f, -2.5f, -2.75f, -3,    -3.33f, -3.67f,
                                               -4,    -5, -6,     -7,    -8,     -9,    -10};
  // Four-stroke tail traced: k=4 gives -(2/2) = -1, k=5 gives -(3/2) = -1 by integer division, k=6
  // gives -2, and k=49 gives -(47/2) = -23.
  if (shape == kClosedFourStroke) {
    // 2, 2, 1, 0, then -1, -1, -2, -2, ... down to -23 at entry 49.
    static constexpr float kHead[4] = {2, 2, 1, 0};
    for (int k = 0; k < kBikeTorqueEntries; k++)
      table[k] = k < 4 ? kHead[k] : -float((k - 2) / 2);
    // Returning here keeps the two-stroke loop below from overwriting the four-stroke table.
    return;
  }
  // Two-stroke: the measured head, then -10, -11, -11, -12, -12, ... -23.
  for (int k = 0; k < kBikeTorqueEntries; k++)
    table[k] = k < 23 ? kTwoStrokeHead[k] : k == 23 ? -10.0f : -float(10 + (k - 22) / 2);
  // Only entries from 4 onward are halved, so the idle head 2, 2, 1, 0 stays as it is. Entry 4
  // goes from -1 to -0.5, and the last two-stroke value, -(10 + 27/2) = -23, becomes -11.5.
  if (shape == kClosedFifty)
    for (int k = 4; k < kBikeTorqueEntries; k++)
      table[k] *= 0.5f;
}

// ---- [SECTION] Full-throttle curves --------------------------------------

// Two measured curves; every other model's curve is drawn by
// bike_torque_curve_draw from its peak.
constexpr float kCrf450v2013Open[kBikeTorqueEntries] = {
    5,     5,   5,     5,     5,     8,     11,    14.1f, 22.2f, 22.5f, 25.8f, 29.3f, 30.2f,
    30.7f, 31,  30.9f, 30.1f, 29.3f, 27.2f, 25.6f, 24.2f, 21.9f, 18.8f, 14.4f, 0,     -10,
    -11,   -12, -13,   -14,   -15,   -16,   -17,   -18,   -19,   -20,   -21,   -22,   -23,
    -24,   -25, -26,   -27,   -28,   -29,   -30,   -31,   -32,   -33,   -34};

// Both measured curves reach their highest value where their model's peak_rpm falls, taking
// 500-rpm entries as kLowEnd's comment implies. Here that is 15.97 at entry 20 (10000 rpm), and 31
// at entry 14 (7000 rpm) for the 450. Their models' peak_torque values are not read, because
// set_drivetrain copies these tables instead.
constexpr float kCr125Open[kBikeTorqueEntries] = {
    5,      5,     5,      5,      5,      5.7f,   6.4f,   7.2f,   7.9f,   8.6f,   9.45f,  10.22f, 10.33f,
    10.67f, 11.4f, 12.47f, 13.26f, 14.15f, 14.76f, 15.81f, 15.97f, 15.91f, 15.76f, 15.12f, 12.74f, 2.1f,
    0,      0,     -1,     -1,     -2,     -2,     -3,     -3,     -4,     -4,     -5,     -5,     -6,
    -6,     -7,    -7,     -8,     -8,     -9,     -9,     -10,    -10,    -11,    -11};

// ---- [SECTION] Models ----------------------------------------------------

struct Gearing {
  // The primary reduction, between crank and gearbox.
  float primary;
  // Sprocket tooth counts, stored as floats and copied as they are into the record.
  float countershaft, rear_sprocket;
  // A -1 in the sixth slot marks a five-speed box. set_drivetrain copies all slots, the sentinel
  // included.
  float gears[kBikeGearCount];
};

// Gearboxes shared by several models. -1 marks a five-speed box.
constexpr Gearing kGearCrf450 = {2.73913f, 13, 48, {1.8f, 1.470588f, 1.235294f, 1.05f, 0.909091f, -1}};
// Some boxes share the same five ratios and differ only in primary and sprockets: the crf450 and
// rmz450, the cr250 and rm250, and the yz450f and yz250.
constexpr Gearing kGearKx450f = {2.727273f, 13, 50, {1.75f, 1.411765f, 1.1875f, 1.0f, 0.875f, -1}};
constexpr Gearing kGearRmz450 = {2.625f, 13, 50, {1.8f, 1.470588f, 1.235294f, 1.05f, 0.909091f, -1}};
constexpr Gearing kGearYz450f = {
    2.652174f, 13, 48, {1.928571f, 1.533333f, 1.277778f, 1.090909f, 0.952381f, -1}};
// The 2013 and 2011 450sxf boxes differ in every ratio and sprocket, so each year keeps its own
// table.
constexpr Gearing kGear450sxf13 = {2.375f, 14, 50, {2.0f, 1.666667f, 1.4f, 1.181818f, 1.0f, -1}};
constexpr Gearing kGear450sxf11 = {2.551724f, 14, 52, {2.125f, 1.631579f, 1.3f, 1.086957f, 0.923077f, -1}};
constexpr Gearing kGear350sxf = {3.041667f, 14, 50, {2.0f, 1.625f, 1.333333f, 1.142857f, 0.954545f, -1}};
constexpr Gearing kGear250sx = {2.769231f, 13, 48, {2.0f, 1.6f, 1.333333f, 1.142857f, 0.954545f, -1}};
constexpr Gearing kGearCr250 = {3.0f, 13, 49, {1.8f, 1.470588f, 1.210526f, 1.0f, 0.869565f, -1}};
constexpr Gearing kGearKx250 = {3.0f, 13, 51, {1.8f, 1.4375f, 1.176471f, 1.0f, 0.869565f, -1}};
constexpr Gearing kGearRm250 = {3.0f, 13, 50, {1.8f, 1.470588f, 1.210526f, 1.0f, 0.869565f, -1}};
constexpr Gearing kGearYz250 = {3.0f, 14, 50, {1.928571f, 1.533333f, 1.277778f, 1.090909f, 0.952381f, -1}};
constexpr Gearing kGearCrf250v13 = {
    3.166667f, 13, 49, {2.357143f, 1.882353f, 1.55f, 1.333333f, 1.136364f, -1}};
constexpr Gearing kGearKx250fv13 = {3.35f, 13, 50, {2.142857f, 1.75f, 1.444444f, 1.235294f, 1.045455f, -1}};
constexpr Gearing kGearRmz250v13 = {
    3.315789f, 13, 49, {2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1}};
constexpr Gearing kGearYz250fv13 = {
    3.352941f, 13, 50, {2.142857f, 1.75f, 1.444444f, 1.222222f, 1.041667f, -1}};
// This box and the one below are six-speed: their sixth slot holds a real ratio rather than -1.
// Their gears are equal, and only the primary and rear sprocket differ.
constexpr Gearing kGear250sxf13 = {
    3.041667f, 13, 50, {2.461539f, 2.0f, 1.647059f, 1.368421f, 1.190476f, 1.090909f}};
constexpr Gearing kGear250sxf09 = {
    3.090909f, 13, 48, {2.461539f, 2.0f, 1.647059f, 1.368421f, 1.190476f, 1.090909f}};
constexpr Gearing kGearCrf250 = {3.166667f, 13, 51, {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1}};
constexpr Gearing kGearKx250f = {3.35f, 13, 48, {2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f, -1}};
constexpr Gearing kGearRmz250 = {
    3.210526f, 13, 48, {2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1}};
constexpr Gearing kGearYz250f = {3.352941f, 13, 48, {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1}};
constexpr Gearing kGearCr125 = {3.15f, 13, 52, {2.357143f, 1.866667f, 1.578947f, 1.294118f, 1.133333f, -1}};
// This is a six-speed box, like the rm125, yz125 and 125sx boxes below.
constexpr Gearing kGearKx125 = {3.2f, 13, 51, {2.384615f, 1.857143f, 1.529412f, 1.294118f, 1.125f, 1.0f}};
constexpr Gearing kGearRm125 = {3.368421f, 12, 50, {2.071429f, 1.6875f, 1.444444f, 1.2f, 1.052632f, 0.95f}};
constexpr Gearing kGearYz125 = {
    3.368421f, 13, 48, {2.384615f, 1.933333f, 1.588235f, 1.352941f, 1.2f, 1.095238f}};
constexpr Gearing kGear125sx = {3.043478f, 13, 50, {2.461539f, 2.0f, 1.647059f, 1.4f, 1.210526f, 1.090909f}};
// All four rs50 models point at this one table, whichever 125 parts they wear.
constexpr Gearing kGearRs50 = {3.714286f, 12, 55, {3.090909f, 2.0f, 1.5f, 1.2f, 1.045455f, 0.956522f}};

// The part files of one stem; the skin is the stem's picture unless a
// model has a skin of its own on shared parts.
struct PartFiles {
  // The macro below fills every name with an "@" prefix and a fixed suffix for each part.
  const char *frame_model, *fork_upper_model, *fork_lower_model, *swingarm_model;
  const char *side_plates_model, *front_plate_model, *bike_texture;
};

// The name is built by adjacent string-literal concatenation, so stem and skin must be literals.
// For example, ("yz250f", "yz250f_se") gives "@yz250f_frame.jm" and so on, with the texture
// "@yz250f_se.png".
#define RL_PART_FILES_SKIN(stem, skin)                                                                       \
  PartFiles {                                                                                                \
    "@" stem "_frame.jm", "@" stem "_fork_upper.jm", "@" stem "_fork_lower.jm", "@" stem "_swingarm.jm",     \
        "@" stem "_side_plates.jm", "@" stem "_front_plate.jm", "@" skin ".png"                              \
  }
// The plain form uses the stem as its own skin, so the texture is "@<stem>.png".
#define RL_PART_FILES(stem) RL_PART_FILES_SKIN(stem, stem)

// This chooses how set_drivetrain fills open_torque: copied from one of the two measured tables,
// or drawn from peak_torque and peak_rpm.
enum CurveSource { kCurveDrawn, kCurveCrf450v2013, kCurveCr125 };

// Each kModels row is one record, and zero or null fields fall back to the chassis class, as noted
// per field.
struct ModelValues {
  const char *name;
  ClassIndex chassis;       // the class whose masses, springs and rpm bands it uses
  const char *engine_class; // nullptr: the chassis class's name
  float engine_inertia;     // 0: the chassis class's
  float redline_rpm;        // 0: the chassis class's
  // Points into the shared Gearing tables above, and is dereferenced without a null check.
  const Gearing *gearing;
  CurveSource curve;
  // Both peak fields are read only for kCurveDrawn.
  float peak_torque; // lb ft, for drawn curves
  float peak_rpm;    // rpm, for drawn curves
  // name_files reads only files, so the stem is not read by the assembly in this file.
  const char *stem;  // part file stem (also in bike_models.cpp)
  PartFiles files;
};

// Catalogue order is the lookup order: the fallback takes the first name
// containing a pattern, so this order must not change.
// clang-format off
const ModelValues kModels[kBikeInfoCount] = {
    {"crf450(2013)",   k450f, nullptr, 0, 0, &kGearCrf450,    kCurveCrf450v2013, 31.0f, 7000, "crf450v2013", RL_PART_FILES("crf450v2013")},
    {"kx450f(2013)",   k450f, nullptr, 0, 0, &kGearKx450f,    kCurveDrawn, 33.6f, 7500, "kx450f",      RL_PART_FILES("kx450f")},
    {"rmz450(2013)",   k450f, nullptr, 0, 0, &kGearRmz450,    kCurveDrawn, 32.3f, 7000, "rmz450",      RL_PART_FILES("rmz450")},
    {"yz450f(2013)",   k450f, nullptr, 0, 0, &kGearYz450f,    kCurveDrawn, 34.2f, 7000, "yz450f",      RL_PART_FILES("yz450f")},
    {"450sxf(2013)",   k450f, nullptr, 0, 0, &kGear450sxf13,  kCurveDrawn, 36.1f, 7500, "450sxfv2013", RL_PART_FILES("450sxfv2013")},
    {"350sxf(2013)",   k450f, "250f", kInertia350, 0, &kGear350sxf, kCurveDrawn, 27.7f, 8500, "350sxfv2013", RL_PART_FILES("350sxfv2013")},
    {"crf450(2011)",   k450f, nullptr, 0, 0, &kGearCrf450,    kCurveDrawn, 30.4f, 6500, "crf450",      RL_PART_FILES("crf450")},
    {"kx450f(2011)",   k450f, nullptr, 0, 0, &kGearKx450f,    kCurveDrawn, 32.8f, 7000, "kx450f",      RL_PART_FILES("kx450f")},
    {"rmz450(2011)",   k450f, nullptr, 0, 0, &kGearRmz450,    kCurveDrawn, 29.7f, 6500, "rmz450",      RL_PART_FILES("rmz450")},
    {"yz450f(2011)",   k450f, nullptr, 0, 0, &kGearYz450f,    kCurveDrawn, 33.0f, 7500, "yz450f",      RL_PART_FILES("yz450f")},
    {"450sxf(2011)",   k450f, nullptr, 0, 0, &kGear450sxf11,  kCurveDrawn, 34.9f, 7000, "450sxf",      RL_PART_FILES("450sxf")},
    {"350sxf(2011)",   k450f, nullptr, kInertia350, 0, &kGear350sxf, kCurveDrawn, 27.1f, 8000, "350sxf", RL_PART_FILES("350sxf")},
    {"250sx(2012)",    k250,  nullptr, 0, 0, &kGear250sx,     kCurveDrawn, 32.8f, 8000, "250sx",       RL_PART_FILES("250sx")},
    {"cr250(2007)",    k250,  nullptr, 0, 0, &kGearCr250,     kCurveDrawn, 30.6f, 7500, "cr250",       RL_PART_FILES("cr250")},
    {"kx250(2006)",    k250,  nullptr, 0, 0, &kGearKx250,     kCurveDrawn, 29.9f, 7500, "kx250",       RL_PART_FILES("kx250")},
    {"rm250(2008)",    k250,  nullptr, 0, 0, &kGearRm250,     kCurveDrawn, 31.2f, 8000, "rm250",       RL_PART_FILES("rm250")},
    {"yz250(2012)",    k250,  nullptr, 0, 0, &kGearYz250,     kCurveDrawn, 31.9f, 7500, "yz250",       RL_PART_FILES("yz250")},
    {"crf250(2013)",   k250f, nullptr, 0, 0, &kGearCrf250v13, kCurveDrawn, 19.8f, 9000, "crf250v2010", RL_PART_FILES("crf250v2010")},
    {"kx250f(2013)",   k250f, nullptr, 0, 0, &kGearKx250fv13, kCurveDrawn, 20.4f, 9500, "kx250fv2013", RL_PART_FILES("kx250fv2013")},
    {"rmz250(2013)",   k250f, nullptr, 0, 0, &kGearRmz250v13, kCurveDrawn, 19.6f, 9000, "rmz250v2010", RL_PART_FILES("rmz250v2010")},
    {"yz250f(2013)",   k250f, nullptr, 0, 0, &kGearYz250fv13, kCurveDrawn, 20.1f, 9000, "yz250fv2010", RL_PART_FILES("yz250fv2010")},
    {"250sxf(2013)",   k250f, nullptr, 0, 0, &kGear250sxf13,  kCurveDrawn, 20.2f, 9500, "250sxfv2013", RL_PART_FILES("250sxfv2013")},
    {"crf250(2009)",   k250f, nullptr, 0, 0, &kGearCrf250,    kCurveDrawn, 19.0f, 8500, "crf250",      RL_PART_FILES("crf250")},
    {"kx250f(2009)",   k250f, nullptr, 0, 0, &kGearKx250f,    kCurveDrawn, 19.5f, 9000, "kx250f",      RL_PART_FILES("kx250f")},
    {"rmz250(2009)",   k250f, nullptr, 0, 0, &kGearRmz250,    kCurveDrawn, 19.1f, 8500, "rmz250",      RL_PART_FILES("rmz250")},
    {"yz250f(2009)",   k250f, nullptr, 0, 0, &kGearYz250f,    kCurveDrawn, 19.3f, 8500, "yz250f",      RL_PART_FILES("yz250f")},
    {"250sxf(2009)",   k250f, nullptr, 0, 0, &kGear250sxf09,  kCurveDrawn, 19.7f, 9000, "250sxf",      RL_PART_FILES("250sxf")},
    {"crf250(2008)",   k250f, nullptr, 0, 0, &kGearCrf250,    kCurveDrawn, 18.8f, 8500, "crf250",      RL_PART_FILES("crf250")},
    {"kx250f(2008)",   k250f, nullptr, 0, 0, &kGearKx250f,    kCurveDrawn, 19.2f, 8500, "kx250f",      RL_PART_FILES("kx250f")},
    {"rmz250(2008)",   k250f, nullptr, 0, 0, &kGearRmz250,    kCurveDrawn, 18.9f, 8500, "rmz250",      RL_PART_FILES("rmz250")},
    {"yz250f(2008)",   k250f, nullptr, 0, 0, &kGearYz250f,    kCurveDrawn, 19.0f, 8000, "yz250f",      RL_PART_FILES("yz250f")},
    {"cr125",          k125,  nullptr, 0, 0, &kGearCr125,     kCurveCr125, 15.97f, 10000, "cr125",     RL_PART_FILES("cr125")},
    {"kx125",          k125,  nullptr, 0, 0, &kGearKx125,     kCurveDrawn, 16.6f, 10000, "kx125",      RL_PART_FILES("kx125")},
    {"rm125",          k125,  nullptr, 0, 13750, &kGearRm125, kCurveDrawn, 16.2f, 10500, "rm125",      RL_PART_FILES("rm125")},
    {"yz125",          k125,  nullptr, 0, 0, &kGearYz125,     kCurveDrawn, 17.0f, 10000, "yz125",      RL_PART_FILES("yz125")},
    {"125sx",          k125,  nullptr, 0, 0, &kGear125sx,     kCurveDrawn, 17.4f, 10500, "125sx",      RL_PART_FILES("125sx")},
    {"crf250(2007)",   k250f, nullptr, 0, 0, &kGearCrf250,    kCurveDrawn, 18.5f, 8000, "crf250",      RL_PART_FILES("crf250")},
    {"kx250f(2007)",   k250f, nullptr, 0, 0, &kGearKx250f,    kCurveDrawn, 18.9f, 8500, "kx250f",      RL_PART_FILES("kx250f")},
    {"rmz250(2007)",   k250f, nullptr, 0, 0, &kGearRmz250,    kCurveDrawn, 18.6f, 8000, "rmz250",      RL_PART_FILES("rmz250")},
    {"yz250f(2007)",   k250f, nullptr, 0, 0, &kGearYz250f,    kCurveDrawn, 18.3f, 8000, "yz250f",      RL_PART_FILES("yz250f")},
    {"yz250f_se(2006)", k250f, nullptr, 0, 0, &kGearYz250f,   kCurveDrawn, 18.7f, 8000, "yz250f",      RL_PART_FILES_SKIN("yz250f", "yz250f_se")},
    {"rs50cr",         k50,   nullptr, 0, 0, &kGearRs50,      kCurveDrawn, 4.31f, 9500, "cr125",       RL_PART_FILES("cr125")},
    {"rs50kx",         k50,   nullptr, 0, 0, &kGearRs50,      kCurveDrawn, 4.31f, 9500, "kx125",       RL_PART_FILES("kx125")},
    {"rs50rm",         k50,   nullptr, 0, 13750, &kGearRs50,  kCurveDrawn, 4.31f, 9500, "rm125",       RL_PART_FILES("rm125")},
    {"rs50yz",         k50,   nullptr, 0, 0, &kGearRs50,      kCurveDrawn, 4.31f, 9500, "yz125",       RL_PART_FILES("yz125")},
};
// clang-format on

#undef RL_PART_FILES
#undef RL_PART_FILES_SKIN

// ---- [SECTION] Assembly --------------------------------------------------

// Where the parts sit on the frame and what they weigh.
void place_parts(BikeInfo *b, const ClassValues &c) {
  // Every value here is the same on all models except frame_mass, which comes from the class.
  b->front_axle = kFrontAxle;
  b->front_wheel_mass = kFrontWheelMass;
  b->rear_axle = kRearAxle;
  b->rear_wheel_mass = kRearWheelMass;
  b->frame_pos = kFramePos;
  b->frame_mass = c.frame_mass;
  b->frame_size = kFrameSize;
  b->fork_upper_pos = kForkUpperPos;
  b->swingarm_pos = kSwingarmPos;
  b->swingarm_pivot = kSwingarmPivot;
  b->fork_lower_pos = kForkLowerPos;
}

// Fork and shock: springs, preload, air, damping and travel.
void set_suspension(BikeInfo *b, const ClassValues &c) {
  // Geometry, preload, air, travel and compression damping are fixed for every class. Masses,
  // spring ranges and rebound damping follow the class: 32/650 for the 450f row and 30/600 for the
  // others.
  b->fork_spacing = 0.833333f;
  b->fork_length = 3.0f;
  b->fork_mass = c.fork_mass;
  b->fork_spring_min = c.fork_spring_min;
  b->fork_spring_max = c.fork_spring_max;
  b->fork_preload_min = 0;
  b->fork_preload_max = 0.083333f;
  b->fork_air_min = 0.416667f;
  b->fork_air_max = 0.25f;
  b->fork_compression_damping = 60;
  b->fork_rebound_damping = c.fork_rebound_damping;
  b->fork_travel = 1.0f;

  b->swingarm_mass = c.swingarm_mass;
  b->shock_spring_min = c.shock_spring_min;
  b->shock_spring_max = c.shock_spring_max;
  b->shock_preload_min = 0;
  b->shock_preload_max = 0.0275f;
  b->shock_compression_damping = 800;
  b->shock_rebound_damping = c.shock_rebound_damping;
  b->swingarm_travel = 0.55f;
  // The top and bottom shock ratios are set equal, so the ratio is the same at both ends of the
  // stroke.
  b->shock_ratio_top = 0.615385f;
  b->shock_ratio_bottom = 0.615385f;
}

// Gearing, engine and clutch, and the closed- and open-throttle torque curves.
void set_drivetrain(BikeInfo *b, const ModelValues &m, const ClassValues &c) {
  // Every model has a gearing pointer, because each kModels row takes the address of a Gearing
  // table.
  b->primary_ratio = m.gearing->primary;
  b->countershaft_teeth = m.gearing->countershaft;
  b->rear_sprocket_teeth = m.gearing->rear_sprocket;
  std::copy(std::begin(m.gearing->gears), std::end(m.gearing->gears), b->gear_ratios);
  // Zero means the class value applies. The two 350s carry kInertia350 in place of the 450f
  // class's 0.00885.
  b->engine_inertia = m.engine_inertia > 0 ? m.engine_inertia : c.engine_inertia;
  b->drive_stiffness = c.drive_stiffness;
  b->clutch_grip = c.clutch_grip;
  b->shift_down_rpm = c.shift_down_rpm;
  b->shift_up_rpm = c.shift_up_rpm;
  // Only rm125 and rs50rm set a redline of their own, 13750, above their classes' 12750.
  b->redline_rpm = m.redline_rpm > 0 ? m.redline_rpm : c.redline_rpm;

  // The closed-throttle curve depends only on the class, never on the model.
  closed_curve(c.closed, b->closed_torque);
  switch (m.curve) {
  case kCurveCrf450v2013:
    std::copy(std::begin(kCrf450v2013Open), std::end(kCrf450v2013Open), b->open_torque);
    break;
  case kCurveCr125:
    std::copy(std::begin(kCr125Open), std::end(kCr125Open), b->open_torque);
    break;
  case kCurveDrawn:
    // The redline passed here is b->redline_rpm, already resolved above, so a model's override
    // also moves its rev limiter. The last value halves the negative tail for the 50s. For
    // example, kx450f(2013) draws with a peak of 33.6 at 7500 rpm and a limit of 12000.
    bike_torque_curve_draw(
        {m.peak_torque, m.peak_rpm, b->redline_rpm, c.two_stroke, m.chassis == k50 ? 0.5f : 1.0f},
        b->open_torque);
    break;
  }
}

// The rider: his seat travel and mass, and the points of his body.
void set_rider(BikeInfo *b, const ClassValues &c) {
  // Every rider value is fixed; only rider_mass follows the class.
  b->rider_slide_dir = kRiderSlideDir;
  b->rider_pos = kRiderPos;
  b->rider_slide_min = -2.0f / 3.0f;
  b->rider_slide_max = 0.5f;
  b->rider_mass = c.rider_mass;

  // Left and right points mirror each other in x, with the left side negative.
  b->head_point = {0, 0.808383f, -0.943369f};
  b->shoulder_left = {-0.556f, 0.580375f, -0.654514f};
  b->shoulder_right = {0.556f, 0.580375f, -0.654514f};
  b->hip_left = {-0.269f, -0.570887f, 0.670607f};
  b->hip_right = {0.269f, -0.570887f, 0.670607f};
  b->grip_left = {-1.097f, 1.145f, 0.753f};
  b->grip_right = {1.097f, 1.145f, 0.753f};
  b->peg_left = {-0.6f, -0.557f, 0.584f};
  b->peg_right = {0.6f, -0.557f, 0.584f};
  // Arm and leg segment lengths, the same for every model.
  b->upper_arm = 0.9f;
  b->forearm = 1.15f;
  b->thigh = 1.328f;
  b->shin = 1.701f;
  // Every record points at the one shared rider_bind_pose.
  b->bind_pose = &rider_bind_pose;
}

// Model, shape and texture files: the model's own parts, the stock rest.
void name_files(BikeInfo *b, const ModelValues &m) {
  // Collision shapes, wheels and the rider are generic. Only the bike's part models and its
  // texture come from the model's PartFiles.
  b->frame_model = m.files.frame_model;
  b->frame_shape = "@generic_frame.shp";
  b->bike_texture = m.files.bike_texture;
  b->fork_upper_model = m.files.fork_upper_model;
  b->fork_upper_shape = "@generic_fork_upper.shp";
  b->fork_lower_model = m.files.fork_lower_model;
  b->fork_lower_shape = "@generic_fork_lower.shp";
  b->swingarm_model = m.files.swingarm_model;
  b->swingarm_shape = "@generic_swingarm.shp";
  b->front_wheel_model = "@front_wheel.jm";
  b->front_wheel_shape = "@front_wheel.shp";
  b->rear_wheel_model = "@rear_wheel.jm";
  b->rear_wheel_shape = "@rear_wheel.shp";
  b->wheels_texture = "@wheels.png";
  b->head_model = "@rider_head.jm";
  b->head_texture = "@rider_head.png";
  b->body_model = "@rider_body.jm";
  b->body_fp_model = "@rider_body_fp.jm";
  b->rider_shape = "@generic_rider.shp";
  b->body_texture = "@rider_body.png";
  b->side_plates_model = m.files.side_plates_model;
  b->front_plate_model = m.files.front_plate_model;
  b->rider_plate_model = "@rider_plate.jm";
}

// Builds one record from a model row and the class row it names as chassis.
BikeInfo assemble(const ModelValues &m) {
  const ClassValues &c = kClasses[m.chassis];
  // Value-initialisation zeroes any BikeInfo field the setters below leave untouched.
  BikeInfo b{};
  b.name = m.name;
  // 350sxf(2013) names "250f" here, while 350sxf(2011) leaves it null and so reports its chassis
  // class, "450f".
  b.engine_class = m.engine_class ? m.engine_class : c.engine_class;
  // The setters write disjoint fields. set_drivetrain reads only the redline it stored itself, so
  // their order does not change the result.
  place_parts(&b, c);
  set_suspension(&b, c);
  set_drivetrain(&b, m, c);
  set_rider(&b, c);
  name_files(&b, m);
  return b;
}

// Wrapping the array lets build_catalogue return it by value to initialise a function-local
// static.
struct Catalogue {
  BikeInfo records[kBikeInfoCount];
};

// Record i is built from kModels[i], so the records keep the catalogue's lookup order.
Catalogue build_catalogue() {
  Catalogue cat{};
  for (int i = 0; i < kBikeInfoCount; i++)
    cat.records[i] = assemble(kModels[i]);
  return cat;
}

} // namespace

// The family of drawn full-throttle curves, shaped after the two measured
// ones: a flat low value up to 2000 rpm (5 lb ft, or 0.6 of the peak for
// engines too small for that, which still pulls harder than the 2 lb ft of
// closed-throttle idle torque), a quarter-sine rise that meets the peak with
// zero slope, a parabolic fall to half the peak just before the limit, then
// the rev limiter. Four-strokes cut hard: 0 at the redline entry and -10,
// -11, ... above it. Two-strokes fade: 0 at the entry at or above the
// redline and the next, then -1, -1, -2, -2, ... (scaled by tail_scale).
void bike_torque_curve_draw(const TorqueCurveParams &p, float table[kBikeTorqueEntries]) {
  constexpr int kLowEnd = 4; // entry of 2000 rpm: the end of the flat part
  // Only the rs50s fall under 5: 0.6 × 4.31 = 2.586. Any peak of 8.34 or more gets 5.
  const float low = std::min(5.0f, 0.6f * p.peak);
  // Taking 500-rpm entries as kLowEnd's comment implies: kx450f(2013), peaking at 7500, lands on
  // entry 15. The lower clamp keeps at least one rising step after the flat part.
  const int peak =
      std::clamp(int(std::lround(p.peak_rpm / kBikeTorqueRpmStep)), kLowEnd + 1, kBikeTorqueEntries - 4);
  const float limit_steps = p.redline_rpm / kBikeTorqueRpmStep;
  // Four-strokes round down and two-strokes round up. A redline of 12000 gives entry 24. rs50yz's
  // 12750 gives 25.5, which rounds up to 26. The clamp keeps at least one falling entry between
  // peak and limit.
  int limit = p.two_stroke ? int(std::ceil(limit_steps)) : int(std::floor(limit_steps));
  limit = std::clamp(limit, peak + 2, kBikeTorqueEntries - 2);

  for (int k = 0; k < kBikeTorqueEntries; k++) {
    float v;
    if (k <= kLowEnd) {
      v = low;
    } else if (k <= peak) {
      // t runs up to exactly 1 at the peak entry, so sin reaches 1. The value there is the peak,
      // where the sine's slope is zero.
      float t = float(k - kLowEnd) / float(peak - kLowEnd);
      v = low + (p.peak - low) * std::sin(t * float(M_PI) / 2);
    } else if (k < limit) {
      // The divisor is at least 1, since limit is at least peak+2, and u reaches 1 at limit-1. For
      // kx450f(2013), entries 16 to 23 fall from near 33.6 to 16.8, half the peak.
      float u = float(k - peak) / float(limit - 1 - peak);
      v = p.peak * (1 - 0.5f * u * u);
    } else if (p.two_stroke) {
      // Two-stroke tail from limit L: L and L+1 give 0, L+2 gives -(2/2) = -1, L+3 gives -1, L+4
      // gives -2. The rs50s halve these to -0.5, -0.5, -1.
      v = k <= limit + 1 ? 0.0f : -float((k - limit) / 2) * p.tail_scale;
    } else {
      // Four-stroke: 0 at the limit, then L+1 gives -(1+9) = -10, L+2 gives -11, and so on.
      v = k == limit ? 0.0f : -float(k - limit + 9) * p.tail_scale;
    }
    table[k] = v;
  }
}

// The catalogue is built once, on the first call, with C++'s thread-safe static initialisation.
// The returned array of kBikeInfoCount records lives until the program ends.
const BikeInfo *bike_catalogue_records() {
  static const Catalogue catalogue = build_catalogue();
  return catalogue.records;
}
