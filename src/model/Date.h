#pragma once

#include <compare>
#include <optional>
#include <string>

namespace velmora {

// A point in time: seconds since 1970-01-01 00:00 UTC as a double. Every
// conversion to the other forms Velmora stores lives here.
class Date {
public:
    // Seconds between 1970-01-01 and 2001-01-01, the epoch of the numeric JSON form.
    static constexpr double referenceDateOffset = 978307200.0;

    constexpr Date() = default;
    constexpr explicit Date(double secondsSince1970) : seconds_(secondsSince1970) {}

    static Date now();
    static constexpr Date fromSecondsSince2001(double seconds) { return Date(seconds + referenceDateOffset); }

    constexpr double secondsSince1970() const { return seconds_; }
    constexpr double secondsSince2001() const { return seconds_ - referenceDateOffset; }

    // ISO 8601 in UTC without fractional seconds: 2024-05-01T10:20:30Z.
    std::string iso8601() const;
    // Accepts the form above and a fractional or numeric-offset variant
    // (2024-05-01T10:20:30.250+01:00); absent for anything else.
    static std::optional<Date> fromISO8601(const std::string& text);

    constexpr auto operator<=>(const Date&) const = default;
    constexpr bool operator==(const Date&) const = default;

private:
    double seconds_ = 0;
};

// How a JSON file writes its dates.
enum class DateEncoding {
    secondsSince2001, // a JSON number (archive.json, snapshot manifest)
    iso8601,          // text (package and account manifests)
};

} // namespace velmora
