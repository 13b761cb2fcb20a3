#pragma once

#include "model/MailAccount.h"
#include "model/Progress.h"
#include "platform/FileSystem.h"
#include "platform/FolderChooser.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

// Export and import of archive packages, and the account manifest that makes
// every archive root self-describing. Keeps no state between calls; folders
// are chosen through the front end's chooser (none: choosing is cancelled).
class ArchiveTransferService {
public:
    using ImportProgress = std::function<void(const ArchiveImportProgress&)>;

    struct ImportedArchive {
        MailAccount account;
        platform::Path destination; // the new account root, or the source itself when adopted in place
        // Index rows dropped because their file path named nothing below the root.
        std::int64_t refusedRows = 0;
    };

    explicit ArchiveTransferService(std::shared_ptr<platform::FolderChooser> chooser = nullptr)
        : chooser_(std::move(chooser))
    {
    }

    // Writes <folder>/manifest.json ("velmora-account-v1"), creating the folder.
    void writeAccountManifest(const MailAccount& account, const platform::Path& folder) const;

    // Copies the root's items into a new velmora-archive-<timestamp> folder in
    // a folder the user chooses; none when the user cancels. A failure leaves
    // the partial package behind.
    std::optional<platform::Path> exportArchive(const MailAccount& account, const platform::Path& sourceRoot) const;

    // The folder the user chose, or the nearest of it and three parents that
    // looks like a package or archive root; none when the user cancels.
    std::optional<platform::Path> chooseImportSource() const;

    // Copies a package into <base>/accounts/<account id>/ through a hidden
    // staging folder, or adopts an archive root in place. The package is
    // untrusted: links in it are never followed or kept, special files are
    // skipped, and the manifest is only read when it is a small regular file.
    // A folder holding no archive but exactly one package (the folder given
    // to an export) stands for that package.
    ImportedArchive importArchive(const platform::Path& source, const platform::Path& base,
        const std::vector<MailAccount>& existingAccounts, const ImportProgress& progress = {}) const;

private:
    std::shared_ptr<platform::FolderChooser> chooser_;
};

} // namespace velmora
