// Reading and writing the "config" file and setup files, and the value
// formats of the setting kinds.
//
// [SECTION] Setting values
// [SECTION] Bindings
// [SECTION] Applying keys
// [SECTION] Reading
// [SECTION] Writing
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/config_internal.h"
#include "core/data_file.h"
#include "core/log.h"

// ---------------------------------------------------------------------------
// [SECTION] Setting values
// ---------------------------------------------------------------------------

bool choice_select_label(ChoiceSetting *choice, const char *text) {
  for (int i = 0; i < choice->count; i++) {
    if (choice->labels[i] && strcmp(choice->labels[i], text) == 0) {
      choice->selected = i;
      return true;
    }
  }
  return false;
}

const char *choice_label(const ChoiceSetting *choice) {
  if (choice->selected < 0 || choice->selected >= choice->count || !choice->labels[choice->selected])
    return "";
  return choice->labels[choice->selected];
}

bool slider_set(SliderSetting *slider, double value) {
  // "%f" happily reads "nan" and "inf"; neither is a position on a slider.
  if (!std::isfinite(value)) return false;
  slider->value = value < slider->minimum   ? slider->minimum
                  : value > slider->maximum ? slider->maximum
                                            : value;
  return true;
}

void text_set(TextSetting *text, const char *value) {
  int limit = text->max_length < 0                   ? 0
              : text->max_length > kTextCapacity - 1 ? kTextCapacity - 1
                                                     : text->max_length;
  size_t n = strnlen(value, static_cast<size_t>(limit));
  memcpy(text->text, value, n);
  text->text[n] = 0;
}

