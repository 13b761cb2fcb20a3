#pragma once

#include "content/EmailAttachment.h"
#include "content/EmailHeaderMetadata.h"
#include "content/TimeZoneOffset.h"
#include "model/Date.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The readable text of a message or of one MIME part.
struct EntityResult {
    std::string text;      // empty when the entity has none
    bool fromHTML = false; // the text was produced from an HTML part

    bool operator==(const EntityResult&) const = default;
};

// What the archive index keeps of a message's bytes, read in one pass.
struct MessageSummary {
    EmailHeaderMetadata metadata;
    bool hasAttachment = false;
    std::string preview;
    std::string deduplicationKey;

    bool operator==(const MessageSummary&) const = default;
};

// Pure functions over raw RFC 5322 / MIME message bytes. Every one is total:
// hostile or broken input gives a fallback value, never an error, and all are
// safe to call from several threads at once. Raw bytes are taken as they were
// stored; text is always those bytes decoded as UTF-8 with U+FFFD replacement.
struct EmailContent {
    EmailContent() = delete;

    // Nested multiparts and attached messages deeper than this are not
    // descended into, so no message can exhaust the stack.
    static constexpr int maximumNestingDepth = 64;

    // --- Headers, dates and identities ---

    // Subject, sender and date; fallbackDate is used only when neither the
    // Date: field nor a Received: field gives a date.
    static EmailHeaderMetadata metadata(std::string_view rawMessage, Date fallbackDate);

    // metadata, hasAttachment, EmailPreview::firstLine and deduplicationKey
    // at once: the header section is parsed and the message decoded only once.
    static MessageSummary summary(std::string_view rawMessage, Date fallbackDate);

    // One date text (a Date: value or the date part of a Received: value);
    // absent input or a text no accepted form matches gives absent.
    static std::optional<Date> parseDate(std::optional<std::string_view> text,
        TimeZoneOffset defaultTimeZone = TimeZoneOffset::utc());

    // RFC 2047 encoded words of one (unfolded) header value decoded to UTF-8.
    static std::string decodeHeader(std::string_view value);

    // The Message-ID as written (angle brackets and case kept) when it is well
    // formed; absent otherwise.
    static std::optional<std::string> messageID(std::string_view rawMessage);
    // The Message-ID field's value as written, unfolded and trimmed, well
    // formed or not; empty when the header has none.
    static std::string messageIDField(std::string_view rawMessage);

    // "message-id:<local@domain-lower-cased>", or "sha256:" and 64 lower-case
    // hex digits of the whole raw message when the Message-ID does not qualify.
    static std::string deduplicationKey(std::string_view rawMessage);

    // Quoted-printable or base64 decoding chosen by the transfer-encoding name
    // (matched by containment); anything else, or invalid base64, gives the
    // bytes unchanged.
    static std::string decodeTransferData(std::string_view text, std::string_view encoding);

    // --- Body text and attachments ---

    // The readable text of a message: plain text preferred over HTML in
    // multiparts, attached messages read through.
    static EntityResult decodeEntity(std::string_view rawEntity);

    // Every attachment of a message in document order; an attached message is
    // followed by its own attachments. Each call makes fresh ids.
    static std::vector<EmailAttachment> collectAttachments(std::string_view rawMessage);
    // Appends to a list being filled (unnamed attachments are numbered from
    // the list's length).
    static void collectAttachments(std::string_view rawEntity, std::vector<EmailAttachment>& into);
    // Whether collectAttachments would find anything.
    static bool hasAttachment(std::string_view rawMessage);

    // HTML reduced to plain text by a short fixed list of rewrites.
    static std::string htmlToText(std::string_view html);

    // Runs of spaces and tabs to one space, lines trimmed, at most one blank
    // line in a row, no leading or trailing white space.
    static std::string collapseWhitespace(std::string_view text);

    // A parameter of a header value ("boundary", "filename", "name");
    // extended RFC 2231 forms are not recognised.
    static std::optional<std::string> parameter(std::string_view name, std::string_view headerValue);
};

// The one-line preview the archive index stores and searches.
struct EmailPreview {
    EmailPreview() = delete;

    // The first non-empty line of the readable text, cut to 180 user-perceived
    // characters; "(No preview available)" when there is none.
    static std::string firstLine(std::string_view rawMessage);
};

} // namespace velmora
