/*
 * Tests the text and calendar helpers: size bands with binary edges, decimal file-size text per
 * locale, locale-aware case-insensitive containment, percent text, the year lookup checked against
 * ICU's GregorianCalendar in several zones, and adding years on the wall clock.
 */
#include "AnalysisFixtures.h"

#include "analysis/ArchiveBreakdown.h"
#include "analysis/ArchiveSizeBand.h"
#include "analysis/Calendar.h"
#include "analysis/FileSizeFormat.h"
#include "analysis/LocaleText.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

using namespace velmora;
using namespace velmora::testing;

TEST(ArchiveSizeBand, EdgesAreBinaryMultiplesWithInclusiveLowerBounds)
{
    const std::int64_t mb = 1024 * 1024;
    const std::int64_t gb = 1024 * mb;
    // Lower bounds are inclusive: exactly 50 × 1,048,576 bytes is already in the 50–100 MB band; a
    // missing size is its own band.
    const std::vector<std::pair<std::optional<std::int64_t>, ArchiveSizeBand>> cases {
        { 0, ArchiveSizeBand::under50MB },
        { 50 * mb - 1, ArchiveSizeBand::under50MB },
        { 50 * mb, ArchiveSizeBand::from50MBTo100MB },
        { 100 * mb, ArchiveSizeBand::from100MBTo500MB },
        { 500 * mb - 1, ArchiveSizeBand::from100MBTo500MB },
        { 500 * mb, ArchiveSizeBand::from500MBTo1GB },
        { gb, ArchiveSizeBand::from1GBTo2GB },
        { 2 * gb, ArchiveSizeBand::from2GBTo4GB },
        { 4 * gb - 1, ArchiveSizeBand::from2GBTo4GB },
        { 4 * gb, ArchiveSizeBand::over4GB },
        { std::nullopt, ArchiveSizeBand::unknown },
    };
    for (const auto& [bytes, band] : cases)
        EXPECT_EQ(sizeBand(bytes), band) << bytes.value_or(-1);
    EXPECT_EQ(displayText(ArchiveSizeBand::from500MBTo1GB), "500 MB \u2013 1 GB");
    EXPECT_EQ(displayText(ArchiveSizeBand::over4GB), "4 GB+");
    EXPECT_EQ(displayText(ArchiveSizeBand::unknown), "Size unavailable");
    EXPECT_EQ(displayText(ArchiveAnalysisRanking::messages), "Most messages");
    EXPECT_EQ(displayText(ArchiveAnalysisRanking::storage), "Most storage");
}

TEST(FileSizeFormat, UsesDecimalUnitsAndTheLocalesNumbers)
{
    // Units step by 1,000, not 1,024: 52,428,800 bytes (50 binary megabytes) shows as 52.4 MB;
    // 999,500 rounds to 1,000 kB and so is written as 1.0 MB.
    const std::vector<std::pair<std::int64_t, std::string>> cases {
        { 0, "0 bytes" },
        { 1, "1 byte" },
        { 999, "999 bytes" },
        { 1000, "1 kB" },
        { 52428800, "52.4 MB" }, // the "50 MB" band edge, in decimal units
        { 999499, "999 kB" },
        { 999500, "1.0 MB" }, // rounding up to 1,000 kB moves to the next unit
        { 1234567890, "1.23 GB" },
        { 4294967296, "4.29 GB" },
        { 2500000000000, "2.50 TB" },
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatFileSize(bytes, english()), text) << bytes;
    // German uses a decimal comma and a no-break space before the unit.
    EXPECT_EQ(formatFileSize(1234567890, icu::Locale("de_DE")), "1,23\u00A0GB");
}

