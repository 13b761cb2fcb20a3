#pragma once

#include "content/TextScanning.h"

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

} // namespace velmora::content
