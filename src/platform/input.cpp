// Input devices, axes and the event pump.
//
// [SECTION] devices: records, code bases, the cursor and the mouse
// [SECTION] event pump: SDL events into the window's EventQueue
// [SECTION] taking events
// [SECTION] axes and the axis watch
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "platform/platform_internal.h"

// ---------------------------------------------------------------------------
// [SECTION] devices

uint32_t device_code_base(const InputDevice *devices, const char *name) {
  uint16_t even = 0; // sum of the characters at even positions, 16-bit wrap
  uint8_t odd = 0;   // sum of the characters at odd positions, 8-bit wrap
  for (size_t i = 0; name[i]; i++) {
    if (i % 2 == 0)
      even = uint16_t(even + uint8_t(name[i]));
    else
      odd = uint8_t(odd + uint8_t(name[i]));
  }
  uint32_t base = ((uint32_t(even) + 256u * odd) % 32768u) * 65536u;
  for (int tries = 0; tries < 65535; tries++) {
    bool taken = base == 0;
    for (const InputDevice *d = devices; d && !taken; d = d->next)
      taken = d->code_base == base;
    if (!taken) break;
    base = (base + 0x10000u) & kDeviceCodeBaseMask;
  }
  return base;
}

InputDevice *device_add(GameWindow *window, DeviceKind kind, const char *name) {
  auto *device = new InputDevice;
  device->window = window;
  device->kind = kind;
  snprintf(device->name, sizeof device->name, "%s", name);
  snprintf(device->base_name, sizeof device->base_name, "%s", name);
  device->code_base = device_code_base(window->devices, device->name);
  device->next = window->devices;
  window->devices = device;
  return device;
}

namespace {

// Adds an alias unless that very alias is already there (a second window in
// the same process would otherwise log a refusal for each).
void add_alias(const char *name, const char *value) {
  if (strcmp(alias_lookup(name), value) == 0) return;
  alias_add(name, value);
}

void open_mouse(GameWindow *window) {
  InputDevice *mouse = device_add(window, DeviceKind::mouse, "Mouse");
  mouse->relative = true;
  mouse->axis_count = 3;   // x, y, wheel
  mouse->button_count = 5; // left, right, middle, back, forward
  window->mouse = mouse;
  log_print("%s (%s)\n", mouse->name, "SDL mouse");
  log_print("%d axes, %d keys\n", mouse->axis_count, mouse->button_count);
  for (int j = 0; j < mouse->axis_count; j++)
    log_print("axis %d is %s\n", j, "relative");
}

} // namespace

void input_open(GameWindow *window) {
  bool devices_on = option_bool("dinput", true);
  if (!devices_on) {
    log_print("DirectInput disabled\n");
  } else {
    log_print("DirectInput roll call...\n");
    controllers_open(window);
    // Only sticks unless asked for: the mouse's buttons already arrive as
    // window events.
    if (!option_bool("dinputsticksonly", true)) open_mouse(window);
    log_print("End of DirectInput roll call\n");
    add_alias("mouse-x", "Mouse.axis[0]");
    add_alias("mouse-y", "Mouse.axis[1]");
    add_alias("mouse-left", "Mouse.key[0]");
    add_alias("mouse-right", "Mouse.key[1]");
    add_alias("mouse-middle", "Mouse.key[2]");
    add_alias("joystick-a-x", "Joystick1.axis[0]");
    add_alias("joystick-a-y", "Joystick1.axis[1]");
    add_alias("joystick-a-1", "Joystick1.key[0]");
    add_alias("joystick-a-2", "Joystick1.key[1]");
    add_alias("joystick-b-x", "Joystick2.axis[0]");
    add_alias("joystick-b-y", "Joystick2.axis[1]");
    add_alias("joystick-b-1", "Joystick2.key[0]");
    add_alias("joystick-b-2", "Joystick2.key[1]");
  }
  InputDevice *cursor = device_add(window, DeviceKind::cursor, "cursor");
  cursor->axis_count = 2;
  add_alias("cursor-x", "cursor.axis[0]");
  add_alias("cursor-y", "cursor.axis[1]");
  input_rebuild_watch_list(window);
  add_alias("cursor-left", "Mouse Left");
  add_alias("cursor-middle", "Mouse Middle");
  add_alias("cursor-right", "Mouse Right");
}

void input_close(GameWindow *window) {
  log_print("Closing input devices\n");
  controllers_close(window);
  while (InputDevice *device = window->devices) {
    window->devices = device->next;
    delete device;
  }
  window->mouse = nullptr;
  window->watch_list.assign(1, nullptr);
}

void input_rebuild_watch_list(GameWindow *window) {
  window->watch_list.clear();
  for (InputDevice *d = window->devices; d; d = d->next) {
    if (d->kind != DeviceKind::controller || d->relative) continue;
    for (int j = 0; j < d->axis_count; j++)
      window->watch_list.push_back(d->axis_names[j]);
  }
  window->watch_list.push_back(nullptr);
}

