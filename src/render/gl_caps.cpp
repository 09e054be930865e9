// GL capability probing, the entry point table and the mode decisions.
#include "render/gl_caps.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "core/log.h"
#include "render/shaders.h"

namespace {

// The process-wide record: one GL context per process.
GlCaps g_caps;

const char *or_null_text(const char *text) {
  return text ? text : "NULL";
}

// One entry of an extension's function list: its name and where the fetched
// pointer goes inside GlProcs.
struct ProcEntry {
  const char *name;
  size_t offset;
};

#define RL_GL_PROC_ENTRY(type, fn) {#fn, offsetof(GlProcs, fn)},
constexpr ProcEntry kMultitextureProcs[] = {RL_GL_MULTITEXTURE_PROCS(RL_GL_PROC_ENTRY)};
constexpr ProcEntry kFboProcs[] = {RL_GL_FBO_PROCS(RL_GL_PROC_ENTRY)};
constexpr ProcEntry kShaderObjectProcs[] = {RL_GL_SHADER_OBJECT_PROCS(RL_GL_PROC_ENTRY)};
constexpr ProcEntry kVertexShaderProcs[] = {RL_GL_VERTEX_SHADER_PROCS(RL_GL_PROC_ENTRY)};
#undef RL_GL_PROC_ENTRY

// Every member of GlProcs is a plain function pointer of the same size, so a
// slot can be written through its offset.
void **proc_slot(GlProcs *procs, size_t offset) {
  return reinterpret_cast<void **>(reinterpret_cast<char *>(procs) + offset);
}

template <size_t N> void fetch(GlProcs *procs, const ProcEntry (&list)[N], GlProcLoader loader) {
  for (const ProcEntry &e : list)
    *proc_slot(procs, e.offset) = loader ? loader(e.name) : nullptr;
}

// The first function of the list the driver did not give, or nullptr when all
// are there.
template <size_t N> const char *first_missing(GlProcs *procs, const ProcEntry (&list)[N]) {
  for (const ProcEntry &e : list)
    if (!*proc_slot(procs, e.offset)) return e.name;
  return nullptr;
}

// An extension the driver advertises but cannot call into is switched off
// rather than trusted: calling a null pointer later would end the program.
bool usable(bool advertised, const char *extension, const char *missing) {
  if (!advertised) return false;
  if (!missing) return true;
  log_print("%s is advertised but %s is missing; not using it\n", extension, missing);
  return false;
}

// Reads a non-negative-or-negative decimal number like "%d" (leading blanks,
// optional sign), clamping at the int limits. Returns the text after it, or
// nullptr when no digits follow.
const char *read_int(const char *p, int *out) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
    p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return nullptr;
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    if (value <= INT_MAX) value = value * 10 + (*p - '0');
  }
  if (negative) value = -value;
  *out = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int(value);
  return p;
}

} // namespace

