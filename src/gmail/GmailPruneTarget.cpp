#include "gmail/GmailPruneTarget.h"

#include "platform/FilesBeneath.h"

namespace velmora {

GmailPruneTarget::GmailPruneTarget(
    std::string folder, std::string messageID, const platform::Path& root, const platform::Path& fileURL)
    : GmailPruneTarget(std::move(folder), std::move(messageID),
        [root, fileURL] { return platform::readFileBelow(root, fileURL); })
{
}

GmailPruneTarget::GmailPruneTarget(std::string folder, std::string messageID, Reader reader)
    : folder(std::move(folder))
    , messageID(std::move(messageID))
    , readData(std::move(reader))
{
}

bool isSafeGmailPruneFolderName(std::string_view folder)
{
    // Folder names are valid UTF-8 (server lines are decoded with
    // replacement), so the multi-byte newlines can be matched as bytes:
    // C2 85 is U+0085, E2 80 A8 and E2 80 A9 are U+2028 and U+2029.
    for (std::size_t i = 0; i < folder.size(); ++i) {
        auto byte = static_cast<unsigned char>(folder[i]);
        if (byte < 0x20 || byte == 0x7F)
            return false;
        std::string_view rest = folder.substr(i);
        if (rest.starts_with("\xC2\x85") || rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9"))
            return false;
    }
    return true;
}

} // namespace velmora
