/*
 * Builds the folder report as text in memory and writes it to disk. recordDiscovery must come
 * first: it restarts the text with a header and one block per LIST line. The other record calls do
 * nothing while the text is empty or already at maximumSize. write leaves the disk alone when the
 * existing file differs only in its Created line, and it swallows every error.
 */
#include "imap/IMAPFolderReport.h"

#include "imap/IMAPCommandText.h"
#include "imap/IMAPMailboxParser.h"
#include "model/Date.h"
#include "platform/StagedFile.h"

#include <cstdio>

namespace velmora {
namespace {

bool isCountLine(const std::string& line)
{
    // A count line is exactly "* <number> EXISTS" or "* <number> RECENT", with the keyword in any
    // case. Other untagged SELECT replies are left out of the report.
    auto parts = words(line);
    if (parts.size() != 3 || parts[0] != "*" || !parseDecimal(parts[1]))
        return false;
    std::string keyword = upperCased(parts[2]);
    return keyword == "EXISTS" || keyword == "RECENT";
}

std::string hexEscape(unsigned codePoint)
{
    char text[16];
    std::snprintf(text, sizeof text, "\\u{%x}", codePoint);
    return text;
}

} // namespace

platform::Path IMAPFolderReport::url()
{
    return platform::velmoraDataFolder() / "imap-folders.txt";
}

std::string IMAPFolderReport::escapedName(const std::string& folder)
{
    std::string result = "\"";
    // Escaping works byte by byte. Multibyte UTF-8 passes unchanged, except for C1 controls.
    for (std::size_t i = 0; i < folder.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(folder[i]);
        switch (c) {
        case '\\': result += "\\\\"; break;
        case '"': result += "\\\""; break;
        case '\'': result += "\\'"; break;
        case '\t': result += "\\t"; break;
        case '\r': result += "\\r"; break;
        case '\n': result += "\\n"; break;
        case '\0': result += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                result += hexEscape(c);
            } else if (c == 0xc2 && i + 1 < folder.size() && static_cast<unsigned char>(folder[i + 1]) < 0xa0
                && static_cast<unsigned char>(folder[i + 1]) >= 0x80) {
                result += hexEscape(static_cast<unsigned char>(folder[++i])); // a C1 control character
            } else {
                result += static_cast<char>(c);
            }
        }
    }
    return result + "\"";
}

namespace {

// The report without its "Created: ..." line, so two reports of the same
// answers compare equal.
std::string withoutCreationTime(const std::string& report)
{
    // Searching for the preceding newline skips the title line, and only the first Created line is
    // removed.
    std::size_t start = report.find("\nCreated: ");
    if (start == std::string::npos)
        return report;
    std::size_t end = report.find('\n', start + 1);
    // The newline that ended the Created line is kept, so "A\nCreated: x\nB" becomes "A\nB".
    return report.substr(0, start) + (end == std::string::npos ? "" : report.substr(end));
}

} // namespace

void IMAPFolderReport::recordDiscovery(const std::vector<std::string>& lines)
{
    text_ = "Velmora folder report\nCreated: " + Date::now().iso8601() + "\nCommand: LIST \"\" \"*\"\n\n";
    for (const IMAPListEntry& entry : IMAPMailboxParser::entries(lines)) {
        text_ += "Server: " + entry.line + "\nInterpreted folder: ";
        // An entry whose line could not be parsed, and a folder flagged not selectable, are both
        // recorded as skipped.
        text_ += entry.folder && entry.folder->selectable ? entry.folder->path
                                                          : "Skipped (not selectable or unrecognised format)";
        text_ += "\n\n";
    }
}

void IMAPFolderReport::recordSelection(const std::string& folder, const std::vector<std::string>& lines, bool succeeded)
{
    // Selections are recorded only after a discovery, and only below the cap.
    if (text_.empty() || text_.size() >= maximumSize)
        return;
    text_ += "SELECT " + escapedName(folder) + ": " + (succeeded ? "OK" : "FAILED") + "\n";
    for (const std::string& line : lines)
        if (isCountLine(line))
            text_ += "Server: " + line + "\n";
    text_ += "\n";
}

void IMAPFolderReport::recordIgnoredMessages(const std::string& folder, std::size_t count)
{
    if (text_.empty() || text_.size() >= maximumSize)
        return;
    text_ += "FETCH " + escapedName(folder) + ": " + std::to_string(count) + " messages not asked for were ignored\n\n";
}

void IMAPFolderReport::write(const platform::Path& file) const
{
    if (text_.empty())
        return;
    try {
        try {
            // Comparing without the Created lines means a run with the same server answers leaves
            // the file untouched.
            if (withoutCreationTime(platform::readFile(file)) == withoutCreationTime(text_))
                return; // the same answers as last time: no write, no fsync
        } catch (...) {
            // No readable report yet.
        }
        platform::createFolder(file.parent_path());
        // An earlier write cut short by a crash left its temporary file.
        platform::StagedFile::sweepLeftovers(file.parent_path(), platform::StagedFile::leftoverAge);
        platform::atomicWrite(file, text_);
    } catch (...) {
        // A diagnostic file must never fail the sync.
    }
}

} // namespace velmora
