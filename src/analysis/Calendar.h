#pragma once

#include "model/Date.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The Gregorian calendar in one time zone: the user's ("current") or a named
// one for tests. Immutable after construction, so one value may be shared by
// background work.
class Calendar {
public:
    // The user's time zone as the system reports it.
    static Calendar current();
    // An Olson id such as "Europe/London"; an unknown id falls back to GMT, as
    // ICU does.
    static Calendar inTimeZone(const std::string& timeZoneID);

    const std::string& timeZoneID() const { return timeZoneID_; }

    // The calendar year that holds the date. A date that cannot be placed in
    // any year (not finite) counts as 1970.
    int year(Date date) const;
    // The same wall-clock moment some years later (negative: earlier), with
    // the day clamped to the month's end; absent when it cannot be formed.
    std::optional<Date> addingYears(Date date, int years) const;
    // The first instant of a day (month 1-12); absent for a day that does not exist.
    std::optional<Date> startOfDay(int year, int month, int day) const;

private:
    explicit Calendar(std::string timeZoneID);
    int yearFromICU(Date date) const;

    std::string timeZoneID_;
    // First instant of each year from firstTabulatedYear on, in seconds since
    // 1970: a year lookup on a million dates is then a binary search, not a
    // time-zone calculation.
    std::vector<double> yearStarts_;
};

} // namespace velmora
