/*
 * Wraps a compiled ICU regular expression whose compilation may fail. In that case matcher returns
 * null and both replaceAll overloads return their input unchanged. toUnicode and toUTF8 convert
 * between UTF-8 strings and ICU's UTF-16 strings for these calls. Each matcher call creates a
 * fresh RegexMatcher, so one compiled pattern, such as the static parameter and date patterns,
 * serves many inputs.
 */
#include "content/SharedPattern.h"

namespace velmora::content {

SharedPattern::SharedPattern(const char16_t* pattern) : SharedPattern(icu::UnicodeString(pattern)) {}

SharedPattern::SharedPattern(const icu::UnicodeString& pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    pattern_.reset(icu::RegexPattern::compile(pattern, 0, parseError, status));
    // A failed compile leaves pattern_ null, which every other member checks.
    if (U_FAILURE(status))
        pattern_.reset();
}

// An ICU RegexMatcher refers to its input string, so the caller must keep input alive while the
// matcher is used.
std::unique_ptr<icu::RegexMatcher> SharedPattern::matcher(const icu::UnicodeString& input) const
{
    if (!pattern_)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> result(pattern_->matcher(input, status));
    if (U_FAILURE(status))
        return nullptr;
    return result;
}

icu::UnicodeString SharedPattern::replaceAll(const icu::UnicodeString& input,
    const icu::UnicodeString& replacement) const
{
    auto found = matcher(input);
    if (!found)
        return input;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result = found->replaceAll(replacement, status);
    // A failed replacement returns the input unchanged rather than partial output.
    return U_FAILURE(status) ? input : result;
}

std::string SharedPattern::replaceAll(std::string_view utf8, const icu::UnicodeString& replacement) const
{
    // Without a pattern, the text is copied back without a round trip through UTF-16.
    if (!pattern_)
        return std::string(utf8);
    return toUTF8(replaceAll(toUnicode(utf8), replacement));
}

icu::UnicodeString toUnicode(std::string_view utf8)
{
    // ICU's fromUTF8 replaces malformed sequences with U+FFFD.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUTF8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace velmora::content
