#pragma once

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <string_view>

// ICU regular expressions compiled once and shared between threads: a
// RegexPattern is immutable after construction, and every use makes its own
// RegexMatcher (which holds a reference to its input, so the input must
// outlive it).
namespace velmora::content {

class SharedPattern {
public:
    explicit SharedPattern(const char16_t* pattern);
    explicit SharedPattern(const icu::UnicodeString& pattern);

    // A new matcher over input, or nullptr when the pattern could not be built.
    std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& input) const;

    // Every non-overlapping match, left to right, replaced (ICU replacement
    // syntax, so "$1" names a group). A pattern that could not be built leaves
    // the input unchanged.
    icu::UnicodeString replaceAll(const icu::UnicodeString& input, const icu::UnicodeString& replacement) const;
    std::string replaceAll(std::string_view utf8, const icu::UnicodeString& replacement) const;

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

icu::UnicodeString toUnicode(std::string_view utf8);
std::string toUTF8(const icu::UnicodeString& text);

} // namespace velmora::content
