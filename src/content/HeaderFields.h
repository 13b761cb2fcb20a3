#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The header side of one message or MIME entity, shared by every operation
// that reads raw bytes.
namespace velmora::content {

// A message text cut at its first blank line: before the first CR LF CR LF,
// else before the first LF LF; with neither, everything is header.
struct EntityParts {
    std::string_view header;
    std::string_view body;
};
EntityParts splitEntity(std::string_view text);

// text.find(needle, from) through memmem, which stays fast on texts full of
// near-matches (a boundary among many "--" lines).
size_t findBytes(std::string_view text, std::string_view needle, size_t from = 0);

// Length of the line break that starts at text[i] (LF, VT, FF, CR, U+0085,
// U+2028, U+2029), or 0 when none does. A CR LF pair counts as two breaks.
size_t lineBreakLength(std::string_view text, size_t i);

// The text cut at every line break; a CR LF pair leaves an empty line between.
std::vector<std::string_view> splitLines(std::string_view text);

struct HeaderField {
    std::string name;  // lower-cased, not trimmed
    std::string value; // unfolded, trimmed and decoded
};

// The fields in the order they stand; a later field of the same name wins in
// find(), which is how the header map is read.
class HeaderFields {
public:
    // Only the fields named in wanted (lower case) are kept and decoded, so a
    // header section of a million fields costs little when three are read;
    // an empty list keeps every field.
    explicit HeaderFields(std::string_view headerSection, std::initializer_list<std::string_view> wanted = {});

    const std::vector<HeaderField>& list() const { return fields_; }
    // Value of the last field with this (lower-case) name, or nullptr.
    const std::string* find(std::string_view name) const;

private:
    std::vector<HeaderField> fields_;
};

// The header fields of a raw message (only its header section is decoded).
HeaderFields messageHeaderFields(std::string_view rawMessage, std::initializer_list<std::string_view> wanted);

// A field's value trimmed of white space; empty when the field is missing.
std::string trimmedFieldValue(const HeaderFields& fields, std::string_view name);

// Bytes as text (UTF-8 with U+FFFD), the all-ASCII stretch at the start copied
// in bulk: most mail is ASCII, and the byte-wise decoder is the costliest
// step of reading a large message.
std::string decodeText(std::string_view bytes);

// Unicode White_Space, answered without a table look-up for ASCII.
bool isWhiteSpaceCodePoint(char32_t c);

// ASCII letters lowered; enough for field names, which are only ever compared
// with ASCII names.
std::string asciiLowercased(std::string_view text);

// Full Unicode lower-casing (root locale), for text a person reads.
std::string lowercased(std::string_view text);

} // namespace velmora::content
