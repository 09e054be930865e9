// GL capability record without a GL context: extension tokens, version
// strings, entry points from a fake loader and the mode decisions.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "render/gl_caps.h"
#include "render/shaders.h"

namespace {

// A loader that knows every name except those listed in `missing`.
std::set<std::string> missing;
// Only the address of this int is used: the fake loader hands it out as the entry point for every
// name it knows, so each looked-up function compares as non-null while all of them point at the
// same object.
int dummy_function_target;

// A name listed in `missing` yields null; every other name yields the same non-null pointer.
// gl_caps_fill can therefore be driven through every combination of present and absent entry
// points without a driver or a context.
void *fake_loader(const char *name) {
  if (missing.count(name)) return nullptr;
  return &dummy_function_target;
}

// Every extension the record cares about, with some noise around them.
constexpr const char *kAllExtensions = "GL_ARB_depth_texture GL_ARB_multitexture GL_EXT_framebuffer_object "
                                       "GL_SGIS_generate_mipmap GL_ARB_shader_objects GL_ARB_vertex_shader "
                                       "GL_ARB_fragment_shader GL_EXT_texture3D";

// The global `missing` set is emptied before and after each test, so a case that removes a
// function cannot switch an extension off in a later test.
class GlCapsFill : public ::testing::Test {
protected:
  void SetUp() override { missing.clear(); }
  void TearDown() override { missing.clear(); }
  // The fixed version string reads as 2.1, which is enough for texture compression, so only the
  // extension list, the unit count and the loader vary between cases. The defaults are 8 units and
  // the fake loader.
  GlCaps fill(const char *extensions, int units = 8, GlProcLoader loader = fake_loader) {
    GlCaps caps;
    gl_caps_fill(&caps, "Vendor", "Renderer", "2.1 Mesa 22.3.6", extensions, units, loader);
    return caps;
  }
};

// A match must be bounded by the start or a space on the left and by a space or the end on the
// right. A token that only begins or ends with the name does not count, and a failed partial match
// does not stop the search. A null or empty list, and a null or empty name, always give false.
TEST(GlExtension, MatchesOnlyWholeSpaceSeparatedTokens) {
  struct Case {
    const char *list;
    const char *name;
    bool found;
  } cases[] = {
      {"GL_ARB_foo", "GL_ARB_foo", true},
      {"GL_ARB_foo GL_ARB_bar", "GL_ARB_foo", true},
      {"GL_ARB_bar GL_ARB_foo", "GL_ARB_foo", true},
      {"GL_ARB_bar GL_ARB_foo GL_ARB_baz", "GL_ARB_foo", true},
      {"GL_ARB_bar GL_ARB_foo ", "GL_ARB_foo", true},
      {"GL_ARB_foobar", "GL_ARB_foo", false},
      {"XGL_ARB_foo", "GL_ARB_foo", false},
      {"GL_ARB_foobar GL_ARB_xfoo", "GL_ARB_foo", false},
      // A longer token first, the real one later: the search goes on.
      {"GL_ARB_foobar GL_ARB_foo", "GL_ARB_foo", true},
      {"GL_ARB_multitexture_extra GL_EXT_other", "GL_ARB_multitexture", false},
      {"", "GL_ARB_foo", false},
      {nullptr, "GL_ARB_foo", false},
      {"GL_ARB_foo", "", false},
      {"GL_ARB_foo", nullptr, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(gl_has_extension(c.list, c.name), c.found)
        << "list '" << (c.list ? c.list : "(null)") << "' name '" << (c.name ? c.name : "(null)") << "'";
  }
}

// The return value counts the fields read, as sscanf with "%d.%d" would. A field that is not read
// is set to 0, so "3" gives 3.0. Leading spaces are skipped, text before the first digit reads
// nothing, and a major number too large for an int is held at 2147483647.
TEST(GlVersion, ReadsMajorAndMinorLikeScanf) {
  struct Case {
    const char *text;
    int count, major, minor;
  } cases[] = {
      {"2.1 Mesa 22.3.6", 2, 2, 1},
      {"4.5 (Compatibility Profile) Mesa 22.3.6", 2, 4, 5},
      {"1.4.0 - Build 7.14.10.4906", 2, 1, 4},
      {"3", 1, 3, 0},
      {"3.", 1, 3, 0},
      {"  2.0", 2, 2, 0},
      {"Mesa 2.1", 0, 0, 0},
      {"NULL", 0, 0, 0},
      {"", 0, 0, 0},
      {nullptr, 0, 0, 0},
      {"99999999999999999999.1", 2, 2147483647, 1},
  };
  for (const Case &c : cases) {
    // Both outputs start at -7, so the test shows the parser writes 0 into any field it could not
    // read rather than leaving the old value there.
    int major = -7, minor = -7;
    EXPECT_EQ(gl_parse_version(c.text, &major, &minor), c.count) << (c.text ? c.text : "(null)");
    EXPECT_EQ(major, c.major) << (c.text ? c.text : "(null)");
    EXPECT_EQ(minor, c.minor) << (c.text ? c.text : "(null)");
  }
}

// With every extension token present and every entry point resolvable, each capability flag is on.
// shaders_on and terrain_shaders_on stay off, because only gl_setup_modes decides them.
TEST_F(GlCapsFill, AFullDriverTurnsEveryPathOnWithItsEntryPoints) {
  GlCaps caps = fill(kAllExtensions, 8);
  EXPECT_EQ(caps.vendor, "Vendor");
  EXPECT_EQ(caps.version_major, 2);
  EXPECT_EQ(caps.version_minor, 1);
  EXPECT_TRUE(caps.has_generate_mipmap);
  EXPECT_TRUE(caps.has_fbo);
  EXPECT_TRUE(caps.has_multitexture);
  EXPECT_TRUE(caps.has_fragment_shader);
  EXPECT_TRUE(caps.has_vertex_shader);
  EXPECT_TRUE(caps.can_compress);
  EXPECT_EQ(caps.texture_units, 8);
  EXPECT_FALSE(caps.shaders_on); // decided later, by gl_setup_modes
  EXPECT_FALSE(caps.terrain_shaders_on);
  EXPECT_NE(caps.procs.glActiveTextureARB, nullptr);
  EXPECT_NE(caps.procs.glMultiTexCoord4svARB, nullptr);
  EXPECT_NE(caps.procs.glGenerateMipmapEXT, nullptr);
  EXPECT_NE(caps.procs.glUniformMatrix3fvARB, nullptr);
  EXPECT_NE(caps.procs.glGetAttribLocationARB, nullptr);
}

// Each null string is stored as the text "NULL". Its version therefore parses to 0 fields, which
// turns compression off. The true shaders_on going in shows that filling resets every decision
// already in the record.
TEST_F(GlCapsFill, MissingStringsReadAsNullAndTurnEverythingOff) {
  GlCaps caps;
  caps.shaders_on = true; // stale state from an earlier context is cleared
  gl_caps_fill(&caps, nullptr, nullptr, nullptr, nullptr, 8, fake_loader);
  EXPECT_EQ(caps.vendor, "NULL");
  EXPECT_EQ(caps.renderer, "NULL");
  EXPECT_EQ(caps.version, "NULL");
  EXPECT_EQ(caps.extensions, "NULL");
  EXPECT_EQ(caps.version_major, 0);
  EXPECT_FALSE(caps.has_multitexture || caps.has_fbo || caps.has_generate_mipmap || caps.has_vertex_shader ||
               caps.has_fragment_shader || caps.can_compress || caps.shaders_on);
  // The unit count is only believed with multitexture.
  EXPECT_EQ(caps.texture_units, 1);
}

// Each token here is a real extension name with extra characters after it, so whole-token matching
// must leave every flag off.
TEST_F(GlCapsFill, ExtensionsThatOnlyPrefixLongerTokensStayOff) {
  GlCaps caps = fill("GL_ARB_multitexture2 GL_EXT_framebuffer_object_ext GL_SGIS_generate_mipmaps "
                     "GL_ARB_vertex_shader_x GL_ARB_fragment_shader_y");
  EXPECT_FALSE(caps.has_multitexture);
  EXPECT_FALSE(caps.has_fbo);
  EXPECT_FALSE(caps.has_generate_mipmap);
  EXPECT_FALSE(caps.has_vertex_shader);
  EXPECT_FALSE(caps.has_fragment_shader);
}

// Each case hides one entry point, and only the extensions that need it go off. Missing
// glCompileShaderARB turns off both shader flags because both use the shader object functions.
// Missing glVertexAttribPointerARB turns off only the vertex shader. Mipmap generation has no
// functions of its own to check, so it stays on in every case.
TEST_F(GlCapsFill, AnAdvertisedExtensionWithoutItsEntryPointsIsAbsent) {
  struct Case {
    const char *missing_function;
    bool multitexture, fbo, fragment, vertex;
  } cases[] = {
      {"glActiveTextureARB", false, true, true, true},
      {"glMultiTexCoord3svARB", false, true, true, true},
      {"glGenerateMipmapEXT", true, false, true, true},
      {"glCheckFramebufferStatusEXT", true, false, true, true},
      // Both shader extensions go through the shader object functions.
      {"glCompileShaderARB", true, true, false, false},
      {"glUniformMatrix3fvARB", true, true, false, false},
      // Generic attributes belong to the vertex shader only.
      {"glVertexAttribPointerARB", true, true, true, false},
  };
  for (const Case &c : cases) {
    // Assigning the set replaces its contents, so exactly one name is missing in each case.
    missing = {c.missing_function};
    GlCaps caps = fill(kAllExtensions, 8);
    EXPECT_EQ(caps.has_multitexture, c.multitexture) << c.missing_function;
    EXPECT_EQ(caps.has_fbo, c.fbo) << c.missing_function;
    EXPECT_EQ(caps.has_fragment_shader, c.fragment) << c.missing_function;
    EXPECT_EQ(caps.has_vertex_shader, c.vertex) << c.missing_function;
    EXPECT_TRUE(caps.has_generate_mipmap) << "no entry points of its own";
  }
  // Without multitexture the unit count from the driver is not believed, so
  // shaders cannot come on through it either.
  missing = {"glClientActiveTextureARB"};
  GlCaps caps = fill(kAllExtensions, 8);
  EXPECT_EQ(caps.texture_units, 1);
  EXPECT_FALSE(gl_shaders_allowed(&caps, true));
}

// With a null loader no entry point is looked up, so every extension that is backed by functions
// is off. Mipmap generation, which needs only its token, stays on.
TEST_F(GlCapsFill, NoLoaderLeavesEveryEntryPointNullAndEveryExtensionOff) {
  GlCaps caps = fill(kAllExtensions, 8, nullptr);
  EXPECT_EQ(caps.procs.glActiveTextureARB, nullptr);
  EXPECT_EQ(caps.procs.glCreateShaderObjectARB, nullptr);
  EXPECT_FALSE(caps.has_multitexture || caps.has_fbo || caps.has_vertex_shader || caps.has_fragment_shader);
  EXPECT_TRUE(caps.has_generate_mipmap);
}

// Compression follows the parsed major version: "1.5.0" has major 1 and is refused, "junk" reads
// no fields and is refused, and 2.0 or later is accepted.
TEST_F(GlCapsFill, TextureCompressionNeedsGlTwo) {
  struct Case {
    const char *version;
    bool compress;
  } cases[] = {{"1.5.0", false}, {"2.0", true}, {"4.5 (Compatibility Profile) Mesa", true}, {"junk", false}};
  for (const Case &c : cases) {
    GlCaps caps;
    gl_caps_fill(&caps, "v", "r", c.version, kAllExtensions, 8, fake_loader);
    EXPECT_EQ(caps.can_compress, c.compress) << c.version;
  }
}

// The cases show that shaders are allowed only when the setting asks for them, multitexture is
// present and there are at least 4 texture units: 4 passes, 3 and 2 fail.
TEST_F(GlCapsFill, ShaderDecisionTable) {
  // use_shader, extensions, units -> shaders allowed; shaders_create further
  // needs both shader extensions.
  struct Case {
    bool use_shader;
    const char *extensions;
    int units;
    bool allowed;
  } cases[] = {
      {true, kAllExtensions, 8, true},
      {true, kAllExtensions, 4, true},
      {true, kAllExtensions, 3, false}, // needs more than 3 units
      {true, kAllExtensions, 2, false},
      {false, kAllExtensions, 8, false},
      {true, "GL_ARB_vertex_shader GL_ARB_fragment_shader", 8, false}, // no multitexture
  };
  for (const Case &c : cases) {
    GlCaps caps = fill(c.extensions, c.units);
    EXPECT_EQ(gl_shaders_allowed(&caps, c.use_shader), c.allowed) << c.extensions << " units " << c.units;
  }
}

// Each refusal here makes gl_setup_modes return false and leave both mode flags off. shaders_ready
// also stays false, since no program was ever created.
TEST_F(GlCapsFill, ModesWithoutShaderExtensionsStayOffWithoutTouchingGl) {
  // Multitexture with plenty of units but no shader extensions: the programs
  // are refused before any GL call, so this runs without a context.
  GlCaps caps = fill("GL_ARB_multitexture GL_EXT_framebuffer_object", 8);
  EXPECT_FALSE(gl_setup_modes(&caps, true, "Shaders/Direct"));
  EXPECT_FALSE(caps.shaders_on);
  EXPECT_FALSE(caps.terrain_shaders_on);
  EXPECT_FALSE(shaders_ready());

  // Only 2 texture units: no shaders, whatever the settings.
  caps = fill(kAllExtensions, 2);
  EXPECT_FALSE(gl_setup_modes(&caps, true, "Shaders/Copy"));
  EXPECT_FALSE(caps.terrain_shaders_on);

  // Shaders switched off in the settings.
  caps = fill(kAllExtensions, 8);
  EXPECT_FALSE(gl_setup_modes(&caps, false, "Shaders/Direct"));
  EXPECT_FALSE(caps.terrain_shaders_on);
}

// Terrain shaders need shaders_on and one of the two shader ground labels exactly as cased.
// "shaders/direct" and a null method both give false.
TEST(GlModes, TerrainShadersNeedShadersAndAShaderGroundMethod) {
  struct Case {
    bool shaders_on;
    const char *method;
    bool terrain;
  } cases[] = {
      {true, "Shaders/Copy", true},     {true, "Shaders/Direct", true}, {true, "Hardware/Direct", false},
      {true, "Hardware/Copy", false},   {true, "Software", false},      {true, "shaders/direct", false},
      {false, "Shaders/Direct", false}, {false, "Shaders/Copy", false}, {true, nullptr, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(gl_terrain_shaders(c.shaders_on, c.method), c.terrain)
        << (c.method ? c.method : "(null)") << " shaders " << c.shaders_on;
  }
}

// The label picks the requested method, and unknown or null labels fall to the framebuffer method.
// gl_ground_method then lowers a framebuffer request to the software method when framebuffer
// objects are missing or could not be created. It keeps the other requests as they are, even
// without framebuffer objects.
TEST(GlModes, GroundMethodFromTheSettingAndTheDriver) {
  struct Request {
    const char *label;
    GroundMethod method;
  } requests[] = {
      {"Software", kGroundTexSubImage},        {"Hardware/Copy", kGroundCopyTexSubImage},
      {"Hardware/Direct", kGroundFramebuffer}, {"Shaders/Copy", kGroundCopyTexSubImage},
      {"Shaders/Direct", kGroundFramebuffer},  {"Something else", kGroundFramebuffer},
      {nullptr, kGroundFramebuffer},
  };
  for (const Request &r : requests)
    EXPECT_EQ(gl_requested_ground_method(r.label), r.method) << (r.label ? r.label : "(null)");

  struct Case {
    GroundMethod requested;
    bool has_fbo, created;
    GroundMethod used;
  } cases[] = {
      {kGroundFramebuffer, true, true, kGroundFramebuffer},
      // Framebuffer objects asked for but unavailable: the software method,
      // not the copy method.
      {kGroundFramebuffer, false, false, kGroundTexSubImage},
      {kGroundFramebuffer, true, false, kGroundTexSubImage},
      {kGroundCopyTexSubImage, false, false, kGroundCopyTexSubImage},
      {kGroundCopyTexSubImage, true, true, kGroundCopyTexSubImage},
      {kGroundTexSubImage, true, true, kGroundTexSubImage},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(gl_ground_method(c.requested, c.has_fbo, c.created), c.used)
        << "requested " << c.requested << " fbo " << c.has_fbo << " created " << c.created;
  }
}

// shaders_destroy runs first, so this test starts with no programs whatever ran before it in the
// process. With no programs, shader_use leaves the current program at 0 and does not count a
// switch, and the setters leave the switch count at 0.
TEST(ShadersWithoutGl, EverythingIsSafeBeforeCreation) {
  // No programs: switching stays on the fixed pipeline and counts nothing,
  // setters do nothing, and no GL function is reached (there is no context).
  shaders_destroy();
  shader_program_switches_reset();
  shader_use(kShaderLit);
  EXPECT_EQ(shaders_state()->current_program, 0);
  EXPECT_EQ(shader_program_switches(), 0u);
  EXPECT_EQ(shader_program_of(kShaderLit), 0u);
  const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  shader_set_envmat(m);
  shader_set_bones(1, m, m, m);
  EXPECT_EQ(shader_program_switches(), 0u);

  // A record without shader extensions is refused outright.
  GlCaps caps;
  // This record has multitexture and 8 units but neither shader token, so shaders_create returns
  // false and nothing is marked ready.
  gl_caps_fill(&caps, "v", "r", "2.1", "GL_ARB_multitexture", 8, fake_loader);
  EXPECT_FALSE(shaders_create(&caps));
  EXPECT_FALSE(shaders_ready());
}

// The expected names follow the order of kShaderSources. The 20 characters compared are exactly
// the length of "#define MAX_BONE 10\n", so every vertex and fragment source must start with that
// line.
TEST(ShaderSources, EveryProgramIsNamedAndBeginsWithTheBoneLimit) {
  const char *names[] = {"lit", "env", "norm_lit", "norm_env", "norm_spec_lit", "terrain_normals", "terrain"};
  for (int i = 0; i < kShaderPrograms; i++) {
    const ShaderSource &s = kShaderSources[i];
    EXPECT_STREQ(s.name, names[i]);
    EXPECT_EQ(strncmp(s.vertex, "#define MAX_BONE 10\n", 20), 0) << s.name;
    EXPECT_EQ(strncmp(s.fragment, "#define MAX_BONE 10\n", 20), 0) << s.name;
  }
}

} // namespace
