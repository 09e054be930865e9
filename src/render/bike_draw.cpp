// Bike and rider drawing. Contents:
//   [parts]    which parts each pass draws
//   [placing]  body transforms and the camera in model coordinates
//   [passes]   lit and reflective passes over the parts
//   [markers]  the auto pilot line of a bike (debug)
#include "render/bike_draw.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "render/model_draw.h"
#include "render/rider_pose.h"
#include "render/shaders.h"
#include "render/texture.h"

namespace {

BikeDrawSettings g_settings;

} // namespace

BikeDrawSettings *bike_draw_settings() {
  return &g_settings;
}

namespace {

const char *texture_options(unsigned id, void *) {
  return texture_options_of(id);
}

unsigned plate_create(const char *number, int width, int height, const uint8_t background[3],
                      const uint8_t foreground[3], void *) {
  return texture_from_mask(number, width, height, background, foreground);
}

void plate_free(unsigned id, void *) {
  texture_delete(id);
}

BikeAssetHooks asset_hooks(bool shaders) {
  BikeAssetHooks h;
  h.texture_load = model_texture_loader;
  h.texture_options = texture_options;
  h.plate_create = plate_create;
  h.plate_free = plate_free;
  h.shaders = shaders;
  return h;
}

} // namespace

const BikeAssetHooks *bike_draw_asset_hooks(bool shaders) {
  static const BikeAssetHooks kFixed = asset_hooks(false), kShaders = asset_hooks(true);
  return shaders ? &kShaders : &kFixed;
}

// ---- [parts] --------------------------------------------------------------------

unsigned bike_draw_parts(int view_mode, bool crashed, bool reflective_pass) {
  const bool first_person =
      (view_mode == kBikeViewHiddenRider || view_mode == kBikeViewFirstPerson) && !crashed;
  const bool outside = !(view_mode == kBikeViewHiddenRider || view_mode == kBikeViewFirstPerson);
  unsigned parts = bike_part_bit(kPartFrameModel) | bike_part_bit(kPartForkUpperModel) |
                   bike_part_bit(kPartForkLowerModel) | bike_part_bit(kPartFrontWheelModel) |
                   bike_part_bit(kPartFrontPlate) | bike_part_bit(kPartSidePlates);
  if (!first_person) parts |= bike_part_bit(kPartSwingarmModel) | bike_part_bit(kPartRearWheelModel);
  // The rider sees his own fork tubes and bars shine, not the wheel below them.
  if (reflective_pass && first_person)
    parts &= ~(bike_part_bit(kPartForkLowerModel) | bike_part_bit(kPartFrontWheelModel));
  if (view_mode != kBikeViewHiddenRider) parts |= bike_part_bit(kPartBodyModel);
  if (outside) parts |= bike_part_bit(kPartHeadModel) | bike_part_bit(kPartRiderPlate);
  return parts;
}

// ---- [placing] ------------------------------------------------------------------

