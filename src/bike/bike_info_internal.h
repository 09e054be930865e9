// Inside the bike catalogue: the record table and the rule that draws the
// full-throttle curves of the models whose curves were not measured.
#pragma once

#include "bike/bike_info.h"

// The 45 records in catalogue order, built once on first use and never
// changed afterwards (thread-safe static initialisation).
const BikeInfo *bike_catalogue_records();

// What shapes a drawn full-throttle curve.
struct TorqueCurveParams {
  float peak;        // lb ft, the hump's maximum
  float peak_rpm;    // rpm where the maximum lies (a multiple of 500 above 2000)
  float redline_rpm; // rpm, places the rev-limit drop
  bool two_stroke;   // two-stroke drop: a short run of zeros, then a gentle tail
  float tail_scale;  // scales the negative tail (0.5 for the 50s, else 1)
};

// Fills table with the drawn curve (see bike_catalogue.cpp for the family).
void bike_torque_curve_draw(const TorqueCurveParams &params, float table[kBikeTorqueEntries]);
