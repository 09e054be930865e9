// GL capabilities: the driver's identity, the optional paths it offers and
// the extension entry points, probed once right after the GL context exists.
//
// The rest of the renderer reads the one process-wide record through
// gl_caps() and calls extension functions through its `procs` table, e.g.
//
//   const GlCaps *caps = gl_caps();
//   if (caps->has_multitexture) caps->procs.glActiveTextureARB(GL_TEXTURE1_ARB);
//
// A flag is true only when the extension is advertised AND every entry point
// of it listed below was found, so a flag that is on guarantees non-null
// function pointers for that extension.
//
// The string helpers, the version parser, gl_caps_fill and the mode decisions
// touch no GL and can run without a context.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

// Fetches one GL entry point by name, nullptr when the driver has none.
// SDL_GL_GetProcAddress has exactly this shape; the platform layer hands it
// in so that the renderer needs no windowing headers.
using GlProcLoader = void *(*)(const char *name);

// ---------------------------------------------------------------------------
// Entry points, one list per extension. Each entry is (pointer type, name);
// the table member carries the GL name itself.

// GL_ARB_multitexture.
#define RL_GL_MULTITEXTURE_PROCS(X)                                                                          \
  X(PFNGLACTIVETEXTUREARBPROC, glActiveTextureARB)                                                           \
  X(PFNGLCLIENTACTIVETEXTUREARBPROC, glClientActiveTextureARB)                                               \
  X(PFNGLMULTITEXCOORD1DARBPROC, glMultiTexCoord1dARB)                                                       \
  X(PFNGLMULTITEXCOORD1DVARBPROC, glMultiTexCoord1dvARB)                                                     \
  X(PFNGLMULTITEXCOORD1FARBPROC, glMultiTexCoord1fARB)                                                       \
  X(PFNGLMULTITEXCOORD1FVARBPROC, glMultiTexCoord1fvARB)                                                     \
  X(PFNGLMULTITEXCOORD1IARBPROC, glMultiTexCoord1iARB)                                                       \
  X(PFNGLMULTITEXCOORD1IVARBPROC, glMultiTexCoord1ivARB)                                                     \
  X(PFNGLMULTITEXCOORD1SARBPROC, glMultiTexCoord1sARB)                                                       \
  X(PFNGLMULTITEXCOORD1SVARBPROC, glMultiTexCoord1svARB)                                                     \
  X(PFNGLMULTITEXCOORD2DARBPROC, glMultiTexCoord2dARB)                                                       \
  X(PFNGLMULTITEXCOORD2DVARBPROC, glMultiTexCoord2dvARB)                                                     \
  X(PFNGLMULTITEXCOORD2FARBPROC, glMultiTexCoord2fARB)                                                       \
  X(PFNGLMULTITEXCOORD2FVARBPROC, glMultiTexCoord2fvARB)                                                     \
  X(PFNGLMULTITEXCOORD2IARBPROC, glMultiTexCoord2iARB)                                                       \
  X(PFNGLMULTITEXCOORD2IVARBPROC, glMultiTexCoord2ivARB)                                                     \
  X(PFNGLMULTITEXCOORD2SARBPROC, glMultiTexCoord2sARB)                                                       \
  X(PFNGLMULTITEXCOORD2SVARBPROC, glMultiTexCoord2svARB)                                                     \
  X(PFNGLMULTITEXCOORD3DARBPROC, glMultiTexCoord3dARB)                                                       \
  X(PFNGLMULTITEXCOORD3DVARBPROC, glMultiTexCoord3dvARB)                                                     \
  X(PFNGLMULTITEXCOORD3FARBPROC, glMultiTexCoord3fARB)                                                       \
  X(PFNGLMULTITEXCOORD3FVARBPROC, glMultiTexCoord3fvARB)                                                     \
  X(PFNGLMULTITEXCOORD3IARBPROC, glMultiTexCoord3iARB)                                                       \
  X(PFNGLMULTITEXCOORD3IVARBPROC, glMultiTexCoord3ivARB)                                                     \
  X(PFNGLMULTITEXCOORD3SARBPROC, glMultiTexCoord3sARB)                                                       \
  X(PFNGLMULTITEXCOORD3SVARBPROC, glMultiTexCoord3svARB)                                                     \
  X(PFNGLMULTITEXCOORD4DARBPROC, glMultiTexCoord4dARB)                                                       \
  X(PFNGLMULTITEXCOORD4DVARBPROC, glMultiTexCoord4dvARB)                                                     \
  X(PFNGLMULTITEXCOORD4FARBPROC, glMultiTexCoord4fARB)                                                       \
  X(PFNGLMULTITEXCOORD4FVARBPROC, glMultiTexCoord4fvARB)                                                     \
  X(PFNGLMULTITEXCOORD4IARBPROC, glMultiTexCoord4iARB)                                                       \
  X(PFNGLMULTITEXCOORD4IVARBPROC, glMultiTexCoord4ivARB)                                                     \
  X(PFNGLMULTITEXCOORD4SARBPROC, glMultiTexCoord4sARB)                                                       \
  X(PFNGLMULTITEXCOORD4SVARBPROC, glMultiTexCoord4svARB)

