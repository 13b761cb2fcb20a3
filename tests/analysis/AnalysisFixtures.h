/*
 * Shared builders for the analysis tests: ids that differ only in their last byte, messages with a
 * fixed folder, subject and default date, pointer views of message lists, an en_US locale and a
 * UTC calendar. A gtest printer makes failing breakdown rows readable.
 */
#pragma once

#include "analysis/ArchiveBreakdown.h"
#include "analysis/Calendar.h"
#include "model/ArchivedMessage.h"

#include <unicode/locid.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::testing {

// 00000000-0000-0000-0000-0000000000NN: ids whose text order is their number order.
inline UUID id(std::uint8_t number)
{
    // Every byte but the last stays zero, so ids compare in the order of their numbers.
    UUID::Bytes bytes {};
    bytes[15] = number;
    return UUID(bytes);
}

// 2024-05-01T10:20:30Z.
inline constexpr double may2024 = 1714558830;

inline ArchivedMessage message(std::uint8_t number, std::string sender, std::optional<std::string> key = std::nullopt,
    Date date = Date(may2024))
{
    ArchivedMessage result;
    result.id = id(number);
    result.subject = "Subject " + std::to_string(number);
    result.sender = std::move(sender);
    result.date = date;
    result.folder = "INBOX";
    result.deduplicationKey = std::move(key);
    return result;
}

// The pointers point into messages, so the vector must outlive the result and must not grow or
// shrink while it is used.
inline std::vector<const ArchivedMessage*> pointersTo(const std::vector<ArchivedMessage>& messages)
{
    std::vector<const ArchivedMessage*> result;
    for (const ArchivedMessage& message : messages)
        result.push_back(&message);
    return result;
}

inline const icu::Locale& english()
{
    // A function-local static, built once on first use and shared by every call.
    static const icu::Locale locale("en_US");
    return locale;
}

inline Calendar utcCalendar()
{
    return Calendar::inTimeZone("UTC");
}

} // namespace velmora::testing

namespace velmora {

// Declared in the row's own namespace so gtest finds it by argument-dependent lookup and prints
// rows as {label, count, bytes, knownSizeCount}.
inline void PrintTo(const ArchiveBreakdownRow& row, std::ostream* out)
{
    *out << "{" << row.label << ", " << row.count << ", " << row.bytes << ", " << row.knownSizeCount << "}";
}

} // namespace velmora
