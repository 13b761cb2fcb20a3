/*
 * Answers calendar questions in one time zone with ICU's Gregorian calendar. The constructor
 * stores the first instant of each year from 1900 through 2201, so year() can binary-search
 * instead of doing zone arithmetic. Dates outside that table, or any lookup when the table could
 * not be built, go through yearFromICU. addingYears and startOfDay build a fresh ICU calendar on
 * each call, so the object holds only the zone id and the table. ICU counts milliseconds and Date
 * counts seconds, hence the conversion factor.
 */
#include "analysis/Calendar.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace velmora {

namespace {

// Mail dates outside this range are rare enough to take the slow path.
constexpr int firstTabulatedYear = 1900;
constexpr int lastTabulatedYear = 2200;
constexpr double millisecondsPerSecond = 1000.0;

std::unique_ptr<icu::GregorianCalendar> makeCalendar(const std::string& timeZoneID)
{
    UErrorCode status = U_ZERO_ERROR;
    auto zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID));
    // The GregorianCalendar constructor that takes a TimeZone pointer adopts it, so the zone is
    // freed together with the calendar.
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, status);
    if (U_FAILURE(status))
        return nullptr;
    return calendar;
}

std::string defaultTimeZoneID()
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string text;
    id.toUTF8String(text);
    return text;
}

} // namespace

Calendar Calendar::current()
{
    return Calendar(defaultTimeZoneID());
}

Calendar Calendar::inTimeZone(const std::string& timeZoneID)
{
    return Calendar(timeZoneID);
}

Calendar::Calendar(std::string timeZoneID) : timeZoneID_(std::move(timeZoneID))
{
    auto calendar = makeCalendar(timeZoneID_);
    if (!calendar)
        return;
    // The loop runs one year past lastTabulatedYear so that the table also holds the end of 2200,
    // which year() uses as its upper bound.
    for (int year = firstTabulatedYear; year <= lastTabulatedYear + 1; ++year) {
        UErrorCode status = U_ZERO_ERROR;
        calendar->clear();
        calendar->set(year, UCAL_JANUARY, 1, 0, 0, 0);
        const UDate start = calendar->getTime(status);
        if (U_FAILURE(status)) {
            // A partial table would misplace years, so any failure empties it and every later
            // lookup takes the ICU path.
            yearStarts_.clear();
            return;
        }
        yearStarts_.push_back(start / millisecondsPerSecond);
    }
}

int Calendar::year(Date date) const
{
    const double seconds = date.secondsSince1970();
    if (!std::isfinite(seconds))
        return 1970;
    // Dates at or after the last entry, the start of 2201, are outside the table, as are dates
    // before 1900.
    if (yearStarts_.empty() || seconds < yearStarts_.front() || seconds >= yearStarts_.back())
        return yearFromICU(date);
    const auto next = std::upper_bound(yearStarts_.begin(), yearStarts_.end(), seconds);
    // upper_bound finds the first year start after the date. Example: a date in mid-1900 gives the
    // 1901 entry at index 1, so 1900 + 1 - 1 = 1900.
    return firstTabulatedYear + static_cast<int>(next - yearStarts_.begin()) - 1;
}

int Calendar::yearFromICU(Date date) const
{
    auto calendar = makeCalendar(timeZoneID_);
    if (!calendar)
        return 1970;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(date.secondsSince1970() * millisecondsPerSecond, status);
    // EXTENDED_YEAR counts years before the common era as 0, -1, ..., so it
    // orders like a number, which the year breakdown relies on.
    const int year = calendar->get(UCAL_EXTENDED_YEAR, status);
    return U_FAILURE(status) ? 1970 : year;
}

std::optional<Date> Calendar::addingYears(Date date, int years) const
{
    if (!std::isfinite(date.secondsSince1970()))
        return std::nullopt;
    auto calendar = makeCalendar(timeZoneID_);
    if (!calendar)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(date.secondsSince1970() * millisecondsPerSecond, status);
    // ICU pins the day to the month's end when adding years, so 29 February 2024 minus two years
    // gives 28 February 2022.
    calendar->add(UCAL_YEAR, years, status);
    const UDate result = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return Date(result / millisecondsPerSecond);
}

std::optional<Date> Calendar::startOfDay(int year, int month, int day) const
{
    auto calendar = makeCalendar(timeZoneID_);
    // Only the lower day bound is checked here; a day past the month's end is refused by the
    // non-lenient calendar below.
    if (!calendar || month < 1 || month > 12 || day < 1)
        return std::nullopt;
    calendar->setLenient(false); // 2023-02-30 is refused, not moved to March
    calendar->clear();
    // ICU months are zero-based constants, so month 1 maps to UCAL_JANUARY.
    calendar->set(year, month - 1 + UCAL_JANUARY, day, 0, 0, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate start = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return Date(start / millisecondsPerSecond);
}

} // namespace velmora
