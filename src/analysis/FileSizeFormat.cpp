/*
 * Formats a byte count in decimal units through ICU's number formatter. formatFileSize steps up
 * the unit table while the value, rounded to that unit's fraction digits, is at least 1,000. It
 * then formats the unrounded quotient with the same digit count, and returns an empty string if
 * ICU reports an error.
 */
#include "analysis/FileSizeFormat.h"

#include <unicode/measunit.h>
#include <unicode/numberformatter.h>

#include <array>
#include <cmath>

namespace velmora {

namespace {

struct SizeUnit {
    icu::MeasureUnit unit;
    double bytes;
    int fractionDigits;
};

std::array<SizeUnit, 6> sizeUnits()
{
    // Each entry holds the ICU unit, the bytes in one unit and the fraction digits shown.
    return { {
        { icu::MeasureUnit::getByte(), 1, 0 },
        { icu::MeasureUnit::getKilobyte(), 1e3, 0 },
        { icu::MeasureUnit::getMegabyte(), 1e6, 1 },
        { icu::MeasureUnit::getGigabyte(), 1e9, 2 },
        { icu::MeasureUnit::getTerabyte(), 1e12, 2 },
        { icu::MeasureUnit::getPetabyte(), 1e15, 2 },
    } };
}

double rounded(double value, int fractionDigits)
{
    const double scale = std::pow(10.0, fractionDigits);
    return std::round(value * scale) / scale;
}

} // namespace

std::string formatFileSize(std::int64_t bytes, const icu::Locale& locale)
{
    using namespace icu::number;
    const auto units = sizeUnits();
    size_t chosen = 0;
    // Rounding before comparing avoids "1000 kB". Example: 999,600 bytes is 999.6 kB, which rounds
    // to 1000 at zero digits, so the loop moves on to MB and shows "1.0 MB". Petabytes are last,
    // so larger values stay in PB, and fabs gives a negative count the same unit as its positive.
    while (chosen + 1 < units.size()
        && std::fabs(rounded(static_cast<double>(bytes) / units[chosen].bytes, units[chosen].fractionDigits)) >= 1000)
        ++chosen;
    const SizeUnit& unit = units[chosen];
    // "bytes" is spelt out; the larger units use their short symbols (kB, MB).
    const UNumberUnitWidth width = chosen == 0 ? UNUM_UNIT_WIDTH_FULL_NAME : UNUM_UNIT_WIDTH_SHORT;
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = NumberFormatter::withLocale(locale)
                               .unit(unit.unit)
                               .unitWidth(width)
                               .precision(Precision::fixedFraction(unit.fractionDigits))
                               .formatDouble(static_cast<double>(bytes) / unit.bytes, status);
    std::string result;
    if (U_SUCCESS(status))
        formatted.toString(status).toUTF8String(result);
    return result;
}

} // namespace velmora
