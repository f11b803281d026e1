/*
 * Checks the comment JSON writer byte for byte in its document and line forms. It also checks that
 * a long text survives being escaped piece by piece, and that a writer given an id and a start
 * number uses them on its lines. Last, it checks that the strict JSON reader, which the other
 * tests trust to report what a reader gets, refuses malformed input.
 */
#include "json/comment_json_writer.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/json_reader.h"
#include "tests/test_support.h"

namespace ordil {
namespace {

using testing::StringSink;

// Runs the writer's whole sequence: the head, then each chat, then the foot. It flushes last, so
// the sink holds everything that was written before its bytes are returned.
std::string document(JsonForm form, int32_t id, const std::vector<CacheRecord>& records) {
  StringSink sink;
  platform::Buffer buffer;
  CommentJsonWriter writer(form, &sink, &buffer);
  writer.writeHead(id);
  for (const CacheRecord& r : records) writer.writeChat(r);
  writer.writeFoot();
  writer.flush();
  return sink.bytes;
}

TEST(CommentJsonWriter, WritesTheDocumentAndTheLinesExactly) {
  const std::vector<CacheRecord> records = {{"", "hello", 995, "abc"},
                                            {"shita red", "a\"b\\c\nd", 10, ""}};
  // Each chat's vpos is the record's position divided by 10, so 995 gives 99 and 10 gives 1. Its
  // mail gets a trailing 184, which stands alone when the record's mail is empty.
  EXPECT_EQ(document(JsonForm::kDocument, 678, records),
            "[{\"ping\":{\"content\":\"rs:0\"}},\n"
            "{\"thread\":{\"last_res\":0,\"resultcode\":0,\"revision\":1,\"server_time\":0,"
            "\"thread\":\"0\",\"ticket\":\"0\"}},\n"
            "{\"view_counter\":{\"id\":\"corvane678\",\"mylist\":0,\"video\":0}},\n"
            "{\"chat\":{\"anonymity\":1,\"date\":1,\"no\":1,\"user_id\":\"abc\",\"vpos\":99,"
            "\"mail\":\"184\",\"content\":\"hello\"}},\n"
            "{\"chat\":{\"anonymity\":1,\"date\":1,\"no\":2,\"user_id\":\"\",\"vpos\":1,"
            "\"mail\":\"shita red 184\",\"content\":\"a\\\"b\\\\c\\nd\"}},\n"
            "{\"ping\":{\"content\":\"rf:0\"}}]");
  // The id unsigned, as the XML writes it.
  EXPECT_EQ(document(JsonForm::kLines, -1, records),
            "{\"video\":4294967295,\"no\":1,\"vpos\":99,\"mail\":\"184\",\"user_id\":\"abc\","
            "\"content\":\"hello\"}\n"
            "{\"video\":4294967295,\"no\":2,\"vpos\":1,\"mail\":\"shita red 184\",\"user_id\":\"\","
            "\"content\":\"a\\\"b\\\\c\\nd\"}\n");
  // With no records the lines form writes nothing at all, while the document form still writes its
  // head.
  EXPECT_EQ(document(JsonForm::kLines, 5, {}), "");
  EXPECT_EQ(document(JsonForm::kDocument, 5, {}).substr(0, 9), "[{\"ping\":");
}

TEST(CommentJsonWriter, LongTextsAreEscapedInPiecesAsAWhole) {
  // Longer than a piece of the text, with characters to escape and a
  // multi-byte character across the pieces' ends.
  std::string text;
  while (text.size() < 200000) text += "\xE3\x81\x82\"\\x";
  const CacheRecord record{"", text, 0, "u"};
  for (const JsonForm form : {JsonForm::kDocument, JsonForm::kLines}) {
    std::string line;
    appendJsonChat(form, 1, 7, record, &line);
    // In the document form a chat ends with a comma and a line end, as the expected output above
    // shows. Dropping those two bytes and wrapping the rest in brackets makes one array the strict
    // reader accepts.
    if (form == JsonForm::kDocument) line = "[" + line.substr(0, line.size() - 2) + "]";
    testing::JsonValue value;
    std::string error;
    ASSERT_TRUE(testing::parseJson(line, &value, &error)) << error;
    const testing::JsonValue& chat =
        form == JsonForm::kDocument ? *value.items[0].member("chat") : value;
    EXPECT_EQ(chat.member("content")->text, text);
  }
}

TEST(CommentJsonWriter, TheHelpersLinesCarryTheIdItWasGiven) {
  StringSink sink;
  platform::Buffer buffer;
  CommentJsonWriter helper(JsonForm::kLines, &sink, &buffer);
  helper.takeId(42);
  // Numbering continues after the given number: 9 makes the first chat no 10.
  helper.numberFrom(9);
  helper.writeChat({"", "x", 0, "u"});
  helper.flush();
  EXPECT_EQ(sink.bytes,
            "{\"video\":42,\"no\":10,\"vpos\":0,\"mail\":\"184\",\"user_id\":\"u\",\"content\":\"x\"}\n");
}

// One input for each rule: a trailing comma, a repeated key, a leading zero, an unknown escape, a
// raw line feed in a string, text after the value, a lone surrogate, ill-formed UTF-8, an unquoted
// key, and a fraction or an exponent without digits.
TEST(JsonReader, RefusesWhatAStrictReaderRefuses) {
  for (const char* bad : {"[1,]", "{\"a\":1,\"a\":2}", "01", "\"\\x\"", "\"a\nb\"", "[1] x",
                          "\"\\ud800\"", "\"\xFF\"", "{a:1}", "1.", "1e"}) {
    testing::JsonValue value;
    std::string error;
    EXPECT_FALSE(testing::parseJson(bad, &value, &error)) << bad;
  }
  testing::JsonValue value;
  std::string error;
  ASSERT_TRUE(testing::parseJson(" {\"k\":[true,null,-1.5e3,\"\\u00e9\\ud83d\\ude00\"]} ", &value,
                                 &error))
      << error;
  EXPECT_EQ(value.member("k")->items[3].text, "\xC3\xA9\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace ordil
