// Attachments of a message and the names they would be saved under.
#include "content/AttachmentSaving.h"
#include "content/EmailContent.h"

#include <cstdlib>
#include <string_view>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    auto attachments = EmailContent::collectAttachments(raw);
    // Whether any attachment exists must agree with whether collecting found any; a mismatch
    // aborts so the fuzzer reports it.
    if (EmailContent::hasAttachment(raw) != !attachments.empty())
        std::abort();
    for (const auto& attachment : attachments) {
        std::string name = safeAttachmentFileName(attachment.filename);
        // Each collected attachment must have a filename whose saved name is one path component of
        // at most 255 bytes, with no slash or NUL.
        if (attachment.filename.empty() || name.empty() || name == "." || name == ".." || name.size() > 255
            || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
            std::abort();
    }
    // The whole input used as a filename must still give a usable name, and numbering it up to
    // 99999 must not add a slash.
    std::string name = safeAttachmentFileName(raw);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
        || numberedFileName(name, 99999).find('/') != std::string::npos)
        std::abort();
    return 0;
}
