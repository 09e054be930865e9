// Catalogue order matters: the lookup fallback of the full catalogue takes
// the first model whose name contains a pattern, and the bike menu lists the
// models in this order.
#include "bike/bike_models.h"

#include <cstring>

namespace {

struct BikeModel {
  const char *name;
  const char *stem;     // part models "@" + stem + "_frame.jm" ...
  const char *graphics; // stem of the stock skin + "-": prefix of alternative skins
};

// Model years that share parts share a stem. The 50s ride on the 125 parts;
// yz250f_se(2006) rides on the yz250f parts with a skin of its own, so its
// alternative skins are named after that skin.
constexpr BikeModel kModels[] = {
    {"crf450(2013)", "crf450v2013", "crf450v2013-"},
    {"kx450f(2013)", "kx450f", "kx450f-"},
    {"rmz450(2013)", "rmz450", "rmz450-"},
    {"yz450f(2013)", "yz450f", "yz450f-"},
    {"450sxf(2013)", "450sxfv2013", "450sxfv2013-"},
    {"350sxf(2013)", "350sxfv2013", "350sxfv2013-"},
    {"crf450(2011)", "crf450", "crf450-"},
    {"kx450f(2011)", "kx450f", "kx450f-"},
    {"rmz450(2011)", "rmz450", "rmz450-"},
    {"yz450f(2011)", "yz450f", "yz450f-"},
    {"450sxf(2011)", "450sxf", "450sxf-"},
    {"350sxf(2011)", "350sxf", "350sxf-"},
    {"250sx(2012)", "250sx", "250sx-"},
    {"cr250(2007)", "cr250", "cr250-"},
    {"kx250(2006)", "kx250", "kx250-"},
    {"rm250(2008)", "rm250", "rm250-"},
    {"yz250(2012)", "yz250", "yz250-"},
    {"crf250(2013)", "crf250v2010", "crf250v2010-"},
    {"kx250f(2013)", "kx250fv2013", "kx250fv2013-"},
    {"rmz250(2013)", "rmz250v2010", "rmz250v2010-"},
    {"yz250f(2013)", "yz250fv2010", "yz250fv2010-"},
    {"250sxf(2013)", "250sxfv2013", "250sxfv2013-"},
    {"crf250(2009)", "crf250", "crf250-"},
    {"kx250f(2009)", "kx250f", "kx250f-"},
    {"rmz250(2009)", "rmz250", "rmz250-"},
    {"yz250f(2009)", "yz250f", "yz250f-"},
    {"250sxf(2009)", "250sxf", "250sxf-"},
    {"crf250(2008)", "crf250", "crf250-"},
    {"kx250f(2008)", "kx250f", "kx250f-"},
    {"rmz250(2008)", "rmz250", "rmz250-"},
    {"yz250f(2008)", "yz250f", "yz250f-"},
    {"cr125", "cr125", "cr125-"},
    {"kx125", "kx125", "kx125-"},
    {"rm125", "rm125", "rm125-"},
    {"yz125", "yz125", "yz125-"},
    {"125sx", "125sx", "125sx-"},
    {"crf250(2007)", "crf250", "crf250-"},
    {"kx250f(2007)", "kx250f", "kx250f-"},
    {"rmz250(2007)", "rmz250", "rmz250-"},
    {"yz250f(2007)", "yz250f", "yz250f-"},
    {"yz250f_se(2006)", "yz250f", "yz250f_se-"},
    {"rs50cr", "cr125", "cr125-"},
    {"rs50kx", "kx125", "kx125-"},
    {"rs50rm", "rm125", "rm125-"},
    {"rs50yz", "yz125", "yz125-"},
};
static_assert(sizeof kModels / sizeof kModels[0] == kBikeModelCount);

struct NameTable {
  const char *names[kBikeModelCount + 1];
};

constexpr NameTable make_names() {
  NameTable t{};
  for (int i = 0; i < kBikeModelCount; i++)
    t.names[i] = kModels[i].name;
  t.names[kBikeModelCount] = nullptr;
  return t;
}

constexpr NameTable kNames = make_names();

} // namespace

int bike_model_count() {
  return kBikeModelCount;
}

const char *bike_model_name(int i) {
  return i >= 0 && i < kBikeModelCount ? kModels[i].name : nullptr;
}

const char *const *bike_model_names() {
  return kNames.names;
}

int bike_model_index(const char *name) {
  if (!name) return -1;
  for (int i = 0; i < kBikeModelCount; i++)
    if (strcmp(kModels[i].name, name) == 0) return i;
  return -1;
}

const char *bike_model_stem(int i) {
  return i >= 0 && i < kBikeModelCount ? kModels[i].stem : nullptr;
}

const char *bike_graphics_prefix(const char *name) {
  int i = bike_model_index(name);
  return i >= 0 ? kModels[i].graphics : nullptr;
}
