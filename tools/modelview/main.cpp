// rl_modelview --data DIR --bike NAME --out FILE.png [--size WxH] [--yaw DEG] [--distance FT]
//
// Draws one catalogue bike with its rider in the rest pose from four sides
// (a turntable in one picture) and saves it as a PNG: a quick look at the
// generated models and skins without the game. It loads the bike through
// bike_assets_load exactly as the game does (reporting any model or texture
// it could not find), poses the rider's nine bones from the rest positions of
// the bodies (hands on the grips, feet on the pegs, two-bone IK for elbows
// and knees), skins the body on the CPU and draws every lit mesh with
// immediate-mode GL and one light. Reflective meshes are left out.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "assets/image.h"
#include "assets/model.h"
#include "bike/bike_assets.h"
#include "bike/bike_info.h"
#include "core/data_file.h"
#include "core/log.h"
#include "core/runtime.h"
#include "platform/platform.h"

namespace {

struct Vec {
  double x = 0, y = 0, z = 0;
};
Vec operator+(Vec a, Vec b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator-(Vec a, Vec b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator*(Vec a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
double dot(Vec a, Vec b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double len(Vec a) {
  return std::sqrt(dot(a, a));
}
Vec unit(Vec a) {
  const double l = len(a);
  return l > 1e-12 ? a * (1 / l) : Vec{0, 1, 0};
}
Vec vec(const BikeVec3 &v) {
  return {v.x, v.y, v.z};
}

// A body at rest: position and axes (x right, y up, z back in world).
struct Body {
  Vec pos, ax{1, 0, 0}, ay{0, 1, 0}, az{0, 0, 1};
  Vec point(Vec local) const { return pos + ax * local.x + ay * local.y + az * local.z; }
  Vec dir(Vec local) const { return ax * local.x + ay * local.y + az * local.z; }
};

// Middle joint of a two-bone limb, on the hint's side.
Vec limb_ik(Vec r, double a, Vec e, double b, Vec hint) {
  Vec d = e - r;
  double L = len(d);
  const Vec u = d * (1 / L);
  L = std::fmin(L, 0.95 * (a + b));
  const double k = (a * a + L * L - b * b) / (2 * L);
  Vec q = hint - r;
  q = unit(q - u * dot(q, u));
  return r + u * k + q * std::sqrt(std::fmax(a * a - k * k, 0.0));
}

struct Frame3 {
  Vec X, Y, Z;
};
Frame3 form1(Vec a, Vec r) {
  Frame3 f;
  f.X = unit(a);
  f.Y = unit(cross(r, f.X));
  f.Z = cross(f.X, f.Y);
  return f;
}
Frame3 form2(Vec a, Vec r) {
  Frame3 f;
  f.Y = unit(a);
  f.Z = unit(cross(r, f.Y));
  f.X = cross(f.Y, f.Z);
  return f;
}
Frame3 form3(Vec a, Vec r) {
  Frame3 f;
  f.X = unit(a);
  f.Z = unit(cross(f.X, r));
  f.Y = cross(f.Z, f.X);
  return f;
}

struct Pose {
  float centres[27], translations[27], rotations[81];
  Body head;
};

void set_bone(Pose &p, int k, Vec o, const Frame3 &f) {
  const double v[9] = {f.X.x, f.X.y, f.X.z, f.Y.x, f.Y.y, f.Y.z, f.Z.x, f.Z.y, f.Z.z};
  for (int i = 0; i < 9; i++)
    p.rotations[k * 9 + i] = float(v[i]);
  p.translations[k * 3] = float(o.x), p.translations[k * 3 + 1] = float(o.y),
                     p.translations[k * 3 + 2] = float(o.z);
}

// The rider's bones with the bike at rest: hands on the grips, feet on the
// pegs, the body leaned back a little when the shoulders are close to the bars.
Pose rider_rest_pose(const BikeInfo &info) {
  Pose p{};
  for (int k = 0; k < kRiderBindBones; k++) {
    p.centres[k * 3] = info.bind_pose->centre[k].x;
    p.centres[k * 3 + 1] = info.bind_pose->centre[k].y;
    p.centres[k * 3 + 2] = info.bind_pose->centre[k].z;
  }
  Body rider{vec(info.rider_pos)}, fork{vec(info.fork_upper_pos)}, frame{vec(info.frame_pos)};
  const Vec sl = vec(info.shoulder_left), sr = vec(info.shoulder_right), hl = vec(info.hip_left),
            hr = vec(info.hip_right);
  // Close-to-bars tilt.
  const Vec A = rider.point({0, sl.y, sl.z}), B = fork.point({0, info.grip_left.y, info.grip_left.z});
  const double beta = std::fmin(std::fmax(1.25 - len(A - B), 0.0), 1.0);
  if (beta > 1.0 / 32) {
    const Vec hip_world = rider.point(hl);
    const Vec y1 = unit(rider.ay + rider.az * (0.375 * beta));
    const Vec z1 = cross(rider.ax, y1);
    rider.ay = cross(z1, rider.ax);
    rider.az = z1;
    rider.pos = rider.pos + (hip_world - rider.point(hl));
  }
  // Arms.
  const Vec SL = rider.point(sl), SR = rider.point(sr);
  const Vec GL = fork.point(vec(info.grip_left)), GR = fork.point(vec(info.grip_right));
  const Vec Gs = GR - GL;
  const double delta = (SR - SL).y;
  const Vec u = rider.dir({0, sl.y - hl.y, sl.z - hl.z});
  const Vec hint_l = rider.point({sl.x - 0.5, sl.y - (1.5 * std::fmax(delta, 0.0) + 1), sl.z + 2}) - Gs;
  const Vec hint_r = rider.point({sr.x + 0.5, sr.y - (1.5 * std::fmax(-delta, 0.0) + 0.9), sr.z + 2}) + Gs;
  const Vec EL = limb_ik(SL, info.upper_arm, GL, info.forearm, hint_l);
  const Vec ER = limb_ik(SR, info.upper_arm, GR, info.forearm, hint_r);
  set_bone(p, 0, EL, form1(EL - GL, Gs * -1));
  set_bone(p, 1, ER, form1(GR - ER, Gs));
  set_bone(p, 2, SL, form3(SL - EL, u));
  set_bone(p, 3, SR, form3(ER - SR, u));
  // Legs, feet on the pegs.
  const Vec HL = rider.point(hl), HR = rider.point(hr), S = HR - HL;
  const Vec FL = frame.point(vec(info.peg_left)), FR = frame.point(vec(info.peg_right));
  const Vec KL = limb_ik(HL, info.thigh, FL, info.shin, rider.point({hl.x - 0.5, hl.y, hl.z - 2}));
  const Vec KR = limb_ik(HR, info.thigh, FR, info.shin, rider.point({hr.x + 0.5, hr.y, hr.z - 2}));
  set_bone(p, 6, HL, form2(HL - KL, S));
  set_bone(p, 7, HR, form2(HR - KR, S));
  set_bone(p, 4, KL, form2(KL - FL, S));
  set_bone(p, 5, KR, form2(KR - FR, S));
  // Torso.
  const Vec P = rider.point({0, hl.y, hl.z}), C = rider.point({0, sl.y, sl.z});
  Frame3 t;
  t.X = rider.ax;
  t.Y = unit(C - P);
  t.Z = cross(t.X, t.Y);
  set_bone(p, 8, P, t);
  // Head at rest (no velocity): looking ahead and a little down.
  Vec d = rider.az;
  const double h = std::hypot(d.x, d.z);
  const double lift = std::fmax((60 - h) * h * 0.0058333334, 0.0) + 0.25 * h;
  const Vec L = unit({d.x, lift, d.z});
  const Vec N1 = (rider.ay * 1.5 - rider.az) * (1 / std::sqrt(3.25));
  const Vec N2 = (rider.ay * 1.5 + rider.az) * (1 / std::sqrt(3.25));
  Vec U{0, 1, 0};
  if (len(U - N1) > 0.5) U = N1 + (U - N1) * (0.5 / len(U - N1));
  Vec Bv = L + N1 * (2 * dot(L, N1));
  if (len(Bv - N2) > 0.75) Bv = N2 + (Bv - N2) * (0.75 / len(Bv - N2));
  Bv = Bv - N1 * (dot(Bv, N1) * 2.0 / 3.0);
  p.head.pos = rider.point(vec(info.head_point));
  p.head.ax = unit(cross(U, Bv));
  p.head.ay = unit(cross(Bv, p.head.ax));
  p.head.az = unit(Bv);
  return p;
}

// ---- Drawing -------------------------------------------------------------------

std::map<std::string, GLuint> g_textures;

GLuint texture_for(const std::string &name) {
  auto it = g_textures.find(name);
  if (it != g_textures.end()) return it->second;
  Image img;
  GLuint id = 0;
  if (image_read_rgba(name.c_str(), &img, nullptr)) {
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 img.pixels.data());
  } else {
    std::fprintf(stderr, "rl_modelview: no texture %s\n", name.c_str());
  }
  g_textures[name] = id;
  return id;
}

// A plain plate: the background colour with a big "7" in the foreground.
GLuint plate_texture(const BikeAssets &a) {
  std::vector<uint8_t> px(128 * 128 * 4);
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) {
      const bool ink = (y >= 20 && y < 38 && x >= 34 && x < 94) ||
                       (x >= 94 - (y - 20) * 0.45 - 18 && x < 94 - (y - 20) * 0.45 && y >= 20 && y < 110);
      const uint8_t *c = ink ? a.plate_foreground : a.plate_background;
      uint8_t *o = &px[size_t(y * 128 + x) * 4];
      o[0] = c[0], o[1] = c[1], o[2] = c[2], o[3] = 255;
    }
  GLuint id;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return id;
}

void draw_model(const Model *m, GLuint texture) {
  if (!m) return;
  glBindTexture(GL_TEXTURE_2D, texture);
  for (const Mesh &mesh : m->meshes) {
    if (mesh.shininess == kShininessReflective) break;
    const float spec[4] = {mesh.colour[0], mesh.colour[1], mesh.colour[2], 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, spec);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::fmin(std::fmax(mesh.shininess, 0.125f), 128.0f));
    glBegin(GL_TRIANGLES);
    for (uint32_t i : mesh.indices) {
      glNormal3fv(&mesh.normals[i * 3]);
      glTexCoord2fv(&mesh.uvs[i * 2]);
      glVertex3fv(&mesh.positions[i * 3]);
    }
    glEnd();
  }
}

void draw_at(const Model *m, GLuint texture, const Body &b) {
  const GLdouble mat[16] = {b.ax.x, b.ax.y, b.ax.z, 0, b.ay.x,  b.ay.y,  b.ay.z,  0,
                            b.az.x, b.az.y, b.az.z, 0, b.pos.x, b.pos.y, b.pos.z, 1};
  glPushMatrix();
  glMultMatrixd(mat);
  draw_model(m, texture);
  glPopMatrix();
}

void look_at(Vec eye, Vec at) {
  const Vec f = unit(at - eye), s = unit(cross(f, {0, 1, 0})), u = cross(s, f);
  const GLdouble m[16] = {s.x, u.x, -f.x, 0, s.y, u.y, -f.y, 0, s.z, u.z, -f.z, 0, 0, 0, 0, 1};
  glMultMatrixd(m);
  glTranslated(-eye.x, -eye.y, -eye.z);
}

void skin(Model *m, const BoneData &bones) {
  if (!m) return;
  for (Mesh &mesh : m->meshes)
    model_skin_mesh(mesh, bones);
}

} // namespace

int main(int argc, char **argv) {
  std::string data, bike = "crf450(2013)", out = "bike.png";
  int width = 1024, height = 768;
  double single_yaw = 1000, distance = 13; // --yaw: one view from that side instead of four
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--data"))
      data = argv[i + 1];
    else if (!std::strcmp(argv[i], "--bike"))
      bike = argv[i + 1];
    else if (!std::strcmp(argv[i], "--out"))
      out = argv[i + 1];
    else if (!std::strcmp(argv[i], "--size"))
      std::sscanf(argv[i + 1], "%dx%d", &width, &height);
    else if (!std::strcmp(argv[i], "--yaw"))
      single_yaw = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--distance"))
      distance = std::atof(argv[i + 1]);
  }
  if (data.empty()) {
    std::fprintf(stderr, "usage: rl_modelview --data DIR --bike NAME --out FILE.png [--size WxH] [--yaw DEG] "
                         "[--distance FT]\n");
    return 2;
  }
  char home[] = "/tmp/rl_modelview_XXXXXX";
  if (!mkdtemp(home)) return 1;
  const std::string h = std::string(home) + "/", d = data + "/";
  const char *dirs[] = {h.c_str(), d.c_str()};
  data_set_search_dirs(dirs, 2);
  runtime_reset_for_tests();

