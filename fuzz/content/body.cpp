// Body side of a message: readable text, preview and the HTML and white-space
// rewrites.
#include "content/EmailContent.h"
#include "model/Text.h"

#include <cstdlib>
#include <string_view>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    auto entity = EmailContent::decodeEntity(raw);
    if (!text::isValidUTF8(entity.text))
        std::abort();
    std::string preview = EmailPreview::firstLine(raw);
    if (preview.empty() || !text::isValidUTF8(preview))
        std::abort();

    const std::string value = text::decodeUTF8Lossy(raw);
    std::string plain = EmailContent::htmlToText(value);
    if (!text::isValidUTF8(plain))
        std::abort();
    // Normalising white space twice changes nothing more.
    std::string collapsed = EmailContent::collapseWhitespace(value);
    if (EmailContent::collapseWhitespace(collapsed) != collapsed)
        std::abort();
    return 0;
}
