/*
 * Finds a named parameter, such as a boundary or file name, in a header value. It uses a
 * case-insensitive ICU pattern built from the name and returns the quoted or unquoted value of the
 * first match. Patterns for "boundary", "filename" and "name" are compiled once as function
 * statics; any other name compiles its pattern on every call.
 */
#include "content/EmailContent.h"
#include "content/SharedPattern.h"

#include <cctype>

namespace velmora {

namespace {

icu::UnicodeString parameterPatternText(std::string_view name)
{
    // For "boundary" the full pattern is (?i)\bboundary\s*=\s*(?:"([^"]+)"|([^;\s]+)). The leading
    // \b keeps "name" from matching inside "filename=", because the "e" before it is a word
    // character.
    icu::UnicodeString pattern(u"(?i)\\b");
    const icu::UnicodeString literal = content::toUnicode(name);
    for (int32_t i = 0; i < literal.length(); ++i) {
        char16_t c = literal.charAt(i);
        // A backslash before ASCII punctuation always means the character itself.
        if (c < 0x80 && std::ispunct(c))
            pattern.append(u'\\');
        pattern.append(c);
    }
    return pattern.append(icu::UnicodeString(u"\\s*=\\s*(?:\"([^\"]+)\"|([^;\\s]+))"));
}

const content::SharedPattern* knownParameterPattern(std::string_view name)
{
    static const content::SharedPattern boundary(parameterPatternText("boundary"));
    static const content::SharedPattern filename(parameterPatternText("filename"));
    static const content::SharedPattern plainName(parameterPatternText("name"));
    if (name == "boundary")
        return &boundary;
    if (name == "filename")
        return &filename;
    if (name == "name")
        return &plainName;
    return nullptr;
}

std::optional<std::string> firstParameterMatch(const content::SharedPattern& pattern, std::string_view headerValue)
{
    const icu::UnicodeString input = content::toUnicode(headerValue);
    auto matcher = pattern.matcher(input);
    if (!matcher || !matcher->find())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Group 1 holds a quoted value and group 2 an unquoted one. start is -1 for the group that did
    // not take part.
    for (int32_t group = 1; group <= 2; ++group) {
        if (matcher->start(group, status) >= 0 && U_SUCCESS(status))
            return content::toUTF8(matcher->group(group, status));
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> EmailContent::parameter(std::string_view name, std::string_view headerValue)
{
    // Cheap refusal first: most header values do not hold the name at all.
    if (headerValue.find('=') == std::string_view::npos)
        return std::nullopt;
    if (const auto* known = knownParameterPattern(name))
        return firstParameterMatch(*known, headerValue);
    // Compiled on each call, because an arbitrary name has no cached pattern.
    const content::SharedPattern pattern(parameterPatternText(name));
    return firstParameterMatch(pattern, headerValue);
}

} // namespace velmora
