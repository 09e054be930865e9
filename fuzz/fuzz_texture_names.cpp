// The texture name rules on hostile text. The input is cut at zero bytes
// into an option text, a requested name and the body of a "LINK" file: the
// option text is parsed as an image's would be, the name goes through the
// "!" rule, the repeat flags and the alias table, and the link file is read
// from memory and resolved through a loader that follows links up to a depth,
// so loops and long chains of aliases are walked.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/image.h"
#include "assets/texture_names.h"
#include "core/data_file.h"
#include "fuzz_support.h"

namespace {

// A loader in which every name whose alias leads on to another name is a link
// again; the chain ends at a name with no alias, or at the depth limit.
struct Chain {
  int depth = 0;
};

uint32_t load(void *context, const char *name, std::string *loaded_name) {
  auto *chain = static_cast<Chain *>(context);
  const char *next = texture_alias_lookup(name);
  if (next != name && chain->depth < 8) {
    chain->depth++;
    // The alias text lives only until the alias changes, which resolving does:
    // the game passes a copy, and so does this loader.
    const std::string target = next, link = name;
    return texture_link_resolve(link.c_str(), target.c_str(), load, context);
  }
  if (!name[0] || std::strcmp(name, kTextureLinkFallback) == 0) return 0;
  *loaded_name = name;
  return 1 + uint32_t(std::strlen(name));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool reset_done = false;
  if (!reset_done) {
    data_set_search_dirs(nullptr, 0);
    reset_done = true;
  }
  const std::vector<std::string> parts = fuzz_split_at_zero(data, size, 3);
  const std::string &options = parts[0], &requested = parts[1], &link = parts[2];

  volatile unsigned sink = image_options_parse(options.c_str());
  for (int mode = 0; mode < 3; mode++)
    sink = sink + texture_wants_compress(options.c_str(), mode);

  const TextureRequest request = texture_request_parse(requested.c_str());
  if (!request.name || request.name < requested.c_str() ||
      request.name > requested.c_str() + requested.size())
    __builtin_trap();
  sink = sink + texture_repeat_flags(request.name);

  // The link file's target becomes the alias of the requested name, and the
  // option text's alias points back at the name: a loop the resolver must end.
  std::string target;
  if (!link.empty()) {
    FILE *f = fmemopen(const_cast<char *>(link.data()), link.size(), "rb");
    if (DataFile *file = f ? data_open_stream(f, 0, int64_t(link.size()), false) : nullptr) {
      if (texture_link_read(file, &target)) {
        if (target.empty() || target.size() > size_t(kTextureLinkMax)) __builtin_trap();
        texture_alias_set(request.name, target.c_str());
        texture_alias_set(target.c_str(), options.c_str());
        Chain chain;
        sink = sink + texture_link_resolve(request.name, target.c_str(), load, &chain);
      }
      data_close(file);
    }
  }
  (void)sink;
  texture_names_reset();
  return 0;
}