// GL_EXT_framebuffer_object.
#define RL_GL_FBO_PROCS(X)                                                                                   \
  X(PFNGLISRENDERBUFFEREXTPROC, glIsRenderbufferEXT)                                                         \
  X(PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbufferEXT)                                                     \
  X(PFNGLDELETERENDERBUFFERSEXTPROC, glDeleteRenderbuffersEXT)                                               \
  X(PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffersEXT)                                                     \
  X(PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorageEXT)                                               \
  X(PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC, glGetRenderbufferParameterivEXT)                                 \
  X(PFNGLISFRAMEBUFFEREXTPROC, glIsFramebufferEXT)                                                           \
  X(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT)                                                       \
  X(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT)                                                 \
  X(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT)                                                       \
  X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT)                                         \
  X(PFNGLFRAMEBUFFERTEXTURE1DEXTPROC, glFramebufferTexture1DEXT)                                             \
  X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT)                                             \
  X(PFNGLFRAMEBUFFERTEXTURE3DEXTPROC, glFramebufferTexture3DEXT)                                             \
  X(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbufferEXT)                                       \
  X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC, glGetFramebufferAttachmentParameterivEXT)               \
  X(PFNGLGENERATEMIPMAPEXTPROC, glGenerateMipmapEXT)

// GL_ARB_shader_objects: needed by both shader extensions.
#define RL_GL_SHADER_OBJECT_PROCS(X)                                                                         \
  X(PFNGLDELETEOBJECTARBPROC, glDeleteObjectARB)                                                             \
  X(PFNGLDETACHOBJECTARBPROC, glDetachObjectARB)                                                             \
  X(PFNGLCREATESHADEROBJECTARBPROC, glCreateShaderObjectARB)                                                 \
  X(PFNGLSHADERSOURCEARBPROC, glShaderSourceARB)                                                             \
  X(PFNGLCOMPILESHADERARBPROC, glCompileShaderARB)                                                           \
  X(PFNGLCREATEPROGRAMOBJECTARBPROC, glCreateProgramObjectARB)                                               \
  X(PFNGLATTACHOBJECTARBPROC, glAttachObjectARB)                                                             \
  X(PFNGLLINKPROGRAMARBPROC, glLinkProgramARB)                                                               \
  X(PFNGLUSEPROGRAMOBJECTARBPROC, glUseProgramObjectARB)                                                     \
  X(PFNGLGETOBJECTPARAMETERIVARBPROC, glGetObjectParameterivARB)                                             \
  X(PFNGLGETINFOLOGARBPROC, glGetInfoLogARB)                                                                 \
  X(PFNGLGETUNIFORMLOCATIONARBPROC, glGetUniformLocationARB)                                                 \
  X(PFNGLUNIFORM1FARBPROC, glUniform1fARB)                                                                   \
  X(PFNGLUNIFORM2FARBPROC, glUniform2fARB)                                                                   \
  X(PFNGLUNIFORM3FARBPROC, glUniform3fARB)                                                                   \
  X(PFNGLUNIFORM4FARBPROC, glUniform4fARB)                                                                   \
  X(PFNGLUNIFORM1IARBPROC, glUniform1iARB)                                                                   \
  X(PFNGLUNIFORM2IARBPROC, glUniform2iARB)                                                                   \
  X(PFNGLUNIFORM3IARBPROC, glUniform3iARB)                                                                   \
  X(PFNGLUNIFORM4IARBPROC, glUniform4iARB)                                                                   \
  X(PFNGLUNIFORM1FVARBPROC, glUniform1fvARB)                                                                 \
  X(PFNGLUNIFORM2FVARBPROC, glUniform2fvARB)                                                                 \
  X(PFNGLUNIFORM3FVARBPROC, glUniform3fvARB)                                                                 \
  X(PFNGLUNIFORM4FVARBPROC, glUniform4fvARB)                                                                 \
  X(PFNGLUNIFORM1IVARBPROC, glUniform1ivARB)                                                                 \
  X(PFNGLUNIFORM2IVARBPROC, glUniform2ivARB)                                                                 \
  X(PFNGLUNIFORM3IVARBPROC, glUniform3ivARB)                                                                 \
  X(PFNGLUNIFORM4IVARBPROC, glUniform4ivARB)                                                                 \
  X(PFNGLUNIFORMMATRIX2FVARBPROC, glUniformMatrix2fvARB)                                                     \
  X(PFNGLUNIFORMMATRIX3FVARBPROC, glUniformMatrix3fvARB)                                                     \
  X(PFNGLUNIFORMMATRIX4FVARBPROC, glUniformMatrix4fvARB)

