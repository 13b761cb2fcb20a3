#include "analysis/ArchiveAnalysis.h"

#include "content/HeaderFields.h"
#include "model/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace velmora::ArchiveAnalysis {

namespace {

constexpr size_t maximumDomainLength = 253;
constexpr size_t maximumLabelLength = 63;

// The address inside the last "<...>", or the whole text when there is none.
std::string addressPart(const std::string& sender)
{
    const size_t open = sender.rfind('<');
    if (open == std::string::npos)
        return sender;
    const size_t close = sender.find('>', open + 1);
    if (close == std::string::npos)
        return sender;
    return text::trimmed(std::string_view(sender).substr(open + 1, close - open - 1));
}

bool containsWhiteSpace(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && text::isWhiteSpace(static_cast<char32_t>(c)))
            return true;
    }
    return false;
}

// Checks the labels of a lower-cased domain. Lengths count characters; a
// combining mark belongs to the letter before it, as it does on screen.
bool isWellFormedDomain(std::string_view domain)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(domain.data());
    const int32_t length = static_cast<int32_t>(domain.size());
    size_t domainLength = 0;
    size_t labelLength = 0;
    UChar32 previous = '.';
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
        if (c == '.') {
            if (labelLength == 0 || previous == '-')
                return false;
            labelLength = 0;
        } else if (c == '-') {
            if (labelLength == 0)
                return false;
            ++labelLength;
        } else if ((U_GET_GC_MASK(c) & U_GC_M_MASK) != 0) {
            if (previous == '.' || previous == '-')
                return false;
            previous = c;
            continue;
        } else if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) == 0) {
            return false;
        } else {
            ++labelLength;
        }
        ++domainLength;
        if (labelLength > maximumLabelLength || domainLength > maximumDomainLength)
            return false;
        previous = c;
    }
    return labelLength > 0 && previous != '-';
}

} // namespace

std::string senderDomain(std::string_view sender)
{
    const std::string address = addressPart(text::trimmed(sender));
    const size_t at = address.rfind('@');
    if (at == std::string::npos || at == 0)
        return std::string(unknownDomain);
    const std::string_view local = std::string_view(address).substr(0, at);
    if (local.find('@') != std::string_view::npos || containsWhiteSpace(local))
        return std::string(unknownDomain);
    std::string domain = content::lowercased(std::string_view(address).substr(at + 1));
    if (!domain.empty() && domain.back() == '.')
        domain.pop_back();
    if (domain.empty() || !isWellFormedDomain(domain))
        return std::string(unknownDomain);
    return domain;
}

} // namespace velmora::ArchiveAnalysis
