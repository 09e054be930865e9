// The process's build stamp and the text that names it.
#include "core/build_info.h"

#ifndef RL_VERSION
#define RL_VERSION "0.0.0"
#endif

namespace {

struct BuildInfoState {
  // Until build_stamp_set runs, the stamp has an empty commit and unknown origin, which
  // build_version_text reports as built outside git.
  BuildStamp stamp = {RL_VERSION, "", BuildOrigin::unknown};
};

BuildInfoState &build_info_state() {
  // A function-local static is built on first use, so the stamp is ready even for callers that run
  // before main.
  static BuildInfoState s;
  return s;
}

} // namespace

void build_stamp_set(const BuildStamp &stamp) {
  BuildInfoState &s = build_info_state();
  // A null or empty version falls back to RL_VERSION, and a null commit becomes "". Only the
  // pointers are stored, which is why the strings must outlive the process.
  s.stamp.version = stamp.version && *stamp.version ? stamp.version : RL_VERSION;
  s.stamp.commit = stamp.commit ? stamp.commit : "";
  s.stamp.origin = stamp.origin;
}

BuildStamp build_stamp() {
  return build_info_state().stamp;
}

std::string build_version_text(const BuildStamp &stamp) {
  std::string text = std::string("Rutline ") + (stamp.version && *stamp.version ? stamp.version : RL_VERSION);
  const bool have_commit = stamp.commit && *stamp.commit;
  // A stamp that claims a commit origin without the id says what it knows.
  if (!have_commit || stamp.origin == BuildOrigin::unknown)
    return text + " (built outside git, commit unknown)";
  text += std::string(" (commit ") + stamp.commit;
  switch (stamp.origin) {
  case BuildOrigin::git_modified:
    return text + " with local changes)";
  case BuildOrigin::source_archive:
    return text + ", source archive)";
  // BuildOrigin::git lands here: version "0.1.0" with commit "abc" gives "Rutline 0.1.0 (commit
  // abc)".
  default:
    return text + ")";
  }
}

std::string build_version_text() {
  return build_version_text(build_stamp());
}
