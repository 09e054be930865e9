/*
 * Tests the builders for the track, demo and video-mode lists, along with track selection and the
 * desc display name. Track lists are built from a name list, with a count of -1 meaning it ends at
 * an empty name, and a FakeData peek callback. Results are compared as "dir=name" strings, and the
 * order in which files were opened is checked too.
 */
#include "game/lists.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A data set: names in list order and the contents of the files that open.
struct FakeData {
  std::vector<const char *> names;
  std::map<std::string, std::string> files;
  std::vector<std::string> opened;

  // The lambda captures this, so the FakeData must outlive the callback. Every name asked for is
  // logged in opened, even when it is absent; a missing file returns false and leaves bytes
  // untouched.
  DataPeekFn peek() {
    return [this](const std::string &name, std::string *bytes) {
      opened.push_back(name);
      auto it = files.find(name);
      if (it == files.end()) return false;
      *bytes = it->second;
      return true;
    };
  }
};

// Joining dir and name lets one vector comparison check both the order and the display names.
std::vector<std::string> dirs_of(const std::vector<TrackEntry> &tracks) {
  std::vector<std::string> out;
  for (const TrackEntry &t : tracks)
    out.push_back(t.dir + "=" + t.name);
  return out;
}

TEST(TrackList, SortedByDisplayNameIgnoringCase) {
  FakeData data;
  data.names = {"a/desc",
                "a/terrain.hf",
                "b/terrain.hf.gz",
                "c/terrain.hf",
                "deep/er/terrain.hf",
                "zzzz.saf",
                "e/terrain.png",
                ""};
  data.files = {
      {"@a/desc", "zebra Hills\r\nsecond line"},
      {"@b/desc", "apple\nx"},
      {"@c/desc", std::string("Mud\0Pit", 7)},
      // deep/er has no desc: its directory name is shown.
  };
  // "zzzz.saf" and "e/terrain.png" mark no track. Sorting ignores case, so "apple" < "deep/er" <
  // "Mud" < "zebra Hills".
  std::vector<TrackEntry> tracks = track_list_build(data.names.data(), -1, data.peek());
  EXPECT_EQ(dirs_of(tracks),
            (std::vector<std::string>{"b=apple", "deep/er=deep/er", "c=Mud", "a=zebra Hills"}));
  // Each track directory's desc is opened once, with an "@" prefix, in list order rather than
  // sorted order.
  EXPECT_EQ(data.opened, (std::vector<std::string>{"@a/desc", "@b/desc", "@c/desc", "@deep/er/desc"}));
}

TEST(TrackList, OnlyTerrainFilesInsideDirectoriesMarkTracks) {
  FakeData data;
  // Only terrain.hf or terrain.hf.gz inside a directory counts: a root file, extra suffixes and
  // "myterrain.hf" do not.
  data.names = {"terrain.hf",   "x/terrain.hfx",   "x/terrain.hf.gz.old",
                "y/terrain.hf", "y/terrain.hf.gz", "z/myterrain.hf"};
  std::vector<TrackEntry> tracks = track_list_build(data.names.data(), int(data.names.size()), data.peek());
  // "y" holds both forms but is one track.
  EXPECT_EQ(dirs_of(tracks), (std::vector<std::string>{"y=y"}));
}

TEST(TrackList, EqualNamesKeepListOrderAndEmptyDataGivesNoTracks) {
  FakeData data;
  data.names = {"b/terrain.hf", "a/terrain.hf", ""};
  data.files = {{"@a/desc", "Same"}, {"@b/desc", "SAME"}};
  // "SAME" and "Same" compare equal without case, so b stays before a.
  EXPECT_EQ(dirs_of(track_list_build(data.names.data(), -1, data.peek())),
            (std::vector<std::string>{"b=SAME", "a=Same"}));

  const char *empty[] = {""};
  EXPECT_TRUE(track_list_build(empty, -1, data.peek()).empty());
  EXPECT_TRUE(track_list_build(nullptr, -1, data.peek()).empty());
}

TEST(TrackList, DescDisplayNameStopsAtLineEnd) {
  EXPECT_EQ(desc_display_name("Rabbit Hill\n"), "Rabbit Hill");
  EXPECT_EQ(desc_display_name("Rabbit Hill\rX"), "Rabbit Hill");
  EXPECT_EQ(desc_display_name(std::string("Rab\0bit", 7)), "Rab");
  EXPECT_EQ(desc_display_name("No line end"), "No line end");
  EXPECT_EQ(desc_display_name(""), "");
}

TEST(DemoList, DemosDirectoryOnlyInListOrder) {
  const char *names[] = {
      "demos/zeta.rldemo",    "demos/a.b.rldemo", "demos/sub/inner.rldemo", "demos/x.rldemo.bak",
      "other/demos/y.rldemo", "lastlap.rldemo",   "demos/.rldemo",          ""};
  // Only names under demos/ that end exactly in .rldemo are kept; subdirectories count, and the
  // name is the base name without the extension.
  std::vector<DemoEntry> demos = demo_list_build(names, -1);
  std::vector<std::string> got;
  for (const DemoEntry &d : demos)
    got.push_back(d.file + "=" + d.name);
  EXPECT_EQ(got, (std::vector<std::string>{"demos/zeta.rldemo=zeta", "demos/a.b.rldemo=a.b",
                                           "demos/sub/inner.rldemo=inner", "demos/.rldemo="}));
}

TEST(TrackSelect, WantedThenFallbackThenNone) {
  std::vector<TrackEntry> tracks = {{"alpha", "Alpha"}, {"rabbithill", "Rabbit Hill"}, {"zed", "Zed"}};
  // The wanted directory wins, then the fallback, and otherwise the result is -1.
  EXPECT_EQ(track_select(tracks, "zed", "rabbithill"), 2);
  EXPECT_EQ(track_select(tracks, "missing", "rabbithill"), 1);
  EXPECT_EQ(track_select(tracks, nullptr, "alpha"), 0);
  EXPECT_EQ(track_select(tracks, "Zed", "nowhere"), -1); // directory names match exactly
}

TEST(VideoModes, FixedEntriesThenModesOfTheFirstDepth) {
  const DisplayMode modes[] = {{1920, 1080, 32}, {800, 600, 16}, {1024, 768, 32}, {640, 480, 32}, {0, 0, 0}};
  // Two fixed entries come first, and the default one has width 0. Only modes with the first
  // mode's depth (32) follow, so 800x600 at 16 is dropped; {0,0,0} ends a -1 count.
  VideoModeList list = video_modes_build(modes, -1);
  EXPECT_EQ(list.labels,
            (std::vector<std::string>{"Default Fullscreen", "Windowed", "1920x1080", "1024x768", "640x480"}));
  ASSERT_EQ(list.modes.size(), list.labels.size());
  EXPECT_EQ(list.modes[0].width, 0);
  EXPECT_EQ(list.modes[3].width, 1024);
  EXPECT_EQ(list.modes[3].height, 768);

  EXPECT_EQ(video_modes_build(nullptr, -1).labels,
            (std::vector<std::string>{"Default Fullscreen", "Windowed"}));
  // A count of 2 reads only 1920x1080 and the 16-bit 800x600, so one mode label joins the two
  // fixed ones.
  EXPECT_EQ(video_modes_build(modes, 2).labels.size(), 3u);
}

} // namespace