  const BikeInfo *info = bike_info_find(bike.c_str());
  if (!info) {
    std::fprintf(stderr, "rl_modelview: no bike %s\n", bike.c_str());
    return 1;
  }
  WindowParams params;
  params.title = "rl_modelview";
  params.width = width;
  params.height = height;
  params.flags = 24;
  params.depth_bits = 24;
  GameWindow *window = window_create(&params);
  if (!window) {
    std::fprintf(stderr, "rl_modelview: no window: %s\n", last_error());
    return 1;
  }
  BikeAssets assets;
  bike_assets_load(&assets, *info, "7", nullptr, nullptr, nullptr, nullptr);
  for (int back = 0; back < 200; back++) {
    const char *line = console_recent_line(back);
    if (!line) break;
    std::fprintf(stderr, "console: %s", line);
  }
  const Pose pose = rider_rest_pose(*info);
  const BoneData bones{kRiderBindBones, pose.centres, pose.translations, pose.rotations};
  skin(assets.body_model, bones);
  skin(assets.rider_plate_model, bones);

  const std::optional<FrameSize> frame = begin_frame(window);
  if (!frame) return 1;
  glClearColor(0.55f, 0.7f, 0.9f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_NORMALIZE);
  glEnable(GL_CULL_FACE);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  const float ambient[4] = {0.38f, 0.38f, 0.4f, 1}, diffuse[4] = {0.8f, 0.8f, 0.78f, 1},
              white[4] = {1, 1, 1, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, white);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);

  const GLuint bike_tex = texture_for(assets.textures[kBikeTexBike].skin);
  const GLuint wheel_tex = texture_for(assets.textures[kBikeTexWheels].skin);
  const GLuint body_tex = texture_for(assets.textures[kBikeTexBody].skin);
  const GLuint head_tex = texture_for(assets.textures[kBikeTexHead].skin);
  const GLuint plate_tex = plate_texture(assets);
  const Vec centre{0, 2.6, 3.55};
  // Four views: left side, front three-quarter, rear three-quarter, right.
  const double yaws[4] = {-90, -35, 145, 90};
  const bool one = single_yaw < 999;
  for (int view = 0; view < (one ? 1 : 4); view++) {
    const int vw = one ? frame->width : frame->width / 2, vh = one ? frame->height : frame->height / 2;
    glViewport(one ? 0 : (view % 2) * vw, one ? 0 : (1 - view / 2) * vh, vw, vh);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double n = 0.5, t = n * std::tan(22.0 * M_PI / 180), r = t * vw / vh;
    glFrustum(-r, r, -t, t, n, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const double yaw = (one ? single_yaw : yaws[view]) * M_PI / 180, pitch = 14 * M_PI / 180, dist = distance;
    const Vec eye =
        centre +
        Vec{std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)} * dist;
    look_at(eye, centre);
    const float light_dir[4] = {0.4f, 0.8f, -0.45f, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, light_dir);
    // Ground.
    glDisable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
    const float ground[4] = {0.45f, 0.38f, 0.28f, 1}, black[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, ground);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glBegin(GL_QUADS);
    glNormal3f(0, 1, 0);
    glVertex3f(-60, 0, 60);
    glVertex3f(60, 0, 60);
    glVertex3f(60, 0, -60);
    glVertex3f(-60, 0, -60);
    glEnd();
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glEnable(GL_TEXTURE_2D);
    draw_at(assets.frame_model, bike_tex, Body{vec(info->frame_pos)});
    draw_at(assets.fork_upper_model, bike_tex, Body{vec(info->fork_upper_pos)});
    draw_at(assets.fork_lower_model, bike_tex, Body{vec(info->fork_lower_pos)});
    draw_at(assets.swingarm_model, bike_tex, Body{vec(info->swingarm_pos)});
    draw_at(assets.front_wheel_model, wheel_tex, Body{vec(info->front_axle)});
    draw_at(assets.rear_wheel_model, wheel_tex, Body{vec(info->rear_axle)});
    draw_model(assets.body_model, body_tex); // skinned: world coordinates
    draw_at(assets.head_model, head_tex, pose.head);
    draw_at(assets.front_plate_model, plate_tex, Body{vec(info->fork_upper_pos)});
    draw_at(assets.side_plates_model, plate_tex, Body{vec(info->frame_pos)});
    draw_model(assets.rider_plate_model, plate_tex);
  }
  glFinish();
  std::vector<uint8_t> rgb(size_t(frame->width) * frame->height * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, frame->width, frame->height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  end_frame(window);
  const bool ok = image_write_png_rgb(out.c_str(), rgb.data(), frame->width, frame->height);
  if (!ok) std::fprintf(stderr, "rl_modelview: can't write %s\n", out.c_str());
  bike_assets_free(&assets);
  window_destroy(window);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return ok ? 0 : 1;
}
