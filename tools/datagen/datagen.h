// The data tool's shared pieces: byte buffers, deterministic text formatting,
// the ".saf" archive builder, safe file output, picture encoders and the
// stages that make each part of the data set. Every stage produces the same
// bytes on every run so that the digests compiled into the game stay valid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// printf into a std::string (the C locale's "%f" is the same everywhere).
std::string strprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
Bytes to_bytes(const std::string &text);

// One archive member: data-relative name and contents.
struct ArchiveMember {
  std::string name;
  Bytes data;
};

// Lays out an archive: index lines "<bytes> <name>\n", the line "-\n", then
// the members back to back in index order.
Bytes saf_build(const std::vector<ArchiveMember> &members);

// Writes bytes to path through a temporary file and a rename, creating parent
// directories. A file that already holds exactly these bytes is left alone so
// that its time stamp does not trigger rebuilds. Prints the reason and returns
// false on failure.
bool write_file_atomic(const std::string &path, const Bytes &bytes);

// RIPEMD-160 hex of a byte range.
std::string digest_hex_of(const uint8_t *data, size_t n);

// --- Picture encoders --------------------------------------------------------

// Directory for the PNG writer's scratch files (set once by main; the writer
// works on files, the archive wants bytes).
void png_set_scratch_dir(const std::string &dir);
// PNG of top-down rows with 1, 3 or 4 channels and an optional option text.
// Empty on failure (with a message).
Bytes png_encode(const std::vector<uint8_t> &pixels, int w, int h, int channels, const char *text = nullptr);
// Binary PPM (RGB) and PGM (grey) with the header "P6\n%d %d\n255\n".
Bytes ppm_encode(const std::vector<uint8_t> &rgb, int w, int h);
Bytes pgm_encode(const std::vector<uint8_t> &grey, int w, int h);

// --- The data set being made ---------------------------------------------------

struct DataSet {
  std::string out_dir;                // the game directory
  std::vector<ArchiveMember> archive; // members of "zzzz.saf", in order
  bool ok = true;                     // false once anything failed
};

// Adds an archive member (name without the leading "@").
void data_add_member(DataSet &ds, const std::string &name, Bytes bytes);
// Writes a plain file below the output directory.
void data_put_file(DataSet &ds, const std::string &relative_path, const Bytes &bytes);

// --- Stages ------------------------------------------------------------------

// The seven stock collision shapes, in the order their digest is taken.
extern const char *const kStockShapeNames[7];
// Text of the stock shape file with that name.
std::string stock_shape_text(const std::string &name);

// "@font.png", "@numbers.png", "@numbers-condensed.png".
void fonts_make(DataSet &ds);
// HUD and title pictures, "@colors/white.png", "@roost.png", flare textures,
// decal textures.
void pictures_make(DataSet &ds);
// The desktop icon, square, at each size in pixels: written as
// <dir>/<size>x<size>/apps/rutline.png (the icon theme's layout). False when
// any of them could not be made.
bool icons_make(const std::string &dir, const std::vector<int> &sizes);
// "@sky-n.ppm" ... "@sky-u.ppm" and "@sky-env.ppm".
void sky_make(DataSet &ds);
// Statue models with textures and shapes, billboard and flagger textures.
void scenery_models_make(DataSet &ds);
// The track directories.
void tracks_make(DataSet &ds);
// "championship.series": a points series over the shipped tracks, two motos
// a round.
void series_make(DataSet &ds);
// Engine sound tables, their samples and the class default ".braap" files
// (archive members "sound/..." and "default<class>.braap").
void engine_sounds_make(DataSet &ds);

// Direction towards the sun shared by the sky pictures and every track's
// lighting (unit length, y up).
extern const double kSunDirection[3];