// ---------------------------------------------------------------------------
// [SECTION] event pump

void input_push(GameWindow *window, uint32_t code, bool pressed, ClockTime stamp) {
  std::lock_guard<std::mutex> lock(window->event_lock);
  event_push(&window->queue, code, pressed, stamp.seconds, stamp.microseconds);
}

void window_push_event(GameWindow *window, uint32_t code, bool pressed, ClockTime stamp) {
  if (window) input_push(window, code & ~kEventReleased, pressed, stamp);
}

namespace {

// Pushes the typed characters of a UTF-8 text; code points above 255 have no
// key code and are dropped.
void push_text(GameWindow *window, const char *text, ClockTime stamp) {
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  while (*p) {
    uint32_t cp = 0;
    int extra = 0;
    if (*p < 0x80) {
      cp = *p;
    } else if ((*p & 0xE0) == 0xC0) {
      cp = *p & 0x1F;
      extra = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      cp = *p & 0x0F;
      extra = 2;
    } else if ((*p & 0xF8) == 0xF0) {
      cp = *p & 0x07;
      extra = 3;
    } else {
      p++; // a stray continuation byte
      continue;
    }
    p++;
    bool valid = true;
    for (int i = 0; i < extra; i++, p++) {
      if ((*p & 0xC0) != 0x80) { // truncated sequence: stop at the terminator or the next lead byte
        valid = false;
        break;
      }
      cp = (cp << 6) | (*p & 0x3F);
    }
    if (valid && cp <= kKeyCharMax) input_push(window, cp, true, stamp);
  }
}

void handle_key(GameWindow *window, const SDL_KeyboardEvent &key, ClockTime stamp) {
  if (key.windowID != window->window_id) return;
  bool pressed = key.type == SDL_KEYDOWN;
  uint32_t code = key_code_for_sdl_scancode(key.keysym.scancode);
  if (code) input_push(window, code, pressed, stamp);
  // SDL types no text for control keys; the character events for them come
  // after the key, as the key's own text would.
  int control = key_control_char_for_sdl_scancode(key.keysym.scancode);
  if (pressed && control >= 0) input_push(window, uint32_t(control), true, stamp);
}

void handle_mouse_button(GameWindow *window, const SDL_MouseButtonEvent &button, ClockTime stamp) {
  if (button.windowID != window->window_id || button.which == SDL_TOUCH_MOUSEID) return;
  bool pressed = button.type == SDL_MOUSEBUTTONDOWN;
  uint32_t code = 0;
  int device_button = -1; // the mouse device numbers left, right, middle
  switch (button.button) {
  case SDL_BUTTON_LEFT:
    code = kKeyMouseLeft;
    device_button = 0;
    break;
  case SDL_BUTTON_MIDDLE:
    code = kKeyMouseMiddle;
    device_button = 2;
    break;
  case SDL_BUTTON_RIGHT:
    code = kKeyMouseRight;
    device_button = 1;
    break;
  case SDL_BUTTON_X1:
    device_button = 3;
    break;
  case SDL_BUTTON_X2:
    device_button = 4;
    break;
  default:
    break;
  }
  if (code) input_push(window, code, pressed, stamp);
  InputDevice *mouse = window->mouse;
  if (mouse && device_button >= 0 && mouse->button_events && mouse->last_buttons[device_button] != pressed) {
    mouse->last_buttons[device_button] = pressed;
    input_push(window, mouse->code_base + uint32_t(device_button), pressed, stamp);
  }
}

void handle_mouse_motion(GameWindow *window, const SDL_MouseMotionEvent &motion) {
  if (motion.windowID != window->window_id || motion.which == SDL_TOUCH_MOUSEID) return;
  window->cursor_x = motion.x;
  window->cursor_y = motion.y;
  // Motion is gathered only while someone reads it, as a device that is not
  // acquired reports nothing.
  if (InputDevice *mouse = window->mouse; mouse && mouse->open_axes > 0) {
    mouse->axis_values[0] += motion.xrel;
    mouse->axis_values[1] += motion.yrel;
  }
}

void handle_wheel(GameWindow *window, const SDL_MouseWheelEvent &wheel) {
  if (wheel.windowID != window->window_id) return;
  // 120 per notch, the unit wheel motion is counted in on the PC.
  if (InputDevice *mouse = window->mouse; mouse && mouse->open_axes > 0)
    mouse->axis_values[2] += wheel.y * 120;
}

} // namespace

