#pragma once

#include <cstddef>
#include <string>

namespace velmora {

// The question asked before a destructive operation: the same words in the
// desktop application and on the command line.
struct ConfirmationRequest {
    std::string title;
    std::string text;
    std::string confirmLabel;
    bool destructive = true;
};

// Deleting chosen messages: a selection, or every message of one folder.
enum class DeletionScope { selection, wholeFolder };

ConfirmationRequest deletionConfirmation(std::size_t messages, DeletionScope scope);
// Pruning the emails marked in the analysis (or chosen by id), locally or from Gmail first.
ConfirmationRequest pruneConfirmation(std::size_t emails, bool fromGmail);
ConfirmationRequest clearConfirmation(bool includingFiles);

} // namespace velmora
