#include "content/EmailContent.h"
#include "content/MimeEntity.h"
#include "model/Text.h"

namespace velmora {

namespace {

// Walks the entity tree in document order. When only the question "is there
// an attachment?" is asked, the walk stops at the first one and decodes nothing.
class AttachmentWalk {
public:
    AttachmentWalk(std::vector<EmailAttachment>& into, bool stopAtFirst) : into_(into), stopAtFirst_(stopAtFirst) {}

    bool found() const { return found_; }

    void visit(std::string_view text, int depth)
    {
        if (found_ && stopAtFirst_)
            return;
        if (depth > EmailContent::maximumNestingDepth || text.empty())
            return;
        const content::MimeEntity entity(text);
        auto fileName = entity.fileName();
        if (auto boundary = entity.boundary()) {
            for (std::string_view piece : content::multipartPieces(entity.body, *boundary))
                visit(piece, depth + 1);
            return;
        }
        if (!entity.isAttachmentDisposition() && !fileName)
            return;
        found_ = true;
        if (!stopAtFirst_)
            add(entity, fileName, depth);
    }

private:
    void add(const content::MimeEntity& entity, const std::optional<std::string>& fileName, int depth)
    {
        std::string name = fileName ? text::trimmed(*fileName) : std::string();
        if (name.empty())
            name = "attachment-" + std::to_string(into_.size() + 1);
        into_.push_back({UUID::random(), std::move(name), entity.mediaType,
            EmailContent::decodeTransferData(entity.body, entity.transferEncoding)});
        // An attached message is followed by its own attachments.
        if (entity.mediaType == "message/rfc822")
            visit(content::decodeText(into_.back().data), depth + 1);
    }

    std::vector<EmailAttachment>& into_;
    bool stopAtFirst_;
    bool found_ = false;
};

} // namespace

void EmailContent::collectAttachments(std::string_view rawEntity, std::vector<EmailAttachment>& into)
{
    AttachmentWalk(into, false).visit(content::decodeText(rawEntity), 0);
}

std::vector<EmailAttachment> EmailContent::collectAttachments(std::string_view rawMessage)
{
    std::vector<EmailAttachment> attachments;
    collectAttachments(rawMessage, attachments);
    return attachments;
}

bool EmailContent::hasAttachment(std::string_view rawMessage)
{
    std::vector<EmailAttachment> unused;
    AttachmentWalk walk(unused, true);
    walk.visit(content::decodeText(rawMessage), 0);
    return walk.found();
}

} // namespace velmora
