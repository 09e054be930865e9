// The text that names a build: version and commit, and where the commit came from.
#include <gtest/gtest.h>

#include "core/build_info.h"
#include "core/cmdline.h"

TEST(BuildInfo, VersionTextNamesTheCommitAndItsOrigin) {
  struct Case {
    BuildStamp stamp;
    const char *text;
  } cases[] = {
      {{"0.1.0", "874c722a1b2c", BuildOrigin::git}, "Rutline 0.1.0 (commit 874c722a1b2c)"},
      {{"0.1.0", "874c722a1b2c", BuildOrigin::git_modified},
       "Rutline 0.1.0 (commit 874c722a1b2c with local changes)"},
      {{"0.2.0", "0123456789ab", BuildOrigin::source_archive},
       "Rutline 0.2.0 (commit 0123456789ab, source archive)"},
      {{"0.1.0", "", BuildOrigin::unknown}, "Rutline 0.1.0 (built outside git, commit unknown)"},
      // A stamp that names an origin but no commit claims nothing it lacks.
      {{"0.1.0", "", BuildOrigin::git}, "Rutline 0.1.0 (built outside git, commit unknown)"},
      {{"0.1.0", nullptr, BuildOrigin::git}, "Rutline 0.1.0 (built outside git, commit unknown)"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(build_version_text(c.stamp), c.text);
}

// The process's stamp is what --version prints; until the program sets one it
// is the version alone, said to be without a commit.
TEST(BuildInfo, ProcessStampFeedsVersionOption) {
  const BuildStamp before = build_stamp();
  EXPECT_EQ(build_version_text(), "Rutline " RL_VERSION " (built outside git, commit unknown)");

  build_stamp_set({"9.8.7", "feedc0ffee00", BuildOrigin::git});
  EXPECT_EQ(build_version_text(), "Rutline 9.8.7 (commit feedc0ffee00)");
  CommandLine cl;
  const char *argv[] = {"rutline", "--version"};
  CmdlineResult r = cmdline_parse(2, argv, &cl);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out_text, "Rutline 9.8.7 (commit feedc0ffee00)\n");

  // Missing strings fall back to the compiled-in version and no commit.
  build_stamp_set({nullptr, nullptr, BuildOrigin::git});
  EXPECT_EQ(build_version_text(), "Rutline " RL_VERSION " (built outside git, commit unknown)");
  build_stamp_set(before);
}