bool gl_has_extension(const char *list, const char *name) {
  if (!list || !name || !*name) return false;
  size_t length = strlen(name);
  for (const char *p = list; (p = strstr(p, name)) != nullptr; p++) {
    bool starts = p == list || p[-1] == ' ';
    bool ends = p[length] == '\0' || p[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

int gl_parse_version(const char *text, int *major, int *minor) {
  *major = 0;
  *minor = 0;
  if (!text) return 0;
  const char *p = read_int(text, major);
  if (!p) return 0;
  if (*p != '.') return 1;
  // "%d.%d": the second number may itself start with blanks or a sign.
  return read_int(p + 1, minor) ? 2 : 1;
}

void gl_caps_fill(GlCaps *caps, const char *vendor, const char *renderer, const char *version,
                  const char *extensions, int texture_units, GlProcLoader loader) {
  *caps = GlCaps{};
  caps->vendor = or_null_text(vendor);
  caps->renderer = or_null_text(renderer);
  caps->version = or_null_text(version);
  caps->extensions = or_null_text(extensions);
  gl_parse_version(caps->version.c_str(), &caps->version_major, &caps->version_minor);

  GlProcs *procs = &caps->procs;
  fetch(procs, kMultitextureProcs, loader);
  fetch(procs, kFboProcs, loader);
  fetch(procs, kShaderObjectProcs, loader);
  fetch(procs, kVertexShaderProcs, loader);

  const char *list = caps->extensions.c_str();
  caps->has_generate_mipmap = gl_has_extension(list, "GL_SGIS_generate_mipmap");
  caps->has_fbo = usable(gl_has_extension(list, "GL_EXT_framebuffer_object"), "GL_EXT_framebuffer_object",
                         first_missing(procs, kFboProcs));
  caps->has_multitexture = usable(gl_has_extension(list, "GL_ARB_multitexture"), "GL_ARB_multitexture",
                                  first_missing(procs, kMultitextureProcs));
  const char *objects_missing = first_missing(procs, kShaderObjectProcs);
  caps->has_fragment_shader =
      usable(gl_has_extension(list, "GL_ARB_fragment_shader"), "GL_ARB_fragment_shader", objects_missing);
  const char *vertex_missing = objects_missing ? objects_missing : first_missing(procs, kVertexShaderProcs);
  caps->has_vertex_shader =
      usable(gl_has_extension(list, "GL_ARB_vertex_shader"), "GL_ARB_vertex_shader", vertex_missing);

  caps->texture_units = caps->has_multitexture ? texture_units : 1;
  caps->can_compress = caps->version_major >= 2;
}

bool gl_shaders_allowed(const GlCaps *caps, bool use_shader) {
  return use_shader && caps->has_multitexture && caps->texture_units > 3;
}

bool gl_terrain_shaders(bool shaders_on, const char *render_texture) {
  if (!shaders_on || !render_texture) return false;
  return strcmp(render_texture, "Shaders/Copy") == 0 || strcmp(render_texture, "Shaders/Direct") == 0;
}

GroundMethod gl_requested_ground_method(const char *render_texture) {
  if (!render_texture) return kGroundFramebuffer;
  if (strcmp(render_texture, "Software") == 0) return kGroundTexSubImage;
  if (strcmp(render_texture, "Hardware/Copy") == 0 || strcmp(render_texture, "Shaders/Copy") == 0)
    return kGroundCopyTexSubImage;
  return kGroundFramebuffer; // "Hardware/Direct", "Shaders/Direct" and the default
}

GroundMethod gl_ground_method(GroundMethod requested, bool has_fbo, bool framebuffer_created) {
  if (requested == kGroundFramebuffer && has_fbo && framebuffer_created) return kGroundFramebuffer;
  if (requested == kGroundCopyTexSubImage) return kGroundCopyTexSubImage;
  return kGroundTexSubImage;
}

GlCaps *gl_probe(GlProcLoader loader) {
  auto text = [](GLenum name) { return reinterpret_cast<const char *>(glGetString(name)); };
  const char *extensions = text(GL_EXTENSIONS);
  // The unit count is only asked for when the driver names multitexture; it
  // is ignored by gl_caps_fill if the extension turns out unusable.
  GLint units = 1;
  if (gl_has_extension(extensions, "GL_ARB_multitexture")) glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
  gl_caps_fill(&g_caps, text(GL_VENDOR), text(GL_RENDERER), text(GL_VERSION), extensions, units, loader);
  if (g_caps.has_multitexture) log_print("%d texture units\n", g_caps.texture_units);
  return &g_caps;
}

const GlCaps *gl_caps() {
  return &g_caps;
}

void gl_log_strings(const GlCaps *caps) {
  log_print("GL_VENDOR: %s\n", caps->vendor.c_str());
  log_print("GL_RENDERER: %s\n", caps->renderer.c_str());
  log_print("GL_VERSION: %s\n", caps->version.c_str());
  log_print("GL_EXTENSIONS: %s\n", caps->extensions.c_str());
}

bool gl_setup_modes(GlCaps *caps, bool use_shader, const char *render_texture) {
  bool allowed = gl_shaders_allowed(caps, use_shader);
  // Programs from an earlier decision are not kept when shaders are now off.
  if (!allowed) shaders_destroy();
  caps->shaders_on = allowed && shaders_create(caps);
  caps->terrain_shaders_on = gl_terrain_shaders(caps->shaders_on, render_texture);
  return caps->shaders_on;
}
