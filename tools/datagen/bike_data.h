// The bike, wheel and rider data: part models for every part stem of the
// bike catalogue, their skins, the wheels and the rider. The models and the
// pictures agree on one atlas layout per texture, kept here.
#pragma once

#include <string>
#include <vector>

#include "datagen.h"
#include "mesh_build.h"

// Engine classes the models and skins vary with.
enum BikeClass { kClass450, kClass350, kClass250Two, kClass250Four, kClass125 };

// Paint families of the stock skins.
enum Paint { kPaintRed, kPaintGreen, kPaintYellow, kPaintBlue, kPaintOrange, kPaintWhite };

struct BikeStem {
  const char *stem;  // part file stem: "@<stem>_frame.jm", skin "@<stem>.png"
  BikeClass klass;   // proportions and engine
  Paint paint;       // stock colours
  const char *label; // displacement lettering on the shrouds
};

// The 29 part stems, in catalogue order of first use.
extern const BikeStem kBikeStems[29];
// The class a stem's parts are drawn for.
const BikeStem *bike_stem_find(const std::string &stem);

// --- Bike skin atlas: a 4 x 4 grid of cells, each mapped whole by a part ---------
enum SkinCell {
  kCellPlastic,   // main colour, plain
  kCellAccent,    // second colour
  kCellShroud,    // shroud graphic with the displacement lettering
  kCellSeat,      // seat cover
  kCellFrame,     // frame paint
  kCellEngine,    // engine cases and cylinder
  kCellExhaust,   // pipe and silencer
  kCellBlack,     // black plastic and rubber
  kCellForkOuter, // anodised outer fork tubes
  kCellChrome,    // inner fork tubes and shiny bits
  kCellRadiator,  // radiator grille
  kCellDark,      // chain, sprockets, dark metal
  kCellAlloy,     // brushed aluminium (swing arm, clamps)
  kCellPanel,     // side panel graphic
  kCellDisc,      // brake disc and caliper
  kCellWhite,     // white plastic
};
// Coarser copies of the bike and rider models for drawing from afar: the
// model loader attaches "<stem>_lod<n>.jm" as the level used from 2^n ft.
constexpr int kFarModelLevel = 4;        // from 16 ft
constexpr double kFarRoundDetail = 0.35; // share of the rounds of tubes, lathes and ellipsoids kept
// Farther still the far copies are clustered (model_clustered): a bike 32 ft
// away is about 70 pixels long in a 640-pixel view of 90 degrees, one 64 ft
// away about 35, where a part's inches no longer show. Their reflective
// meshes are left out: every shiny part also has a lit mesh, and a shine a
// few pixels wide is not worth a second pass over the bike.
constexpr int kDistantModelLevel = 5;  // from 32 ft
constexpr double kDistantCell = 0.16;  // feet
constexpr int kFarthestModelLevel = 6; // from 64 ft
constexpr double kFarthestCell = 0.35; // feet
constexpr int kSkinSize = 256;         // pixels a side
// The cell's rectangle, inset by two pixels so mipmaps do not bleed.
UvRect skin_cell(int cell);

// --- Wheel atlas (2 x 2 cells of 128 px) -----------------------------------------
enum WheelCell { kWheelTread, kWheelSidewall, kWheelRim, kWheelHub };
constexpr int kWheelSkinSize = 256;
UvRect wheel_cell(int cell);

// --- Rider atlases (4 x 4 cells of 64 px) ------------------------------------------
enum BodyCell {
  kBodyJersey,     // jersey front and sides
  kBodyJerseyBack, // jersey back with the lettering
  kBodySleeve,     // sleeves
  kBodyGlove,      // gloves
  kBodyPants,      // pants
  kBodyKnee,       // knee guards
  kBodyBoot,       // boots
  kBodySole,       // boot soles and buckles
  kBodyNeck,       // neck brace / collar
  kBodySkin,       // unused skin tone
};
enum HeadCell {
  kHeadShell,  // helmet shell
  kHeadStripe, // shell with the stripe
  kHeadVisor,  // peak
  kHeadGoggle, // goggle lens
  kHeadStrap,  // goggle strap
  kHeadChin,   // chin bar and vents
};
constexpr int kRiderSkinSize = 256;
UvRect rider_cell(int cell);

// --- Stages -------------------------------------------------------------------------
// "@<stem>_frame.jm" ... "@<stem>_front_plate.jm" for every stem.
void bike_models_make(DataSet &ds);
// "@<stem>.png", "@yz250f_se.png" and their "-alt1" / "-alt2" skins with the
// plate colours in ".png.info" side files.
void bike_skins_make(DataSet &ds);
// "@front_wheel.jm", "@rear_wheel.jm", "@wheels.png", "wheels-alt1.png",
// "wheels-alt2.png".
void wheels_make(DataSet &ds);
// "@rider_body.jm", "@rider_body_fp.jm", "@rider_head.jm", "@rider_plate.jm"
// and the body and head skins.
void rider_make(DataSet &ds);

// Adds a finished model as an archive member; a model the writer refuses
// marks the data set incomplete.
void add_model_member(DataSet &ds, const std::string &name, const Model &model);
// Adds the clustered levels of a model from its far copy:
// "<stem>_lod5.jm" and "<stem>_lod6.jm" (see kDistantModelLevel).
void add_distant_levels(DataSet &ds, const std::string &stem, const Model &far);