// GL_ARB_vertex_shader: generic vertex attributes.
#define RL_GL_VERTEX_SHADER_PROCS(X)                                                                         \
  X(PFNGLVERTEXATTRIB1FARBPROC, glVertexAttrib1fARB)                                                         \
  X(PFNGLVERTEXATTRIB1FVARBPROC, glVertexAttrib1fvARB)                                                       \
  X(PFNGLVERTEXATTRIB2FARBPROC, glVertexAttrib2fARB)                                                         \
  X(PFNGLVERTEXATTRIB2FVARBPROC, glVertexAttrib2fvARB)                                                       \
  X(PFNGLVERTEXATTRIB3FARBPROC, glVertexAttrib3fARB)                                                         \
  X(PFNGLVERTEXATTRIB3FVARBPROC, glVertexAttrib3fvARB)                                                       \
  X(PFNGLVERTEXATTRIB4FARBPROC, glVertexAttrib4fARB)                                                         \
  X(PFNGLVERTEXATTRIB4FVARBPROC, glVertexAttrib4fvARB)                                                       \
  X(PFNGLVERTEXATTRIB4NUBARBPROC, glVertexAttrib4NubARB)                                                     \
  X(PFNGLVERTEXATTRIB4NUBVARBPROC, glVertexAttrib4NubvARB)                                                   \
  X(PFNGLVERTEXATTRIBPOINTERARBPROC, glVertexAttribPointerARB)                                               \
  X(PFNGLENABLEVERTEXATTRIBARRAYARBPROC, glEnableVertexAttribArrayARB)                                       \
  X(PFNGLDISABLEVERTEXATTRIBARRAYARBPROC, glDisableVertexAttribArrayARB)                                     \
  X(PFNGLBINDATTRIBLOCATIONARBPROC, glBindAttribLocationARB)                                                 \
  X(PFNGLGETATTRIBLOCATIONARBPROC, glGetAttribLocationARB)

// The fetched entry points; null when the driver has none.
struct GlProcs {
#define RL_GL_PROC_MEMBER(type, name) type name = nullptr;
  RL_GL_MULTITEXTURE_PROCS(RL_GL_PROC_MEMBER)
  RL_GL_FBO_PROCS(RL_GL_PROC_MEMBER)
  RL_GL_SHADER_OBJECT_PROCS(RL_GL_PROC_MEMBER)
  RL_GL_VERTEX_SHADER_PROCS(RL_GL_PROC_MEMBER)
#undef RL_GL_PROC_MEMBER
};

// ---------------------------------------------------------------------------
// The capability record.

struct GlCaps {
  // The four GL strings, "NULL" when the driver returns none.
  std::string vendor;
  std::string renderer;
  std::string version;
  std::string extensions; // space-separated extension names

  // From `version` read as "%d.%d"; 0 for a part that does not parse.
  int version_major = 0;
  int version_minor = 0;

  // Extension paths: advertised as a whole token and with every entry point
  // of the extension present.
  bool has_generate_mipmap = false; // GL_SGIS_generate_mipmap (no entry points)
  bool has_fbo = false;             // GL_EXT_framebuffer_object
  bool has_multitexture = false;    // GL_ARB_multitexture
  bool has_fragment_shader = false; // GL_ARB_fragment_shader (+ shader object functions)
  bool has_vertex_shader = false;   // GL_ARB_vertex_shader (+ shader object and attribute functions)

