// Digests of the game data that goes with this build, written by the data tool
// (rl_datagen) when it makes the data and compiled in as rl_data_digests.
#pragma once

// RIPEMD-160 hex (40 lower-case digits) of the first MiB of the base archive
// "zzzz.saf"; game data is present only when a search directory holds an
// archive with this digest.
extern const char kBaseArchiveDigestHex[];
// RIPEMD-160 hex of the seven stock collision shapes, read in their fixed
// order as one message; a different digest means the bike shapes were changed.
extern const char kStockShapesDigestHex[];
