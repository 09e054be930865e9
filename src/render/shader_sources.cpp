// GLSL sources of the seven programs, GLSL 1.10 (no #version line, so that
// every source can begin with the bone limit). They read the fixed-function
// state (matrices, light 0, material, fog) through the built-in uniforms, so
// the rest of the renderer sets up lighting and fog the same way with and
// without shaders.
//
// Conventions shared by the model programs (slots 1-5):
// - bone weights come in texture coordinate set 2, bone indices (as floats)
//   in set 3, the tangent in set 1; with nbones 0 the vertex goes through the
//   fixed matrices (ftransform keeps depth identical to the fixed pipeline,
//   so a later pass over the same mesh with GL_LEQUAL/GL_EQUAL still hits);
// - light 0 is directional; its position is already in eye space;
// - alpha is the material diffuse alpha times the texture alpha, as the fixed
//   pipeline gives it, so the global model alpha (fading riders) works the
//   same with shaders.
#include "render/shaders.h"

#include <array>
#include <cstddef>

namespace {

// Joins string literals into one NUL-terminated array at compile time.
template <size_t... N> constexpr auto glsl(const char (&...parts)[N]) {
  std::array<char, (N + ...) - sizeof...(N) + 1> out{};
  size_t at = 0;
  auto append = [&](const char *text, size_t size) {
    for (size_t i = 0; i + 1 < size; i++)
      out[at++] = text[i];
  };
  (append(parts, N), ...);
  out[at] = '\0';
  return out;
}

constexpr char kHead[] = "#define MAX_BONE 10\n";

// Skinning and the per-vertex outputs of the model programs. Defines the
// fragment programs may rely on: NORMAL_MAP (tangent passed on), LIT (light,
// ambient and diffuse passed on).
constexpr char kModelVertex[] = R"glsl(
uniform int nbones;
uniform vec3 bone_c[MAX_BONE];
uniform vec3 bone_t[MAX_BONE];
uniform mat3 bone_r[MAX_BONE];

varying vec3 v_viewer;
varying vec3 v_normal;
#ifdef NORMAL_MAP
varying vec3 v_tangent;
#endif
#ifdef LIT
varying vec3 v_light;
varying vec4 v_ambient;
varying vec4 v_diffuse;
#endif

// Adds one bone's share of the bind-pose position, normal and tangent. Indices
// outside the table are clamped so that a damaged mesh cannot read past it.
void skin(float weight, float index, inout vec3 p, inout vec3 n, inout vec3 t)
{
  int b = int(clamp(index + 0.5, 0.0, float(MAX_BONE - 1)));
  mat3 r = bone_r[b];
  p += weight * (r * (gl_Vertex.xyz - bone_c[b]) + bone_t[b]);
  n += weight * (r * gl_Normal);
  t += weight * (r * gl_MultiTexCoord1.xyz);
}

void main()
{
  vec4 position = gl_Vertex;
  vec3 normal = gl_Normal;
  vec3 tangent = gl_MultiTexCoord1.xyz;
  if (nbones > 0) {
    vec3 p = vec3(0.0);
    vec3 n = vec3(0.0);
    vec3 t = vec3(0.0);
    vec4 w = gl_MultiTexCoord2;
    vec4 b = gl_MultiTexCoord3;
    skin(w.x, b.x, p, n, t);
    skin(w.y, b.y, p, n, t);
    skin(w.z, b.z, p, n, t);
    skin(w.w, b.w, p, n, t);
    position = vec4(p, 1.0);
    normal = n;
    tangent = t;
    gl_Position = gl_ModelViewProjectionMatrix * position;
  } else {
    gl_Position = ftransform();
  }
  v_viewer = (gl_ModelViewMatrix * position).xyz;
  v_normal = gl_NormalMatrix * normal;
#ifdef NORMAL_MAP
  v_tangent = gl_NormalMatrix * tangent;
#endif
  gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
  gl_FrontColor = gl_Color;
#ifdef LIT
  v_light = normalize(gl_LightSource[0].position.xyz);
  v_diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
  v_ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient
            + gl_LightModel.ambient * gl_FrontMaterial.ambient;
  v_ambient.a = min(v_ambient.a, 1.0);
#endif
}
)glsl";

// The surface normal of a fragment, with the normal map when NORMAL_MAP.
constexpr char kSurfaceNormal[] = R"glsl(
varying vec3 v_viewer;
varying vec3 v_normal;
#ifdef NORMAL_MAP
uniform sampler2D nmap;
varying vec3 v_tangent;
#endif

vec3 surface_normal()
{
  vec3 n = normalize(v_normal);
#ifdef NORMAL_MAP
  // Tangent made orthogonal to the normal; a mesh without usable texture
  // mapping may give none, then any perpendicular does.
  vec3 t = v_tangent - n * dot(n, v_tangent);
  if (dot(t, t) < 1e-12)
    t = abs(n.x) < 0.9 ? vec3(1.0, 0.0, 0.0) - n * n.x : vec3(0.0, 1.0, 0.0) - n * n.y;
  t = normalize(t);
  vec3 b = cross(n, t);
  vec3 m = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;
  n = normalize(mat3(t, b, n) * m);
#endif
  return n;
}
)glsl";

