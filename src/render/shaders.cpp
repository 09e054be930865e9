// Building, switching and feeding the shader programs.
#include "render/shaders.h"

#include <cassert>
#include <vector>

#include "core/log.h"

namespace {

// Process-wide state shared by every function below; shaders_destroy resets it to defaults except
// the two counters, and the created flag gates every switch and uniform call.
ShaderState g_shaders;

// Sampler uniforms and the texture unit each reads, per slot.
struct SamplerUnit {
  const char *name;
  int unit;
};
// count says how many of the three entries are in use; the rest stay value-initialised and are
// never read.
struct SlotSamplers {
  SamplerUnit samplers[3];
  int count;
};
// Indexed by slot, so entry i belongs to slot i, unlike the sources table, where index 0 is slot
// 1. build sets each listed sampler's unit once after linking. Slot 0 has count 0 and is never
// built.
constexpr SlotSamplers kSamplers[kShaderSlots] = {
    {{}, 0},                                     // fixed pipeline
    {{{"tex", 0}}, 1},                           // lit
    {{{"tex", 0}}, 1},                           // env
    {{{"tex", 0}, {"nmap", 1}}, 2},              // norm_lit
    {{{"tex", 0}, {"nmap", 1}}, 2},              // norm_env
    {{{"tex", 0}, {"nmap", 1}, {"smap", 2}}, 3}, // norm_spec_lit
    {{{"tex", 0}, {"base", 1}}, 2},              // terrain_normals
    {{{"tex", 0}, {"nmap", 1}, {"smap", 2}}, 3}, // terrain
};

// The driver's info log of a shader or program object ("" when empty).
std::string info_log(const GlProcs &gl, GLhandleARB object) {
  GLint length = 0;
  gl.glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
  // The length counts the terminating null, so 0 or 1 means the log holds no text.
  if (length <= 1) return {};
  // One zeroed byte beyond the requested length keeps the buffer null-terminated whatever the
  // driver writes.
  std::vector<GLcharARB> text(size_t(length) + 1, 0);
  GLsizei written = 0;
  gl.glGetInfoLogARB(object, length, &written, text.data());
  // A written count outside 0..length is read as no text, so the string never takes a size the
  // buffer lacks.
  if (written < 0 || written > length) written = 0;
  return std::string(text.data(), size_t(written));
}

// Logs a non-empty info log as "<what> for <program>:\n<log>\n".
void log_status(const GlProcs &gl, GLhandleARB object, const char *what, const char *program) {
  std::string text = info_log(gl, object);
  if (!text.empty()) log_print("%s for %s:\n%s\n", what, program, text.c_str());
}

// The info log is printed before the status is read, so warnings from a successful compile are
// logged too. Returns the compile status.
bool compile(const GlProcs &gl, GLhandleARB shader, const char *source, const char *what,
             const char *program) {
  gl.glShaderSourceARB(shader, 1, &source, nullptr);
  gl.glCompileShaderARB(shader);
  log_status(gl, shader, what, program);
  GLint ok = 0;
  gl.glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
  return ok != 0;
}

// Looks up a uniform in the program of the current slot, so the caller must bind the slot with
// shader_use first. Each call adds one to uniform_lookups.
GLint lookup(const char *name) {
  const ShaderProgram &p = g_shaders.programs[g_shaders.current_program];
  g_shaders.uniform_lookups++;
  return g_shaders.gl->glGetUniformLocationARB(p.program, name);
}

// Builds one slot; on failure the objects made so far stay in the slot for
// shaders_destroy to remove.
bool build(const GlProcs &gl, int slot, const ShaderSource &source) {
  ShaderProgram &p = g_shaders.programs[slot];
  // Clearing the slot also clears its cached uniform locations and looked-up flags, so a rebuilt
  // program looks them up again.
  p = ShaderProgram{};
  p.name = source.name;
  p.vertex = gl.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
  p.fragment = gl.glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
  // Both handles stay in the slot even when only one was created, so shaders_destroy can delete
  // the one that exists.
  if (!p.vertex || !p.fragment) {
    log_print("Can't create shader objects for %s\n", source.name);
    return false;
  }
  // On a failed compile the shader objects stay in the slot; shaders_create_from then destroys
  // everything.
  if (!compile(gl, p.vertex, source.vertex, "vertex shader status", source.name)) return false;
  if (!compile(gl, p.fragment, source.fragment, "fragment shader status", source.name)) return false;
  p.program = gl.glCreateProgramObjectARB();
  if (!p.program) {
    log_print("Can't create a program object for %s\n", source.name);
    return false;
  }
  gl.glAttachObjectARB(p.program, p.vertex);
  gl.glAttachObjectARB(p.program, p.fragment);
  gl.glLinkProgramARB(p.program);
  log_status(gl, p.program, "link status", source.name);
  GLint linked = 0;
  gl.glGetObjectParameterivARB(p.program, GL_OBJECT_LINK_STATUS_ARB, &linked);
  if (!linked) return false;

  // Sampler units are program state: set once, while the program is bound.
  gl.glUseProgramObjectARB(p.program);
  // For example, slot 5 sets tex to unit 0, nmap to 1 and smap to 2. A sampler the linker dropped
  // has location -1 and is skipped.
  for (int i = 0; i < kSamplers[slot].count; i++) {
    const SamplerUnit &s = kSamplers[slot].samplers[i];
    GLint location = gl.glGetUniformLocationARB(p.program, s.name);
    if (location >= 0) gl.glUniform1iARB(location, s.unit);
  }
  // Unbinds so that GL agrees with current_program, which is still 0 while the programs are being
  // built.
  gl.glUseProgramObjectARB(0);
  return true;
}

} // namespace

