// A scratch data folder for the engine sound tests: files written there are
// game data ("@name"), and every test starts with no tables loaded and an
// empty message ring.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/data_file.h"
#include "core/runtime.h"
#include "sound/engine_sound.h"

// Game data from one folder (ending in "/"), no tables loaded, no messages.
inline void engine_sound_data_from(const std::string &dir) {
  const char *dirs[] = {dir.c_str()};
  data_set_search_dirs(dirs, 1);
  runtime_reset_for_tests();
  sound_tables_reset_for_tests();
}
inline void engine_sound_data_forget() {
  sound_tables_reset_for_tests();
  data_reset();
}

class EngineSoundFiles : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/rl_engine_sound_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
    engine_sound_data_from(dir_);
  }
  void TearDown() override {
    engine_sound_data_forget();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void write(const std::string &name, const std::string &bytes) {
    std::ofstream(dir_ + name, std::ios::binary) << bytes;
  }
  // Raw signed 16-bit little-endian samples.
  void write_samples(const std::string &name, const std::vector<int16_t> &samples) {
    std::string bytes;
    for (int16_t s : samples) {
      bytes += char(uint16_t(s) & 0xff);
      bytes += char(uint16_t(s) >> 8);
    }
    write(name, bytes);
  }
  // Whether any message since the test began contains text.
  static bool said(const std::string &text) {
    for (int back = 0;; back++) {
      const char *line = console_recent_line(back);
      if (!line) return false;
      if (std::string(line).find(text) != std::string::npos) return true;
    }
  }

  std::string dir_;
};
