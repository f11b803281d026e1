// The caches a batch's job has read are closed a batch at a time: never
// more held than a batch, none left once the batch ends.
#include "platform/closing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/file_name.h"
#include "platform/input_file.h"
#include "tests/test_support.h"

namespace ordil {
namespace {

using testing::TempDir;
using testing::writeFile;

// How many descriptors this process has open, where the system lists them
// (Linux: /proc/self/fd; the listing's own counts the same each time).
std::optional<size_t> openDescriptors() {
  std::error_code error;
  std::filesystem::directory_iterator it("/proc/self/fd", error);
  if (error) return std::nullopt;
  size_t n = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) ++n;
  return n;
}

// Opens and drops the file, as a conversion does with its cache.
void readAndDrop(const std::string& path) {
  platform::InputFile file;
  ASSERT_TRUE(file.open(path).ok());
}

TEST(Closing, ABatchHoldsNoMoreThanItsSizeAndClosesAllByItsEnd) {
  if (platform::kWideFileNames) GTEST_SKIP() << "Windows closes each handle at once";
  const std::optional<size_t> before = openDescriptors();
  if (!before) GTEST_SKIP() << "the open descriptors are not listed here";
  TempDir dir;
  writeFile(dir.file("a.ashx"), "cache");
  constexpr size_t kFiles = 3 * platform::kClosedTogether + 5;
  {
    const platform::ClosingInBatches closing;
    for (size_t i = 0; i < kFiles; ++i) {
      readAndDrop(dir.file("a.ashx"));
      // The batch's files, and the ring that closes them.
      ASSERT_LE(*openDescriptors(), *before + platform::kClosedTogether + 1) << i;
    }
    EXPECT_EQ(platform::heldToCloseForTesting(), kFiles % platform::kClosedTogether);
  }
  EXPECT_EQ(*openDescriptors(), *before);
  // Without a batch, each at once.
  readAndDrop(dir.file("a.ashx"));
  EXPECT_EQ(platform::heldToCloseForTesting(), 0u);
  EXPECT_EQ(*openDescriptors(), *before);
}

}  // namespace
}  // namespace ordil
