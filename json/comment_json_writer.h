// The comments as JSON, formatted into a sink that its caller owns, in two
// forms. Both are UTF-8 with LF line ends and no byte-order mark, and carry
// the strings an XML reader gets back from the XML document: the same
// U+FFFD replacements, the same "184" rule (xml/xml_escape.h).
//
// The JSON document, the older JSON form of the XML's vocabulary, an array
// of one-key objects, one a line; readers know it by its first nine bytes:
//
//   [{"ping":{"content":"rs:0"}},
//   {"thread":{"last_res":0,"resultcode":0,"revision":1,"server_time":0,"thread":"0","ticket":"0"}},
//   {"view_counter":{"id":"corvaneID","mylist":0,"video":0}},
//   {"chat":{"anonymity":1,"date":1,"no":N,"user_id":"...","vpos":V,"mail":"... 184","content":"..."}},
//   ...
//   {"ping":{"content":"rf:0"}}]      (no line end after the foot)
//
// JSON Lines, one line a comment and nothing else, for tools that load
// tables (pandas, DuckDB, jq):
//
//   {"video":ID,"no":N,"vpos":V,"mail":"... 184","user_id":"...","content":"..."}
//
// ID is the video id as the XML writes it, unsigned (-1 as 4294967295).
#ifndef ORDIL_JSON_COMMENT_JSON_WRITER_H_
#define ORDIL_JSON_COMMENT_JSON_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/byte_sink.h"
#include "base/cache_line.h"
#include "cache/cache_record.h"
#include "document/collector.h"
#include "document/document_writer.h"
#include "platform/memory.h"
#include "xml/chat_format.h"

namespace ordil {

enum class JsonForm { kDocument, kLines };

// Appends the comment's element (kDocument: its line, ending ",\n") or
// line (kLines: ending "\n"), numbered `number`, of the video id.
void appendJsonChat(JsonForm form, uint32_t number, int32_t id, const CacheRecord& record,
                    std::string* out);

// Formats a document, or a stretch of its comments, into a sink, as
// CommentXmlWriter does (xml/comment_xml_writer.h): the same calls, the
// same buffering, the same failures.
class alignas(kCacheLine) CommentJsonWriter final : public DocumentWriter {
 public:
  static constexpr size_t kWriteAt = size_t{1} << 20;

  CommentJsonWriter(JsonForm form, ByteSink* sink, platform::Buffer* buffer,
                    size_t writeAt = kWriteAt);
  static void reserve(platform::Buffer* buffer, size_t writeAt = kWriteAt);

  void writeHead(int32_t id) override;
  void takeId(int32_t id) override;
  void writeChat(const CacheRecord& record);
  void writeChats(RecordWalker* walker) override;
  void writeFoot() override;
  void flush() override { out_.flush(); }
  void numberFrom(uint32_t chatsBefore) override;
  uint32_t chats() const override { return chats_; }

 private:
  void formatChat(const CacheRecord& record);

  const JsonForm form_;
  Collector out_;
  DecimalCounter number_;  // the no of the next chat
  uint32_t chats_ = 0;
  // The id's digits as the lines carry them (kLines).
  char id_[chat_format::kMaxDecimal] = {'0'};
  size_t idSize_ = 1;
};

// The JSON document: NAME.json. JSON Lines: NAME.jsonl.
const DocumentFormat& jsonFormat();
const DocumentFormat& jsonLinesFormat();

}  // namespace ordil

#endif  // ORDIL_JSON_COMMENT_JSON_WRITER_H_
