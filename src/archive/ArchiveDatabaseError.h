#pragma once

#include "platform/Error.h"

#include <string>

namespace velmora {

// A failure of the archive index. The description is the carried text alone.
class ArchiveDatabaseError : public Error {
public:
    enum class Kind {
        openFailed,  // the connection could not be opened, or a store precondition failed
        queryFailed, // a statement failed
    };

    static ArchiveDatabaseError openFailed(std::string text) { return {Kind::openFailed, std::move(text)}; }
    static ArchiveDatabaseError queryFailed(std::string text) { return {Kind::queryFailed, std::move(text)}; }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    std::string description() const override { return text_; }

private:
    ArchiveDatabaseError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

} // namespace velmora
