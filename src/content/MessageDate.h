#pragma once

#include "content/TimeZoneOffset.h"

#include <optional>
#include <string>
#include <string_view>

// Message dates: the zone names real mail carries and the zone a receiving
// server wrote.
namespace velmora::content {

// Upper-case zone name ("EST") to its numeric offset text ("-0500"); absent
// for a name outside the fixed table of 21.
std::optional<std::string_view> dateZoneOffset(std::string_view upperCaseName);

// The zone written at the end of a Received: date text (a numeric offset or
// a zone name, optionally followed by one comment); UTC otherwise.
TimeZoneOffset deliveryTimeZone(std::optional<std::string_view> receivedDate);

// The zone token at the end of a Received: date text: what the pattern
// (?:[+-][0-9]{2}:?[0-9]{2}|[A-Za-z]+)(?=\s*(?:\([^)]*\)\s*)?$) finds first.
std::optional<std::string> deliveryZoneToken(std::string_view receivedDate);

// Comments removed from the inside out, each replaced by one space: the
// fixed point of replacing every "\([^()]*\)" with " ".
std::string withoutComments(std::string_view text);

// The date text before it is handed to the date formats: comments, a leading
// day name and extra white space removed, zone names as offsets, two-digit
// years widened.
std::string normalisedDateText(std::string_view text);

} // namespace velmora::content
