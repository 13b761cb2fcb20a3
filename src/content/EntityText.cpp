#include "content/EmailContent.h"
#include "content/MimeEntity.h"
#include "model/Text.h"

namespace velmora {

namespace {

EntityResult entityText(std::string_view text, int depth, content::DecodingBudget& budget);

// Plain text wins, depth first in document order; otherwise the first HTML text.
EntityResult multipartText(const content::MimeEntity& entity, std::string_view boundary, int depth,
    content::DecodingBudget& budget)
{
    std::optional<EntityResult> html;
    for (std::string_view piece : content::multipartPieces(entity.body, boundary)) {
        EntityResult part = entityText(piece, depth + 1, budget);
        if (part.text.empty())
            continue;
        if (!part.fromHTML)
            return part;
        if (!html)
            html = std::move(part);
    }
    return html ? std::move(*html) : EntityResult {};
}

// A forwarded message attached whole shows its own text.
EntityResult attachedMessageText(const content::MimeEntity& entity, int depth, content::DecodingBudget& budget)
{
    const content::AttachedMessageText message(entity, budget);
    return message.affordable() ? entityText(message.text(), depth + 1, budget) : EntityResult {};
}

EntityResult entityText(std::string_view text, int depth, content::DecodingBudget& budget)
{
    if (depth > EmailContent::maximumNestingDepth || text.empty())
        return {};
    const content::MimeEntity entity(text);
    if (entity.isAttachmentDisposition())
        return entity.mediaType == "message/rfc822" ? attachedMessageText(entity, depth, budget) : EntityResult {};
    if (auto boundary = entity.boundary())
        return multipartText(entity, *boundary, depth, budget);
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
    content::DecodingBudget budget(rawEntity.size());
    return entityText(content::decodeText(rawEntity), 0, budget);
}

} // namespace velmora
