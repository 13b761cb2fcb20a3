/*
 * Byte-level text helpers that scan raw message bytes without decoding them. findLineBreak checks
 * a 256-entry table of possible break lead bytes and lets lineBreakLength confirm each candidate,
 * and forEachLine builds on both. decodeText and isText use asciiRunLength to copy or accept
 * pure-ASCII stretches directly. Only the non-ASCII runs go to the lossy UTF-8 decoder. lowercased
 * takes the ASCII path when it can and uses ICU otherwise.
 */
#include "content/TextScanning.h"

#include "model/Text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace velmora::content {

size_t findBytes(std::string_view text, std::string_view needle, size_t from)
{
    // An empty needle matches at `from` if `from` is within the text, so ("abc", "", 3) gives 3
    // and ("abc", "", 4) gives npos. A needle longer than what remains gives npos without calling
    // memmem.
    if (from > text.size() || text.size() - from < needle.size() || needle.empty())
        return needle.empty() && from <= text.size() ? from : std::string_view::npos;
    const void* found = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return found ? static_cast<size_t>(static_cast<const char*>(found) - text.data()) : std::string_view::npos;
}

size_t lineBreakLength(std::string_view text, size_t i)
{
    // Precondition: i < text.size(), since text[i] is read without a check.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x0A && c <= 0x0D)
        return 1;
    // Each multi-byte check bounds its lookahead, so a sequence cut off at the end of the text
    // returns 0 instead of reading past it.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
        return 2;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        unsigned char last = static_cast<unsigned char>(text[i + 2]);
        if (last == 0xA8 || last == 0xA9)
            return 3;
    }
    return 0;
}

namespace {

// Bytes that can start a line break: LF, VT, FF, CR and the lead bytes of
// U+0085 (C2) and U+2028/U+2029 (E2). Everything else is skipped unexamined.
constexpr auto lineBreakStarts = [] {
    std::array<bool, 256> starts {};
    for (int c = 0x0A; c <= 0x0D; ++c)
        starts[c] = true;
    starts[0xC2] = starts[0xE2] = true;
    return starts;
}();

} // namespace

size_t findLineBreak(std::string_view text, size_t from)
{
    // The table rules out most bytes with one look-up. A C2 or E2 that does not begin a break is
    // skipped because lineBreakLength returns 0 for it.
    for (size_t i = from; i < text.size(); ++i)
        if (lineBreakStarts[static_cast<unsigned char>(text[i])] && lineBreakLength(text, i) != 0)
            return i;
    return text.size();
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    forEachLine(text, [&](std::string_view line) { lines.push_back(line); });
    return lines;
}

namespace {

size_t asciiRunLength(std::string_view bytes, size_t from)
{
    size_t at = from;
    uint64_t word;
    // Reads eight bytes at a time through memcpy, which needs no alignment. If any byte in the
    // word has its high bit set, the word loop stops and the byte loop finds the exact end.
    // Example: 10 ASCII bytes pass one word, then bytes 8 and 9 one at a time.
    while (at + sizeof word <= bytes.size()) {
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if (word & 0x8080808080808080ULL)
            break;
        at += sizeof word;
    }
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80)
        ++at;
    return at - from;
}

} // namespace

std::string decodeText(std::string_view bytes)
{
    size_t ascii = asciiRunLength(bytes, 0);
    // Also covers empty input, where 0 == 0 returns an empty string.
    if (ascii == bytes.size())
        return std::string(bytes);
    // No valid sequence and no maximal invalid subsequence holds an ASCII
    // byte, so decoding each non-ASCII run on its own gives the same text.
    std::string result;
    result.reserve(bytes.size());
    // On entry to each iteration, `ascii` is the length of the ASCII run starting at `at`. That
    // run is copied first, then the non-ASCII run after it is decoded.
    for (size_t at = 0; at < bytes.size();) {
        result.append(bytes.substr(at, ascii));
        at += ascii;
        size_t end = at;
        // The non-ASCII run ends at the next byte below 0x80, or at the end of the text.
        while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x80)
            ++end;
        result += text::decodeUTF8Lossy(bytes.substr(at, end - at));
        at = end;
        ascii = asciiRunLength(bytes, at);
    }
    return result;
}

bool isText(std::string_view bytes)
{
    // Pure ASCII is accepted without running the full UTF-8 validation.
    return asciiRunLength(bytes, 0) == bytes.size() || text::isValidUTF8(bytes);
}

bool isWhiteSpaceCodePoint(char32_t c)
{
    return text::isWhiteSpace(c);
}

std::string asciiLowercased(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

std::string lowercased(std::string_view text)
{
    bool ascii = true;
    // The whole text is scanned; a single non-ASCII byte sends everything through ICU's
    // root-locale lowering.
    for (char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return asciiLowercased(text);
    std::string result;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(result);
    return result;
}

} // namespace velmora::content
