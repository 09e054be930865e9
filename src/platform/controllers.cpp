// Game controllers through SDL's game controller API, plugged in at start or
// while the game runs.
//
// Each controller is a device named after its product (blanks and '.'
// removed, "#2", "#3" ... added for a second one of the same kind), with the
// six SDL controller axes (left x, left y, right x, right y, left trigger,
// right trigger) as axes 0..5 and the SDL controller buttons as buttons.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/data_file.h"
#include "core/log.h"
#include "platform/platform_internal.h"

namespace {

InputDevice *find_by_instance(GameWindow *window, SDL_JoystickID id) {
  for (InputDevice *d = window->devices; d; d = d->next)
    if (d->kind == DeviceKind::controller && d->connected && d->instance_id == id) return d;
  return nullptr;
}

bool name_taken(GameWindow *window, const char *name) {
  for (InputDevice *d = window->devices; d; d = d->next)
    if (strcmp(d->name, name) == 0) return true;
  return false;
}

// The product name without blanks and '.', which would break "Dev.axis[0]"
// and "Dev axis 0" names.
void clean_name(const char *product, char *out, size_t size) {
  size_t n = 0;
  for (const char *p = product; *p && n + 1 < size; p++)
    if (*p != ' ' && *p != '\t' && *p != '.') out[n++] = *p;
  out[n] = '\0';
  if (n == 0) snprintf(out, size, "Controller");
}

void attach(GameWindow *window, int device_index) {
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
  if (find_by_instance(window, id)) return; // already open (the roll call and its queued event)
  const char *product = SDL_GameControllerNameForIndex(device_index);
  if (!product) product = "Controller";
  SDL_GameController *controller = SDL_GameControllerOpen(device_index);
  if (!controller) {
    log_print("Can't create \"%s\"\n", product);
    return;
  }
  char base_name[kDeviceNameChars];
  clean_name(product, base_name, sizeof base_name);

  // The same kind of controller plugged in again takes back its old record,
  // so the bindings resolved to it keep working.
  InputDevice *device = nullptr;
  for (InputDevice *d = window->devices; d && !device; d = d->next)
    if (d->kind == DeviceKind::controller && !d->connected && strcmp(d->base_name, base_name) == 0)
      device = d;
  if (device) {
    log_print("%s (%s) reconnected\n", device->name, product);
  } else {
    char name[kDeviceNameChars];
    snprintf(name, sizeof name, "%s", base_name);
    for (int n = 2; name_taken(window, name); n++) {
      // Leave room for the suffix so the name stays unique when cut.
      char suffix[16];
      int suffix_len = snprintf(suffix, sizeof suffix, "#%d", n);
      snprintf(name, sizeof name, "%.*s%s", int(sizeof name) - 1 - suffix_len, base_name, suffix);
    }
    device = device_add(window, DeviceKind::controller, name);
    snprintf(device->base_name, sizeof device->base_name, "%s", base_name);
    device->axis_count = SDL_CONTROLLER_AXIS_MAX;
    device->button_count = SDL_CONTROLLER_BUTTON_MAX;
    log_print("%s (%s)\n", device->name, product);
    log_print("%d axes, %d keys\n", device->axis_count, device->button_count);
    for (int j = 0; j < device->axis_count; j++) {
      log_print("axis %d is %s\n", j, "absolute");
      snprintf(device->axis_names[j], sizeof device->axis_names[j], "%.200s axis %d", device->name, j);
      log_print("Adding axis \"%s\"\n", device->axis_names[j]);
    }
  }
  device->controller = controller;
  device->instance_id = id;
  device->connected = true;
  window->controller_generation++;
  // Buttons held while plugging in are not reported as presses.
  for (int b = 0; b < device->button_count; b++)
    device->last_buttons[b] = SDL_GameControllerGetButton(controller, SDL_GameControllerButton(b)) ? 1 : 0;
  input_rebuild_watch_list(window);
}

void detach(GameWindow *window, SDL_JoystickID id, ClockTime stamp) {
  InputDevice *device = find_by_instance(window, id);
  if (!device) return;
  log_print("%s disconnected\n", device->name);
  // Held buttons are let go, so no control stays stuck on.
  for (int b = 0; b < device->button_count; b++) {
    if (device->last_buttons[b] && device->button_events)
      input_push(window, device->code_base + uint32_t(b), false, stamp);
    device->last_buttons[b] = 0;
  }
  SDL_GameControllerClose(device->controller);
  device->controller = nullptr;
  device->connected = false;
  device->instance_id = -1;
  window->controller_generation++;
}

// Mappings for pads SDL does not know: the community file in the game's home
// folder and in the user's, then the environment variable SDL itself reads
// (taken again here so that it works whatever SDL was built to do).
void load_mappings() {
  std::string files[2];
  if (search_dir_count() > 0 && search_dir(0))
    files[0] = std::string(search_dir(0)) + "/gamecontrollerdb.txt";
  if (const char *home = std::getenv("HOME")) files[1] = std::string(home) + "/gamecontrollerdb.txt";
  for (const std::string &file : files) {
    if (file.empty() || (file == files[0] && &file != &files[0])) continue;
    int taken = controller_mappings_load(file.c_str());
    if (taken >= 0) log_print("%d controller mappings from \"%s\"\n", taken, file.c_str());
  }
  if (const char *env = std::getenv("SDL_GAMECONTROLLERCONFIG")) {
    int taken = 0;
    std::string all = env;
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      std::string line = all.substr(start, end - start);
      if (!line.empty() && line[0] != '#' && SDL_GameControllerAddMapping(line.c_str()) >= 0) taken++;
      start = end + 1;
    }
    log_print("%d controller mappings from SDL_GAMECONTROLLERCONFIG\n", taken);
  }
}

} // namespace

