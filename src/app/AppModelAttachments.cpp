/*
 * Saves a message's attachments into a folder in the background, then publishes the result with
 * the saved files, their count and the folder. An empty attachment list is refused at once without
 * starting any work.
 */
#include "app/AppModel.h"

#include "content/AttachmentSaving.h"

namespace velmora {

void AppModel::saveAttachments(std::vector<EmailAttachment> attachments, const platform::Path& folder)
{
    if (attachments.empty())
        return publishOutcome({Operation::attachmentSave, OutcomeKind::refused, "This message has no attachments"});
    // Large attachments on a slow drive must not hold up the window.
    runInBackground(
        *services_.scheduler, TaskPriority::userInitiated,
        [attachments = std::move(attachments), folder](std::stop_token) {
            return velmora::saveAttachments(attachments, folder);
        },
        [weak = weak_from_this(), folder](AttachmentSaveResult result) {
            auto self = weak.lock();
            if (!self)
                return;
            OperationOutcome done {Operation::attachmentSave,
                result.succeeded ? OutcomeKind::succeeded : OutcomeKind::failed, result.statusText};
            // The count comes from the files reported as saved, not from the number of attachments
            // requested.
            done.count = static_cast<std::int64_t>(result.savedFiles.size());
            done.location = folder;
            done.files = std::move(result.savedFiles);
            self->publishOutcome(std::move(done));
        });
}

} // namespace velmora