bool shaders_create(const GlCaps *caps) {
  return shaders_create_from(caps, kShaderSources);
}

bool shaders_create_from(const GlCaps *caps, const ShaderSource *sources) {
  // This runs before the caps check, so a call that returns false also leaves no programs from an
  // earlier call.
  shaders_destroy();
  if (!caps || !caps->has_fragment_shader || !caps->has_vertex_shader) return false;
  // Set before building so that the shaders_destroy of a failed build can reach the entry points
  // and delete partial objects.
  g_shaders.gl = &caps->procs;
  // Slot 0 is skipped. sources[slot - 1] maps slot 1 to sources[0] and slot 7 to sources[6], so
  // sources needs kShaderPrograms entries.
  for (int slot = 1; slot < kShaderSlots; slot++) {
    if (!build(caps->procs, slot, sources[slot - 1])) {
      shaders_destroy();
      return false;
    }
  }
  g_shaders.created = true;
  g_shaders.current_program = 0;
  return true;
}

void shaders_destroy() {
  // gl is null when nothing has been built since the last reset; then there are no objects to
  // delete.
  const GlProcs *gl = g_shaders.gl;
  if (gl) {
    // Unbinds before deleting, so no program being deleted is still in use.
    if (g_shaders.current_program != 0) gl->glUseProgramObjectARB(0);
    for (ShaderProgram &p : g_shaders.programs) {
      if (p.program) {
        // Shaders are detached before their program is deleted. Shader objects are deleted even
        // when no program was created, which covers a build that failed while compiling.
        if (p.vertex) gl->glDetachObjectARB(p.program, p.vertex);
        if (p.fragment) gl->glDetachObjectARB(p.program, p.fragment);
        gl->glDeleteObjectARB(p.program);
      }
      if (p.vertex) gl->glDeleteObjectARB(p.vertex);
      if (p.fragment) gl->glDeleteObjectARB(p.fragment);
    }
  }
  // The statistics counters survive: they belong to the frame, not to the
  // programs.
  uint64_t switches = g_shaders.program_switches;
  uint64_t lookups = g_shaders.uniform_lookups;
  // Clears gl, created, current_program and every slot.
  g_shaders = ShaderState{};
  g_shaders.program_switches = switches;
  g_shaders.uniform_lookups = lookups;
}

