/*
 * Extracts the lower-cased domain from a sender header, or unknownDomain when none can be read.
 * senderDomain trims the text, takes the address inside the last angle brackets, and splits it at
 * the last '@'. It rejects an empty local part or one holding another '@' or white space, drops
 * one trailing dot, and checks every label of what remains. The ASCII tests avoid copies and
 * Unicode lookups in the common case; other bytes are decoded as UTF-8 and classed by ICU general
 * category.
 */
#include "analysis/ArchiveAnalysis.h"

#include "content/HeaderFields.h"
#include "model/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace velmora::ArchiveAnalysis {

namespace {

// The whole domain may hold at most 253 characters and each label at most 63, counted in
// characters, not bytes.
constexpr size_t maximumDomainLength = 253;
constexpr size_t maximumLabelLength = 63;

bool isASCII(char c)
{
    return static_cast<unsigned char>(c) < 0x80;
}

bool isASCIISpace(char c)
{
    // '\t' through '\r' covers tab, line feed, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The view without leading and trailing white space; the index reads a
// million senders, so the common ASCII case copies nothing.
std::string_view trimmedView(std::string_view text, std::string& storage)
{
    while (!text.empty() && isASCII(text.front()) && isASCIISpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isASCII(text.back()) && isASCIISpace(text.back()))
        text.remove_suffix(1);
    // Text that starts and ends with a non-space ASCII character is already trimmed. Otherwise the
    // result is rebuilt in storage, and the returned view points into it, so storage must outlive
    // the view.
    if (text.empty() || (isASCII(text.front()) && isASCII(text.back())))
        return text;
    storage = text::trimmed(text);
    return storage;
}

// The address inside the last "<...>", or the whole text when there is none.
std::string_view addressPart(std::string_view sender, std::string& storage)
{
    const size_t open = sender.rfind('<');
    if (open == std::string_view::npos)
        return sender;
    const size_t close = sender.find('>', open + 1);
    if (close == std::string_view::npos)
        return sender;
    // The view may point into storage, which is why senderDomain keeps a separate storage string
    // for each step.
    return trimmedView(sender.substr(open + 1, close - open - 1), storage);
}

bool containsWhiteSpace(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        // ASCII bytes are tested directly, and the index advances inside the test.
        if (bytes[i] < 0x80) {
            if (isASCIISpace(static_cast<char>(bytes[i++])))
                return true;
            continue;
        }
        UChar32 c;
        // U8_NEXT advances i past the sequence and gives a negative c for a malformed one, which
        // is then skipped rather than counted as space.
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && text::isWhiteSpace(static_cast<char32_t>(c)))
            return true;
    }
    return false;
}

bool isLetterOrNumber(UChar32 c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool isCombiningMark(UChar32 c)
{
    return c >= 0x80 && (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

// Checks the labels of a lower-cased domain. Lengths count characters; a
// combining mark belongs to the letter before it, as it does on screen.
bool isWellFormedDomain(std::string_view domain)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(domain.data());
    const int32_t length = static_cast<int32_t>(domain.size());
    size_t domainLength = 0;
    size_t labelLength = 0;
    // Starting previous as '.' makes a combining mark at the very start fail, just like one right
    // after a dot.
    UChar32 previous = '.';
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
        // Marks add nothing to either length, but they become previous, so a hyphen before a mark
        // still ends the domain badly only if nothing follows.
        if (isCombiningMark(c)) {
            if (previous == '.' || previous == '-')
                return false;
            previous = c;
            continue;
        }
        if (c == '.') {
            // An empty label (a leading dot or "..") or a label that ends in a hyphen is refused.
            if (labelLength == 0 || previous == '-')
                return false;
            labelLength = 0;
        } else if ((c == '-' && labelLength > 0) || isLetterOrNumber(c)) {
            ++labelLength;
        } else {
            return false;
        }
        ++domainLength;
        if (labelLength > maximumLabelLength || domainLength > maximumDomainLength)
            return false;
        previous = c;
    }
    // An empty domain never enters the loop and fails here with a label length of zero; a final
    // hyphen fails as well.
    return labelLength > 0 && previous != '-';
}

} // namespace

std::string senderDomain(std::string_view sender)
{
    std::string trimmedStorage;
    std::string addressStorage;
    const std::string_view address = addressPart(trimmedView(sender, trimmedStorage), addressStorage);
    const size_t at = address.rfind('@');
    // Splitting at the last '@' puts any earlier '@' into the local part, where the next check
    // refuses it; at == 0 means the local part is empty.
    if (at == std::string_view::npos || at == 0)
        return std::string(unknownDomain);
    const std::string_view local = address.substr(0, at);
    if (local.find('@') != std::string_view::npos || containsWhiteSpace(local))
        return std::string(unknownDomain);
    std::string domain = content::lowercased(address.substr(at + 1));
    // One trailing dot, as in the absolute form "example.com.", is dropped; a second one remains
    // and fails as an empty label.
    if (!domain.empty() && domain.back() == '.')
        domain.pop_back();
    if (domain.empty() || !isWellFormedDomain(domain))
        return std::string(unknownDomain);
    return domain;
}

} // namespace velmora::ArchiveAnalysis
