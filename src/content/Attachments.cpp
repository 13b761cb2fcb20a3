/*
 * Both public attachment queries run one recursive walk over the decoded message text.
 * collectAttachments appends decoded attachments to the caller's list. hasAttachment runs the same
 * walk in stop-at-first mode with a throwaway list and reads only whether something was found. The
 * walk and every attached message it reads through share one decoding budget sized from the raw
 * message's byte count.
 */
#include "content/EmailContent.h"
#include "content/MimeEntity.h"
#include "content/SummaryParts.h"
#include "model/Text.h"

namespace velmora {

namespace {

// Walks the entity tree in document order. When only the question "is there
// an attachment?" is asked, the walk stops at the first one and decodes
// nothing. Otherwise it stops, keeping what it found, once the decoded data
// would exceed the message's decoding budget.
class AttachmentWalk {
public:
    AttachmentWalk(std::vector<EmailAttachment>& into, bool stopAtFirst, size_t messageSize)
        : into_(into), stopAtFirst_(stopAtFirst), budget_(messageSize)
    {
    }

    bool found() const { return found_; }

    void visit(std::string_view text, int depth)
    {
        // Once stopped_ is set, every remaining sibling call returns at once, so the list keeps
        // only what was decoded before the budget ran out.
        if ((found_ && stopAtFirst_) || stopped_ || depth > EmailContent::maximumNestingDepth || text.empty())
            return;
        const content::MimeEntity entity(text);
        auto fileName = entity.fileName();
        if (auto boundary = entity.boundary()) {
            for (std::string_view piece : content::multipartPieces(entity.body, *boundary))
                visit(piece, depth + 1);
            return;
        }
        // A leaf with neither an attachment disposition nor a file name is body text and is
        // skipped.
        if (!entity.isAttachmentDisposition() && !fileName)
            return;
        found_ = true;
        if (!stopAtFirst_)
            add(entity, fileName, depth);
    }

private:
    void add(const content::MimeEntity& entity, const std::optional<std::string>& fileName, int depth)
    {
        std::string data = EmailContent::decodeTransferData(entity.body, entity.transferEncoding);
        // The decoded size is charged before the item is stored; when it would overflow the budget
        // this attachment is dropped and the whole walk ends.
        if (!budget_.spend(data.size())) {
            stopped_ = true;
            return;
        }
        std::string name = fileName ? text::trimmed(*fileName) : std::string();
        // Unnamed or blank-named parts are numbered by list position, so with two items already in
        // into_ the name becomes attachment-3.
        if (name.empty())
            name = "attachment-" + std::to_string(into_.size() + 1);
        into_.push_back({UUID::random(), std::move(name), entity.mediaType, std::move(data)});
        // An attached message is followed by its own attachments.
        if (entity.mediaType != "message/rfc822")
            return;
        // The nested message is built from the raw body and the just-stored decoded data against
        // the shared budget; if it cannot be afforded, the walk stops.
        const content::AttachedMessageText message(entity.body, into_.back().data, budget_);
        if (message.affordable())
            visit(message.text(), depth + 1);
        else
            stopped_ = true;
    }

    std::vector<EmailAttachment>& into_;
    bool stopAtFirst_;
    content::DecodingBudget budget_;
    bool found_ = false;
    bool stopped_ = false;
};

} // namespace

void EmailContent::collectAttachments(std::string_view rawEntity, std::vector<EmailAttachment>& into)
{
    AttachmentWalk(into, false, rawEntity.size()).visit(content::decodeText(rawEntity), 0);
}

std::vector<EmailAttachment> EmailContent::collectAttachments(std::string_view rawMessage)
{
    std::vector<EmailAttachment> attachments;
    collectAttachments(rawMessage, attachments);
    return attachments;
}

bool EmailContent::hasAttachment(std::string_view rawMessage)
{
    return content::hasAttachmentInText(content::decodeText(rawMessage), rawMessage.size());
}

bool content::hasAttachmentInText(std::string_view decodedMessage, size_t messageSize)
{
    std::vector<EmailAttachment> unused;
    AttachmentWalk walk(unused, true, messageSize);
    walk.visit(decodedMessage, 0);
    return walk.found();
}

} // namespace velmora
