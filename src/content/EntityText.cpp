#include "content/EmailContent.h"
#include "content/MimeEntity.h"
#include "content/SummaryParts.h"
#include "model/Text.h"

namespace velmora {

namespace {

// How much of the text a walk needs: all of it, or only its first non-empty
// line (a preview), which saves collapsing the white space of a whole body.
enum class Extent { whole, firstLine };

struct EntityWalk {
    content::DecodingBudget budget;
    Extent extent;
};

EntityResult entityText(std::string_view text, int depth, EntityWalk& walk);

// Plain text wins, depth first in document order; otherwise the first HTML text.
EntityResult multipartText(const content::MimeEntity& entity, std::string_view boundary, int depth,
    EntityWalk& walk)
{
    std::optional<EntityResult> html;
    for (std::string_view piece : content::multipartPieces(entity.body, boundary)) {
        EntityResult part = entityText(piece, depth + 1, walk);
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
EntityResult attachedMessageText(const content::MimeEntity& entity, int depth, EntityWalk& walk)
{
    const content::AttachedMessageText message(entity, walk.budget);
    return message.affordable() ? entityText(message.text(), depth + 1, walk) : EntityResult {};
}

// The text of a part's body: itself when its transfer encoding changes
// nothing (the body is a piece of text already decoded), so a large part is
// not copied only to be read.
std::string_view transferDecoded(const content::MimeEntity& entity, std::string& storage)
{
    const std::string& encoding = entity.transferEncoding;
    if (encoding.find("quoted-printable") == std::string::npos && encoding.find("base64") == std::string::npos)
        return entity.body;
    storage = content::decodeTransferEncoding(entity.body, encoding);
    return storage;
}

// The readable text of a plain part: collapseWhitespace of it without CRs,
// or only the first non-empty line of that.
std::string plainText(std::string_view text, Extent extent)
{
    if (extent == Extent::firstLine)
        return content::firstCollapsedLine(text, /*withoutCR=*/true);
    std::string lines(text);
    std::erase(lines, '\r');
    return EmailContent::collapseWhitespace(lines);
}

EntityResult entityText(std::string_view text, int depth, EntityWalk& walk)
{
    if (depth > EmailContent::maximumNestingDepth || text.empty())
        return {};
    const content::MimeEntity entity(text);
    if (entity.isAttachmentDisposition())
        return entity.mediaType == "message/rfc822" ? attachedMessageText(entity, depth, walk) : EntityResult {};
    if (auto boundary = entity.boundary())
        return multipartText(entity, *boundary, depth, walk);
    if (entity.mediaType != "text/plain" && entity.mediaType != "text/html")
        return {};
    std::string storage;
    std::string_view decoded = transferDecoded(entity, storage);
    if (content::lowercased(entity.contentType).find("text/html") != std::string::npos)
        return {walk.extent == Extent::whole ? EmailContent::htmlToText(decoded) : content::firstHtmlLine(decoded),
            true};
    return {plainText(decoded, walk.extent), false};
}

} // namespace

EntityResult EmailContent::decodeEntity(std::string_view rawEntity)
{
    EntityWalk walk {content::DecodingBudget(rawEntity.size()), Extent::whole};
    return entityText(content::decodeText(rawEntity), 0, walk);
}

namespace content {

std::string firstLineOfText(std::string_view decodedMessage, size_t messageSize)
{
    EntityWalk walk {DecodingBudget(messageSize), Extent::firstLine};
    return entityText(decodedMessage, 0, walk).text;
}

} // namespace content

} // namespace velmora