void controllers_open(GameWindow *window) {
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    log_print("Can't open game controllers: %s\n", SDL_GetError());
    return;
  }
  window->controllers = true;
  window->sdl_events = true;
  load_mappings();
  int count = SDL_NumJoysticks();
  for (int i = 0; i < count; i++)
    if (SDL_IsGameController(i)) attach(window, i);
}

void controllers_handle_event(GameWindow *window, const SDL_Event &event, ClockTime stamp) {
  if (!window->controllers) return;
  switch (event.type) {
  case SDL_CONTROLLERDEVICEADDED:
    attach(window, event.cdevice.which);
    break;
  case SDL_CONTROLLERDEVICEREMOVED:
    detach(window, event.cdevice.which, stamp);
    break;
  case SDL_CONTROLLERBUTTONDOWN:
  case SDL_CONTROLLERBUTTONUP: {
    InputDevice *device = find_by_instance(window, event.cbutton.which);
    int b = event.cbutton.button;
    if (!device || b < 0 || b >= device->button_count) break;
    uint8_t state = event.cbutton.state == SDL_PRESSED ? 1 : 0;
    if (device->last_buttons[b] == state) break; // nothing changed
    device->last_buttons[b] = state;
    if (device->button_events) input_push(window, device->code_base + uint32_t(b), state != 0, stamp);
    break;
  }
  default:
    break;
  }
}

void controllers_close(GameWindow *window) {
  for (InputDevice *d = window->devices; d; d = d->next) {
    if (d->kind != DeviceKind::controller) continue;
    log_print("Killing %s\n", d->name);
    if (d->controller) SDL_GameControllerClose(d->controller);
    d->controller = nullptr;
    d->connected = false;
  }
  if (window->controllers) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  window->controllers = false;
}

int controller_read_axis(InputDevice *device, int axis) {
  if (!device->connected || !device->controller) return 0;
  int value = SDL_GameControllerGetAxis(device->controller, SDL_GameControllerAxis(axis));
  // Symmetric range: -32768 would read as slightly more than full deflection.
  return value < -32767 ? -32767 : value;
}

int controller_mappings_load(const char *path) {
  // SDL_GameControllerAddMappingsFromFile reads the whole file, skips lines
  // for other platforms and reports -1 when it cannot open it.
  return SDL_GameControllerAddMappingsFromFile(path);
}

int controller_names(GameWindow *window, const char **out, int capacity) {
  int n = 0;
  for (InputDevice *d = window ? window->devices : nullptr; d && n < capacity; d = d->next)
    if (d->kind == DeviceKind::controller && d->connected) out[n++] = d->name;
  return n;
}

int controller_generation(GameWindow *window) {
  return window ? window->controller_generation : 0;
}

void controller_button_events_on(GameWindow *window) {
  for (InputDevice *d = window ? window->devices : nullptr; d; d = d->next)
    if (d->kind == DeviceKind::controller) d->button_events = true;
}

void controller_rumble(GameWindow *window, float low, float high, int milliseconds) {
  auto strength = [](float v) { return Uint16(std::clamp(v, 0.0f, 1.0f) * 65535.0f); };
  for (InputDevice *d = window ? window->devices : nullptr; d; d = d->next) {
    if (d->kind != DeviceKind::controller || !d->connected || !d->controller) continue;
    // Pads without motors answer -1; nothing more to do for them.
    SDL_GameControllerRumble(d->controller, strength(low), strength(high), Uint32(std::max(milliseconds, 0)));
  }
}
