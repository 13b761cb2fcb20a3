#include "app/FolderDisplayName.h"

#include <unicode/unistr.h>

#include <optional>

namespace velmora {

namespace {

// Modified base64 uses ',' where base64 uses '/'.
int sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == ',')
        return 63;
    return -1;
}

// The UTF-16 units of one "&...-" run, or nothing when it is malformed.
std::optional<icu::UnicodeString> decodeRun(std::string_view run)
{
    icu::UnicodeString units;
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (char c : run) {
        int value = sextet(c);
        if (value < 0)
            return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bitCount += 6;
        if (bitCount >= 16) {
            bitCount -= 16;
            units.append(static_cast<char16_t>((bits >> bitCount) & 0xFFFF));
        }
    }
    // Leftover bits must be zero padding of less than one unit.
    if (units.isEmpty() || bitCount >= 6 || (bits & ((1u << bitCount) - 1)) != 0)
        return std::nullopt;
    return units;
}

} // namespace

std::string folderDisplayName(std::string_view path)
{
    icu::UnicodeString decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (static_cast<unsigned char>(c) >= 0x80)
            return std::string(path); // already 8-bit: not modified UTF-7
        if (c != '&') {
            decoded.append(static_cast<char16_t>(c));
            continue;
        }
        auto end = path.find('-', i + 1);
        if (end == std::string_view::npos)
            return std::string(path);
        if (end == i + 1) {
            decoded.append(u'&');
        } else {
            auto run = decodeRun(path.substr(i + 1, end - i - 1));
            if (!run)
                return std::string(path);
            decoded.append(*run);
        }
        i = end;
    }
    std::string text;
    decoded.toUTF8String(text);
    // An unpaired surrogate would come out as U+FFFD: keep the raw name then.
    if (text.find("\xEF\xBF\xBD") != std::string::npos)
        return std::string(path);
    return text;
}

std::optional<std::string> folderNamed(const std::vector<std::string>& folders, std::string_view typed)
{
    for (const auto& folder : folders)
        if (folder == typed || folderDisplayName(folder) == typed)
            return folder;
    return std::nullopt;
}

} // namespace velmora
