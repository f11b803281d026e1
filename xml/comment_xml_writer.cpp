/*
 * Builds the comment XML document's head and foot, and writes its chat elements through the
 * Collector out_, which gathers bytes for the sink. Both writeChat and writeChats go through
 * formatChat, which writes the element numbered by number_ and then advances number_ and chats_
 * together. numberFrom sets both counters before a writer formats the second part of a stretch.
 * xmlFormat hands out one shared XmlFormat that makes these writers.
 */
#include "xml/comment_xml_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace ordil {

namespace {

void appendDecimal(uint32_t value, std::string* out) {
  // kMaxDecimal digits cover any uint32_t, the most putDecimal writes.
  char digits[chat_format::kMaxDecimal];
  out->append(digits, putDecimal(digits, value));
}

}  // namespace

void appendDocumentHead(int32_t id, std::string* out) {
  const uint32_t unsignedId = static_cast<uint32_t>(id);
  out->append(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<!-- VelmarinData=corvane");
  appendDecimal(unsignedId, out);
  out->append(
      " -->\r\n"
      "<packet>\r\n"
      "<thread last_res=\"0\" resultcode=\"0\" revision=\"1\" "
      "server_time=\"0\" thread=\"0\" ticket=\"0\"/>\r\n"
      "<view_counter id=\"corvane");
  appendDecimal(unsignedId, out);
  out->append("\" mylist=\"0\" video=\"0\"/>\r\n");
}

void CommentXmlWriter::writeHead(int32_t id) {
  // appendDocumentHead writes into a std::string, so the head is built apart and then appended
  // once.
  std::string head;
  appendDocumentHead(id, &head);
  out_.append(head);
}

void CommentXmlWriter::writeFoot() { out_.append(kDocumentFoot); }

// Inlined into writeChats, which formats nearly every chat.
[[gnu::always_inline]] inline void CommentXmlWriter::formatChat(const CacheRecord& record) {
  writeChatTo(number_, record, &out_);
  // Advanced after writing, so number_ always holds the next chat's no, while chats_ counts the
  // one just written.
  number_.increment();
  ++chats_;
  out_.written();
}

void CommentXmlWriter::writeChat(const CacheRecord& record) { formatChat(record); }

// The loop nearly every chat goes through: the walker's decoding is
// inlined into it whatever else walks records.
[[gnu::flatten]] void CommentXmlWriter::writeChats(RecordWalker* walker) {
  CacheRecord record;
  while (walker->next(&record)) formatChat(record);
}

void CommentXmlWriter::numberFrom(uint32_t chatsBefore) {
  chats_ = chatsBefore;
  // With chatsBefore 500, chats() reads 500 and the next chat gets no 501.
  number_ = DecimalCounter(chatsBefore + 1);
  out_.lookAgain();
}

namespace {

class XmlFormat final : public DocumentFormat {
 public:
  std::string_view nameWord() const override { return "xml"; }
  bool concatenates() const override { return false; }
  size_t writeAt() const override { return CommentXmlWriter::kWriteAt; }
  void reserve(platform::Buffer* buffer, size_t writeAt) const override {
    CommentXmlWriter::reserve(buffer, writeAt);
  }
  std::unique_ptr<DocumentWriter> makeWriter(ByteSink* sink, platform::Buffer* buffer,
                                             size_t writeAt) const override {
    return std::make_unique<CommentXmlWriter>(sink, buffer, writeAt);
  }
};

}  // namespace

const DocumentFormat& xmlFormat() {
  // A function-local static is built once, on the first call, and every caller shares it.
  static const XmlFormat format;
  return format;
}

}  // namespace ordil
