// Game data locations, archives and the DataFile stream.
//
// A game-data name starts with "@" and is looked up in the home directory, the
// data directory, the install data directory, then in the members of ".saf"
// archives found there; "name.gz" copies are inflated on the fly. Writes go to
// the home directory only, never to a data directory (an installed program's
// data stays as the package put it). Every file the game reads or writes goes
// through here.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int kMaxSearchDirs = 8;

struct DataFile; // an open stream; owned by the caller until data_close

// The i-th search directory (ending in "/"), nullptr when out of range.
// search_dir(0) is the home directory.
const char *search_dir(int i);
int search_dir_count();

// The data directory for a program in program_dir: an installed program's
// data folder (program_dir + "../share/rutline/" when that exists; the path
// comes from the install layout), else program_dir itself. Written to out
// resolved and ending in "/"; false when it does not fit.
bool data_dir_for_program_dir(const char *program_dir, char *out, size_t n);

// Replaces the search directories found from the environment (tests and
// tools); the first is the home directory. Forgets the file list, which is
// rebuilt on next use.
void data_set_search_dirs(const char *const *dirs, int count);
// Forgets the search directories and the file list (tests).
void data_reset();

// Creates the home directory, starts the log in it ("lastlog.txt") and returns
// whether a base archive "zzzz.saf" whose first MiB has the given digest is in
// one of the search directories.
bool data_start(const char *base_archive_digest_hex);

// The sorted list of distinct data-relative names, ending with an empty
// string. Built once per process (or per data_reset).
const char *const *data_list();
// Forgets the file list so the next data_list() reads the folders again and
// sees files written since (a new track's folder). Invalidates the names an
// earlier data_list() gave.
void data_list_refresh();
int data_list_count();

DataFile *data_open(const char *name, const char *mode);
void data_close(DataFile *file);

// Reading.
int data_getc(DataFile *file); // next byte or -1
int data_peek(DataFile *file); // next byte without consuming it, or -1
// At most n - 1 bytes up to and including a line feed, then a zero. nullptr at
// end of data when nothing was read, and when n < 2 (no byte would fit).
char *data_read_line(DataFile *file, char *buffer, int n);
size_t data_read(DataFile *file, void *buffer, size_t n);
// scanf over the stream: %d %i %o %x %X %f %e %g %s %c %[...] %n %% with "*",
// widths and the size prefixes h, l, L, q. Returns the number of assignments,
// or -1 at end of data before the first conversion.
int data_scanf(DataFile *file, const char *format, ...);
int data_vscanf(DataFile *file, const char *format, va_list args);
int data_read_int(DataFile *file);        // one "%d"; INT32_MIN when none
void data_skip_comments(DataFile *file);  // white space and "#" lines
bool data_seek(DataFile *file, long pos); // uncompressed data only
long data_tell(DataFile *file);
// Bytes left to read, or -1 when that is not known in advance (compressed
// data, pipes). Readers use it to refuse a header that claims more data than
// the file can hold before allocating for it.
int64_t data_remaining(DataFile *file);

// Writing (write modes only).
bool data_putc(DataFile *file, int c);
bool data_puts(DataFile *file, const char *text);
size_t data_write(DataFile *file, const void *buffer, size_t n);
int data_printf(DataFile *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
bool data_flush(DataFile *file);

// Renames from over to (each "@" name means the home directory plus the rest)
// in one step that replaces the target; a missing source changes nothing.
// The file's bytes are on the disk before the rename and the rename itself
// after it (the file and its folder are synced), so a power cut leaves the old
// file or the new one, never an empty one. When to is a symbolic link, the
// file it leads to is replaced and the link kept.
bool data_rename(const char *from, const char *to);
// Removes the file a name stands for ("@" names in the home directory);
// false when it was not there or could not be removed.
bool data_remove(const char *name);
// Writes n bytes to name through "<name>.tmp": the temporary file is flushed
// and renamed over the old one only when every byte reached the disk. On any
// failure the old file stays as it was, the temporary one is removed, and the
// answer is false (callers say what failed in their own words).
bool data_write_replacing(const char *name, const void *bytes, size_t n);
// "name -> path" for file list entry i, cut to fit; false when out of range.
bool data_describe(int i, char *buffer, int n);

// Makes the home directory when it is missing and writes its path, without
// the trailing "/", to out. False when there is no home directory or the path
// does not fit.
bool data_home_dir_prepare(char *out, size_t n);
// Sizes the process working set before a track loads (logs what it did).
void set_working_set();

// ---------------------------------------------------------------------------
// Lower-level entry points: used by the file list itself, and by tests and
// fuzz harnesses that feed the parsers from memory.
// ---------------------------------------------------------------------------

// Longest line of a ".saf" archive index, line feed included.
constexpr int kArchiveIndexLineMax = 1023;
// Longest path or data-relative name handled, terminating zero excluded.
// Longer names are refused, never cut: a cut name would reach another file.
constexpr int kDataPathMax = 1023;

// Joins two path parts into out (n bytes): concatenated, every "\" turned
// into "/" and every run of "/" reduced to one. False when first is nullptr
// or the result does not fit.
bool data_path_join(const char *first, const char *second, char *out, size_t n);

// Reads the ".saf" index at the start of file, an archive of file_size bytes,
// and, when the whole index is sound, calls member() once per entry in index
// order with the member's name, the offset of its bytes in the file and its
// size. Returns the member count, or -1 on an index error (nothing reported).
int data_archive_read_index(FILE *file, int64_t file_size,
                            void (*member)(void *context, const char *name, int64_t offset, int64_t size),
                            void *context);

// Wraps file in a read stream over size bytes starting at offset (size -1:
// up to the end of the file). With compressed set the bytes are a gzip
// stream, inflated as they are read. Takes the file over: it is closed by
// data_close, or at once when the result is nullptr (bad gzip header, no
// memory, failed seek).
DataFile *data_open_stream(FILE *file, int64_t offset, int64_t size, bool compressed);

// The working-set range set_working_set asks for, from the physical memory
// size. adjust is false below 64 MiB, where the working set is left alone.
struct WorkingSetRange {
  bool adjust;
  uint32_t minimum_bytes;
  uint32_t maximum_bytes;
};
WorkingSetRange working_set_range(uint64_t physical_bytes);
