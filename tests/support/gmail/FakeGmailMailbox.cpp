/*
 * Keeps each message as raw bytes plus a map from folder name to that folder's UID, so a folder is
 * the set of messages whose map names it. deliver and addTrashLabel both go through show, which
 * takes UIDs from the folder's own counter, so a folder's UIDs only grow and are never reused.
 * Queries scan every message in turn; fetch and addTrashLabel also apply the scripted faults.
 */
#include "support/gmail/FakeGmailMailbox.h"

#include "support/gmail/AsciiCase.h"

#include <algorithm>
#include <stdexcept>

namespace velmora::testing {
namespace {

// The unfolded values of every header field with this (lower-case) name.
std::vector<std::string> headerValues(const std::string& bytes, const std::string& name)
{
    // The header ends at the first blank line, or runs to the end of the bytes when there is none.
    std::size_t end = bytes.find("\r\n\r\n");
    std::string header = bytes.substr(0, end == std::string::npos ? bytes.size() : end);
    std::vector<std::string> values;
    bool inField = false;
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t lineEnd = header.find("\r\n", start);
        if (lineEnd == std::string::npos)
            lineEnd = header.size();
        std::string line = header.substr(start, lineEnd - start);
        start = lineEnd + 2;
        // A line starting with a space or tab continues the previous field. It is appended without
        // its CRLF, or dropped if that field is not the one sought.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            if (inField)
                values.back() += line;
            continue;
        }
        std::size_t colon = line.find(':');
        // The value keeps everything after the colon, leading space included; the caller must pass
        // the name in lower case.
        inField = colon != std::string::npos && asciiLowered(line.substr(0, colon)) == name;
        if (inField)
            values.push_back(line.substr(colon + 1));
    }
    return values;
}

} // namespace

FakeGmailMailbox::FakeGmailMailbox()
{
    addFolder("INBOX");
    // Not selectable, so show refuses it and SELECT answers NO.
    folders_.push_back({"[Gmail]", "\\HasChildren \\Noselect", false});
    addFolder(allMail, "\\All \\HasNoChildren");
    addFolder("[Gmail]/Enviados", "\\HasNoChildren \\Sent");
    addFolder(bin, "\\HasNoChildren \\Trash");
}

void FakeGmailMailbox::addFolder(std::string name, std::string flags)
{
    folders_.push_back({std::move(name), std::move(flags), true});
}

const FakeGmailMailbox::Folder* FakeGmailMailbox::folder(const std::string& name) const
{
    for (const Folder& folder : folders_)
        if (folder.name == name)
            return &folder;
    return nullptr;
}

void FakeGmailMailbox::show(Message& message, const std::string& name)
{
    auto folder = std::find_if(folders_.begin(), folders_.end(), [&](const Folder& f) { return f.name == name; });
    if (folder == folders_.end() || !folder->selectable)
        throw std::invalid_argument("fake Gmail: no folder " + name);
    // Showing a message again in the same folder keeps the first UID and does not advance the
    // counter.
    if (!message.uids.contains(name))
        message.uids[name] = folder->nextUID++;
}

std::size_t FakeGmailMailbox::deliver(std::string bytes, const std::vector<std::string>& folders)
{
    Message message {std::move(bytes), {}, 0};
    // A message delivered to the Bin stays out of All Mail; listing All Mail explicitly still
    // gives it only one UID there.
    bool inBin = std::find(folders.begin(), folders.end(), bin) != folders.end();
    for (const std::string& name : folders)
        show(message, name);
    if (!inBin)
        show(message, allMail);
    messages_.push_back(std::move(message));
    // The index is the message number used by uidIn, foldersOf, replaceBytes and
    // faults.changeMessage.
    return messages_.size() - 1;
}

void FakeGmailMailbox::replaceBytes(std::size_t message, std::string bytes)
{
    // at throws std::out_of_range for a number that deliver never returned.
    messages_.at(message).bytes = std::move(bytes);
}

std::optional<std::int64_t> FakeGmailMailbox::uidIn(std::size_t message, const std::string& folder) const
{
    const auto& uids = messages_.at(message).uids;
    auto found = uids.find(folder);
    return found == uids.end() ? std::nullopt : std::optional(found->second);
}

std::vector<std::string> FakeGmailMailbox::foldersOf(std::size_t message) const
{
    std::vector<std::string> names;
    for (const auto& [folder, uid] : messages_.at(message).uids)
        names.push_back(folder);
    return names;
}

std::vector<std::int64_t> FakeGmailMailbox::uids(const std::string& folder) const
{
    std::vector<std::int64_t> result;
    for (const Message& message : messages_)
        if (auto found = message.uids.find(folder); found != message.uids.end())
            result.push_back(found->second);
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<std::int64_t> FakeGmailMailbox::searchMessageID(const std::string& folder, const std::string& text) const
{
    std::vector<std::int64_t> result;
    for (const Message& message : messages_) {
        auto found = message.uids.find(folder);
        if (found == message.uids.end())
            continue;
        for (const std::string& value : headerValues(message.bytes, "message-id"))
            if (asciiLowered(value).find(asciiLowered(text)) != std::string::npos) {
                result.push_back(found->second);
                break;
            }
    }
    std::sort(result.begin(), result.end());
    return result;
}

FakeGmailMailbox::Message* FakeGmailMailbox::find(const std::string& folder, std::int64_t uid)
{
    for (Message& message : messages_)
        if (auto found = message.uids.find(folder); found != message.uids.end() && found->second == uid)
            return &message;
    return nullptr;
}

std::optional<std::string> FakeGmailMailbox::fetch(const std::string& folder, std::int64_t uid)
{
    Message* message = find(folder, uid);
    if (!message)
        return std::nullopt;
    // Copied before the fault applies, so the fetch that triggers the change still returns the old
    // bytes. With changeAfterFetches 1, the first fetch gets the original and the next gets
    // changedBytes. Fetches are counted per message across all folders.
    std::string bytes = message->bytes;
    ++message->fetches;
    std::size_t number = static_cast<std::size_t>(message - messages_.data());
    if (faults.changeMessage == number && message->fetches == faults.changeAfterFetches)
        message->bytes = faults.changedBytes;
    return bytes;
}

bool FakeGmailMailbox::addTrashLabel(const std::string& folder, std::int64_t uid)
{
    if (faults.store == StoreBehaviour::refuse)
        return false;
    Message* message = find(folder, uid);
    // Ignore, an unknown UID and a message already in the Bin all report success and change
    // nothing.
    if (!message || faults.store == StoreBehaviour::ignore || message->uids.contains(bin))
        return true;
    // Clearing every UID takes the message out of all its folders, including All Mail, before it
    // gets a fresh UID in the Bin.
    message->uids.clear();
    show(*message, bin);
    return true;
}

} // namespace velmora::testing