namespace {

// Where one part goes: a frame (body or head) or, for skinned parts, the
// bones in world coordinates.
struct Placement {
  Vec3 position;
  Vec3 axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  bool skinned = false;
};

Placement place_at(const BodyFrame &f) {
  Placement p;
  p.position = f.position;
  for (int k = 0; k < 3; k++)
    p.axis[k] = f.axis[k];
  return p;
}

// The camera in the part's own coordinates, for its level of detail. A
// skinned part sits in world coordinates with no transform of its own; its
// distance is taken from the rider body (the placement's position).
void camera_in_part(const Placement &p, const double camera[3], float out[3]) {
  const Vec3 rel = vec3(camera) - p.position;
  if (p.skinned) {
    vec3_store(rel, out);
    return;
  }
  vec3_store(Vec3{dot(rel, p.axis[0]), dot(rel, p.axis[1]), dot(rel, p.axis[2])}, out);
}

void push_transform(const Placement &p) {
  glPushMatrix();
  if (p.skinned) return;
  const Vec3 &x = p.axis[0], &y = p.axis[1], &z = p.axis[2];
  const GLdouble m[16] = {x.x, x.y, x.z, 0, y.x,          y.y,          y.z,          0,
                          z.x, z.y, z.z, 0, p.position.x, p.position.y, p.position.z, 1};
  glMultMatrixd(m);
}

// The part's rotation into world axes for reflections (rows: where its x,
// y, z axes go); identity for skinned parts, whose vertices are in world axes.
void orientation_of(const Placement &p, float out[9]) {
  for (int k = 0; k < 3; k++)
    vec3_store(p.skinned ? Vec3{double(k == 0), double(k == 1), double(k == 2)} : p.axis[k], &out[k * 3]);
}

// One frame's worth of what the passes need.
struct BikeScene {
  const Bike *bike;
  Model *model[kBikePartCount];
  Placement place[kBikePartCount];
  const ModelTextureSet *set[kBikePartCount]; // nullptr: the number plate
  ModelTextureSet plate;
  RiderPose pose;
  BoneData bones;
};

void scene_models(const BikeAssets &a, int view_mode, BikeScene &s) {
  s.model[kPartFrameModel] = a.frame_model;
  s.model[kPartForkUpperModel] = a.fork_upper_model;
  s.model[kPartForkLowerModel] = a.fork_lower_model;
  s.model[kPartSwingarmModel] = a.swingarm_model;
  s.model[kPartFrontWheelModel] = a.front_wheel_model;
  s.model[kPartRearWheelModel] = a.rear_wheel_model;
  s.model[kPartBodyModel] =
      view_mode == kBikeViewFirstPerson && a.body_fp_model ? a.body_fp_model : a.body_model;
  s.model[kPartHeadModel] = a.head_model;
  s.model[kPartFrontPlate] = a.front_plate_model;
  s.model[kPartSidePlates] = a.side_plates_model;
  s.model[kPartRiderPlate] = a.rider_plate_model;
  const ModelTextureSet *bike = &a.textures[kBikeTexBike], *wheels = &a.textures[kBikeTexWheels];
  const ModelTextureSet *sets[kBikePartCount] = {
      bike,    bike,    bike,   bike, wheels, wheels, &a.textures[kBikeTexBody], &a.textures[kBikeTexHead],
      nullptr, nullptr, nullptr};
  std::copy(sets, sets + kBikePartCount, s.set);
}

void scene_build(const Bike *bike, int view_mode, BikeScene &s) {
  s.bike = bike;
  scene_models(bike->assets, view_mode, s);
  s.plate = ModelTextureSet{};
  s.plate.texture = bike->assets.plate_texture;

  const BodyFrame frame = body_frame_of(bike->body[kBikeFrame]);
  const BodyFrame fork_upper = body_frame_of(bike->body[kBikeForkUpper]);
  s.place[kPartFrameModel] = s.place[kPartSidePlates] = place_at(frame);
  s.place[kPartForkUpperModel] = s.place[kPartFrontPlate] = place_at(fork_upper);
  s.place[kPartForkLowerModel] = place_at(body_frame_of(bike->body[kBikeForkLower]));
  s.place[kPartSwingarmModel] = place_at(body_frame_of(bike->body[kBikeSwingarm]));
  s.place[kPartFrontWheelModel] = place_at(body_frame_of(bike->body[kBikeFrontWheel]));
  s.place[kPartRearWheelModel] = place_at(body_frame_of(bike->body[kBikeRearWheel]));

  // The rider leaned back (on a copy of its body) when his shoulders come
  // close to the bars; every pose below uses that body.
  RiderPoseInput in = rider_pose_input(bike);
  in.rider = rider_tilted(bike->info, in.rider, rider_tilt_amount(bike->info, in.rider, in.fork_upper));
  s.pose = rider_pose(bike->info, in);
  s.bones = s.pose.bones();
  Placement skinned;
  skinned.position = in.rider.position;
  skinned.skinned = true;
  s.place[kPartBodyModel] = s.place[kPartRiderPlate] = skinned;

  const HeadPose head = rider_head_pose(bike->info, in.rider);
  Placement h;
  h.position = head.position;
  for (int k = 0; k < 3; k++)
    h.axis[k] = head.axis[k];
  s.place[kPartHeadModel] = h;
}

// ---- [passes] ---------------------------------------------------------------------

bool shaders_in_use() {
  return model_draw_settings()->shaders && shaders_ready();
}

void lit_pass(BikeScene &s, unsigned parts, const double camera[3]) {
  const float alpha = model_draw_settings()->model_alpha;
  const float white[4] = {1, 1, 1, alpha};
  glEnable(GL_LIGHTING);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  const ModelTextureSet *bound = nullptr;
  bool any_bound = false;
  for (int i = 0; i < kBikePartCount; i++) {
    if (!(parts & bike_part_bit(BikePart(i))) || !s.model[i]) continue;
    // Texture sets are bound once per run of parts that share them.
    const ModelTextureSet *set = s.set[i] ? s.set[i] : &s.plate;
    if (!any_bound || set != bound) {
      model_texture_set_bind(*set);
      bound = set;
      any_bound = true;
    }
    const Placement &p = s.place[i];
    float cam[3];
    camera_in_part(p, camera, cam);
    push_transform(p);
    model_draw(s.model[i], cam, p.skinned ? &s.bones : nullptr);
    glPopMatrix();
  }
}

void reflective_pass(BikeScene &s, unsigned parts, const double camera[3]) {
  const bool shaders = shaders_in_use();
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  const ModelTextureSet *bound = nullptr;
  bool any_bound = false;
  for (int i = 0; i < kBikePartCount; i++) {
    if (!(parts & bike_part_bit(BikePart(i))) || !s.model[i] || !s.model[i]->has_reflective) continue;
    const Placement &p = s.place[i];
    float cam[3], orientation[9];
    camera_in_part(p, camera, cam);
    // The coarse levels of a far bike have no shine: no program or texture
    // switch for them.
    const Model *level = model_draw_level(s.model[i], cam);
    if (!level || !level->has_reflective) continue;
    const ModelTextureSet *set = s.set[i]; // plates use no normal map
    // Unit 2 holds a specular map from the lit pass; the reflective
    // programs do not read it.
    if (!any_bound && shaders) model_texture_units_clear();
    if (!any_bound || set != bound) {
      model_texture_set_bind_reflective(set);
      bound = set;
      any_bound = true;
    }
    orientation_of(p, orientation);
    push_transform(p);
    model_draw_reflective(s.model[i], cam, orientation, p.skinned ? &s.bones : nullptr);
    glPopMatrix();
  }
}

} // namespace

