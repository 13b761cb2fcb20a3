#pragma once

#include "archive/LocalArchiveStore.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace velmora::testing {

// A message as the sync hands it over: the header summary and the raw bytes
// (made by rawMessage from the subject and date text).
RemoteMessage remoteMessage(const std::string& folder, std::int64_t uid, const std::string& subject,
    const std::string& date = "Mon, 06 May 2024 10:20:30 +0000");

// One archive root in a temporary folder, on the same volume as the test Bin.
class StoreTest : public ::testing::Test {
protected:
    StoreTest();

    TempFolder folder;
    platform::Path root;
    LocalArchiveStore store;
};

} // namespace velmora::testing
