#pragma once

#include <string>
#include <string_view>
#include <vector>

// Byte-level scanning of message text that every part of the parser shares.
namespace velmora::content {

// text.find(needle, from) through memmem, which stays fast on texts full of
// near-matches (a boundary among many "--" lines).
size_t findBytes(std::string_view text, std::string_view needle, size_t from = 0);

// Length of the line break that starts at text[i] (LF, VT, FF, CR, U+0085,
// U+2028, U+2029), or 0 when none does. A CR LF pair counts as two breaks.
size_t lineBreakLength(std::string_view text, size_t i);

// Where the next line break at or after `from` starts, or text.size().
size_t findLineBreak(std::string_view text, size_t from);

// Calls visit with each piece of the text cut at every line break, without
// collecting them; a CR LF pair leaves an empty line between.
template <typename Visit>
void forEachLine(std::string_view text, Visit visit)
{
    size_t start = 0;
    for (size_t i = findLineBreak(text, 0); i < text.size(); i = findLineBreak(text, start)) {
        visit(text.substr(start, i - start));
        start = i + lineBreakLength(text, i);
    }
    visit(text.substr(start));
}

// The same pieces, collected.
std::vector<std::string_view> splitLines(std::string_view text);

// Bytes as text (UTF-8 with U+FFFD), ASCII runs copied in bulk: most mail is
// ASCII, and the byte-wise decoder is the costliest step of reading a large
// message.
std::string decodeText(std::string_view bytes);

// Whether decodeText would give the bytes back unchanged (valid UTF-8).
bool isText(std::string_view bytes);

// Unicode White_Space, answered without a table look-up for ASCII.
bool isWhiteSpaceCodePoint(char32_t c);

// ASCII letters lowered; enough for field names, which are only ever compared
// with ASCII names.
std::string asciiLowercased(std::string_view text);

// Full Unicode lower-casing (root locale), for text a person reads.
std::string lowercased(std::string_view text);


} // namespace velmora::content
