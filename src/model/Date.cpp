/*
 * Converts Date values to and from ISO 8601 text and reads the current time. Parsing checks each
 * fixed field by its position with digits, then turns the calendar date into a day count with
 * daysFromCivil. It adds the time of day and the fraction, subtracts the offset, and so gets
 * seconds since 1970. Formatting goes the other way through gmtime_r.
 */
#include "model/Date.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace velmora {

namespace {

// Days from civil date, valid for the proleptic Gregorian calendar (H. Hinnant's algorithm).
long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    // Counting from March puts the leap day at the end of the year. For 1970-01-01 this gives y
    // 1969, era 4, yoe 369, doy 306 and doe 135080, and the result is 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Reads exactly count decimal digits starting at position at. Returns false when the text is too
// short or holds a non-digit, and value may then be partly built.
bool digits(const std::string& text, size_t at, size_t count, int& value)
{
    if (at + count > text.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

Date Date::now()
{
    using namespace std::chrono;
    return Date(duration<double>(system_clock::now().time_since_epoch()).count());
}

std::string Date::iso8601() const
{
    // Floor rather than truncation keeps a time before 1970 in the right second, and the fraction
    // is dropped from the output.
    std::time_t seconds = static_cast<std::time_t>(std::floor(seconds_));
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
        parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::optional<Date> Date::fromISO8601(const std::string& text)
{
    int year, month, day, hour, minute, second;
    if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, month)
        || text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour)
        || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
        return std::nullopt;
    // A second of 60 is accepted and simply adds into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    size_t at = 19;
    double fraction = 0;
    if (text[at] == '.') {
        double scale = 0.1;
        size_t start = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start)
            return std::nullopt;
    }
    int offset = 0;
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int oh, om;
        if (!digits(text, at + 1, 2, oh) || at + 3 >= text.size() || text[at + 3] != ':'
            || !digits(text, at + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // For +01:00 the offset is 3600, and it is subtracted below, so 10:20:30.250+01:00 becomes
        // 09:20:30.25 UTC.
        offset = (oh * 3600 + om * 60) * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;
    long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    double seconds = static_cast<double>(days) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return Date(seconds + fraction);
}

} // namespace velmora
