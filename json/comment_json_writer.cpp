/*
 * Formats each comment record as JSON in either of two layouts chosen by JsonForm, by copying
 * fixed text pieces and escaped fields into room that a sink hands out. writeJsonChatTo does the
 * formatting for both appendJsonChat, which appends to a string through StringSink, and
 * CommentJsonWriter, which writes through its Collector. The writer keeps the id's digits and a
 * running chat number between calls, so writeHead or takeId sets the id before any chat, and
 * numberFrom restarts the numbering for a stretch. JsonFormat objects offer the two layouts to the
 * rest of the program.
 */
#include "json/comment_json_writer.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "xml/xml_escape.h"

namespace ordil {

namespace {

using chat_format::put;

constexpr std::string_view kHead =
    "[{\"ping\":{\"content\":\"rs:0\"}},\n"
    "{\"thread\":{\"last_res\":0,\"resultcode\":0,\"revision\":1,\"server_time\":0,"
    "\"thread\":\"0\",\"ticket\":\"0\"}},\n"
    "{\"view_counter\":{\"id\":\"corvane";
constexpr std::string_view kHeadEnd = "\",\"mylist\":0,\"video\":0}},\n";
constexpr std::string_view kFoot = "{\"ping\":{\"content\":\"rf:0\"}}]";

// The pieces of a chat's element (kDocument) and line (kLines).
constexpr std::string_view kChatStart = "{\"chat\":{\"anonymity\":1,\"date\":1,\"no\":";
constexpr std::string_view kUserIdAfterNo = ",\"user_id\":\"";
constexpr std::string_view kVposAfterUserId = "\",\"vpos\":";
constexpr std::string_view kMailAfterVpos = ",\"mail\":\"";
constexpr std::string_view kContentAfterMail = "\",\"content\":\"";
constexpr std::string_view kChatEnd = "\"}},\n";

constexpr std::string_view kLineStart = "{\"video\":";
constexpr std::string_view kNoAfterVideo = ",\"no\":";
constexpr std::string_view kVposAfterNo = ",\"vpos\":";
constexpr std::string_view kUserIdAfterMail = "\",\"user_id\":\"";
constexpr std::string_view kLineEnd = "\"}\n";

constexpr std::string_view kMailMark = "184";

// Room for everything of a chat but its escaped fields.
constexpr size_t kFrameRoom = kChatStart.size() + kUserIdAfterNo.size() +
                              kVposAfterUserId.size() + kMailAfterVpos.size() +
                              kContentAfterMail.size() + kChatEnd.size() + 1 + kMailMark.size() +
                              DecimalCounter::kRoom + 2 * chat_format::kMaxDecimal;
// The lines layout must fit in the same room as the document layout, so that one room size serves
// both forms.
static_assert(kFrameRoom >= kLineStart.size() + kNoAfterVideo.size() + kVposAfterNo.size() +
                                kMailAfterVpos.size() + kUserIdAfterMail.size() +
                                kContentAfterMail.size() + kLineEnd.size() + 1 +
                                kMailMark.size() + DecimalCounter::kRoom +
                                2 * chat_format::kMaxDecimal);

// The largest single room request a chat makes: the frame, two escaped fields of 255 bytes, and
// one text piece, since a longer text is written piece by piece.
constexpr size_t kMaxJsonChatRequest = kFrameRoom + 2 * maxEscapedSize(255) +
                                       maxEscapedSize(chat_format::kTextPiece);

// The mail as the XML's reader gets it: the command words and " 184", or
// "184" alone.
inline char* putMail(const CacheRecord& record, char* p) {
  // A mail that is empty or starts with NUL gives "184" alone; a mail "red" gives "red 184".
  if (!record.mail.empty() && record.mail[0] != '\0') {
    p = escapeJsonValueTo(record.mail, record.dataEnd, p);
    *p++ = ' ';
  }
  return put(p, kMailMark);
}

// Writes the chat numbered `number` through a sink, as writeChatTo writes
// the XML's (xml/chat_format.h): room(n) and done(end), a long text in
// pieces. The id's digits are the line's (kLines).
template <typename Sink>
void writeJsonChatTo(JsonForm form, const DecimalCounter& number, std::string_view id,
                     const CacheRecord& record, Sink* sink) {
  std::string_view text = record.text;
  // A text longer than one piece gets no room here; escapeAllButTheLastPiece asks the sink for
  // room itself and is given end's size, so the closing bytes are counted.
  const bool whole = text.size() <= chat_format::kTextPiece;
  if (!whole) text = fieldValue(text);
  char* p = sink->room(kFrameRoom + maxEscapedSize(record.userId.size()) +
                       maxEscapedSize(record.mail.size()) +
                       (whole ? maxEscapedSize(text.size()) : 0));
  const bool lines = form == JsonForm::kLines;
  if (lines) {
    p = put(p, kLineStart);
    p = put(p, id);
    p = put(p, kNoAfterVideo);
    // The copy takes all kRoom bytes, and kFrameRoom counts kRoom, so this stays inside the room;
    // p then moves only past the digits, and the next put writes over the rest.
    std::memcpy(p, number.data(), DecimalCounter::kRoom);
    p += number.size();
    p = put(p, kVposAfterNo);
    // The position is divided by ten and rounded down, so 1234 becomes 123.
    p = putDecimal(p, record.position / 10);
    p = put(p, kMailAfterVpos);
    p = putMail(record, p);
    p = put(p, kUserIdAfterMail);
    p = escapeJsonValueTo(record.userId, record.dataEnd, p);
  } else {
    p = put(p, kChatStart);
    std::memcpy(p, number.data(), DecimalCounter::kRoom);
    p += number.size();
    p = put(p, kUserIdAfterNo);
    p = escapeJsonValueTo(record.userId, record.dataEnd, p);
    p = put(p, kVposAfterUserId);
    p = putDecimal(p, record.position / 10);
    p = put(p, kMailAfterVpos);
    p = putMail(record, p);
  }
  p = put(p, kContentAfterMail);
  const std::string_view end = lines ? kLineEnd : kChatEnd;
  if (!whole) {
    p = escapeAllButTheLastPiece(&text, record.dataEnd, p, end.size(), escapeJsonValueTo, sink);
  }
  p = escapeJsonValueTo(text, record.dataEnd, p);
  p = put(p, end);
  sink->done(p);
}

// A sink over a string, for appendJsonChat.
struct StringSink {
  // The string is grown by room() and cut back to used by done(); a pointer from room() is valid
  // only until the next resize.
  std::string* out;
  size_t used;
  char* room(size_t n) {
    out->resize(used + n);
    return out->data() + used;
  }
  void done(const char* end) {
    used = static_cast<size_t>(end - out->data());
    out->resize(used);
  }
};

// The id is cast to unsigned, so -1 is written as 4294967295.
size_t putId(int32_t id, char* digits) {
  return static_cast<size_t>(putDecimal(digits, static_cast<uint32_t>(id)) - digits);
}

}  // namespace

void appendJsonChat(JsonForm form, uint32_t number, int32_t id, const CacheRecord& record,
                    std::string* out) {
  char digits[chat_format::kMaxDecimal];
  const size_t n = putId(id, digits);
  // Starting at the string's current size makes this an append.
  StringSink sink{out, out->size()};
  writeJsonChatTo(form, DecimalCounter(number), std::string_view(digits, n), record, &sink);
}

CommentJsonWriter::CommentJsonWriter(JsonForm form, ByteSink* sink, platform::Buffer* buffer,
                                     size_t writeAt)
    : form_(form), out_(sink, buffer, writeAt, kMaxJsonChatRequest) {}

void CommentJsonWriter::reserve(platform::Buffer* buffer, size_t writeAt) {
  buffer->reserve(writeAt + kMaxJsonChatRequest);
}

void CommentJsonWriter::takeId(int32_t id) { idSize_ = putId(id, id_); }

// The id is taken before the early return, so the lines form also carries the id's digits although
// it has no head.
void CommentJsonWriter::writeHead(int32_t id) {
  takeId(id);
  if (form_ == JsonForm::kLines) return;  // lines alone
  out_.append(kHead);
  out_.append(std::string_view(id_, idSize_));
  out_.append(kHeadEnd);
}

// The foot is the array's last element, which makes the last chat's ",\n" valid JSON.
void CommentJsonWriter::writeFoot() {
  if (form_ == JsonForm::kDocument) out_.append(kFoot);
}

// The chat is written under the current number, then the number and count move on, and only then
// does written() hand the bytes to the Collector.
[[gnu::always_inline]] inline void CommentJsonWriter::formatChat(const CacheRecord& record) {
  writeJsonChatTo(form_, number_, std::string_view(id_, idSize_), record, &out_);
  number_.increment();
  ++chats_;
  out_.written();
}

void CommentJsonWriter::writeChat(const CacheRecord& record) { formatChat(record); }

[[gnu::flatten]] void CommentJsonWriter::writeChats(RecordWalker* walker) {
  CacheRecord record;
  while (walker->next(&record)) formatChat(record);
}

// With 40 chats before, the count starts at 40 and the next chat gets "no":41.
void CommentJsonWriter::numberFrom(uint32_t chatsBefore) {
  chats_ = chatsBefore;
  number_ = DecimalCounter(chatsBefore + 1);
  out_.lookAgain();
}

namespace {

class JsonFormat final : public DocumentFormat {
 public:
  JsonFormat(JsonForm form, std::string_view word) : form_(form), word_(word) {}
  std::string_view nameWord() const override { return word_; }
  // Lines alone, with no head or foot around them.
  bool concatenates() const override { return form_ == JsonForm::kLines; }
  size_t writeAt() const override { return CommentJsonWriter::kWriteAt; }
  void reserve(platform::Buffer* buffer, size_t writeAt) const override {
    CommentJsonWriter::reserve(buffer, writeAt);
  }
  std::unique_ptr<DocumentWriter> makeWriter(ByteSink* sink, platform::Buffer* buffer,
                                             size_t writeAt) const override {
    return std::make_unique<CommentJsonWriter>(form_, sink, buffer, writeAt);
  }

 private:
  const JsonForm form_;
  const std::string_view word_;
};

}  // namespace

const DocumentFormat& jsonFormat() {
  static const JsonFormat format(JsonForm::kDocument, "json");
  return format;
}

const DocumentFormat& jsonLinesFormat() {
  static const JsonFormat format(JsonForm::kLines, "jsonl");
  return format;
}

}  // namespace ordil
