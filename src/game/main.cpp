// Rutline: the process entry point. The Game object lives here and is handed
// to start-up, the main loop and shutdown.
#include <memory>

#include "core/build_info.h"
#include "core/data_digests.h"
#include "game/game.h"
#include "platform/platform.h"

int main(int argc, char **argv) {
  build_stamp_set(kBuildStamp);
  auto game = std::make_unique<Game>();
  game->digests = {kBaseArchiveDigestHex, kStockShapesDigestHex};
  game->message_box = platform_message_box;
  return game_run(game.get(), argc, argv);
}
