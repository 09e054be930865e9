// The compiled-in key tables behind config.h, shared by the reader, the
// writer and the defaults (and by tests that walk every setting).
#pragma once

#include "core/config.h"

// How one row of a key table is stored and written. The group rows mark where
// the writer puts the settings that are not single keys.
enum class RowKind : uint8_t {
  Integer,
  Choice,
  Slider,
  Text,
  GateSlots,     // "slot%02d" lines
  ProfileRows,   // the whole profile table
  ServerHistory, // "server_name_hist%02d" lines
  Bindings,      // the binding table
};

// Where a choice takes its labels when the row has none of its own.
enum class LabelSource : uint8_t {
  Row,
  Bikes,
  VideoModes,
  RiderGraphics,
  HeadGraphics,
  BikeGraphics,
  WheelGraphics
};

// One key: its caption, kind, default and range, and the setting it names in
// an Owner (Config or Profile). Only the member of the row's kind is set.
template <class Owner> struct SettingRow {
  const char *key;
  const char *caption;
  RowKind kind;
  IntSetting Owner::*int_field;
  ChoiceSetting Owner::*choice_field;
  SliderSetting Owner::*slider_field;
  TextSetting Owner::*text_field;
  double default_value; // integer value, slider value or choice index
  double minimum, maximum, step;
  const char *const *labels;
  int label_count;
  LabelSource label_source;
  int max_length;
  const char *default_text;
};

extern const SettingRow<Config> kMainRows[]; // in file order, with group rows
extern const int kMainRowCount;
extern const SettingRow<Profile> kProfileRows[]; // in file order
extern const int kProfileRowCount;

struct BindingRow {
  const char *key;
  const char *caption;
  const char *default_key;
};
extern const BindingRow kBindingRows[kBindingCount];

extern const char *const kGateCaptions[kGateSlots];
extern const char *const kGateLabels[5];
constexpr int kDefaultServerLength = 127;
constexpr const char *kDefaultServerName = "localhost";
constexpr const char *kDefaultBike = "450sxf(2013)";
