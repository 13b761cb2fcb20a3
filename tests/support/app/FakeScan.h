#pragma once

#include "imap/IMAPScanDriver.h"

#include <vector>

namespace velmora::testing {

// Walks the callbacks the way the real scan driver does, over messages held
// in memory: every folder has the given UIDVALIDITY and UIDNEXT one past its highest
// UID, is skipped when the owner finds it unchanged, and fetches only what
// the owner does not hold. Folders are listed in the order they first appear.
void fakeScan(const IMAPScanCallbacks& callbacks, bool download, const std::vector<RemoteMessage>& messages,
    std::int64_t uidValidity = 1);

} // namespace velmora::testing
