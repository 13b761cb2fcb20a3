/*
 * Creates random version-4 UUIDs with getrandom and converts UUIDs to and from their 36-character
 * hyphenated hex text.
 */
#include "model/UUID.h"

#include "model/Text.h"

#include "platform/Error.h"

#include <cerrno>
#include <sys/random.h>

namespace velmora {

namespace {

bool isHyphenPosition(size_t i)
{
    // Indexes of the hyphens in the 36-character text, which split the digits into groups of 8, 4,
    // 4, 4 and 12.
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

UUID UUID::random()
{
    Bytes bytes;
    size_t filled = 0;
    // getrandom may fill fewer bytes than asked or fail with EINTR; the loop runs until all 16
    // bytes are filled and throws on any other error.
    while (filled < bytes.size()) {
        ssize_t count = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw PlatformError(errno);
        }
        filled += static_cast<size_t>(count);
    }
    // Sets the version nibble to 4 and the variant bits to 10: 0xA7 at index 6 becomes 0x47, and
    // 0xFF at index 8 becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return UUID(bytes);
}

std::optional<UUID> UUID::parse(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    Bytes bytes {};
    size_t nibble = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        int value = text::hexDigitValue(text[i]);
        if (value < 0)
            return std::nullopt;
        // Each non-hyphen character is one nibble, high nibble first: "1A" makes byte 0x1A. The
        // array starts zeroed, so OR-ing fills it.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 ? value : value << 4));
        ++nibble;
    }
    return UUID(bytes);
}

std::string UUID::text() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < bytes_.size(); ++i) {
        // A hyphen before bytes 4, 6, 8 and 10 gives the 8-4-4-4-12 digit groups. The output is
        // always upper case, so parsing lower-case text and printing it changes its case.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes_[i] >> 4]);
        text.push_back(digits[bytes_[i] & 0x0F]);
    }
    return text;
}

} // namespace velmora
