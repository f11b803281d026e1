// A folder's listing says what each entry is, links told from what they
// lead to.
#include "platform/folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>

#include "tests/test_support.h"

namespace ordil {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

TEST(Folder, ListingTellsLinksFromWhatTheyLeadTo) {
  if (platform::kWideFileNames) GTEST_SKIP() << "links need privileges on Windows";
  TempDir dir;
  fs::create_directory(dir.path() / "sub");
  writeFile(dir.file("a.ashx"), "");
  fs::create_symlink("a.ashx", dir.path() / "to-file");
  fs::create_directory_symlink("sub", dir.path() / "to-folder");
  fs::create_symlink("nowhere", dir.path() / "dangling");
  using Kind = std::tuple<bool, bool, bool>;  // link, folder, regular file
  std::map<std::string, Kind> listed;
  ASSERT_TRUE(platform::listFolder(platform::nativeFileName(dir.path().string()),
                                   [&](platform::FolderEntry& e) {
                                     listed[e.name] = {e.isLink, e.isFolder, e.isRegularFile};
                                   })
                  .ok());
  const std::map<std::string, Kind> expected = {
      {"a.ashx", {false, false, true}},   {"sub", {false, true, false}},
      {"to-file", {true, false, true}},   {"to-folder", {true, true, false}},
      {"dangling", {true, false, false}},
  };
  EXPECT_EQ(listed, expected);
  const Status missing = platform::listFolder(platform::nativeFileName(dir.file("none")),
                                              [](platform::FolderEntry&) {});
  EXPECT_EQ(missing.message(), "cannot read the folder: No such file or directory");
}

}  // namespace
}  // namespace ordil
