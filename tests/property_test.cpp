// Properties over many generated inputs, checked through a real XML parser
// and a strict JSON one: every input ends in a defined outcome, no
// decodable comment is lost, and the three formats carry the same comments.
// What each must be is derived from the records, not from another format.
#include <random>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "driver/run_driver.h"
#include "tests/json_reader.h"
#include "tests/test_support.h"
#include "tests/xml_reader.h"
#include "tools/cache_builder.h"

namespace ordil {
namespace {

using testing::ParsedDocument;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using testing::xmlReading;

struct Conversion {
  int status;
  int messages = 0;
  std::string err;
  std::string document;
};

constexpr const char* kFormats[] = {"xml", "json", "jsonl"};

// Converts bytes as the file p.ashx in dir, in this process, into a
// document of the format.
Conversion convert(const TempDir& dir, const std::string& bytes, const std::string& format = "xml") {
  writeFile(dir.file("p.ashx"), bytes);
  Conversion c;
  std::ostringstream out, err;
  const RunContext context{&out, &err,
                           [&c](std::string_view, std::string_view) { ++c.messages; }, false,
                           nullptr};
  const std::string path = dir.file("p.ashx");
  const std::string option = "--format=" + format;
  const char* argv[] = {"ordil", path.c_str(), "7", option.c_str()};
  c.status = runDriver(4, argv, context);
  c.err = err.str();
  c.document = readFile(dir.file("p." + format));
  return c;
}

// The chats a reader gets from a document of the format, its fields by the
// XML's attribute names; fails the test when the document does not parse,
// or its frame is not the format's.
std::vector<testing::ParsedChat> chatsOf(const std::string& format, const std::string& document) {
  std::vector<testing::ParsedChat> chats;
  std::string error;
  if (format == "xml") {
    ParsedDocument doc;
    EXPECT_TRUE(testing::parseDocument(document, &doc, &error)) << error;
    EXPECT_EQ(document.substr(document.size() - 9), "</packet>");
    return doc.chats;
  }
  const auto chatOf = [&](const testing::JsonValue& object) {
    testing::ParsedChat chat;
    for (size_t i = 0; i < object.keys.size(); ++i) {
      const std::string& key = object.keys[i];
      if (key == "content") {
        chat.text = object.items[i].text;
      } else if (key != "video" && key != "anonymity" && key != "date") {
        chat.attributes[key] = object.items[i].text;
      }
    }
    chats.push_back(std::move(chat));
  };
  testing::JsonValue value;
  if (format == "json") {
    EXPECT_EQ(document.substr(0, 9), "[{\"ping\":");
    EXPECT_TRUE(testing::parseJson(document, &value, &error)) << error;
    if (value.items.size() < 4) {
      ADD_FAILURE() << "no head and foot";
      return chats;
    }
    EXPECT_NE(value.items[2].member("view_counter"), nullptr);
    EXPECT_NE(value.items.back().member("ping"), nullptr);
    for (size_t i = 3; i + 1 < value.items.size(); ++i) chatOf(*value.items[i].member("chat"));
    return chats;
  }
  for (size_t at = 0; at < document.size();) {
    const size_t end = document.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "a line without its line end";
    if (end == std::string::npos) break;
    EXPECT_TRUE(testing::parseJson(document.substr(at, end - at), &value, &error)) << error;
    EXPECT_EQ(value.member("video")->text, "7");
    chatOf(value);
    at = end + 1;
  }
  return chats;
}

std::string cut(const std::string& field) { return field.substr(0, field.find('\0')); }

// Checks that the chats are exactly the first n records, in order.
void expectChats(const std::vector<testing::ParsedChat>& chats,
                 const std::vector<tools::Comment>& records, size_t n) {
  ASSERT_EQ(chats.size(), n);
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE("chat " + std::to_string(i + 1));
    const tools::Comment& r = records[i];
    const auto& a = chats[i].attributes;
    EXPECT_EQ(a.at("no"), std::to_string(i + 1));
    EXPECT_EQ(a.at("user_id"), xmlReading(cut(r.userId)));
    EXPECT_EQ(a.at("vpos"), std::to_string(r.position / 10));
    EXPECT_EQ(a.at("mail"), cut(r.mail).empty() ? "184" : xmlReading(cut(r.mail)) + " 184");
    EXPECT_EQ(chats[i].text, xmlReading(cut(r.text)));
  }
}

TEST(Property, EveryPrefixKeepsTheRecordsThatFitWholeInEveryFormat) {
  // The awkward ones: markup, quotes, backslashes, controls, ill-formed
  // UTF-8, emoji, U+2028, empty fields.
  const std::vector<tools::Comment> records = {
      {"", "hello", 995, "abc"},
      {"shita red", std::string(300, 'L'), 20, "user-2"},
      {"", "", 0, ""},
      {"ue", "\tline\nfeed & <markup> \"q\" 'a' \\n\r", 123456, "\xFF"},
      {"big\\", "こんにちは\xF0\x9F\x98\x80\xE2\x80\xA8\x01\x1F\x7F\xED\xA0\x80", 7, "\"id\""},
  };
  std::string file(tools::kGeneratedHeader);
  std::vector<size_t> ends;  // where each record ends
  for (const tools::Comment& r : records) {
    tools::appendRecord(r.record(), &file);
    ends.push_back(file.size());
  }
  TempDir dir;
  for (size_t n = 0; n <= file.size(); ++n) for (const char* format : kFormats) {
    SCOPED_TRACE(std::string(format) + " cut at " + std::to_string(n));
    const Conversion c = convert(dir, file.substr(0, n), format);
    size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= n) ++whole;
    const bool atBoundary = n <= tools::kGeneratedHeader.size() ||
                            (whole > 0 && ends[whole - 1] == n);
    EXPECT_EQ(c.status, atBoundary ? 0 : 1);
    EXPECT_EQ(c.messages, atBoundary ? 0 : 1);
    EXPECT_EQ(c.err.empty(), atBoundary);
    expectChats(chatsOf(format, c.document), records, whole);
  }
}

