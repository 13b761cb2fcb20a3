/*
 * Parses header sections into HeaderFields. splitEntity cuts a text at its first blank line. The
 * constructor unfolds continuation lines, keeps only wanted fields, and decodes each kept value
 * once. find returns the last field of a name. messageHeaderFields decodes only the header bytes
 * of a raw message before parsing them.
 */
#include "content/HeaderFields.h"

#include "content/EmailContent.h"
#include "model/Text.h"

#include <algorithm>

namespace velmora::content {

EntityParts splitEntity(std::string_view text)
{
    // CR LF CR LF is searched across the whole text before LF LF, so when both occur the CRLF
    // blank line wins even if an LF LF stands earlier.
    for (std::string_view separator : {std::string_view("\r\n\r\n"), std::string_view("\n\n")}) {
        size_t at = findBytes(text, separator);
        if (at != std::string_view::npos)
            return {text.substr(0, at), text.substr(at + separator.size())};
    }
    return {text, {}};
}

namespace {

void endField(std::vector<HeaderField>& fields, std::string name, const std::string& rawValue)
{
    fields.push_back({std::move(name), EmailContent::decodeHeader(text::trimmedView(rawValue))});
}

bool equalsIgnoringASCIICase(std::string_view text, std::string_view lowerCase)
{
    if (text.size() != lowerCase.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerCase[i])
            return false;
    }
    return true;
}

} // namespace

HeaderFields::HeaderFields(std::string_view headerSection, std::initializer_list<std::string_view> wanted)
{
    auto isWanted = [&](std::string_view name) {
        if (wanted.size() == 0)
            return true;
        return std::any_of(wanted.begin(), wanted.end(),
            [&](std::string_view candidate) { return equalsIgnoringASCIICase(name, candidate); });
    };
    std::string name;
    std::string value;
    bool pending = false; // a wanted field is being gathered
    for (std::string_view line : splitLines(headerSection)) {
        if (line.empty())
            continue;
        // A line starting with a space or tab continues the previous field and is joined after
        // trimming with one space; continuations of unwanted fields, or before any field, are
        // dropped.
        if (line.front() == ' ' || line.front() == '\t') {
            if (pending) {
                value += ' ';
                value += text::trimmedView(line);
            }
            continue;
        }
        size_t colon = line.find(':');
        // A line with no colon is skipped without ending the pending field, so a later
        // continuation line still joins that field.
        if (colon == std::string_view::npos)
            continue;
        if (pending)
            endField(fields_, std::move(name), value);
        // The raw name is matched by the ASCII-only comparison before lower-casing, so only names
        // that are kept get copied.
        pending = isWanted(line.substr(0, colon));
        if (pending) {
            name = asciiLowercased(line.substr(0, colon));
            value.assign(line.substr(colon + 1));
        }
    }
    if (pending)
        endField(fields_, std::move(name), value);
}

const std::string* HeaderFields::find(std::string_view name) const
{
    // Searching backwards returns the last occurrence, so of two Subject fields the second wins.
    for (auto field = fields_.rbegin(); field != fields_.rend(); ++field) {
        if (field->name == name)
            return &field->value;
    }
    return nullptr;
}

HeaderFields messageHeaderFields(std::string_view rawMessage, std::initializer_list<std::string_view> wanted)
{
    // U+FFFD replacement never joins or splits the ASCII blank line, so cutting
    // the bytes first gives the same header text as cutting the decoded whole.
    return HeaderFields(decodeText(splitEntity(rawMessage).header), wanted);
}

std::string trimmedFieldValue(const HeaderFields& fields, std::string_view name)
{
    const std::string* value = fields.find(name);
    return value ? text::trimmed(*value) : std::string();
}

} // namespace velmora::content