bool shaders_ready() {
  return g_shaders.created;
}

void shader_use(int slot) {
  // The assert stops bad slots in debug builds; release builds fall through to the guard below.
  assert(slot >= 0 && slot < kShaderSlots);
  if (slot < 0 || slot >= kShaderSlots || !g_shaders.created) return;
  // Skipping an unchanged slot saves a GL call and keeps program_switches to real changes.
  if (slot == g_shaders.current_program) return;
  g_shaders.gl->glUseProgramObjectARB(g_shaders.programs[slot].program);
  g_shaders.current_program = slot;
  g_shaders.program_switches++;
}

GLhandleARB shader_program_of(int slot) {
  // Slot 0 and out-of-range slots give 0, as when nothing is built.
  if (slot < 1 || slot >= kShaderSlots || !g_shaders.created) return 0;
  return g_shaders.programs[slot].program;
}

void shader_set_envmat(const float rotation[9]) {
  if (!g_shaders.created || !rotation) return;
  // glUniform writes to the bound program, so each env slot is bound in turn. Its location is
  // looked up once and cached, and a cached -1 is not retried.
  for (int slot : {int(kShaderEnv), int(kShaderNormEnv)}) {
    shader_use(slot);
    ShaderProgram &p = g_shaders.programs[slot];
    if (!p.envmat_looked_up) {
      p.envmat = lookup("envmat");
      p.envmat_looked_up = true;
    }
    if (p.envmat >= 0) g_shaders.gl->glUniformMatrix3fvARB(p.envmat, 1, GL_FALSE, rotation);
  }
  // The call always ends in slot 0, whatever was bound before, so a caller must bind its own
  // program again.
  shader_use(kShaderFixed);
}

void shader_set_bones(int count, const float *centres, const float *translations, const float *rotations) {
  // Uniforms go to whatever program is bound, so the caller must bind a model slot first.
  if (!g_shaders.created || g_shaders.current_program == 0) return;
  const GlProcs &gl = *g_shaders.gl;
  ShaderProgram &p = g_shaders.programs[g_shaders.current_program];
  // All four locations are looked up together the first time this slot gets bones. They are then
  // cached, even when they are -1.
  if (!p.bones_looked_up) {
    p.nbones = lookup("nbones");
    p.bone_c = lookup("bone_c");
    p.bone_t = lookup("bone_t");
    p.bone_r = lookup("bone_r");
    p.bones_looked_up = true;
  }
  // The uniform arrays hold kShaderMaxBones entries: more would be written
  // past them, and a negative count means none.
  if (count < 0 || !centres || !translations || !rotations) count = 0;
  // For example, count 14 becomes 10. A count of -3 or any null array becomes 0, and then only
  // nbones = 0 is sent.
  if (count > kShaderMaxBones) count = kShaderMaxBones;
  // GL ignores a location of -1, so this does nothing in a program that lacks nbones.
  gl.glUniform1iARB(p.nbones, count);
  if (count > 0) {
    gl.glUniform3fvARB(p.bone_c, count, centres);
    gl.glUniform3fvARB(p.bone_t, count, translations);
    // count mat3 values of 9 floats each, with transpose off.
    gl.glUniformMatrix3fvARB(p.bone_r, count, GL_FALSE, rotations);
  }
}

uint64_t shader_program_switches() {
  return g_shaders.program_switches;
}

// Only the switch counter is reset; uniform_lookups keeps counting.
void shader_program_switches_reset() {
  g_shaders.program_switches = 0;
}

// Points at the live state, which lasts for the whole process, so reads through it always see
// current values.
const ShaderState *shaders_state() {
  return &g_shaders;
}
