// Shared between the editor's own files.
#pragma once

#include <string>

struct Terrain;
struct EditorState;

// Moves sample (i, j) by amount feet through terrain_deform.
void editor_deform_sample(Terrain *terrain, int i, int j, float amount);
// The ground changed under the objects: statues, gate statues and billboards
// stand on the new heights.
void editor_ground_changed(EditorState *editor);
// "@<track>/<file>": a file of the track's directory as a game-data name.
std::string editor_track_file(const std::string &track_dir, const char *file);
