// The rules every widget follows whatever menu it is in: choices wrap,
// sliders stay in their range, text fields stay within their capacity.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/menu.h"

void choice_step(ChoiceSetting *choice, int direction) {
  if (!choice || choice->count <= 0) return;
  int n = choice->count;
  int next = choice->selected + (direction < 0 ? -1 : 1);
  choice->selected = ((next % n) + n) % n;
}

namespace {

// Slider values are kept with single precision, as the menus always did.
void slider_store(SliderSetting *slider, double value) {
  value = std::clamp(value, slider->minimum, slider->maximum);
  slider->value = double(float(value));
  // Rounding to float may step just outside a range end that is not a float.
  slider->value = std::clamp(slider->value, slider->minimum, slider->maximum);
}

} // namespace

void slider_step(SliderSetting *slider, int direction) {
  if (!slider) return;
  slider_store(slider, slider->value + (direction < 0 ? -slider->step : slider->step));
}

bool slider_click(SliderSetting *slider, int x, int bar_x0, int bar_x1) {
  if (!slider || bar_x1 <= bar_x0) return false;
  if (x < bar_x0 - kSliderGrabPixels || x > bar_x1 + kSliderGrabPixels) return false;
  double span = slider->maximum - slider->minimum;
  double step = slider->step > 0 ? slider->step : span;
  if (!(step > 0)) return false;
  double fraction = double(x - bar_x0) / double(bar_x1 - bar_x0);
  double steps = std::round(fraction * span / step);
  slider_store(slider, slider->minimum + steps * step);
  return true;
}

bool text_field_key(TextSetting *text, int *cursor, bool insert, uint32_t code, const MenuKeys &keys) {
  if (!text) return false;
  int length = int(std::strlen(text->text));
  int capacity = std::min(text->max_length, kTextCapacity - 1);
  *cursor = std::clamp(*cursor, 0, length);
  if (keys.left && code == keys.left) {
    if (*cursor > 0) --*cursor;
    return false;
  }
  if (keys.right && code == keys.right) {
    if (*cursor < length) ++*cursor;
    return false;
  }
  if (code == kCharBackspace) {
    if (*cursor == 0) return false;
    std::memmove(text->text + *cursor - 1, text->text + *cursor, size_t(length - *cursor + 1));
    --*cursor;
    return true;
  }
  if (code == kCharDelete) {
    if (*cursor >= length) return false;
    std::memmove(text->text + *cursor, text->text + *cursor + 1, size_t(length - *cursor));
    return true;
  }
  // Printable characters: letters, digits, punctuation and the space.
  if (code < 32 || code > 126) return false;
  if (!insert && *cursor < length) {
    text->text[*cursor] = char(code);
    ++*cursor;
    return true;
  }
  if (length >= capacity) return false;
  std::memmove(text->text + *cursor + 1, text->text + *cursor, size_t(length - *cursor + 1));
  text->text[*cursor] = char(code);
  ++*cursor;
  return true;
}

std::string binding_label(const Binding &binding, const char *key_display_name) {
  if (binding.key_name) return key_display_name && *key_display_name ? key_display_name : binding.key_name;
  if (binding.axis_name) {
    // A half axis runs from near the centre to near one end: the sign of
    // that end says which half.
    bool negative = binding.range_end < 0;
    return std::string(binding.axis_name) + (negative ? " (Negative)" : " (Positive)");
  }
  return "None";
}

void server_history_remember(Config *config) {
  TextSetting *h = config->server_history;
  if (std::strcmp(h[0].text, config->server_name.text) == 0) return;
  for (int i = kServerHistory - 1; i > 0; i--)
    text_set(&h[i], h[i - 1].text);
  text_set(&h[0], config->server_name.text);
}
