#pragma once

#include "content/EmailHeaderMetadata.h"
#include "content/HeaderFields.h"

#include <string>
#include <string_view>

// The pieces of a message summary, each working on what the summary has
// already parsed once (the header fields, the message decoded as text), so
// that storing a message reads its bytes as few times as possible.
namespace velmora::content {

// EmailContent::metadata over fields holding at least subject, from, date and received.
EmailHeaderMetadata headerMetadata(const HeaderFields& fields, Date fallbackDate);
// EmailContent::deduplicationKey over fields holding at least message-id.
std::string deduplicationKey(const HeaderFields& fields, std::string_view rawMessage);
// EmailContent::hasAttachment of a message already decoded with decodeText.
bool hasAttachmentInText(std::string_view decodedMessage, size_t messageSize);
// The first non-empty line of EmailContent::decodeEntity's text, uncut; empty when there is none.
std::string firstLineOfText(std::string_view decodedMessage, size_t messageSize);
// EmailPreview::firstLine of a message already decoded with decodeText.
std::string previewOfText(std::string_view decodedMessage, size_t messageSize);

// htmlToText before its white space is collapsed.
std::string htmlTextLines(std::string_view html);
// The first non-empty line of what htmlToText would make of html, without
// rewriting more of it than that line needs; pieceSize is where it starts.
std::string firstHtmlLine(std::string_view html, size_t pieceSize = 16384);
// The first non-empty line of what collapseWhitespace would make of text,
// or (withoutCR) of the text with every CR taken out, without copying it.
std::string firstCollapsedLine(std::string_view text, bool withoutCR = false);

} // namespace velmora::content
