#include "imap/IMAPFolderReport.h"

#include "imap/IMAPCommandText.h"
#include "imap/IMAPMailboxParser.h"
#include "model/Date.h"

#include <cstdio>
#include <mutex>

namespace velmora {
namespace {

std::mutex& reportMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool isCountLine(const std::string& line)
{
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

void IMAPFolderReport::recordDiscovery(const std::vector<std::string>& lines)
{
    std::string report = "Velmora folder report\nCreated: " + Date::now().iso8601() + "\nCommand: LIST \"\" \"*\"\n\n";
    for (const IMAPListEntry& entry : IMAPMailboxParser::entries(lines)) {
        report += "Server: " + entry.line + "\nInterpreted folder: ";
        report += entry.folder && entry.folder->selectable ? entry.folder->path
                                                           : "Skipped (not selectable or unrecognised format)";
        report += "\n\n";
    }
    std::lock_guard lock(reportMutex());
    try {
        platform::createFolder(url().parent_path());
        platform::atomicWrite(url(), report);
    } catch (...) {
        // A diagnostic file must never fail the sync.
    }
}

void IMAPFolderReport::recordSelection(const std::string& folder, const std::vector<std::string>& lines, bool succeeded)
{
    std::lock_guard lock(reportMutex());
    try {
        std::string report = platform::readFile(url());
        if (report.size() >= maximumSize)
            return;
        report += "SELECT " + escapedName(folder) + ": " + (succeeded ? "OK" : "FAILED") + "\n";
        for (const std::string& line : lines)
            if (isCountLine(line))
                report += "Server: " + line + "\n";
        report += "\n";
        platform::atomicWrite(url(), report);
    } catch (...) {
        // No report yet (or it cannot be read): selections are recorded only
        // after a discovery, and never fail the sync.
    }
}

} // namespace velmora
