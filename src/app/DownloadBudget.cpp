/*
 * Counts a sync's downloads against a per-account daily byte limit, and computes how long until
 * that limit lifts.
 */
#include "app/DownloadBudget.h"

#include "analysis/FileSizeFormat.h"

#include <algorithm>
#include <ctime>

namespace velmora {

std::string DownloadBudgetError::description() const
{
    return "The daily download limit of " + formatFileSize(dailyLimit_) + " for this account is reached";
}

std::chrono::seconds DownloadBudgetError::untilNextDay()
{
    const std::time_t now = std::time(nullptr);
    std::tm midnight {};
    localtime_r(&now, &midnight);
    midnight.tm_hour = 24; // normalised by mktime into the next day's 00:00
    // Aims at 00:01 of the next local day, and never less than 60 seconds, so a retry lands after
    // the day has turned.
    midnight.tm_min = 1;
    midnight.tm_sec = 0;
    midnight.tm_isdst = -1;
    return std::chrono::seconds(std::max<std::time_t>(std::mktime(&midnight) - now, 60));
}

DownloadBudget::DownloadBudget(std::shared_ptr<LocalArchiveStore> store, std::int64_t dailyLimit)
    : store_(std::move(store))
    , dailyLimit_(dailyLimit)
{
}

void DownloadBudget::take(std::int64_t bytes)
{
    if (!left_) {
        ArchiveDatabase* database = store_->database();
        left_ = dailyLimit_ - (database ? database->downloadedOn(ArchiveDatabase::today()) : 0);
    }
    bytes = std::max<std::int64_t>(bytes, 0);
    // With a limit of 100 and nothing downloaded today, a 150-byte message passes and leaves -50.
    // Any further take then throws, even of zero bytes, since the oversize exception applies only
    // while nothing was taken.
    if (bytes > *left_ && !(bytes > dailyLimit_ && *left_ == dailyLimit_))
        throw DownloadBudgetError(dailyLimit_);
    *left_ -= bytes;
}

} // namespace velmora
