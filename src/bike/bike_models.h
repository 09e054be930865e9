// The names of the rideable bike models in catalogue order, with the file
// stem of each model's parts and the prefix of its optional graphics files.
//
// This small table is all the settings need of the bike catalogue (the bike
// choice and its graphics list), so it stands apart from the full records.
#pragma once

constexpr int kBikeModelCount = 45;

int bike_model_count();
// Catalogue name of model i ("crf450(2013)"), nullptr when out of range.
const char *bike_model_name(int i);
// All names in catalogue order followed by nullptr; static storage.
const char *const *bike_model_names();
// Index of the model with exactly this name (case-sensitive), or -1.
int bike_model_index(const char *name);
// File stem of the model's parts ("crf450v2013" for "@crf450v2013_frame.jm"),
// nullptr when out of range.
const char *bike_model_stem(int i);
// Prefix of the model's optional bike graphics ("crf450v2013-" for files named
// "crf450v2013-<label>.png"), nullptr for an unknown name.
const char *bike_graphics_prefix(const char *name);
