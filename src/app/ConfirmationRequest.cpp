/*
 * Builds the confirmation wording for deleting, pruning and clearing from a count and a scope or
 * flag. Every request is marked destructive, and the deletion and prune texts open with the shared
 * snapshot sentence.
 */
#include "app/ConfirmationRequest.h"

namespace velmora {

namespace {

// Ends with a space so the following sentence can be appended directly.
constexpr const char* keptSnapshot = "An existing snapshot is kept unchanged, or one is created if none exists. ";

} // namespace

ConfirmationRequest deletionConfirmation(std::size_t messages, DeletionScope scope)
{
    ConfirmationRequest request;
    // With 1 the title is "Move this message to the Bin?"; with 3 it is "3 messages to the Bin?",
    // and 0 also takes the plural form.
    request.title
        = messages == 1 ? "Move this message to the Bin?" : std::to_string(messages) + " messages to the Bin?";
    request.text = std::string(keptSnapshot)
        + (scope == DeletionScope::wholeFolder
                ? "The archived .eml files in this folder will be moved to the Bin so they can be recovered. "
                : "All local folder copies of the selected emails will be moved to the Bin so they can be recovered. ")
        + "Server emails are unchanged.";
    request.confirmLabel = "Move to Bin";
    return request;
}

ConfirmationRequest pruneConfirmation(std::size_t emails, bool fromGmail)
{
    const std::string count = std::to_string(emails);
    // fromGmail changes the title, text and confirm label; the title is singular only for exactly
    // one email.
    if (fromGmail)
        return {emails == 1 ? "Move this email to Gmail’s Bin?" : "Move " + count + " emails to Gmail’s Bin?",
            std::string(keptSnapshot)
                + "Each email is first checked against its byte-identical copy on Gmail and moved to Gmail’s Bin; "
                  "only then are all local folder copies moved to the Bin so they can be recovered.",
            "Move to Gmail’s Bin", true};
    return {emails == 1 ? "Move this email to the Bin?" : "Move " + count + " emails to the Bin?",
        std::string(keptSnapshot)
            + "All local folder copies of the marked emails in this selection will be moved to the Bin so they can be "
              "recovered. Server emails are unchanged.",
        "Move to Bin", true};
}

ConfirmationRequest clearConfirmation(bool includingFiles)
{
    // includingFiles decides between moving the local messages folder to the Bin and leaving the
    // .eml files on disk.
    if (includingFiles)
        return {"Clear the database and local emails?",
            "Creates a snapshot first, then removes all indexed messages, including deleted records, and moves the "
            "local messages folder to the Bin. Server emails and account settings are preserved.",
            "Clear Database and Emails", true};
    return {"Clear the database?",
        "Creates a snapshot first, then removes all indexed messages, including deleted records. Local .eml files "
        "stay on disk but disappear from the list until imported or synced again. Server emails and account "
        "settings are preserved.",
        "Clear Database", true};
}

} // namespace velmora
