// The document formats ordil writes, and the one it writes unless told.
#ifndef ORDIL_DRIVER_FORMATS_H_
#define ORDIL_DRIVER_FORMATS_H_

#include <string_view>

#include "document/document_writer.h"
#include "json/comment_json_writer.h"
#include "xml/comment_xml_writer.h"

namespace ordil {

// The comment XML document.
inline const DocumentFormat& defaultFormat() { return xmlFormat(); }

// The format of that name (--format): "xml", "json" or "jsonl"; nullptr
// for any other.
inline const DocumentFormat* formatNamed(std::string_view name) {
  for (const DocumentFormat* format : {&xmlFormat(), &jsonFormat(), &jsonLinesFormat()}) {
    if (format->nameWord() == name) return format;
  }
  return nullptr;
}

}  // namespace ordil

#endif  // ORDIL_DRIVER_FORMATS_H_
