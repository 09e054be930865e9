// Diagnostic log, platform options, input-name aliases and the name pool.
//
// The log is the program's one diagnostic channel. It is process-wide: the
// first call of log_print starts it, log_print(nullptr) closes it.
#pragma once

#include <cstdint>

// Writes "[h:mm:ss.cc] " and the formatted text to the log file (no newline is
// added). Special forms: a first call beginning "KOBL_LOGFILE=" only selects
// the file; a null format closes the log; a format starting with code 19
// followed by "FLUSH" / "NOFLUSH" switches flushing after every message.
void log_print(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Hands the lines written so far to the file (without waiting for the disk),
// also while flushing after every message is off: a log followed live sees
// them now instead of when the buffer fills.
void log_flush();

// Logs "Error: %s\n" and keeps the text for last_error().
void log_error(const char *text);
// The last text given to log_error, "Unknown" before any.
const char *last_error();

// Closes the log and forgets that it was started, so that a test can start a
// fresh one. Not used by the game itself.
void log_reset_for_tests();

// Platform options from KOBL_OPTIONS, e.g. "[dsnd:no][sound-rate:44100]".
// The variable is read once, on first use.
bool option_bool(const char *name, bool default_value);
int option_int(const char *name, int default_value);
// Drops the cached option text so that the next call reads KOBL_OPTIONS again
// (tests only).
void options_reset_for_tests();

// Aliases for input names ("cursor-x" -> "cursor.axis[0]"). The first alias
// for a name wins; a second one is refused with a log line.
bool alias_add(const char *name, const char *value);
// The alias value for name, or name itself (the same pointer) when it has none.
// The returned text lives as long as the process.
const char *alias_lookup(const char *name);

// One shared copy per distinct text, kept for the process lifetime; nullptr
// only when memory runs out.
const char *name_pool_get(const char *text);

// Compares names ignoring case and treating white space and '_' as a space.
// Returns the difference of the first differing characters (0 = equal).
int name_compare_loose(const char *a, const char *b);
