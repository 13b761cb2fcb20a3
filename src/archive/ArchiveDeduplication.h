#pragma once

#include "model/ArchivedMessage.h"

#include <vector>

namespace velmora::ArchiveDeduplication {

// One record per message: the first record of each deduplication key in the
// given order stands for it; records without a key are all kept. The input
// order is kept, and the records point into the input, which must outlive
// them: a million messages are not copied.
std::vector<const ArchivedMessage*> uniqueMessages(const std::vector<ArchivedMessage>& messages);

} // namespace velmora::ArchiveDeduplication
