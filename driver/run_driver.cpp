/*
 * Turns a command line into conversions, printed problems and an exit status. run parses the
 * options and answers --help, --version and parse problems first. It then picks batch mode when
 * --batch is given, a file list is given, several cache files are dropped, or a folder is dropped.
 * Next it checks the format and the option conflicts, and hands either BatchOptions to runBatch or
 * Destinations to runSingle. runSingle resolves the input, picks one output target, calls
 * Converter::convert and folds every reported problem into one ExitStatus. runDriver wraps run so
 * that a failed run in its own console window waits for Enter.
 */
#include "driver/run_driver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <new>
#include <ostream>
#include <vector>

#include "driver/arguments.h"
#include "driver/batch.h"
#include "driver/command_line.h"
#include "driver/conversion.h"
#include "driver/path_argument.h"
#include "platform/console.h"
#include "platform/file_name.h"
#include "platform/folder.h"

#ifndef ORDIL_VERSION
// Used by string-literal concatenation in the --version reply, so a value given at build time must
// be a string literal.
#define ORDIL_VERSION "unknown"
#endif

namespace ordil {

namespace {

// Printed after every usage error and as the first part of --help.
constexpr std::string_view kUsage =
    "usage: ordil [-o OUTPUT | -d DIR | --check] [--format FORMAT] [-v] [--] CACHE_FILE [VIDEO_ID]\n"
    "       ordil --batch [-d DIR | --check | -o -] [--format FORMAT] [-j N] [-u] [-v] [--] PATH...\n"
    "       ordil [--batch] (--files-from | --files0-from) LIST [...] [PATH...]\n";

// --help prints this after kUsage, with a blank line between them.
constexpr std::string_view kHelp =
    "Converts a comment cache file into a comment XML document written\n"
    "beside it, named after the input with its first \"ashx\" replaced by\n"
    "\"xml\" (678.ashx gives 678.xml). The document replaces an older one\n"
    "whole, once it is complete.\n"
    "\n"
    "  CACHE_FILE   path of the cache file; may be percent-encoded (%XX\n"
    "               escapes of UTF-8 bytes) and wrapped in double quotes;\n"
    "               - reads standard input, and the document goes to\n"
    "               standard output (with -d: named VIDEO_ID.xml)\n"
    "  VIDEO_ID     decimal video id written in the document (default 0)\n"
    "  -o, --output OUTPUT\n"
    "               write the document to OUTPUT instead; - for standard output\n"
    "  -d, --output-dir DIR\n"
    "               write the document into the folder DIR instead, named\n"
    "               after the cache file's own name (1.ashx gives DIR/1.xml);\n"
    "               with --batch a cache file keeps its place below the\n"
    "               folder PATH it was found in, and the folders needed\n"
    "               are made\n"
    "  --format FORMAT\n"
    "               xml (the default), json (the comments as a JSON array,\n"
    "               NAME.json) or jsonl (JSON Lines, a line a comment,\n"
    "               NAME.jsonl); with --batch, jsonl and -o -, every file's\n"
    "               lines go to standard output, in the order of the list\n"
    "  --check      decode every record and write nothing: the messages and\n"
    "               exit status are those converting would give\n"
    "  --batch      convert every PATH: cache files, and the cache files in\n"
    "               folders (recursively); each document is written beside\n"
    "               its cache file, the id taken from the file's name\n"
    "  -j, --jobs N  with --batch: convert N files at once (default: one per\n"
    "               processor)\n"
    "  --files-from LIST\n"
    "               more PATHs for --batch (which it implies), one per line\n"
    "               of the file LIST; - for standard input\n"
    "  --files0-from LIST\n"
    "               the same, separated by NUL bytes (find -print0)\n"
    "  -u, --update  with --batch: only where the document is missing,\n"
    "               older than the cache file, or incomplete (an incomplete\n"
    "               document is dated two seconds before its cache file)\n"
    "  -v, --verbose  a line per file on standard output (PATH: N comments);\n"
    "               with --batch, and on a terminal, a summary at the end\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "  --           end of options\n"
    "\n"
    "Options may come anywhere before --, short ones combined (-uv, -j4,\n"
    "-dDIR). Several cache files without --batch (as Explorer passes the\n"
    "files dropped on the program) are converted as --batch converts them;\n"
    "so is a folder dropped on it, and a run from Explorer that went wrong\n"
    "waits for Enter before its window closes.\n"
    "\n"
    "Examples:\n"
    "  ordil 678.ashx 678                  678.xml: <?xml ...><packet>...\n"
    "  ordil --format json 678.ashx 678    678.json: [{\"ping\":...},...]\n"
    "  ordil --format jsonl 678.ashx 678   678.jsonl: {\"video\":678,\"no\":1,...}\n"
    "  unzip -p a.zip 678.ashx | ordil - 678 > 678.xml\n"
    "  find caches -name '*.ashx' -print0 | ordil --files0-from - -v\n"
    "  ordil --batch --format jsonl -o - caches | jq -c .\n"
    "\n"
    "Exit status: 0 converted completely; 1 an input could not be read\n"
    "whole, a record could not be decoded, a document could not be\n"
    "written whole, or standard output's reader went away (no line); 2\n"
    "usage: no path, a path without \"ashx\", a missing PATH; 128 + N\n"
    "interrupted by signal N (a batch first reports the documents it put\n"
    "in place).\n";

// Prints text on standard output whole, or says why it could not.
int printWhole(std::string_view text, const RunContext& context) {
  // The whole text is written at once, and outputWasWritten decides the status, so a write that
  // fails gives kExitIncomplete rather than kExitOk.
  context.out->write(text.data(), static_cast<std::streamsize>(text.size()));
  return outputWasWritten(context) ? kExitOk : kExitIncomplete;
}

// Every usage error gets the same shape: an "ordil: problem" line followed by the usage lines,
// with kExitUsage returned.
int usageError(std::string_view problem, const RunContext& context) {
  *context.err << "ordil: " << problem << '\n' << kUsage;
  return kExitUsage;
}

// Prints the one problem that ends the run before anything is converted,
// and returns its exit status.
int failAlone(const RunContext& context, std::string_view path, const Status& why) {
  printProblem(*context.err, path, why.message());
  // A fresh ExitStatus holding only this status gives the same exit value for a Status kind as it
  // would among many problems.
  ExitStatus status;
  status.add(why);
  return status.value();
}

// How messages name standard input, read as the cache file "-".
constexpr std::string_view kStandardInputName = "standard input";

// The hint for a folder given to the single mode.
std::string folderHint(const std::string& path) {
  return "; ordil --batch " + path + " converts the cache files in it";
}

// What the options say of where documents go, in either mode.
struct Destinations {
  // Never null: run assigns formatNamed's result only after rejecting null.
  const DocumentFormat* format = &defaultFormat();
  const char* output = nullptr;     // -o
  const char* outputDir = nullptr;  // -d
  bool check = false;               // --check
  bool verbose = false;             // -v: a line for the file on standard output
};

// The single mode: one cache file, named by a path argument that may be
// percent-encoded and quoted.
// "-" stands for standard input, read whole first; its document goes to
// standard output unless -o or -d name a file.
int runSingle(const char* pathArgument, const char* idArgument, const Destinations& to,
              const RunContext& context) {
  // Only the exact argument "-" means standard input; any other spelling is decoded and unquoted
  // as a path.
  const bool fromStandardInput = std::string_view(pathArgument) == "-";
  const std::string path = fromStandardInput ? std::string(kStandardInputName)
                                             : unwrapQuotes(decodePathArgument(pathArgument));
  // Without a second operand the id is 0.
  const int32_t id = idArgument != nullptr ? parseVideoId(idArgument) : 0;
  std::string bytes;
  if (fromStandardInput) {
    // A terminal on standard input is refused as a usage error before anything is read.
    if (platform::standardInputIsTerminal()) {
      return failAlone(context, path, Status::usage("is a terminal; nothing converted"));
    }
    platform::StandardInput input;
    // The read is bounded by kMaxInputSize; a failure keeps its Status kind and gains "; not
    // converted".
    if (const Status read = readAll(&input, kMaxInputSize, &bytes); !read.ok()) {
      return failAlone(context, path, Status(read.kind(), read.message() + "; not converted"));
    }
  }
  // "ashx" in the path is what makes it a cache file, wherever the
  // document goes.
  const std::optional<platform::NativeFileName> beside =
      fromStandardInput ? std::optional<platform::NativeFileName>()
                        : outputNameFor(path, *to.format);
  // For standard input, beside is empty on purpose; for a path, empty means outputNameFor found no
  // "ashx", and a folder gets the --batch hint instead of the "ashx" message.
  if (!beside && !fromStandardInput) {
    return failAlone(context, path,
                     Status::usage(platform::isFolder(path)
                                       ? "is a folder" + folderHint(path)
                                       : "no \"ashx\" in the path; nothing converted"));
  }
  Conversion conversion;
  conversion.inputPath = path;
  conversion.id = id;
  conversion.format = to.format;
  // bytes is a local of this function, so the pointer stays valid until convert returns below.
  if (fromStandardInput) conversion.inputBytes = &bytes;
  // --check is tested first; conflictOf has already rejected --check together with -o or -d, so
  // nothing else is lost here.
  if (to.check) {
    conversion.output.kind = OutputTarget::Kind::kNothing;
  } else if ((to.output != nullptr && std::string_view(to.output) == "-") ||
             (fromStandardInput && to.output == nullptr && to.outputDir == nullptr)) {
    // Reached for "-o -", or for standard input when neither -o nor -d was given.
    conversion.output.kind = OutputTarget::Kind::kStandardOutput;
    conversion.outputPath = "standard output";
  } else if (const std::optional<int> descriptor =
                 to.output != nullptr ? descriptorNamed(to.output) : std::nullopt) {
    // The descriptor the shell opened, written where it stands (appending
    // where it appends), rather than a new file in its place.
    conversion.output.kind = OutputTarget::Kind::kStandardOutput;
    conversion.output.descriptor = *descriptor;
    conversion.outputPath = to.output;
  } else if (to.output != nullptr) {
    // A plain -o name is taken as the file to write, with kNamed placement.
    conversion.output.name = platform::nativeFileName(to.output);
    conversion.output.placement = platform::Placement::kNamed;
    conversion.outputPath = to.output;
  } else if (to.outputDir != nullptr) {
    // Named as the batch names it: the cache file's own name with its
    // first "ashx" replaced, in the folder.
    if (const Status links = platform::checkLinksAlong(platform::nativeFileName(to.outputDir));
        !links.ok()) {
      return failAlone(context, to.outputDir, links);
    }
    // Standard input's is named after the video id, as its cache would be.
    const std::filesystem::path cacheName = std::filesystem::path(platform::nativeFileName(
        fromStandardInput ? std::to_string(static_cast<uint32_t>(id)) + ".ashx" : path)).filename();
    const platform::NativeFileName ownName = documentNameFor(
        platform::NativeFileName(cacheName.native().begin(), cacheName.native().end()),
        *to.format);
    const std::filesystem::path inFolder =
        std::filesystem::path(platform::nativeFileName(to.outputDir)) /
        std::filesystem::path(ownName);
    const auto& native = inFolder.native();
    conversion.output.name = platform::NativeFileName(native.begin(), native.end());
    conversion.outputPath = platform::displayFileName(conversion.output.name);
  } else {
    // With no -o or -d, the document goes beside the cache file under the name outputNameFor
    // derived.
    conversion.output.name = *beside;
    conversion.outputPath = platform::displayFileName(*beside);
  }

  Converter converter;
  const Outcome outcome = converter.convert(conversion);
  // Records that cannot be decoded also raise the context's failure message, in addition to the
  // printed problems.
  if (outcome.undecodable) context.presentFailureMessage(kFailureCaption, kFailureMessage);
  ExitStatus status;
  for (const Problem& p : outcome.problems) {
    // A closed output still counts toward the exit status, but it is not printed.
    if (p.status.kind() == Status::Kind::kClosedOutput) {
      status.add(p.status);  // its reader has gone: nobody to tell
      continue;
    }
    std::string message = p.status.message();
    // Only an I/O problem on the input path itself, when that path is a folder, gains the --batch
    // hint.
    if (!fromStandardInput && p.path == path && p.status.kind() == Status::Kind::kIo &&
        platform::isFolder(path)) {
      message += folderHint(path);
    }
    printProblem(*context.err, p.path, message);
    status.add(p.status);
  }
  if (!outcome.complete()) {
    // An incomplete outcome with no reported problem is described as running out of memory, so a
    // non-zero status always comes with a line.
    if (outcome.problems.empty()) printProblem(*context.err, path, "not enough memory");
    status.addIncomplete();
  }
  if (to.verbose) {
    // As the batch prints it.
    printName(*context.out, path);
    *context.out << ": " << (outcome.complete() ? "" : "incomplete, ") << outcome.comments
                 << " comments\n";
    // A verbose line that could not be written also makes the run incomplete.
    if (!outputWasWritten(context)) status.addIncomplete();
  }
  return status.value();
}

// Whether the command line is several cache files without --batch, as
// Explorer passes the files dropped on the program: the second operand is
// an existing file whose own name holds "ashx" (a video id is none).
bool severalCacheFiles(const CommandLine& line) {
  // Example: "ordil a.ashx 678" stays in single mode because "678" has no "ashx"; "ordil a.ashx
  // b.ashx" switches to batch when b.ashx exists.
  if (line.batch || line.operands.size() < 2 || line.output != nullptr) return false;
  const platform::NativeFileName second = platform::nativeFileName(line.operands[1]);
  const std::filesystem::path own = std::filesystem::path(second).filename();
  const auto& native = own.native();
  // A modification time that can be read serves as the test that the second operand exists.
  return holdsAshx(platform::NativeFileName(native.begin(), native.end())) &&
         platform::modifiedTime(second, true).has_value();
}

// Adds the names of a file list to *paths. Fails with "cannot read:
// reason".
Status readFileList(const CommandLine::FileList& list, std::vector<std::string>* paths) {
  std::string text;
  if (std::string_view(list.path) == "-") {
    platform::StandardInput input;
    // Standard input as a list is read without a size bound.
    if (const Status read = readAll(&input, std::numeric_limits<uint64_t>::max(), &text);
        !read.ok()) {
      return Status::usage("cannot read: " + read.message());
    }
  } else {
    std::ifstream in(list.path, std::ios::binary);
    // errno comes from the failed open, so the reason names the system's cause.
    if (!in) return Status::usage(std::string("cannot read: ") + std::strerror(errno));
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Only bad() counts as failure: reaching the end of the file sets eof and fail, and that is
    // the normal way the read stops.
    if (in.bad()) return Status::usage("cannot read: read failed");
  }
  // The list's entries are appended after what is already in *paths, so the operands stay first.
  splitFileList(text, list.nulSeparated, paths);
  return Status();
}

// Why the options cannot go together, or "". format is --format's.
std::string conflictOf(const CommandLine& line, bool batch, const DocumentFormat& format) {
  // The checks run in a fixed order and only the first conflict found is reported.
  if (line.output != nullptr && line.outputDir != nullptr) {
    return "--output does not go with --output-dir";
  }
  if (line.check && (line.output != nullptr || line.outputDir != nullptr)) {
    return std::string("--check does not go with ") +
           (line.output != nullptr ? "--output" : "--output-dir");
  }
  // A batch may write to standard output only with "-o -" and a format whose documents
  // concatenate.
  const bool batchToStandardOutput = batch && line.output != nullptr &&
                                     std::string_view(line.output) == "-" &&
                                     format.concatenates();
  if (batch && line.output != nullptr && !batchToStandardOutput) {
    return std::string("--output does not go with --batch") +
           (std::string_view(line.output) == "-" ? " but for --format jsonl" : "");
  }
  if (batchToStandardOutput && line.update) return "--update does not go with --output";
  if (!batch && line.update) return "--update goes with --batch";
  if (!batch && line.jobs != 0) return "--jobs goes with --batch";
  const bool fromStandardInput =
      !line.operands.empty() && std::string_view(line.operands[0]) == "-";
  // The document goes to standard output when -o is "-" or names descriptor 1, or in single mode
  // from standard input with no -d and no --check; verbose lines would then be mixed into it.
  const bool toStandardOutput =
      line.output != nullptr ? std::string_view(line.output) == "-" || descriptorNamed(line.output) == 1
                             : !batch && fromStandardInput && line.outputDir == nullptr && !line.check;
  if (line.verbose && toStandardOutput) {
    return "--verbose does not go with a document on standard output";
  }
  // In batch mode, "-" among the operands is rejected.
  if (batch && std::any_of(line.operands.begin(), line.operands.end(),
                           [](const char* p) { return std::string_view(p) == "-"; })) {
    return "standard input (-) is read without --batch";
  }
  return "";
}

// Whether a single path dropped on the program from Explorer is a folder,
// converted as --batch converts it.
bool droppedFolder(const CommandLine& line, const RunContext& context) {
  // This applies only in a console window of the program's own, with one operand and no -o.
  return context.ownConsoleWindow && !line.batch && line.operands.size() == 1 &&
         line.output == nullptr && platform::isFolder(line.operands[0]);
}

int run(int argc, const char* const* argv, const RunContext& context) {
  try {
    // Help is answered before version, and both before a parse problem, so "--help" still works
    // next to a bad option.
    const CommandLine line = parseCommandLine(argc, argv);
    if (line.help) return printWhole(std::string(kUsage) + '\n' + std::string(kHelp), context);
    if (line.version) return printWhole("ordil " ORDIL_VERSION "\n", context);
    if (!line.problem.empty()) {
      const int status = usageError(line.problem, context);
      if (line.unknownOption) *context.err << "Try 'ordil --help' for the options.\n";
      return status;
    }
    // Any one of these four conditions selects batch mode.
    const bool batch = line.batch || !line.fileLists.empty() || severalCacheFiles(line) ||
                       droppedFolder(line, context);
    const DocumentFormat* format = &defaultFormat();
    if (line.format != nullptr) {
      // formatNamed returns null for a name it does not know.
      format = formatNamed(line.format);
      if (format == nullptr) {
        return usageError("unknown format " + std::string(line.format) + " (xml, json or jsonl)",
                          context);
      }
    }
    if (const std::string conflict = conflictOf(line, batch, *format); !conflict.empty()) {
      return usageError(conflict, context);
    }
    if (batch) {
      BatchOptions options;
      for (const char* operand : line.operands) options.paths.emplace_back(operand);
      // firstListed marks where the file-list entries begin, which equals the number of operands.
      options.firstListed = options.paths.size();
      for (const CommandLine::FileList& list : line.fileLists) {
        if (const Status read = readFileList(list, &options.paths); !read.ok()) {
          printProblem(*context.err, list.path, read.message());
          return kExitUsage;
        }
      }
      if (options.paths.empty()) {
        // Lists that were read but held no names end quietly with success; no operands and no
        // lists is a usage error.
        if (!line.fileLists.empty()) return kExitOk;  // empty lists: nothing to do
        return usageError("--batch needs a PATH", context);
      }
      options.jobs = line.jobs;
      options.update = line.update;
      options.verbose = line.verbose;
      options.check = line.check;
      options.format = format;
      // conflictOf allows -o in batch mode only as "-", so a non-null output here means standard
      // output.
      options.toStandardOutput = line.output != nullptr;  // -o -, the only one allowed
      if (line.outputDir != nullptr) options.outputDir = line.outputDir;
      return runBatch(options, context);
    }
    // Without operands only the usage lines are printed, with no "ordil:" problem line.
    if (line.operands.empty()) {
      *context.err << kUsage;
      return kExitUsage;
    }
    Destinations to;
    to.format = format;
    to.output = line.output;
    to.outputDir = line.outputDir;
    to.check = line.check;
    to.verbose = line.verbose;
    // Further operands are ignored.
    return runSingle(line.operands[0], line.operands.size() > 1 ? line.operands[1] : nullptr, to,
                     context);
  } catch (const std::bad_alloc&) {
    *context.err << "ordil: not enough memory\n";
    // Memory exhaustion anywhere in the run is reported as an incomplete run, not as a usage
    // error.
    return kExitIncomplete;
  } catch (const std::exception& e) {
    *context.err << "ordil: " << e.what() << '\n';
    // Any other standard exception prints what() and also gives kExitIncomplete.
    return kExitIncomplete;
  }
}

}  // namespace

int runDriver(int argc, const char* const* argv, const RunContext& context) {
  const int status = run(argc, argv, context);
  // The wait needs all three: a non-zero status, a window of the program's own, and a waitForEnter
  // callable.
  if (status != kExitOk && context.ownConsoleWindow && context.waitForEnter) {
    // The window closes with the program: its lines are read first.
    context.out->flush();
    // Both streams are flushed before waiting so that every line is shown while the window is
    // still open.
    context.err->flush();
    context.waitForEnter("ordil: press Enter to close this window\n");
  }
  return status;
}

}  // namespace ordil
