/*
 * Implements a locale-aware case-insensitive substring search and percent formatting.
 * CaseInsensitiveSearch folds its needle once and notes whether the locale language is Turkish or
 * Azerbaijani and whether the folded needle is pure ASCII. foundIn then compares byte by byte when
 * both sides allow it, and otherwise folds the whole text and searches it. formatPercent scales by
 * 100 through ICU and shows one fraction digit.
 */
#include "analysis/LocaleText.h"

#include "model/Text.h"

#include <unicode/numberformatter.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>

namespace velmora {

namespace {

bool isASCII(std::string_view text)
{
    // Any byte of a multi-byte UTF-8 sequence is 0x80 or above, so non-ASCII text fails this test.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// The needle is already folded (lower case); the text is folded on the fly.
bool asciiContains(std::string_view text, std::string_view foldedNeedle)
{
    if (foldedNeedle.size() > text.size())
        return false;
    // The size check above guarantees this subtraction cannot wrap below zero.
    const size_t last = text.size() - foldedNeedle.size();
    for (size_t start = 0; start <= last; ++start) {
        size_t i = 0;
        while (i < foldedNeedle.size() && asciiLower(text[start + i]) == foldedNeedle[i])
            ++i;
        if (i == foldedNeedle.size())
            return true;
    }
    return false;
}

} // namespace

CaseInsensitiveSearch::CaseInsensitiveSearch(std::string_view needle, const icu::Locale& locale)
{
    const char* language = locale.getLanguage();
    // Only the language subtag is compared, so any region of Turkish or Azerbaijani also selects
    // Turkic folding.
    turkic_ = std::strcmp(language, "tr") == 0 || std::strcmp(language, "az") == 0;
    foldedNeedle_ = fold(needle);
    // The ASCII test is made on the folded needle, since that is the form foundIn compares.
    asciiNeedle_ = isASCII(foldedNeedle_);
}

std::string CaseInsensitiveSearch::fold(std::string_view text) const
{
    return text::caseFolded(text, turkic_);
}

bool CaseInsensitiveSearch::foundIn(std::string_view text) const
{
    // An empty needle matches every text, the empty text included, with no folding at all.
    if (foldedNeedle_.empty())
        return true;
    // Plain ASCII folds to its lower case everywhere but in Turkic locales
    // (where I folds to a dotless i); most domains and senders take this path.
    if (asciiNeedle_ && !turkic_ && isASCII(text))
        return asciiContains(text, foldedNeedle_);
    // The slow path builds one folded copy of the text on each call.
    return fold(text).find(foldedNeedle_) != std::string::npos;
}

bool localizedCaseInsensitiveContains(std::string_view text, std::string_view needle, const icu::Locale& locale)
{
    return CaseInsensitiveSearch(needle, locale).foundIn(text);
}

std::string formatPercent(double fraction, const icu::Locale& locale)
{
    using namespace icu::number;
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = NumberFormatter::withLocale(locale)
                               .unit(icu::NoUnit::percent())
                               .scale(Scale::powerOfTen(2))
                               .precision(Precision::fixedFraction(1))
                               .formatDouble(fraction, status);
    std::string result;
    if (U_SUCCESS(status))
        formatted.toString(status).toUTF8String(result);
    return result;
}

} // namespace velmora
