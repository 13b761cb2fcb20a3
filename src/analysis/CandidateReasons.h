#pragma once

#include "analysis/LocaleText.h"
#include "model/Date.h"

#include <unicode/locid.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

inline constexpr std::string_view olderThanTwoYearsReason = "Older than two years";
inline constexpr std::string_view bulkMailReason = "Looks like automated or bulk mail";

// Why a message is suggested for pruning, as bits, so a million messages
// keep theirs in a byte each.
enum CandidateReason : std::uint8_t {
    olderThanTwoYears = 1,
    bulkMail = 2,
};

// The rules that make a message a delete candidate, prepared once.
class CandidateRules {
public:
    CandidateRules(Date cutoff, const icu::Locale& locale = icu::Locale::getDefault());

    // The reasons for a message of this date, sender and subject; 0 for none.
    std::uint8_t reasons(Date date, std::string_view sender, std::string_view subject) const;

private:
    Date cutoff_;
    CaseInsensitiveSearch noReply_;
    CaseInsensitiveSearch newsletter_;
    CaseInsensitiveSearch unsubscribe_;
};

// The user-facing texts of the reasons, age first.
std::vector<std::string> candidateReasonTexts(std::uint8_t reasons);

} // namespace velmora
