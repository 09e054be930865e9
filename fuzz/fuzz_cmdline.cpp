// Command-line parser fuzzing: the input is the argument vector, arguments
// separated by NUL bytes. Besides memory safety the harness checks the
// promises callers rely on: a result code of go-on, 0 or 1, clamped values
// inside their ranges, and the "--connect" / "--track" rule.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cmdline.h"

static void check(bool ok) {
  if (!ok) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> args;
  std::string current;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += char(data[i]);
    }
  }
  if (size > 0) args.push_back(current);
  if (args.size() > 256) return 0;

  std::vector<const char *> argv = {"rutline"};
  for (const std::string &a : args)
    argv.push_back(a.c_str());
  CommandLine cl;
  CmdlineResult r = cmdline_parse(int(argv.size()), argv.data(), &cl);
  check(r.exit_code == kCmdlineGoOn || r.exit_code == 0 || r.exit_code == 1);
  if (r.exit_code == 1) check(!r.err_text.empty());
  if (r.exit_code != kCmdlineGoOn) return 0;

  check(cl.rotate_lineup >= 0 && cl.rotate_lineup < kRaceSlots);
  if (cl.texture_detail) check(*cl.texture_detail >= 0 && *cl.texture_detail <= 4);
  if (cl.ground_texture_detail) check(*cl.ground_texture_detail >= 0 && *cl.ground_texture_detail <= 4);
  if (cl.roost_frequency) check(*cl.roost_frequency >= 0 && *cl.roost_frequency <= 1000);
  if (cl.fake_loss) check(*cl.fake_loss >= 0 && *cl.fake_loss <= 100);
  if (cl.erode) check(*cl.erode >= 0.0 && *cl.erode <= 100.0);
  if (cl.fake_lag) check(*cl.fake_lag >= 0.0 && *cl.fake_lag <= 1.0);
  if (cl.lod_scale) check(*cl.lod_scale >= 1e-6 && *cl.lod_scale <= 1e6);
  for (const std::optional<double> *v : {&cl.detail, &cl.max_detail_distance, &cl.lod_bias, &cl.lock_fps})
    if (*v) check(std::isfinite(**v));
  if (cl.chase_center)
    for (float c : *cl.chase_center)
      check(std::isfinite(c));
  if (cl.frames) check(*cl.frames >= 0);
  if (cl.connect) {
    check(!cl.track);
  }
  return 0;
}