// ---- [markers] ----------------------------------------------------------------------

namespace {

constexpr float kMarkerBase = 1.5f;         // half side of the black square, feet
constexpr float kMarkerSide = 1.0f;         // half side of the coloured squares, feet
constexpr float kMarkerGapFollowed = 0.25f; // feet above and below, for the point being followed
constexpr float kMarkerGap = 0.125f;

void horizontal_square(float x, float y, float z, float half) {
  glVertex3f(x - half, y, z - half);
  glVertex3f(x - half, y, z + half);
  glVertex3f(x + half, y, z + half);
  glVertex3f(x + half, y, z - half);
}

void draw_line_markers(const Bike *bike) {
  const BikeDrawSettings &s = g_settings;
  if (s.log_verbosity < 2 || !s.autopilot_line) return;
  const float *points = nullptr;
  int count = 0, stride = 3, followed = -1;
  if (!s.autopilot_line(s.autopilot_context, bike, &points, &count, &stride, &followed) || !points ||
      count <= 0 || stride < 3)
    return;
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glBegin(GL_QUADS);
  for (int i = 0; i < count; i++) {
    const float *p = &points[size_t(i) * size_t(stride)];
    const float gap = i == followed ? kMarkerGapFollowed : kMarkerGap;
    glColor3f(0, 0, 0);
    horizontal_square(p[0], p[1], p[2], kMarkerBase);
    // Yellow above and red below for the point being followed, green and
    // blue for the others, so the followed one stands out from any side.
    if (i == followed)
      glColor3f(1, 1, 0);
    else
      glColor3f(0, 1, 0);
    horizontal_square(p[0], p[1] + gap, p[2], kMarkerSide);
    if (i == followed)
      glColor3f(1, 0, 0);
    else
      glColor3f(0, 0, 1);
    horizontal_square(p[0], p[1] - gap, p[2], kMarkerSide);
  }
  glEnd();
  glColor3f(1, 1, 1);
  glEnable(GL_TEXTURE_2D);
}

} // namespace

void bike_draw(Bike *bike, int view_mode, const float camera_position[3]) {
  if (!bike) return;
  double camera[3] = {0, 0, 0};
  if (camera_position)
    for (int k = 0; k < 3; k++)
      camera[k] = camera_position[k];
  BikeScene scene;
  scene_build(bike, view_mode, scene);
  const bool crashed = bike->crash_timer > 0;
  // Every part takes its level by the size of the whole bike and rider on
  // screen, so a far wheel does not keep more detail than the frame it is on.
  ModelDrawSettings *mds = model_draw_settings();
  const float object_size = mds->lod_object_size;
  mds->lod_object_size = kBikeDrawHeight;
  lit_pass(scene, bike_draw_parts(view_mode, crashed, false), camera);
  if (g_settings.reflections) reflective_pass(scene, bike_draw_parts(view_mode, crashed, true), camera);
  mds->lod_object_size = object_size;
  if (shaders_in_use()) model_texture_units_clear();
  draw_line_markers(bike);
}
