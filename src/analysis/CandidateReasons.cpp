/*
 * Applies the delete-candidate rules. The constructor folds the three needles once; reasons() then
 * tests a message's date against the cutoff and its sender and subject against the needles.
 * candidateReasonTexts turns the resulting bits into display texts.
 */
#include "analysis/CandidateReasons.h"

namespace velmora {

CandidateRules::CandidateRules(Date cutoff, const icu::Locale& locale)
    : cutoff_(cutoff)
    , noReply_("no-reply", locale)
    , newsletter_("newsletter", locale)
    , unsubscribe_("unsubscribe", locale)
{
}

std::uint8_t CandidateRules::reasons(Date date, std::string_view sender, std::string_view subject) const
{
    std::uint8_t found = 0;
    // The test is strictly earlier, so a message dated exactly at the cutoff is not old.
    if (date < cutoff_)
        found |= olderThanTwoYears;
    // "no-reply" and "newsletter" are sought in the sender, and "unsubscribe" only in the subject;
    // any one of them sets the same bit.
    if (noReply_.foundIn(sender) || newsletter_.foundIn(sender) || unsubscribe_.foundIn(subject))
        found |= bulkMail;
    return found;
}

std::vector<std::string> candidateReasonTexts(std::uint8_t reasons)
{
    std::vector<std::string> texts;
    if (reasons & olderThanTwoYears)
        texts.emplace_back(olderThanTwoYearsReason);
    if (reasons & bulkMail)
        texts.emplace_back(bulkMailReason);
    return texts;
}

} // namespace velmora
