/*
 * Reads one MIME entity's header into a lower-cased media type, transfer encoding and disposition,
 * each with a default. It also cuts multipart bodies into part views and yields attached-message
 * text under a byte budget. One DecodingBudget is shared while reading one message. Each
 * AttachedMessageText that must copy bytes spends from it first, and is left unaffordable rather
 * than decoding when the budget refuses. The returned views point into the caller's text, which
 * must outlive them.
 */
#include "content/MimeEntity.h"

#include "content/EmailContent.h"
#include "content/TransferDecoding.h"
#include "model/Text.h"

#include <unicode/utf8.h>

namespace velmora::content {

namespace {

std::string fieldOr(const HeaderFields& fields, std::string_view name, std::string_view fallback)
{
    const std::string* value = fields.find(name);
    return value ? *value : std::string(fallback);
}

std::string_view trimmedSpacesAndTabs(std::string_view text)
{
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

} // namespace

// These initialisers read earlier members: fields reads parts, and mediaType reads contentType.
// They therefore rely on the member declaration order in MimeEntity.
MimeEntity::MimeEntity(std::string_view text)
    : parts(splitEntity(text))
    , fields(parts.header, {"content-type", "content-transfer-encoding", "content-disposition"})
    , body(parts.body)
    , contentType(fieldOr(fields, "content-type", "text/plain"))
    , mediaType(lowercased(trimmedSpacesAndTabs(std::string_view(contentType).substr(0, contentType.find(';')))))
    , transferEncoding(lowercased(fieldOr(fields, "content-transfer-encoding", "7bit")))
    , disposition(lowercased(fieldOr(fields, "content-disposition", "")))
{
}

std::optional<std::string> MimeEntity::boundary() const
{
    return EmailContent::parameter("boundary", contentType);
}

std::optional<std::string> MimeEntity::fileName() const
{
    // disposition is stored lower-cased, so a file name taken from it is lower case. One taken
    // from the content type's name keeps its case.
    if (auto name = EmailContent::parameter("filename", disposition))
        return name;
    return EmailContent::parameter("name", contentType);
}

std::vector<std::string_view> multipartPieces(std::string_view body, std::string_view boundary)
{
    const std::string delimiter = "--" + std::string(boundary);
    std::vector<std::string_view> pieces;
    size_t at = findBytes(body, delimiter);
    while (at != std::string_view::npos) {
        size_t start = at + delimiter.size();
        at = findBytes(body, delimiter, start);
        // With no further delimiter, at is npos and the piece runs to the end. For
        // "pre\n--b\nA\n--b\nB\n--b--\n", the pieces are "A" and "B", while the trailing "--"
        // piece is skipped.
        std::string_view piece = text::trimmedView(body.substr(start, at == std::string_view::npos ? at : at - start));
        if (!piece.starts_with("--"))
            pieces.push_back(piece);
    }
    return pieces;
}

bool DecodingBudget::spend(size_t bytes)
{
    // Comparing before subtracting keeps remaining_ from wrapping below zero.
    if (bytes > remaining_)
        return false;
    remaining_ -= bytes;
    return true;
}

AttachedMessageText::AttachedMessageText(std::string_view body, std::string_view decoded, DecodingBudget& budget)
{
    // Transfer decoding only ever removes bytes, so an equal size means equal bytes.
    if (decoded.size() == body.size()) {
        view_ = body;
        return;
    }
    // When the budget refuses, neither owned_ nor view_ is set, so text() gives an empty view.
    affordable_ = budget.spend(decoded.size());
    if (affordable_)
        owned_ = decodeText(decoded);
}

AttachedMessageText::AttachedMessageText(const MimeEntity& entity, DecodingBudget& budget)
{
    // Encodings that cannot change bytes use the body as is and spend nothing.
    if (!transferDecodingMayChangeBytes(entity.transferEncoding)) {
        view_ = entity.body;
        return;
    }
    // The body size is paid before decoding, since decoding yields no more bytes than the body.
    affordable_ = budget.spend(entity.body.size());
    if (!affordable_)
        return;
    std::string decoded = EmailContent::decodeTransferData(entity.body, entity.transferEncoding);
    if (decoded.size() == entity.body.size())
        view_ = entity.body;
    else
        owned_ = text::isValidUTF8(decoded) ? std::move(decoded) : decodeText(decoded);
}

std::string decodeTransferEncoding(std::string_view body, std::string_view encoding)
{
    return content::decodeText(EmailContent::decodeTransferData(body, encoding));
}

} // namespace velmora::content
