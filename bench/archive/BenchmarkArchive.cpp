/*
 * Shared helpers for the archive benchmarks. They provide a temporary folder that deletes itself
 * with everything in it, mail-like message bytes that are deterministic for each uid, a
 * RemoteMessage wrapping those bytes, and a ready-made index record for a folder and uid.
 */
#include "BenchmarkArchive.h"

#include <cstdlib>
#include <stdexcept>

namespace velmora::bench {

namespace {

// Thirty words; mailBytes draws its body from them.
const char* const words[] = {"meeting", "invoice", "the", "attached", "please", "review", "quarter", "report",
    "thanks", "regards", "schedule", "project", "update", "customer", "delivery", "tomorrow", "and", "of", "for",
    "order", "number", "account", "team", "weekend", "photos", "family", "holiday", "flight", "booking", "confirm"};

} // namespace

ScratchFolder::ScratchFolder()
{
    // mkdtemp replaces the trailing six X characters in place, so the buffer must be writable and
    // must end with them. On success, pattern holds the folder it created.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string mailBytes(std::int64_t uid, size_t size)
{
    // The sender repeats every 97 uids, while the subject and Message-ID are unique to each uid.
    std::string message = "From: Sender " + std::to_string(uid % 97) + " <sender" + std::to_string(uid % 97)
        + "@example.com>\r\nTo: me@example.org\r\nSubject: Report " + std::to_string(uid)
        + "\r\nDate: Mon, 06 May 2024 10:20:30 +0000\r\nMessage-ID: <" + std::to_string(uid)
        + "@bench.example.com>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    // Seeding from uid gives each uid its own word sequence, and the same one on every run.
    std::uint64_t state = static_cast<std::uint64_t>(uid) * 6364136223846793005ULL + 1442695040888963407ULL;
    size_t column = 0;
    while (message.size() < size) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const char* word = words[(state >> 33) % (sizeof words / sizeof *words)];
        message += word;
        // column counts each word plus its separator. Once it passes 70, a CRLF ends the line and
        // column restarts. The loop stops as soon as size is reached, so the result can overshoot
        // by one word and separator. The headers alone can exceed a small size.
        column += std::char_traits<char>::length(word) + 1;
        message += column > 70 ? "\r\n" : " ";
        if (column > 70)
            column = 0;
    }
    return message;
}

RemoteMessage remoteMessage(const std::string& folder, std::int64_t uid, size_t size)
{
    RemoteMessage message;
    message.header = {uid, folder, "Report " + std::to_string(uid), "Sender", Date(1'700'000'000)};
    message.data = mailBytes(uid, size);
    return message;
}

ArchivedMessage indexRecord(const std::string& folder, std::int64_t uid)
{
    ArchivedMessage record;
    // A fresh random id each call, so two records with the same uid still differ.
    record.id = UUID::random();
    record.subject = "Report " + std::to_string(uid);
    record.sender = "Sender " + std::to_string(uid % 97) + " <sender@example.com>";
    // Each uid is 60 seconds later than the one before.
    record.date = Date(1'600'000'000 + static_cast<double>(uid) * 60);
    record.folder = folder;
    record.preview = "Please review the attached quarter report for project " + std::to_string(uid);
    record.deduplicationKey = "message-id:<" + std::to_string(uid) + "@bench.example.com>";
    return record;
}

} // namespace velmora::bench
