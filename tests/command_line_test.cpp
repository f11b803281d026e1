// The command line read as GNU getopt reads it.
#include "driver/command_line.h"

#include "driver/arguments.h"
#include "platform/file_name.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ordil {
namespace {

// Puts a program name in front because parseCommandLine takes argv whole, and getopt-style parsing
// treats the first element as the program's name. The vector outlives the call, so the pointers
// handed over stay valid while it parses.
CommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "ordil");
  return parseCommandLine(static_cast<int>(args.size()), args.data());
}

// Copies the operands into strings so that EXPECT_EQ can compare them with the cases' expected
// vectors element by element.
std::vector<std::string> operands(const CommandLine& line) {
  return std::vector<std::string>(line.operands.begin(), line.operands.end());
}

TEST(CommandLine, OptionsGoAnywhereCombinedOrWithTheirValues) {
  // Each case pairs arguments with the operands they leave, in order, the jobs count and the
  // output folder. Jobs stays 0 where neither -j nor --jobs appears, and the folder is empty where
  // none is given. In the first case, -uvj4 reads as -u, -v and then -j with the rest of the word,
  // 4, as its value.
  const struct {
    std::vector<const char*> args;
    std::vector<std::string> operands;
    unsigned jobs;
    std::string outputDir;
  } cases[] = {
      {{"a.ashx", "-uvj4", "--batch"}, {"a.ashx"}, 4, ""},
      {{"-j", "3", "-dout", "x"}, {"x"}, 3, "out"},
      {{"--jobs=2", "--output-dir=out", "x"}, {"x"}, 2, "out"},
      {{"--output-dir", "out", "x", "-7"}, {"x", "-7"}, 0, "out"},  // a negative id
      {{"-", "678"}, {"-", "678"}, 0, ""},                          // standard input
      {{"--", "-v", "--batch"}, {"-v", "--batch"}, 0, ""},          // operands after --
  };
  for (const auto& c : cases) {
    const CommandLine line = parse(c.args);
    // Only the first argument labels a failure. It differs in every case here, so it is enough to
    // identify the case.
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(line.problem, "");
    EXPECT_EQ(operands(line), c.operands);
    EXPECT_EQ(line.jobs, c.jobs);
    // outputDir stays a null C string when no folder was given, so null is mapped to the empty
    // expected value before comparing.
    EXPECT_EQ(std::string(line.outputDir != nullptr ? line.outputDir : ""), c.outputDir);
  }
  // Every flag at once. The "-" after -o is taken as the option's value, not as the standard-input
  // operand.
  const CommandLine all = parse({"a.ashx", "-uv", "--batch", "--check", "-o", "-"});
  EXPECT_TRUE(all.update && all.verbose && all.batch && all.check);
  EXPECT_EQ(std::string(all.output), "-");
  // Both list options are kept in the order given, each with its separator kind. Joining the two
  // paths checks that order in one comparison: "-" then "l.txt".
  const CommandLine lists = parse({"--files0-from", "-", "--files-from=l.txt"});
  ASSERT_EQ(lists.fileLists.size(), 2u);
  EXPECT_EQ(std::string(lists.fileLists[0].path) + std::string(lists.fileLists[1].path), "-l.txt");
  EXPECT_TRUE(lists.fileLists[0].nulSeparated);
  EXPECT_FALSE(lists.fileLists[1].nulSeparated);
}

TEST(CommandLine, FileListsSplitAtTheirSeparatorOnly) {
  using Names = std::vector<std::string>;
  // The first list takes 24 bytes, which is one more than the visible text, so the literal's own
  // terminating NUL comes in too and the list ends in two NULs. Empty entries are dropped at
  // either separator, while a newline inside a NUL-separated name stays part of it. A last name
  // with no separator after it, as in "x", is still kept, and an empty list adds nothing.
  const struct {
    std::string list;
    bool nul;
    Names names;
  } cases[] = {
      {std::string("a b.ashx\0-v\0\0\"q\n\".ashx\0", 24), true, {"a b.ashx", "-v", "\"q\n\".ashx"}},
      {"x", true, {"x"}},
      {"1.ashx\n\n d/2.ashx \nlast", false, {"1.ashx", " d/2.ashx ", "last"}},
      {"", false, {}},
      {"c.ashx\r\n", false, {platform::kWideFileNames ? "c.ashx" : "c.ashx\r"}},
  };
  for (const auto& c : cases) {
    Names names{"before"};
    splitFileList(c.list, c.nul, &names);
    // Added after what the list held before.
    ASSERT_EQ(names.front(), "before");
    EXPECT_EQ(Names(names.begin() + 1, names.end()), c.names);
  }
}

TEST(CommandLine, ProblemsNameTheOptionAsGiven) {
  // unknown marks problems with an option that does not exist as given. That includes a value on
  // an option that takes none, as in --check=yes, and -uvx names only the failing letter. Jobs
  // must lie between 1 and 64, so -j65 fails by one, and an empty value after = counts as a
  // missing folder.
  const struct {
    std::vector<const char*> args;
    std::string problem;
    bool unknown;
  } cases[] = {
      {{"-V"}, "unknown option -V", true},
      {{"-uvx"}, "unknown option -x", true},
      {{"--fast=1"}, "unknown option --fast", true},
      {{"--check=yes"}, "unknown option --check", true},
      {{"-j65"}, "jobs must be at most 64: 65", false},
      {{"--jobs", "0"}, "jobs must be a whole number of at least 1: 0", false},
      {{"-o"}, "-o needs a file name", false},
      {{"--output-dir="}, "--output-dir needs a folder", false},
      {{"--files-from"}, "--files-from needs a file name", false},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.problem, c.problem);
    EXPECT_EQ(line.unknownOption, c.unknown) << c.problem;
  }
  // --help before a problem still helps.
  EXPECT_TRUE(parse({"--help", "-V"}).help);
}

}  // namespace
}  // namespace ordil