void input_pump(GameWindow *window) {
  if (!window->sdl_events) return;
  SDL_PumpEvents();
  // One reading of both clocks for the whole batch keeps the stamps of the
  // batch in SDL's order.
  ClockTime now = clock_now();
  uint32_t ticks_now = SDL_GetTicks();
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    ClockTime stamp = clock_stamp_from_ticks(now, ticks_now, event.common.timestamp);
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      handle_key(window, event.key, stamp);
      break;
    case SDL_TEXTINPUT:
      if (event.text.windowID == window->window_id) push_text(window, event.text.text, stamp);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      handle_mouse_button(window, event.button, stamp);
      break;
    case SDL_MOUSEMOTION:
      handle_mouse_motion(window, event.motion);
      break;
    case SDL_MOUSEWHEEL:
      handle_wheel(window, event.wheel);
      break;
    case SDL_WINDOWEVENT:
      if (window->sdl_window && event.window.windowID == window->window_id)
        window_handle_sdl_window_event(window, event.window);
      break;
    case SDL_QUIT:
      // Only a signal sends this (the last window closing does not, see
      // window creation): ask the game to quit as the close box does.
      input_push(window, kKeyClose, true, clock_now());
      break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      controllers_handle_event(window, event, stamp);
      break;
    default:
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// [SECTION] taking events

namespace {

void pump_window(GameWindow *window) {
  input_pump(window);
  // A mode switch asked for between frames happens here, where no frame can
  // be open; one asked for inside a frame waits for the next pump.
  if (window->have_request && !window->in_frame) {
    ModeRequest request = window->request;
    window->have_request = false;
    std::lock_guard<std::mutex> lock(window->draw_lock);
    window->busy = true;
    window->backend->apply_mode(window, request);
    window->busy = false;
  }
}

} // namespace

std::optional<InputEvent> event_wait_due(GameWindow *window, uint32_t seconds, uint32_t microseconds) {
  if (!window) return std::nullopt;
  pump_window(window);
  std::lock_guard<std::mutex> lock(window->event_lock);
  return event_pop_due(&window->queue, seconds, microseconds);
}

std::optional<InputEvent> event_next(GameWindow *window) {
  if (!window) return std::nullopt;
  pump_window(window);
  std::lock_guard<std::mutex> lock(window->event_lock);
  return event_pop(&window->queue);
}

// ---------------------------------------------------------------------------
// [SECTION] axes and the axis watch

AxisHandle *axis_open(GameWindow *window, const char *name) {
  if (!window || !name) return nullptr;
  name = alias_lookup(name);
  char device_name[kDeviceNameChars] = {};
  int index = -1;
  int used = 0;
  bool matched = sscanf(name, "%63[^.].axis[%d]%n", device_name, &index, &used) == 2 && name[used] == '\0';
  if (!matched) {
    used = 0;
    matched = sscanf(name, "%63s axis %d%n", device_name, &index, &used) == 2 && name[used] == '\0';
  }
  if (!matched || index < 0) return nullptr;
  InputDevice *device = window->devices;
  while (device && strcmp(device->name, device_name) != 0)
    device = device->next;
  if (!device || index >= device->axis_count) return nullptr;
  if (device->open_axes++ == 0 && device->relative) {
    // Motion counts from the moment the first reader appears.
    for (int &value : device->axis_values)
      value = 0;
  }
  return new AxisHandle{device, index};
}

int axis_read(AxisHandle *handle) {
  if (!handle) return 0;
  InputDevice *device = handle->device;
  switch (device->kind) {
  case DeviceKind::cursor:
    return handle->axis == 0 ? device->window->cursor_x : device->window->cursor_y;
  case DeviceKind::mouse: {
    int value = device->axis_values[handle->axis];
    device->axis_values[handle->axis] = 0;
    return value;
  }
  case DeviceKind::controller:
    return controller_read_axis(device, handle->axis);
  }
  return 0;
}

void axis_release(AxisHandle *handle) {
  if (!handle) return;
  if (handle->device->open_axes > 0) handle->device->open_axes--;
  delete handle;
}

const char *const *axis_watch_list(GameWindow *window) {
  static const char *const empty[] = {nullptr};
  if (!window || window->watch_list.empty()) return empty;
  return window->watch_list.data();
}

int axis_watch_start(GameWindow *window, int debug_level, AxisWatch *out, int capacity) {
  if (!window) return 0;
  if (debug_level >= 1) log_print("Watching pots\n");
  int count = 0;
  // A copy: the list may be rebuilt while handles are opened.
  std::vector<const char *> names(window->watch_list.begin(), window->watch_list.end());
  for (const char *name : names) {
    if (!name) break;
    AxisHandle *handle = axis_open(window, name);
    if (!handle) {
      if (debug_level >= 1) log_print("\t%s %s\n", name, "Failed");
      continue;
    }
    int value = axis_read(handle);
    if (value > 16384 || value < -16384) {
      axis_release(handle);
      if (debug_level >= 1) log_print("\t%s Ignored (not centered)\n", name);
      continue;
    }
    if (count >= capacity) {
      axis_release(handle);
      continue;
    }
    if (debug_level >= 1) log_print("\t%s %s\n", name, "Ok");
    out[count++] = AxisWatch{name_pool_get(name), handle};
  }
  return count;
}
