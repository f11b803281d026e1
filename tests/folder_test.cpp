// A folder's listing says what each entry is, links told from what they
// lead to.
#include "platform/folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <tuple>

#include "tests/test_support.h"

namespace ordil {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

// Lays out a file, a folder, a link to each and a link whose target "nowhere" does not exist, then
// checks that each entry is flagged both as a link or not and by what it leads to.
TEST(Folder, ListingTellsLinksFromWhatTheyLeadTo) {
  // Creating links needs privileges where file names are wide, so the test is skipped there.
  if (platform::kWideFileNames) GTEST_SKIP() << "links need privileges on Windows";
  TempDir dir;
  fs::create_directory(dir.path() / "sub");
  writeFile(dir.file("a.ashx"), "");
  fs::create_symlink("a.ashx", dir.path() / "to-file");
  fs::create_directory_symlink("sub", dir.path() / "to-folder");
  fs::create_symlink("nowhere", dir.path() / "dangling");
  using Kind = std::tuple<bool, bool, bool>;  // link, folder, regular file
  std::map<platform::NativeFileName, Kind> listed;
  ASSERT_TRUE(platform::listFolder(platform::nativeFileName(dir.path().string()),
                                   [&](platform::FolderEntry& e) {
                                     // Entries are keyed by name, so the order in which listFolder
                                     // reports them does not matter.
                                     listed[e.name] = {e.isLink, e.isFolder, e.isRegularFile};
                                   })
                  .ok());
  const auto name = [](const char* s) { return platform::nativeFileName(s); };
  const std::map<platform::NativeFileName, Kind> expected = {
      {name("a.ashx"), {false, false, true}},  {name("sub"), {false, true, false}},
      {name("to-file"), {true, false, true}},  {name("to-folder"), {true, true, false}},
      {name("dangling"), {true, false, false}},
  };
  EXPECT_EQ(listed, expected);
  // A folder that does not exist gives a failed Status whose message adds the system's reason
  // after a fixed prefix.
  const Status missing = platform::listFolder(platform::nativeFileName(dir.file("none")),
                                              [](platform::FolderEntry&) {});
  EXPECT_EQ(missing.message(), "cannot read the folder: No such file or directory");
}

}  // namespace
}  // namespace ordil
