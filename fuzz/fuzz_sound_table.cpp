// Feeds arbitrary text to the "SOUNDTABLE" reader. The input is cut at its
// first zero byte into the table text and the bytes of one sample file,
// "@s.raw", which the table may name (any other name is missing). A table
// that loads must be one the synthesiser can play: every cell with samples,
// at least one whole cycle, and remaps that name recorded cycles.
#include <cstdint>
#include <fstream>
#include <string>

#include "core/data_file.h"
#include "fuzz_support.h"
#include "sound/engine_sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &home = fuzz_home("sound_table");
  const std::vector<std::string> parts = fuzz_split_at_zero(data, size, 2);
  std::ofstream(home + "t.table", std::ios::binary | std::ios::trunc) << parts[0];
  std::ofstream(home + "s.raw", std::ios::binary | std::ios::trunc) << parts[1];
  sound_tables_reset_for_tests();
  DataFile *file = data_open("@t.table", "rb");
  if (!file) return 0;
  SoundTable table;
  const bool ok = sound_table_read(file, "@t.table", &table);
  data_close(file);
  if (!ok) {
    if (!table.cells.empty()) __builtin_trap();
    return 0;
  }
  if (table.rows < 1 || table.columns < 1 || table.cells.size() != size_t(table.rows) * size_t(table.columns))
    __builtin_trap();
  float sum = 0;
  for (const SoundTableCell &cell : table.cells) {
    if (!cell.samples || cell.length < 1 || cell.cycles < 1) __builtin_trap();
    for (int q : cell.remap)
      if (q < 0 || q >= cell.cycles) __builtin_trap();
    sum += cell.samples[0] + cell.samples[cell.length - 1]; // both ends are readable
  }
  (void)sum;
  return 0;
}
