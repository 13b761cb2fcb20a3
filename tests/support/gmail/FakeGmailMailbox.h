#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

// The state of a Gmail-like mailbox: messages carry labels, folders are views
// of them with UIDs of their own, and the \All folder shows every message not
// in the Bin. Giving a message the Bin label takes it out of every folder and
// puts it in the Bin under a new UID, as Gmail does. Not thread-safe on its
// own: FakeGmailServer guards it.
class FakeGmailMailbox {
public:
    struct Folder {
        std::string name;
        std::string flags; // LIST attributes, e.g. "\\HasNoChildren \\Trash"
        bool selectable = true;
        std::int64_t nextUID = 1;
    };

    // What the server does with "+X-GM-LABELS (\Trash)".
    enum class StoreBehaviour {
        moveToBin, // as Gmail does
        refuse,    // answers NO and changes nothing
        ignore,    // answers OK but the message stays where it was
    };

    // Ways to make the server misbehave; all off by default.
    struct Faults {
        StoreBehaviour store = StoreBehaviour::moveToBin;
        // The connection is closed instead of answering the nth (1-based)
        // command that begins with this text; the command has no effect.
        std::string dropAtCommand;
        int dropAtOccurrence = 1;
        // Instead of closing, say nothing more until the client goes away.
        bool stallInsteadOfDropping = false;
        // After message `changeMessage` has been fetched `changeAfterFetches`
        // times, its bytes become `changedBytes`.
        std::optional<std::size_t> changeMessage;
        int changeAfterFetches = 1;
        std::string changedBytes;
    };

    // INBOX, "[Gmail]" (not selectable), All Mail, Sent and the Bin, the last
    // three under localised names.
    FakeGmailMailbox();

    static constexpr const char* allMail = "[Gmail]/Todos";
    static constexpr const char* bin = "[Gmail]/Papelera";

    void addFolder(std::string name, std::string flags = "\\HasNoChildren");
    // A message in these folders (and in All Mail unless it is in the Bin);
    // returns its number for the queries below.
    std::size_t deliver(std::string bytes, const std::vector<std::string>& folders);
    void replaceBytes(std::size_t message, std::string bytes);

    std::optional<std::int64_t> uidIn(std::size_t message, const std::string& folder) const;
    // The folders that show the message, in name order.
    std::vector<std::string> foldersOf(std::size_t message) const;
    const std::string& bytesOf(std::size_t message) const { return messages_.at(message).bytes; }

    Faults faults;

    // --- What the protocol side uses ---
    const std::vector<Folder>& folders() const { return folders_; }
    const Folder* folder(const std::string& name) const;
    // The UIDs in the folder, ascending.
    std::vector<std::int64_t> uids(const std::string& folder) const;
    // UIDs whose Message-ID header contains the text (ASCII case ignored), as
    // IMAP's SEARCH HEADER matches.
    std::vector<std::int64_t> searchMessageID(const std::string& folder, const std::string& text) const;
    // The bytes as fetched; counts the fetch for Faults::changeMessage.
    std::optional<std::string> fetch(const std::string& folder, std::int64_t uid);
    // Applies the Bin label as faults.store says; false when refused.
    bool addTrashLabel(const std::string& folder, std::int64_t uid);

private:
    struct Message {
        std::string bytes;
        std::map<std::string, std::int64_t> uids; // folder -> UID
        int fetches = 0;
    };

    Message* find(const std::string& folder, std::int64_t uid);
    void show(Message& message, const std::string& folder);

    std::vector<Folder> folders_;
    std::vector<Message> messages_;
};

} // namespace velmora::testing
