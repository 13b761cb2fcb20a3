#pragma once

#include "archive/LocalArchiveStore.h"
#include "platform/Error.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

// The account's daily download limit is reached: the sync stops until the
// next local day.
class DownloadBudgetError : public Error {
public:
    explicit DownloadBudgetError(std::int64_t dailyLimit) : dailyLimit_(dailyLimit) {}
    std::string description() const override;
    // How long until the limit is lifted: just past the next local midnight.
    static std::chrono::seconds untilNextDay();

private:
    std::int64_t dailyLimit_;
};

// What one sync may still download today under the account's daily limit:
// the limit less what the archive recorded as downloaded today (read when
// first asked) and what this run has asked for since.
class DownloadBudget {
public:
    DownloadBudget(std::shared_ptr<LocalArchiveStore> store, std::int64_t dailyLimit);

    // Takes a message's announced size; throws DownloadBudgetError when it
    // does not fit. A message larger than the whole limit is let through as
    // the first of a day, or it could never be fetched.
    void take(std::int64_t bytes);

private:
    std::shared_ptr<LocalArchiveStore> store_;
    std::int64_t dailyLimit_;
    std::optional<std::int64_t> left_;
};

} // namespace velmora