// Lighting helpers of the lit fragment programs: the exponential fog of the
// fixed pipeline and a specular power that is 0 where there is no highlight
// (pow(0, e) is undefined in GLSL).
constexpr char kLightHelpers[] = R"glsl(
vec3 apply_fog(vec3 colour)
{
  float z = gl_FragCoord.z / gl_FragCoord.w;
  float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
  return mix(gl_Fog.color.rgb, colour, f);
}

float highlight(float rdl, float exponent)
{
  return rdl > 0.0 ? pow(rdl, exponent) : 0.0;
}
)glsl";

// Lit models (slots 1, 3, 5); SPECULAR_MAP reads the exponent and colour of
// the highlight from "smap".
constexpr char kLitMain[] = R"glsl(
uniform sampler2D tex;
#ifdef SPECULAR_MAP
uniform sampler2D smap;
#endif
varying vec3 v_light;
varying vec4 v_ambient;
varying vec4 v_diffuse;

void main()
{
  vec3 n = surface_normal();
  float ndl = dot(n, v_light);
  float rdl = max(dot(reflect(normalize(v_viewer), n), v_light), 0.0);
  if (ndl < 0.0) {
    ndl = 0.0;
    rdl = 0.0;
  }
  vec4 texel = texture2D(tex, gl_TexCoord[0].st);
  vec3 colour = (v_ambient.rgb + v_diffuse.rgb * ndl) * texel.rgb;
#ifdef SPECULAR_MAP
  vec4 s = texture2D(smap, gl_TexCoord[0].st);
  float exponent = s.a * 128.0 + 0.125;
  if (exponent >= 127.875)
    exponent = gl_FrontMaterial.shininess;
  colour += s.rgb * gl_LightSource[0].specular.rgb * highlight(rdl, exponent);
#else
  colour += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb
          * highlight(rdl, gl_FrontMaterial.shininess);
#endif
  gl_FragColor = vec4(apply_fog(colour), v_diffuse.a * texel.a);
}
)glsl";

// Reflective meshes (slots 2, 4): the environment image is a polar map of
// world directions around +y, the reflection vector goes to world space
// through envmat.
constexpr char kEnvMain[] = R"glsl(
uniform sampler2D tex;
uniform mat3 envmat;

void main()
{
  vec3 n = surface_normal();
  vec3 v = normalize(envmat * reflect(v_viewer, n));
  float h = length(v.xz);
  // Straight up or down the direction round the pole does not matter.
  vec2 around = h > 1e-6 ? v.xz / h : vec2(1.0, 0.0);
  vec2 st = around * acos(clamp(v.y, -1.0, 1.0)) * 0.15915494309189535 + 0.5;
  gl_FragColor = texture2D(tex, st) * gl_Color;
}
)glsl";

// Whole sources, joined at compile time.
constexpr auto kLitVertex = glsl(kHead, "#define LIT\n", kModelVertex);
constexpr auto kLitFragment = glsl(kHead, kSurfaceNormal, kLightHelpers, kLitMain);

constexpr auto kEnvVertex = glsl(kHead, kModelVertex);
constexpr auto kEnvFragment = glsl(kHead, kSurfaceNormal, kEnvMain);

constexpr auto kNormLitVertex = glsl(kHead, "#define LIT\n#define NORMAL_MAP\n", kModelVertex);
constexpr auto kNormLitFragment =
    glsl(kHead, "#define NORMAL_MAP\n", kSurfaceNormal, kLightHelpers, kLitMain);

constexpr auto kNormEnvVertex = glsl(kHead, "#define NORMAL_MAP\n", kModelVertex);
constexpr auto kNormEnvFragment = glsl(kHead, "#define NORMAL_MAP\n", kSurfaceNormal, kEnvMain);

constexpr auto kNormSpecLitVertex = glsl(kHead, "#define LIT\n#define NORMAL_MAP\n", kModelVertex);
constexpr auto kNormSpecLitFragment =
    glsl(kHead, "#define NORMAL_MAP\n#define SPECULAR_MAP\n", kSurfaceNormal, kLightHelpers, kLitMain);

// Ground normal composition (slot 6). Draws one tile's (or decal's) normal
// map into the ground normal texture, on top of the ground's own normals.
// "base" is the ground's normal_light texture, read through texture matrix 1
// from the position; the tile may be drawn rotated, so its normals are turned
// to match the ground texture by the screen-space direction of its s axis.
constexpr char kTerrainNormalsMain[] = R"glsl(
varying vec2 tc;

void main()
{
  gl_Position = ftransform();
  gl_TexCoord[0] = gl_MultiTexCoord0;
  vec4 p = gl_TextureMatrix[1] * gl_Vertex;
  tc = p.xy / p.w;
}
)glsl";

constexpr char kTerrainNormalsFragmentMain[] = R"glsl(
uniform sampler2D tex;
uniform sampler2D base;
varying vec2 tc;

