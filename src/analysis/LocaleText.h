#pragma once

#include <unicode/locid.h>

#include <string>
#include <string_view>

// Text comparisons and numbers as the user's locale shows them.
namespace velmora {

// A case-insensitive search for one needle, prepared once and tested against
// many texts. Case folding follows the locale (Turkish and Azeri fold I to a
// dotless i), and both sides are compared in composed form, so "é" typed one
// way finds "é" stored the other way.
class CaseInsensitiveSearch {
public:
    CaseInsensitiveSearch(std::string_view needle, const icu::Locale& locale);

    bool isEmpty() const { return foldedNeedle_.empty(); }
    // True when the text contains the needle; an empty needle is in every text.
    bool foundIn(std::string_view text) const;

private:
    std::string fold(std::string_view text) const;

    bool turkic_ = false;
    bool asciiNeedle_ = true;
    std::string foldedNeedle_;
};

// One-off form of the search above.
bool localizedCaseInsensitiveContains(
    std::string_view text, std::string_view needle, const icu::Locale& locale = icu::Locale::getDefault());

// A fraction (0.425) as a percentage with one fractional digit ("42.5%").
std::string formatPercent(double fraction, const icu::Locale& locale = icu::Locale::getDefault());

} // namespace velmora
