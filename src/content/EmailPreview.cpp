#include "content/EmailContent.h"
#include "content/HeaderFields.h"
#include "content/SummaryParts.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace velmora {

namespace {

constexpr int32_t previewCharacters = 180;

// The first count user-perceived characters (extended grapheme clusters).
std::string_view firstCharacters(std::string_view line, int32_t count)
{
    // Building a break iterator is costly and one is not safe to share.
    thread_local std::unique_ptr<icu::BreakIterator> characters = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(iterator) : nullptr;
    }();
    if (!characters)
        return line.substr(0, static_cast<size_t>(count));
    UErrorCode status = U_ZERO_ERROR;
    // Native indices of a UTF-8 UText are byte offsets into the line.
    UText* text = utext_openUTF8(nullptr, line.data(), static_cast<int64_t>(line.size()), &status);
    characters->setText(text, status);
    int32_t end = characters->first();
    for (int32_t i = 0; i < count && end != icu::BreakIterator::DONE && U_SUCCESS(status); ++i) {
        int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE)
            break;
        end = next;
    }
    utext_close(text);
    if (U_FAILURE(status))
        return line.substr(0, static_cast<size_t>(count));
    return line.substr(0, static_cast<size_t>(end));
}

} // namespace

std::string EmailPreview::firstLine(std::string_view rawMessage)
{
    return content::previewOfText(content::decodeText(rawMessage), rawMessage.size());
}

std::string content::previewOfText(std::string_view decodedMessage, size_t messageSize)
{
    std::string line = firstLineOfText(decodedMessage, messageSize);
    if (line.empty())
        return "(No preview available)";
    return std::string(firstCharacters(line, previewCharacters));
}

} // namespace velmora
