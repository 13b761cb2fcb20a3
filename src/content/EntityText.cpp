#include "content/EmailContent.h"
#include "content/MimeEntity.h"
#include "model/Text.h"

namespace velmora {

namespace {

EntityResult entityText(std::string_view text, int depth);

// Plain text wins, depth first in document order; otherwise the first HTML text.
EntityResult multipartText(const content::MimeEntity& entity, std::string_view boundary, int depth)
{
    std::optional<EntityResult> html;
    for (std::string_view piece : content::multipartPieces(entity.body, boundary)) {
        EntityResult part = entityText(piece, depth + 1);
        if (part.text.empty())
            continue;
        if (!part.fromHTML)
            return part;
        if (!html)
            html = std::move(part);
    }
    return html ? std::move(*html) : EntityResult {};
}

EntityResult entityText(std::string_view text, int depth)
{
    if (depth > EmailContent::maximumNestingDepth || text.empty())
        return {};
    const content::MimeEntity entity(text);
    if (entity.isAttachmentDisposition()) {
        // A forwarded message attached whole shows its own text.
        if (entity.mediaType != "message/rfc822")
            return {};
        return entityText(content::decodeTransferEncoding(entity.body, entity.transferEncoding), depth + 1);
    }
    if (auto boundary = entity.boundary())
        return multipartText(entity, *boundary, depth);
    if (entity.mediaType != "text/plain" && entity.mediaType != "text/html")
        return {};
    std::string decoded = content::decodeTransferEncoding(entity.body, entity.transferEncoding);
    if (content::lowercased(entity.contentType).find("text/html") != std::string::npos)
        return {EmailContent::htmlToText(decoded), true};
    std::erase(decoded, '\r');
    return {EmailContent::collapseWhitespace(decoded), false};
}

} // namespace

EntityResult EmailContent::decodeEntity(std::string_view rawEntity)
{
    return entityText(content::decodeText(rawEntity), 0);
}

} // namespace velmora
