// What this build of the program is: its version and the commit it was built
// from. --version prints it, the title screen shows it, the log starts with it.
//
// The build writes a stamp (cmake/build_stamp.cmake) into a small library of
// its own that only the program executables link, so that a new commit
// relinks those and nothing else; main() hands it over with build_stamp_set.
// Code that runs without it (tests, tools) reports the version alone.
#pragma once

#include <string>

// Where the commit id of a build came from.
enum class BuildOrigin {
  unknown,       // built outside git, no commit recorded
  git,           // a git work tree with no changes to tracked files
  git_modified,  // a git work tree with uncommitted changes
  source_archive // the source tarball, which records the commit it was made from
};

struct BuildStamp {
  const char *version; // "0.1.0"
  const char *commit;  // abbreviated commit id, "" when not known
  BuildOrigin origin;
};

// Written by the build into the stamp library (see above).
extern const BuildStamp kBuildStamp;

// Makes stamp the process's build stamp (the strings must live as long as the
// process). Until it is called the stamp is this version with no commit.
void build_stamp_set(const BuildStamp &stamp);
BuildStamp build_stamp();

// "Rutline 0.1.0 (commit 874c722a1b2c)", "Rutline 0.1.0 (commit 874c722a1b2c
// with local changes)", "Rutline 0.1.0 (commit 874c722a1b2c, source archive)"
// or "Rutline 0.1.0 (built outside git, commit unknown)".
std::string build_version_text(const BuildStamp &stamp);
std::string build_version_text(); // of the process's stamp
