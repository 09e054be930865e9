// Helpers shared by the image readers and writers; not for other modules.
#pragma once

#include <string>

struct DataFile;

// Opens "<path>.tmp" for writing; nullptr (with a log line) on failure.
DataFile *image_begin_write(const char *path, std::string *temp_name);
// Finishes a write begun with image_begin_write: when ok, flushes, closes and
// renames the temporary file over path; otherwise (or when any of that fails)
// closes and removes the temporary file. Returns whether path now holds the
// complete new file.
bool image_end_write(DataFile *file, const std::string &temp_name, const char *path, bool ok);
