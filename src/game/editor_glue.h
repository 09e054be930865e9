// The track editor inside the game: its state, the keys and mouse buttons it
// holds, and the pure rules of its key handling (tested without a window).
#pragma once

#include <cstdint>
#include <string>

#include "core/config.h"
#include "editor/editor.h"

// What the editor's glue remembers between events and steps.
struct EditorInput {
  bool held[kBindingCount] = {};    // editor bindings held down
  bool mouse_left = false;          // the tool is in use (or an object dragged)
  bool mouse_right = false;         // looking around
  int cursor_x = -1, cursor_y = -1; // window pixels, -1 before the first reading
  bool hover = false;               // the mouse points at the ground
  float hover_point[3] = {};        // where, feet
  bool naming = false;              // the new track's name is being typed
  std::string name;
  std::string message_logged; // the editor's last message as it went to the log
  bool marks_logged = false;  // where the checkpoints show was logged on entering
};

struct EditorSession {
  EditorState state;
  EditorInput input;
};

// The editor binding (kFirstEditorBinding..kBindingCount-1) bound to a key
// code, -1 for none.
int editor_binding_for_code(const Config &config, uint32_t code);
// Typed characters while a name is typed: a printable character is added
// (up to the longest name), backspace (8) takes the last one off. Returns
// true when the name is complete (enter, 13).
bool editor_name_typed(EditorInput *input, uint32_t character);
