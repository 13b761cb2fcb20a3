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

// Bytes that decoding may copy while reading one message. Attached messages
// nested in attached messages repeat their contents at every level, so without
// a limit a hostile 10 MB message could demand gigabytes; ordinary mail, even
// forwards of forwards, stays far below it.
class DecodingBudget {
public:
    explicit DecodingBudget(size_t messageSize) : remaining_(messageSize * 4 + (16u << 20)) {}
    // False, spending nothing, when the bytes do not fit.
    bool spend(size_t bytes);

private:
    size_t remaining_;
};

// The text of an attached message: the entity's body itself when transfer
// decoding changes nothing (a 7bit or 8bit message, as RFC 2046 asks),
// otherwise a decoded copy paid from the budget; unaffordable when the budget
// cannot pay.
class AttachedMessageText {
public:
    // Decodes the entity's body (paying for the work before doing it).
    AttachedMessageText(const MimeEntity& entity, DecodingBudget& budget);
    // The body already decoded to decoded.
    AttachedMessageText(std::string_view body, std::string_view decoded, DecodingBudget& budget);

    bool affordable() const { return affordable_; }
    std::string_view text() const { return owned_ ? std::string_view(*owned_) : view_; }

private:
    std::optional<std::string> owned_;
    std::string_view view_;
    bool affordable_ = true;
};

// A decoded body as text: transfer decoding, then UTF-8 with U+FFFD.
std::string decodeTransferEncoding(std::string_view body, std::string_view encoding);

} // namespace velmora::content
