#pragma once

#include "model/Date.h"
#include "model/UUID.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velmora {

// One live copy as an analysis reads it from the index: no preview, path or
// folder. The texts are valid only during the call that hands the row over.
struct AnalysisRow {
    std::int64_t rowID = 0;
    UUID id;
    Date date;
    std::string_view sender;
    std::string_view subject;
    std::optional<std::int64_t> size; // the file's, as stored
};

// Receives what ArchiveDatabase::readForAnalysis reads, in that order.
class AnalysisRowReceiver {
public:
    virtual ~AnalysisRowReceiver() = default;
    // The rowids of live rows that share one deduplication key, for every key
    // held by two or more of them.
    virtual void sharedKey(std::span<const std::int64_t> rowIDs) = 0;
    // Every live row, in rowid order.
    virtual void row(const AnalysisRow& row) = 0;
};

} // namespace velmora
