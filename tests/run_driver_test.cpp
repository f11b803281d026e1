/*
 * Checks runDriver run in this process: the argument helpers parseVideoId and unwrapQuotes first,
 * then whole runs through run, which supplies string streams and two callbacks that count how
 * often the failure message is shown and how often Enter is awaited. Runs convert cache files
 * built with tools::buildCacheFile in a TempDir and check exit status, error text and the XML
 * written, comparing it with expectedHead and appendChat output. The cases cover a record cut
 * short, inputs larger than a read window, usage and help, runs in a console window of their own,
 * and "--" ending the options.
 */
#include "driver/run_driver.h"

#include <filesystem>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_support.h"
#include "tools/cache_builder.h"
#include "xml/chat_format.h"

namespace ordil {
namespace {

using testing::expectedHead;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Leading whitespace and one sign are skipped, decimal digits are read up to the first other
// character, and the result is clamped to the int32 range; "0x10" gives 0 because only base 10 is
// read.
TEST(RunDriver, ParseVideoIdReadsLikeStrtolClampedTo32Bits) {
  struct Case {
    const char* text;
    int32_t id;
  } cases[] = {
      {"678", 678},         {"12abc", 12},       {"abc", 0},
      {"", 0},              {"-", 0},            {"+", 0},
      {"+42", 42},          {"-5", -5},          {" \t\n\v\f\r7", 7},
      {"- 7", 0},           {"007", 7},          {"1 2", 1},
      {"2147483647", 2147483647},                {"2147483648", 2147483647},
      {"99999999999999999999999", 2147483647},   {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},                {"-99999999999999999999", INT32_MIN},
      {"-1", -1},           {"0x10", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseVideoId(c.text), c.id) << '"' << c.text << '"';
  }
}

// A trailing quote is dropped only when a leading one was, and only one quote at each end:
// "\"\"a\"\"" keeps its inner pair.
TEST(RunDriver, UnwrapQuotesDropsLeadingQuoteAndMatchingTrailingOne) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\"a.ashx\"", "a.ashx"}, {"\"a.ashx", "a.ashx"}, {"\"", ""},
      {"\"\"", ""},             {"a.ashx\"", "a.ashx\""}, {"a.ashx", "a.ashx"},
      {"\"\"a\"\"", "\"a\""},   {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(unwrapQuotes(c.in), c.out) << c.in;
}

// Runs the driver in this process, counting how often the failure message is
// presented.
struct InProcessRun {
  int status;
  std::string out, err;
  int messages = 0;
  int waits = 0;  // for Enter, in a console window of its own
};

InProcessRun run(std::vector<std::string> args, bool ownConsoleWindow = false) {
  InProcessRun result;
  std::ostringstream out, err;
  // Fields are set in order: output stream, error stream, message callback, whether the console
  // window is the run's own, and Enter callback.
  RunContext context{&out, &err, [&](std::string_view caption, std::string_view text) {
                       EXPECT_EQ(caption, "ordil");
                       EXPECT_EQ(text, kFailureMessage);
                       ++result.messages;
                     },
                     ownConsoleWindow, [&](const std::string& prompt) {
                       EXPECT_EQ(prompt, "ordil: press Enter to close this window\n");
                       ++result.waits;
                     }};
  // argv[0] is the program name, as a real command line would give it.
  std::vector<const char*> argv{"ordil"};
  // The c_str pointers stay valid because args is owned by this call and is not changed after this
  // point.
  for (const std::string& a : args) argv.push_back(a.c_str());
  result.status = runDriver(static_cast<int>(argv.size()), argv.data(), context);
  result.out = out.str();
  result.err = err.str();
  return result;
}

TEST(RunDriver, UndecodableRecordPresentsMessageOnceAndExitsOne) {
  TempDir dir;
  std::string file = tools::buildCacheFile({{"", "a", 10, "u"}, {"", "b", 20, "u"}});
  file += testing::bytes("\x00\x85");  // a text length cut short
  writeFile(dir.file("3.ashx"), file);
  const InProcessRun r = run({dir.file("3.ashx"), "3"});
  // A file that cannot be decoded to its end still ends with the incomplete status, not a usage or
  // crash status.
  EXPECT_EQ(r.status, kExitIncomplete);
  EXPECT_EQ(r.messages, 1);
  EXPECT_EQ(r.err, "ordil: " + dir.file("3.ashx") +
                       ": record at byte 42: text length runs past the end of the data\n");
  const std::string xml = readFile(dir.file("3.xml"));
  // Both records before the cut are in the document, and the document is still closed.
  EXPECT_NE(xml.find("no=\"2\""), std::string::npos);
  EXPECT_EQ(xml.substr(xml.size() - 9), "</packet>");
}

TEST(RunDriver, FilesLongerThanAReadWindowConvertWhole) {
  // The input is read a window (1 MiB) at a time: records cross the window
  // ends, and one record is longer than two windows. The document must be
  // the one made from all the records at once, and a cut after them must
  // still be found at its offset.
  std::vector<tools::Comment> comments = tools::randomRecords(5, 30000, tools::RandomMix::kRealistic);
  // The 2.5 MB text is longer than two 1 MiB windows, and its trailing markup must be escaped
  // after crossing them.
  comments.insert(comments.begin() + 20000, {"big", std::string(2'500'000, 'x') + "<&>", 30, "long"});
  std::string expected = expectedHead("5");
  for (uint32_t i = 0; i < comments.size(); ++i) appendChat(i + 1, comments[i].record(), &expected);
  expected += "</packet>";
  const std::string file = tools::buildCacheFile(comments);
  TempDir dir;
  writeFile(dir.file("5.ashx"), file);
  const InProcessRun whole = run({dir.file("5.ashx"), "5"});
  EXPECT_EQ(whole.status, kExitOk) << whole.err;
  // EXPECT_TRUE on == keeps a mismatch from printing both multi-megabyte documents.
  EXPECT_TRUE(readFile(dir.file("5.xml")) == expected);

  writeFile(dir.file("5.ashx"), file + testing::bytes("\x00\x85"));
  const InProcessRun cut = run({dir.file("5.ashx"), "5"});
  EXPECT_EQ(cut.status, kExitIncomplete);
  EXPECT_EQ(cut.messages, 1);
  // The undecodable bytes start right after the valid file, so the offset reported is file.size().
  EXPECT_EQ(cut.err, "ordil: " + dir.file("5.ashx") + ": record at byte " +
                         std::to_string(file.size()) +
                         ": text length runs past the end of the data\n");
  // A cut at the end leaves the document of all earlier records unchanged.
  EXPECT_TRUE(readFile(dir.file("5.xml")) == expected);
}

TEST(RunDriver, CompleteRunPresentsNothing) {
  TempDir dir;
  writeFile(dir.file("1.ashx"), tools::buildCacheFile({{"", "a", 10, "u"}}));
  const InProcessRun r = run({dir.file("1.ashx")});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.messages, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
}

TEST(RunDriver, OptionsAndUsage) {
  // No arguments, or only "--", are usage errors, and the usage text goes to the error stream.
  EXPECT_EQ(run({}).status, kExitUsage);
  EXPECT_EQ(run({}).err, testing::kUsageText);
  EXPECT_EQ(run({"--"}).status, kExitUsage);
  for (const char* help : {"-h", "--help"}) {
    const InProcessRun r = run({help});
    EXPECT_EQ(r.status, kExitOk);
    // Help is printed on standard output and succeeds.
    EXPECT_EQ(r.out.rfind("usage: ordil", 0), 0u);
    EXPECT_EQ(r.err, "");
  }
  const InProcessRun version = run({"--version"});
  EXPECT_EQ(version.status, kExitOk);
  EXPECT_EQ(version.out.rfind("ordil ", 0), 0u);
}

TEST(RunDriver, StartedFromExplorerAFolderConvertsAndFailuresWaitForEnter) {
  TempDir dir;
  writeFile(dir.file("1.ashx"), tools::buildCacheFile({{"", "a", 10, "u"}}));
  const struct {
    std::vector<std::string> args;
    bool ownWindow;
    int status, waits;
    bool converts;
  } cases[] = {
      {{dir.path().string()}, true, kExitOk, 0, true},     // the dropped folder converts
      {{dir.path().string()}, false, kExitUsage, 0, false}, // from cmd: pointed to --batch
      {{dir.file("1.ashx")}, true, kExitOk, 0, true},
      {{dir.file("none.ashx")}, true, kExitIncomplete, 1, false},
      {{}, true, kExitUsage, 1, false},                     // started with nothing dropped
      {{"--help"}, true, kExitOk, 0, false},
  };
  for (const auto& c : cases) {
    // Removing the output before each case makes exists reflect that case alone.
    std::filesystem::remove(dir.file("1.xml"));
    const InProcessRun r = run(c.args, c.ownWindow);
    SCOPED_TRACE(r.err);
    EXPECT_EQ(r.status, c.status);
    // Enter is awaited only when a run in its own window fails; success and help do not wait.
    EXPECT_EQ(r.waits, c.waits);
    EXPECT_EQ(std::filesystem::exists(dir.file("1.xml")), c.converts);
  }
}

TEST(RunDriver, DoubleDashEndsOptions) {
  TempDir dir;
  // The file name starts with "--help", so it is taken as an input only because "--" ends the
  // options first.
  const std::string input = dir.file("--help.ashx");
  writeFile(input, tools::buildCacheFile({}));
  const InProcessRun r = run({"--", input, "5"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  // An empty cache file gives just the head and the closing tag.
  EXPECT_EQ(readFile(dir.file("--help.xml")), expectedHead("5") + "</packet>");
}

}  // namespace
}  // namespace ordil