  // GL_MAX_TEXTURE_UNITS_ARB, read only with multitexture; 1 otherwise (the
  // fixed pipeline always has one unit).
  int texture_units = 1;

  // Compressed internal formats (ARB texture compression) are used only on GL
  // major version 2 or later: version_major >= 2.
  bool can_compress = false;

  // The shader programs are in use (decided by gl_setup_modes).
  bool shaders_on = false;
  // shaders_on and the ground method setting is "Shaders/Copy" or
  // "Shaders/Direct": the ground may be drawn normal-mapped.
  bool terrain_shaders_on = false;

  GlProcs procs;
};

// How the ground textures are composed (the terrain renderer's method).
enum GroundMethod : int {
  kGroundTexSubImage = 1,     // composed in main memory, uploaded with glTexSubImage2D
  kGroundCopyTexSubImage = 2, // drawn into the frame buffer, copied into the texture
  kGroundFramebuffer = 3,     // drawn straight into the texture through a framebuffer object
};

// ---------------------------------------------------------------------------
// Pure helpers (no GL).

// True when name occurs in list as a whole token: starting the list or after
// a blank, and ending the list or followed by a blank. "GL_ARB_foo" does not
// match "GL_ARB_foobar" or "XGL_ARB_foo". Null or empty arguments never match.
bool gl_has_extension(const char *list, const char *name);

// Reads "major.minor" from the start of a version string the way "%d.%d"
// does ("2.1 Mesa 22.3.6" -> 2, 1). Returns how many of the two numbers were
// read (0..2); those not read are set to 0. Numbers beyond int range clamp.
int gl_parse_version(const char *text, int *major, int *minor);

// Fills caps from the four strings (nullptr reads as "NULL"), the texture unit
// count (used only with multitexture) and the entry points found by loader
// (nullptr: none). Clears the mode flags. An advertised extension with a
// missing entry point is logged and treated as absent.
void gl_caps_fill(GlCaps *caps, const char *vendor, const char *renderer, const char *version,
                  const char *extensions, int texture_units, GlProcLoader loader);

// Whether shader programs should be tried: the `use_shader` setting, with
// multitexture and more than 3 texture units. Both shader extensions are
// required on top of this by shaders_create.
bool gl_shaders_allowed(const GlCaps *caps, bool use_shader);

// Normal-mapped ground is possible: shaders are on and the `render_texture`
// label is "Shaders/Copy" or "Shaders/Direct".
bool gl_terrain_shaders(bool shaders_on, const char *render_texture);

// The ground method the `render_texture` label asks for: "Software" 1,
// "Hardware/Copy" and "Shaders/Copy" 2, "Hardware/Direct" and
// "Shaders/Direct" 3; anything else the default, 3.
GroundMethod gl_requested_ground_method(const char *render_texture);

// The ground method in use: a request for 3 stands only with framebuffer
// objects and a framebuffer id actually generated; a request for 2 stands;
// everything else falls back to 1.
GroundMethod gl_ground_method(GroundMethod requested, bool has_fbo, bool framebuffer_created);

// ---------------------------------------------------------------------------
// With a current GL context.

// Reads the strings and the texture unit count from the current context, logs
// "%d texture units\n" (with multitexture), fetches the entry points through
// loader and stores the result as the process-wide record. Returns it, for
// the start-up code to pass on to gl_setup_modes.
GlCaps *gl_probe(GlProcLoader loader);

// The record of the last gl_probe; before any probe a record with every path
// off. Lives for the process; changed only by gl_probe and gl_setup_modes.
const GlCaps *gl_caps();

// Logs "GL_VENDOR: %s\n", "GL_RENDERER: %s\n", "GL_VERSION: %s\n" and
// "GL_EXTENSIONS: %s\n".
void gl_log_strings(const GlCaps *caps);

// Decides the shader modes of caps (normally the record gl_probe returned):
// shaders_on = gl_shaders_allowed and a successful shaders_create (which
// compiles the programs; caps must then outlive them); then
// terrain_shaders_on. render_texture is the label of the `render_texture`
// setting. Returns shaders_on.
bool gl_setup_modes(GlCaps *caps, bool use_shader, const char *render_texture);
