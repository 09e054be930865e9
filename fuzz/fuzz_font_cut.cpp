// Cuts fonts out of hostile images: the first two bytes give the size (1..96
// by 1..64 pixels), each further byte one pixel from a four-colour palette,
// so marker pixels and cell edges turn up anywhere. The text and digit fonts
// are cut from the same picture, then text is measured and laid out and a
// number plate painted with them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assets/font_cut.h"
#include "assets/image.h"

namespace {

bool make_image(const uint8_t *data, size_t size, Image *image) {
  if (size < 2) return false;
  const int w = 1 + data[0] % 96, h = 1 + data[1] % 64;
  if (!image_alloc_chain(image, w, h, 4)) return false;
  static const uint8_t kPalette[4][4] = {
      {255, 0, 255, 255}, {0, 0, 0, 0}, {255, 255, 255, 255}, {9, 9, 9, 128}};
  for (int k = 0; k < w * h; k++) {
    const uint8_t v = size_t(k) + 2 < size ? data[k + 2] : 1;
    std::memcpy(&image->pixels[size_t(k) * 4], kPalette[v % 4], 4);
  }
  mip_build(image->pixels.data(), w, h, 4, 0);
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Image image;
  if (!make_image(data, size, &image)) return 0;
  Font text, digits, narrow;
  font_clear(&text);
  font_clear(&digits);
  font_clear(&narrow);
  font_cut(&text, image, kFontTextLayout, "fuzz text font");
  font_cut(&digits, image, kFontDigitLayout, "fuzz digit font");
  font_cut(&narrow, std::move(image), kFontDigitLayout, "fuzz narrow font");
  for (const Font *font : {&text, &digits}) {
    for (int c = 0; c < kFontGlyphs; c++) {
      const FontGlyph &g = font->glyphs[c];
      if (g.s0 < 0 || g.s1 > 1 || g.t0 < 0 || g.t1 > 1 || g.s0 > g.s1 || g.t0 > g.t1) __builtin_trap();
    }
  }
  volatile float width = text_width_with(text, "Lap 3\t\033[1;31mRed\033[0m\nnext line ~}");
  (void)width;
  std::vector<uint8_t> plate(size_t(48) * 24 * 4, 200);
  number_plate_paint(digits, narrow, plate.data(), 48, 24, 1, 0.5f, 0, 1, "9876543210");
  number_plate_paint(digits, narrow, plate.data(), 48, 24, 0, 0, 0, 0.5f, "7");
  return 0;
}
