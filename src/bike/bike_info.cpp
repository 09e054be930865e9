// Catalogue access: records by index and name, the fallback a bike of an
// unknown name is built from, and torque table interpolation.
#include "bike/bike_info.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bike/bike_info_internal.h"
#include "core/runtime.h"

const RiderBindPose rider_bind_pose = {{
    {-1.456f, 0.875f, 0.01f},  // left forearm, at the elbow
    {1.456f, 0.875f, 0.01f},   // right forearm
    {-0.556f, 0.875f, 0.01f},  // left upper arm, at the shoulder
    {0.556f, 0.875f, 0.01f},   // right upper arm
    {-0.269f, -2.208f, 0.01f}, // left shin, at the knee
    {0.269f, -2.208f, 0.01f},  // right shin
    {-0.269f, -0.88f, 0.01f},  // left thigh, at the hip
    {0.269f, -0.88f, 0.01f},   // right thigh
    {0, -0.88f, 0.01f},        // torso, at the pelvis
}};

namespace {

struct RecordList {
  const BikeInfo *entries[kBikeInfoCount + 1];
};

RecordList build_list() {
  RecordList list{};
  const BikeInfo *records = bike_catalogue_records();
  for (int i = 0; i < kBikeInfoCount; i++)
    list.entries[i] = &records[i];
  list.entries[kBikeInfoCount] = nullptr;
  return list;
}

const RecordList &record_list() {
  static const RecordList list = build_list();
  return list;
}

// The first record, in list order, whose name contains pattern.
const BikeInfo *first_containing(const char *pattern) {
  for (const BikeInfo *const *r = bike_info_list(); *r; r++)
    if (strstr((*r)->name, pattern)) return *r;
  return nullptr;
}

} // namespace

int bike_info_count() {
  return kBikeInfoCount;
}

const BikeInfo *bike_info_at(int i) {
  return i >= 0 && i < kBikeInfoCount ? record_list().entries[i] : nullptr;
}

const BikeInfo *const *bike_info_list() {
  return record_list().entries;
}

const BikeInfo *bike_info_find(const char *name) {
  if (!name) return nullptr;
  for (const BikeInfo *const *r = bike_info_list(); *r; r++)
    if (strcmp((*r)->name, name) == 0) return *r;
  return nullptr;
}

const BikeInfo *bike_info_resolve(const char *name, bool *fell_back) {
  if (fell_back) *fell_back = false;
  if (const BikeInfo *found = bike_info_find(name)) return found;
  const char *requested = name ? name : "";
  // Names of unknown bikes mostly come from demos and servers with newer
  // models; a 125 stays a 125, anything else gets a mid-range four-stroke.
  const char *pattern = strstr(requested, "125") ? "125" : "250f";
  const BikeInfo *chosen = first_containing(pattern);
  if (!chosen) chosen = bike_info_at(0);
  console_messagef("bike info for '%.20s' not found using '%.20s' instead", requested, chosen->name);
  if (fell_back) *fell_back = true;
  return chosen;
}

float bike_torque_lookup(const float table[kBikeTorqueEntries], float rpm) {
  // A NaN speed reads the bottom entry rather than indexing with garbage.
  float x =
      std::isnan(rpm) ? 0.0f : std::clamp(rpm / kBikeTorqueRpmStep, 0.0f, float(kBikeTorqueEntries - 1));
  int i = int(std::floor(x));
  float f = x - float(i);
  int j = std::min(i + 1, kBikeTorqueEntries - 1);
  return table[i] + f * (table[j] - table[i]);
}
