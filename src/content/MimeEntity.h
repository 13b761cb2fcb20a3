#pragma once

#include "content/HeaderFields.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One MIME entity (a whole message or one part of a multipart body) over text
// that is already valid UTF-8, so parts are cut as views and never copied.
namespace velmora::content {

struct MimeEntity {
    explicit MimeEntity(std::string_view text);

    EntityParts parts;
    HeaderFields fields;
    std::string_view body;
    std::string contentType;       // as written; "text/plain" when absent
    std::string mediaType;         // before the first ";", trimmed, lower case
    std::string transferEncoding;  // lower case; "7bit" when absent
    std::string disposition;       // lower case; empty when absent

    bool isAttachmentDisposition() const { return disposition.starts_with("attachment"); }
    std::optional<std::string> boundary() const;
    // From the disposition's filename, else the content type's name.
    std::optional<std::string> fileName() const;
};

// The parts of a multipart body: cut at every "--" + boundary, the preamble
// dropped, each piece trimmed of white space, and pieces that then start with
// "--" (the closing delimiter and what follows it) skipped. Empty when the
// body holds no delimiter at all.
std::vector<std::string_view> multipartPieces(std::string_view body, std::string_view boundary);

// The text without leading and trailing Unicode white space, as a view.
std::string_view trimmedView(std::string_view text);

// A decoded body as text: transfer decoding, then UTF-8 with U+FFFD.
std::string decodeTransferEncoding(std::string_view body, std::string_view encoding);

} // namespace velmora::content