void main()
{
  vec2 s = gl_TexCoord[0].st;
  // Rotation taking the tile's s axis to its direction on screen.
  vec2 a = vec2(dFdx(s.x), dFdy(s.x));
  float la = length(a);
  a = la > 0.0 ? a / la : vec2(1.0, 0.0);
  mat2 turn = mat2(a.x, a.y, -a.y, a.x);

  // Tile normal: x, z, y in r, g, b; x runs opposite to the texture's s.
  vec4 tile = texture2D(tex, s);
  vec3 t = tile.xzy * 2.0 - 1.0;
  t.x = -t.x;
  t.xz = turn * t.xz;

  // Ground normal with y rebuilt; green is the light amount.
  vec4 ground = texture2D(base, tc);
  vec3 g = vec3(ground.r * 2.0 - 1.0, 0.0, ground.b * 2.0 - 1.0);
  g.y = sqrt(max(1.0 - g.x * g.x - g.z * g.z, 0.0));

  // Frame on the ground normal with x as close to world x as it can be (world
  // z when the ground stands on its side along x).
  vec3 fx = vec3(1.0, 0.0, 0.0) - g * g.x;
  if (dot(fx, fx) < 1e-6)
    fx = vec3(0.0, 0.0, 1.0) - g * g.z;
  fx = normalize(fx);
  vec3 fz = cross(fx, g);
  vec3 n = normalize(fx * t.x + g * t.y + fz * t.z);

  // The stored form keeps x and z only; the reader rebuilds y, so the
  // horizontal part must leave room for it.
  float h = length(n.xz);
  if (h > 126.0 / 128.0)
    n.xz *= (126.0 / 128.0) / h;
  gl_FragColor = vec4((n.x + 1.0) * 0.5, ground.g, (n.z + 1.0) * 0.5, tile.a);
}
)glsl";

// Ground shading (slot 7). The ground is drawn in world coordinates with the
// composed colour, normal and specular textures sharing texture coordinate
// set 0. Its lighting ignores the light-model ambient (the composed colour
// already carries the ground's ambient look) and is scaled by the light
// amount, so shadows darken diffuse and highlight alike.
constexpr char kTerrainMain[] = R"glsl(
varying vec3 v_viewer;
varying vec3 v_light;
varying vec4 v_ambient;
varying vec4 v_diffuse;

void main()
{
  gl_Position = ftransform();
  gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
  gl_FrontColor = gl_Color;
  v_viewer = (gl_ModelViewMatrix * gl_Vertex).xyz;
  v_light = normalize(gl_LightSource[0].position.xyz);
  v_diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
  v_ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient;
  v_ambient.a = min(v_ambient.a, 1.0);
}
)glsl";

constexpr char kTerrainFragmentMain[] = R"glsl(
uniform sampler2D tex;
uniform sampler2D nmap;
uniform sampler2D smap;
varying vec3 v_viewer;
varying vec3 v_light;
varying vec4 v_ambient;
varying vec4 v_diffuse;

void main()
{
  vec2 st = gl_TexCoord[0].st;
  vec4 m = texture2D(nmap, st);
  float light = m.g;
  vec3 n = vec3(m.r * 2.0 - 1.0, 0.0, m.b * 2.0 - 1.0);
  n.y = sqrt(max(1.0 - n.x * n.x - n.z * n.z, 0.0));
  n = normalize(gl_NormalMatrix * n);

  float ndl = dot(n, v_light);
  float rdl = max(dot(reflect(normalize(v_viewer), n), v_light), 0.0);
  if (ndl < 0.0) {
    ndl = 0.0;
    rdl = 0.0;
  }
  vec4 texel = texture2D(tex, st);
  vec3 colour = (v_ambient.rgb + v_diffuse.rgb * ndl * light) * texel.rgb;
  vec4 s = texture2D(smap, st);
  colour += s.r * gl_LightSource[0].specular.rgb * highlight(rdl, s.g * 128.0 + 0.125) * light;
  // Like the fixed pipeline's decal mode: the ground keeps the vertex alpha.
  gl_FragColor = vec4(apply_fog(colour), gl_Color.a);
}
)glsl";

constexpr auto kTerrainNormalsVertex = glsl(kHead, kTerrainNormalsMain);
constexpr auto kTerrainNormalsFragment = glsl(kHead, kTerrainNormalsFragmentMain);
constexpr auto kTerrainVertex = glsl(kHead, kTerrainMain);
constexpr auto kTerrainFragment = glsl(kHead, kLightHelpers, kTerrainFragmentMain);

} // namespace

const ShaderSource kShaderSources[kShaderPrograms] = {
    {"lit", kLitVertex.data(), kLitFragment.data()},
    {"env", kEnvVertex.data(), kEnvFragment.data()},
    {"norm_lit", kNormLitVertex.data(), kNormLitFragment.data()},
    {"norm_env", kNormEnvVertex.data(), kNormEnvFragment.data()},
    {"norm_spec_lit", kNormSpecLitVertex.data(), kNormSpecLitFragment.data()},
    {"terrain_normals", kTerrainNormalsVertex.data(), kTerrainNormalsFragment.data()},
    {"terrain", kTerrainVertex.data(), kTerrainFragment.data()},
};
