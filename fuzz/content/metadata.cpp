// Header side of a message: metadata, identities, and the header decoders
// on the raw bytes as one header value.
#include "content/EmailContent.h"
#include "model/Text.h"

#include <cstdlib>
#include <string_view>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    auto metadata = EmailContent::metadata(raw, Date(0));
    // Even input without headers must yield a non-empty subject and sender, and the subject must
    // be valid UTF-8.
    if (metadata.subject.empty() || metadata.sender.empty() || !text::isValidUTF8(metadata.subject))
        std::abort();

    std::string key = EmailContent::deduplicationKey(raw);
    // 71 is "sha256:" plus 64 characters, the length of a hex SHA-256 digest.
    if (!key.starts_with("message-id:") && !(key.starts_with("sha256:") && key.size() == 71))
        std::abort();
    // A Message-ID, when one is found, keeps its enclosing angle brackets.
    if (auto id = EmailContent::messageID(raw); id && (!id->starts_with("<") || !id->ends_with(">")))
        std::abort();

    // The header decoders take text, so the raw bytes are first made valid UTF-8 lossily.
    const std::string value = text::decodeUTF8Lossy(raw);
    if (!text::isValidUTF8(EmailContent::decodeHeader(value)))
        std::abort();
    (void)EmailContent::parseDate(value);
    (void)EmailContent::decodeTransferData(value, "base64");
    (void)EmailContent::decodeTransferData(value, "quoted-printable");
    return 0;
}