TEST(Property, RandomValidFilesReadBackThroughEachFormatsParser) {
  TempDir dir;
  for (const tools::RandomMix mix : {tools::RandomMix::kRealistic, tools::RandomMix::kAnyBytes}) {
    for (uint64_t seed = 1; seed <= 5; ++seed) for (const char* format : {"json", "jsonl"}) {
      SCOPED_TRACE(std::string(format) + " seed " + std::to_string(seed));
      const std::vector<tools::Comment> records = tools::randomRecords(seed, 200, mix);
      const Conversion c = convert(dir, tools::buildCacheFile(records), format);
      EXPECT_EQ(c.status, 0) << c.err;
      expectChats(chatsOf(format, c.document), records, records.size());
    }
    for (uint64_t seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      const std::vector<tools::Comment> records = tools::randomRecords(seed, 200, mix);
      const Conversion c = convert(dir, tools::buildCacheFile(records));
      EXPECT_EQ(c.status, 0) << c.err;
      ParsedDocument doc;
      std::string error;
      ASSERT_TRUE(testing::parseDocument(c.document, &doc, &error)) << error;
      EXPECT_EQ(doc.viewCounterId, "corvane7");
      ASSERT_GE(doc.elements.size(), 2u);
      EXPECT_EQ(doc.elements[0], "thread");
      EXPECT_EQ(doc.elements[1], "view_counter");
      expectChats(doc.chats, records, records.size());
    }
  }
}

TEST(Property, RandomBytesAlwaysGiveAWellFormedDocumentInEveryFormat) {
  TempDir dir;
  std::mt19937_64 rng(99);
  for (int i = 0; i < 300; ++i) {
    std::string bytes(rng() % 2000, '\0');
    for (char& b : bytes) {
      // Small values make short, plausible lengths; the rest anything.
      b = static_cast<char>(rng() % 3 == 0 ? rng() % 16 : rng() % 256);
    }
    for (const char* format : kFormats) {
      SCOPED_TRACE(std::string(format) + " " + std::to_string(i));
      const Conversion c = convert(dir, bytes, format);
      EXPECT_TRUE(c.status == 0 || c.status == 1) << c.status;
      EXPECT_EQ(c.messages, c.status);  // the message exactly when incomplete
      chatsOf(format, c.document);      // parses, in the format's frame
    }
  }
}

}  // namespace
}  // namespace ordil
