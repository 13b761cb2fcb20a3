/*
 * Turns the lines of a header FETCH reply into RemoteMessageHeader records. Each untagged line
 * mentioning FETCH starts a new message in the Accumulator, which first pushes the one before it.
 * Every other line is checked for a Subject, From or Date field of the current message. A message
 * is kept only when its FETCH line carried a UID, and the last one is pushed by a final
 * finishMessage call.
 */
#include "imap/IMAPHeaderBatchParser.h"

#include "content/EmailContent.h"
#include "imap/IMAPCommandText.h"

#include <optional>

namespace velmora {
namespace {

std::string_view trimmedSpacesAndTabs(std::string_view text)
{
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

class Accumulator {
public:
    Accumulator(const std::string& folder, Date now) : folder_(folder), now_(now) {}

    void startMessage(std::optional<std::int64_t> uid, std::optional<std::int64_t> size)
    {
        finishMessage();
        uid_ = uid;
        // The uid of 0 is replaced in finishMessage; a size of -1 marks a FETCH line without
        // RFC822.SIZE.
        header_ = RemoteMessageHeader {0, folder_, "(No subject)", "Unknown sender", now_, size.value_or(-1)};
    }

    void readField(const std::string& line)
    {
        // Eight characters cover "subject:", the longest name matched, and lower-casing them makes
        // field names case-insensitive.
        std::string lower = lowerCased(line.substr(0, 8));
        std::string_view text = line;
        if (lower.starts_with("subject:"))
            header_.subject = EmailContent::decodeHeader(trimmedSpacesAndTabs(text.substr(8)));
        else if (lower.starts_with("from:"))
            header_.sender = EmailContent::decodeHeader(trimmedSpacesAndTabs(text.substr(5)));
        else if (lower.starts_with("date:"))
            if (auto date = EmailContent::parseDate(trimmedSpacesAndTabs(text.substr(5)), TimeZoneOffset::utc()))
                header_.date = *date;
    }

    void finishMessage()
    {
        // A message whose FETCH line gave no UID is dropped, along with any fields read for it.
        if (uid_) {
            header_.uid = *uid_;
            headers_.push_back(header_);
        }
        uid_.reset();
    }

    std::vector<RemoteMessageHeader> take() { return std::move(headers_); }

private:
    // Held by reference: the folder string must outlive the accumulator, as it does inside
    // headers().
    const std::string& folder_;
    Date now_;
    std::optional<std::int64_t> uid_;
    RemoteMessageHeader header_;
    std::vector<RemoteMessageHeader> headers_;
};

} // namespace

std::vector<RemoteMessageHeader> IMAPHeaderBatchParser::headers(const std::vector<std::string>& lines, const std::string& folder, Date now)
{
    Accumulator accumulator(folder, now);
    for (const std::string& line : lines) {
        if (line.starts_with("* ") && upperCased(line).find("FETCH") != std::string::npos)
            accumulator.startMessage(fetchItemNumber(line, "UID"), fetchItemNumber(line, "RFC822.SIZE"));
        else
            accumulator.readField(line);
    }
    accumulator.finishMessage();
    return accumulator.take();
}

} // namespace velmora