namespace {

// "%d": leading white space, a sign and digits; anything after is ignored.
// A number outside int is treated as no number rather than wrapped.
bool parse_int(const char *text, int *out) {
  char *end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

bool parse_double(const char *text, double *out) {
  char *end = nullptr;
  double v = strtod(text, &end);
  if (end == text) return false;
  *out = v;
  return true;
}

} // namespace

// ---------------------------------------------------------------------------
// [SECTION] Bindings
// ---------------------------------------------------------------------------

bool binding_parse(Binding *binding, const char *text) {
  while (*text && isspace(static_cast<unsigned char>(*text)))
    text++;
  Binding b = *binding;
  b.key_name = nullptr;
  b.key_code = -1;
  b.axis_name = nullptr;
  b.axis = nullptr;
  b.range_start = 0;
  b.range_end = 1;

  const char *close = text[0] == '(' ? strchr(text, ')') : nullptr;
  float start = 0, end = 0;
  if (close && sscanf(text, "(%f,%f)", &start, &end) == 2) {
    // A NaN range would make every control value NaN and reach the bike.
    if (!std::isfinite(start) || !std::isfinite(end)) return false;
    b.range_start = start;
    b.range_end = end;
    b.axis_name = name_pool_get(close + 1);
    if (!b.axis_name) return false;
  } else {
    b.key_name = name_pool_get(strncmp(text, "(k)", 3) == 0 ? text + 3 : text);
    if (!b.key_name) return false;
  }
  *binding = b;
  return true;
}

bool binding_format(const Binding *binding, char *out, int n) {
  if (n <= 0) return false;
  out[0] = 0;
  if (binding->key_name) {
    snprintf(out, static_cast<size_t>(n), "(k)%s", binding->key_name);
    return true;
  }
  if (binding->axis_name) {
    snprintf(out, static_cast<size_t>(n), "(%f,%f)%s", binding->range_start, binding->range_end,
             binding->axis_name);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// [SECTION] Applying keys
// ---------------------------------------------------------------------------

namespace {

// Bike names of older releases, saved before the model year joined the name.
constexpr const char *kOldBikeNames[][2] = {
    {"crf250", "crf250(2008)"},
    {"kx250f", "kx250f(2008)"},
    {"rmz250", "rmz250(2008)"},
    {"yz250f", "yz250f(2008)"},
};

// A text value from a file: cut to the setting's length, and a line end the
// cut exposes is dropped too, so the value reads back the same once written.
void text_read(TextSetting *text, const char *value) {
  text_set(text, value);
  size_t n = strlen(text->text);
  while (n > 0 && text->text[n - 1] == '\r')
    text->text[--n] = 0;
}

template <class O> void row_apply(O *owner, const SettingRow<O> &row, const char *value, bool *changed) {
  *changed = false;
  switch (row.kind) {
  case RowKind::Integer: {
    int v;
    if (parse_int(value, &v)) {
      (owner->*row.int_field).value = v < row.minimum   ? int(row.minimum)
                                      : v > row.maximum ? int(row.maximum)
                                                        : v;
      *changed = true;
    }
    break;
  }
  case RowKind::Choice:
    *changed = choice_select_label(&(owner->*row.choice_field), value);
    break;
  case RowKind::Slider: {
    double v;
    *changed = parse_double(value, &v) && slider_set(&(owner->*row.slider_field), v);
    break;
  }
  case RowKind::Text:
    text_read(&(owner->*row.text_field), value);
    *changed = true;
    break;
  default:
    break;
  }
}

// "prefix" followed by exactly two digits: the index, else -1.
int numbered_key(const char *key, const char *prefix) {
  size_t n = strlen(prefix);
  if (strncmp(key, prefix, n) != 0) return -1;
  const char *d = key + n;
  if (!isdigit(static_cast<unsigned char>(d[0])) || !isdigit(static_cast<unsigned char>(d[1])) || d[2])
    return -1;
  return (d[0] - '0') * 10 + (d[1] - '0');
}

} // namespace

bool profile_apply(Config *config, const char *key, const char *value, bool *taken) {
  Profile *p = &config->profile;
  bool ignored;
  if (!taken) taken = &ignored;
  *taken = false;
  for (int i = 0; i < kProfileRowCount; i++) {
    const SettingRow<Profile> &row = kProfileRows[i];
    if (strcmp(key, row.key) != 0) continue;
    bool changed = false;
    if (row.choice_field == &Profile::bike) {
      for (const auto &old : kOldBikeNames)
        if (strcmp(value, old[0]) == 0) value = old[1];
      changed = choice_select_label(&p->bike, value);
      if (changed) config_bike_changed(config);
    } else {
      row_apply(p, row, value, &changed);
      // The fifteen parameters follow "stability" in the file, so their own
      // lines then put back any values the player tuned by hand.
      if (changed && row.slider_field == &Profile::stability)
        stability_preset(config, static_cast<int>(p->stability.value));
    }
    *taken = changed;
    return true;
  }
  return false;
}

bool config_apply(Config *config, const char *key, const char *value, bool *taken) {
  bool ignored;
  if (!taken) taken = &ignored;
  *taken = false;
  if (profile_apply(config, key, value, taken)) return true;
  for (int i = 0; i < kMainRowCount; i++) {
    const SettingRow<Config> &row = kMainRows[i];
    if (row.key && strcmp(key, row.key) == 0) {
      row_apply(config, row, value, taken);
      return true;
    }
  }
  for (int i = 0; i < kBindingCount; i++) {
    if (strcmp(key, kBindingRows[i].key) == 0) {
      *taken = binding_parse(&config->bindings[i], value);
      return true;
    }
  }
  int slot = numbered_key(key, "slot");
  if (slot >= 0 && slot < kGateSlots) {
    *taken = choice_select_label(&config->slots[slot], value);
    return true;
  }
  int server = numbered_key(key, "server_name_hist");
  if (server >= 0 && server < kServerHistory) {
    *taken = strlen(value) < kDefaultServerLength;
    if (*taken) text_read(&config->server_history[server], value);
    return true;
  }
  // Keys of older releases.
  if (strcmp(key, "use_fbo") == 0) {
    *taken = choice_select_label(&config->use_fbo, value);
    config->render_texture.selected = strcmp(value, "Yes") == 0 ? 2 : 1; // Hardware/Direct : Hardware/Copy
    return true;
  }
  if (strcmp(key, "ground_texture_distance") == 0) return *taken = true;
  return false;
}

// ---------------------------------------------------------------------------
// [SECTION] Reading
// ---------------------------------------------------------------------------

namespace {

constexpr int kLineCapacity = 1024; // 1023 characters and the terminating zero

// One line without its line feed. A line longer than the buffer is consumed
// whole and reported, so that its tail is never taken for a line of its own.
bool read_line(DataFile *file, char *buffer, bool *too_long) {
  int n = 0, c;
  bool any = false;
  *too_long = false;
  while ((c = data_getc(file)) != -1) {
    any = true;
    if (c == '\n') break;
    if (n < kLineCapacity - 1)
      buffer[n++] = static_cast<char>(c);
    else
      *too_long = true;
  }
  buffer[n] = 0;
  return any;
}

// Lines not understood are logged, up to this many per file.
constexpr int kUnreadLinesLogged = 20;

// Reads every line through apply; returns the number of lines that were not
// understood (blank lines aside), or -1 when the file cannot be opened.
int read_settings(Config *config, const char *name,
                  bool (*apply)(Config *, const char *, const char *, bool *)) {
  DataFile *file = data_open(name, "rb");
  if (!file) return -1;
  char line[kLineCapacity];
  bool too_long;
  int number = 0, unread = 0;
  while (read_line(file, line, &too_long)) {
    number++;
    bool taken = false;
    char *eq = too_long ? nullptr : strchr(line, '=');
    if (eq) {
      *eq = 0;
      char *value = eq + 1;
      size_t n = strlen(value);
      while (n > 0 && (value[n - 1] == '\r' || value[n - 1] == '\n'))
        value[--n] = 0;
      apply(config, line, value, &taken);
    } else if (!too_long && line[strspn(line, " \t\r")] == 0) {
      continue; // a blank line says nothing
    }
    if (taken) continue;
    if (++unread <= kUnreadLinesLogged) {
      if (too_long)
        log_print("%s: line %d is longer than %d characters, skipped\n", name, number, kLineCapacity - 1);
      else
        log_print("%s: line %d not understood, skipped: %.200s%s%.200s\n", name, number, line, eq ? "=" : "",
                  eq ? eq + 1 : "");
    }
  }
  data_close(file);
  return unread;
}

// Copies the file read as name to the home directory's backup, through a
// temporary file renamed into place.
bool copy_to_backup(const char *name, const char *backup) {
  DataFile *in = data_open(name, "rb");
  if (!in) return false;
  const std::string temp = std::string(backup) + ".tmp";
  DataFile *out = data_open(temp.c_str(), "wb");
  bool ok = out != nullptr;
  char buffer[4096];
  size_t n;
  while (ok && (n = data_read(in, buffer, sizeof buffer)) > 0)
    ok = data_write(out, buffer, n) == n;
  data_close(in);
  if (out) {
    ok = data_flush(out) && ok;
    data_close(out);
  }
  return ok && data_rename(temp.c_str(), backup);
}

} // namespace

bool config_read(Config *config) {
  const int unread = read_settings(config, "@config", config_apply);
  if (unread > 0) {
    // Writing back keeps only what was understood: the player's own file is
    // kept as it was before any rewrite.
    if (copy_to_backup("@config", "@config.bak"))
      log_print("config: %d line%s not understood; the file as it was is kept in config.bak\n", unread,
                unread == 1 ? "" : "s");
    else
      log_print("config: %d line%s not understood, and config.bak could not be written\n", unread,
                unread == 1 ? "" : "s");
  }
  return unread >= 0;
}

bool profile_read(Config *config, const char *name) {
  return read_settings(config, name, profile_apply) >= 0;
}

// ---------------------------------------------------------------------------
// [SECTION] Writing
// ---------------------------------------------------------------------------

namespace {

struct Writer {
  DataFile *file;
  bool ok;
};

void put(Writer *w, const char *format, ...) __attribute__((format(printf, 2, 3)));

void put(Writer *w, const char *format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    w->ok = false;
    return;
  }
  if (n < static_cast<int>(sizeof small)) {
    w->ok = data_write(w->file, small, static_cast<size_t>(n)) == static_cast<size_t>(n) && w->ok;
    return;
  }
  // Long key names and texts: format again into a buffer that fits.
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  w->ok = data_write(w->file, big.data(), static_cast<size_t>(n)) == static_cast<size_t>(n) && w->ok;
}

template <class O> void row_write(Writer *w, const O *owner, const SettingRow<O> &row) {
  switch (row.kind) {
  case RowKind::Integer:
    put(w, "%s=%d\n", row.key, (owner->*row.int_field).value);
    break;
  case RowKind::Choice:
    put(w, "%s=%s\n", row.key, choice_label(&(owner->*row.choice_field)));
    break;
  case RowKind::Slider:
    put(w, "%s=%f\n", row.key, (owner->*row.slider_field).value);
    break;
  case RowKind::Text:
    put(w, "%s=%s\n", row.key, (owner->*row.text_field).text);
    break;
  default:
    break;
  }
}

void write_profile(Writer *w, const Config *config) {
  for (int i = 0; i < kProfileRowCount; i++)
    row_write(w, &config->profile, kProfileRows[i]);
}

void write_config(Writer *w, const Config *config) {
  for (int i = 0; i < kMainRowCount; i++) {
    const SettingRow<Config> &row = kMainRows[i];
    switch (row.kind) {
    case RowKind::GateSlots:
      for (int s = 0; s < kGateSlots; s++)
        put(w, "slot%02d=%s\n", s, choice_label(&config->slots[s]));
      break;
    case RowKind::ProfileRows:
      write_profile(w, config);
      break;
    case RowKind::ServerHistory:
      for (int s = 0; s < kServerHistory; s++)
        put(w, "server_name_hist%02d=%s\n", s, config->server_history[s].text);
      break;
    case RowKind::Bindings:
      for (int b = 0; b < kBindingCount; b++) {
        const Binding &binding = config->bindings[b];
        if (binding.key_name)
          put(w, "%s=(k)%s\n", kBindingRows[b].key, binding.key_name);
        else if (binding.axis_name)
          put(w, "%s=(%f,%f)%s\n", kBindingRows[b].key, binding.range_start, binding.range_end,
              binding.axis_name);
      }
      break;
    default:
      row_write(w, config, row);
      break;
    }
  }
}

// Writes the whole file beside the old one and renames it over it only when
// every byte reached the disk: a full disk, a crash or a killed process
// mid-write leaves the previous settings in place.
bool write_replacing(const char *name, const Config *config, void (*body)(Writer *, const Config *)) {
  char temp_name[512];
  if (snprintf(temp_name, sizeof temp_name, "%s.tmp", name) >= static_cast<int>(sizeof temp_name))
    return false;
  DataFile *file = data_open(temp_name, "wb");
  if (!file) {
    log_print("Cannot write %s\n", temp_name);
    return false;
  }
  Writer w{file, true};
  body(&w, config);
  w.ok = data_flush(file) && w.ok;
  data_close(file);
  if (w.ok && data_rename(temp_name, name)) return true;
  log_print("Writing %s failed; the previous copy is kept\n", name);
  data_remove(temp_name);
  return false;
}

} // namespace

bool config_write(const Config *config) {
  return write_replacing("@config", config, write_config);
}

bool profile_write(const Config *config, const char *name) {
  return write_replacing(name, config, write_profile);
}
