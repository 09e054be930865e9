// The track editor's drawing over the world view: the brush on the ground,
// the lap's checkpoints and sections, the starting gates, ramps and the
// selected object, then the status line, the name prompt and the key and
// mouse layout, in the menus' colours.
#pragma once

#include <string>
#include <vector>

struct EditorState;
struct Config;

struct EditorDrawInfo {
  const EditorState *editor = nullptr;
  const Config *config = nullptr; // key names of the editor's bindings
  float eye[3] = {0, 0, 0};       // camera position, feet
  float R[9] = {1, 0, 0, 0, 1,
                0, 0, 0, 1}; // camera axes as columns (right, up, back), as camera_look_at gives
  int width = 0, height = 0; // window, pixels
  float fov = 90;            // degrees
  bool cursor_on_ground = false;
  float cursor[3] = {0, 0, 0}; // where the mouse points on the ground
  bool naming = false;         // the new track's name is being typed
  std::string name;            // what was typed so far
};

// Draws everything of the editor after world_draw (needs the GL context).
void editor_draw_overlay(const EditorDrawInfo &info);

// The lines of the key and mouse layout: "key name" and "what it does",
// with the key names taken from the bindings.
struct EditorHelpLine {
  std::string keys;
  std::string action;
};
std::vector<EditorHelpLine> editor_help_lines(const Config &config);