TEST(LocaleText, CaseInsensitiveContainmentFollowsTheLocale)
{
    struct Case {
        const char* text;
        const char* needle;
        const char* locale;
        bool found;
    };
    const std::vector<Case> cases {
        { "example.org", "EXAMPLE", "en_US", true },
        { "Please UNSUBSCRIBE me", "unsubscribe", "en_US", true },
        { "noreply@x.org", "no-reply", "en_US", false },
        { "anything", "", "en_US", true },
        { "", "a", "en_US", false },
        { "B\u00DCCHER.de", "b\u00FCcher", "en_US", true },
        { "bu\u0308cher.de", "B\u00DCCHER", "en_US", true }, // decomposed against composed
        { "STRASSE", "stra\u00DFe", "en_US", true },         // full case folding
        { "DIYARBAKIR", "diyarbakir", "en_US", true },
        { "DIYARBAKIR", "d\u0131yarbak\u0131r", "tr_TR", true }, // Turkish I is a dotless i
        { "DIYARBAKIR", "diyarbakir", "tr_TR", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(localizedCaseInsensitiveContains(c.text, c.needle, icu::Locale(c.locale)), c.found)
            << c.text << " / " << c.needle << " / " << c.locale;
}

TEST(LocaleText, PercentHasOneFractionalDigit)
{
    EXPECT_EQ(formatPercent(0.425, english()), "42.5%");
    EXPECT_EQ(formatPercent(1.0 / 3.0, english()), "33.3%");
    EXPECT_EQ(formatPercent(1, english()), "100.0%");
    // German also puts a no-break space before the percent sign.
    EXPECT_EQ(formatPercent(0.425, icu::Locale("de_DE")), "42,5\u00A0%");
}

TEST(Calendar, YearsAgreeWithICUAcrossTimeZones)
{
    // The tabulated year lookup must give what a full calendar calculation
    // gives, including right at each zone's new year.
    std::mt19937_64 random(42);
    // About 1811 to 2223 in seconds, floored to whole seconds before each check.
    std::uniform_real_distribution<double> seconds(-5e9, 8e9);
    for (const char* zone : { "UTC", "Europe/London", "America/New_York", "Pacific/Apia", "Asia/Kathmandu" }) {
        const Calendar calendar = Calendar::inTimeZone(zone);
        UErrorCode status = U_ZERO_ERROR;
        icu::GregorianCalendar reference(icu::TimeZone::createTimeZone(zone), status);
        ASSERT_TRUE(U_SUCCESS(status));
        auto expectedYear = [&](double s) {
            reference.setTime(s * 1000, status);
            // The extended year runs on continuously, with no eras, so it compares directly with
            // calendar.year.
            return reference.get(UCAL_EXTENDED_YEAR, status);
        };
        for (int i = 0; i < 2000; ++i) {
            const double s = std::floor(seconds(random));
            ASSERT_EQ(calendar.year(Date(s)), expectedYear(s)) << zone << " " << s;
        }
        // The zone's own new year midnight belongs to the new year and a millisecond before it to
        // the old one; ICU gives milliseconds, hence the division by 1000.
        for (int year : { 1900, 1970, 2000, 2024, 2100, 2200 }) {
            reference.clear();
            reference.set(year, UCAL_JANUARY, 1, 0, 0, 0);
            const double start = reference.getTime(status) / 1000;
            EXPECT_EQ(calendar.year(Date(start)), year) << zone;
            EXPECT_EQ(calendar.year(Date(start - 0.001)), year - 1) << zone;
        }
    }
    // A NaN date falls in 1970.
    EXPECT_EQ(utcCalendar().year(Date(NAN)), 1970);
}

TEST(Calendar, AddingYearsKeepsTheWallClockAndClampsLeapDays)
{
    const Calendar calendar = Calendar::inTimeZone("Europe/London");
    // 2024-02-29T12:00:00Z minus two years is 2022-02-28T12:00:00Z.
    EXPECT_EQ(calendar.addingYears(Date(1709208000), -2), Date(1646049600));
    // 2024-07-01T12:00:00+01:00 minus two years is 2022-07-01T12:00:00+01:00.
    EXPECT_EQ(calendar.addingYears(Date(1719831600), -2), Date(1656673200));
    // An infinite date gives no result.
    EXPECT_FALSE(calendar.addingYears(Date(INFINITY), -2));
}
