#pragma once

#include "platform/Error.h"

#include <string>

namespace velmora {

// Why moving the archive to another folder stopped.
class ArchiveMoveError : public Error {
public:
    enum class Kind {
        destinationNotEmpty,     // payload: the destination's path
        destinationIsCurrent,
        verificationFailed,
        // The chosen folder lies inside the active archive: copying the
        // archive into itself would never end.
        destinationInsideArchive,
    };

    static ArchiveMoveError destinationNotEmpty(std::string path) { return {Kind::destinationNotEmpty, std::move(path)}; }
    static ArchiveMoveError destinationIsCurrent() { return {Kind::destinationIsCurrent, {}}; }
    static ArchiveMoveError verificationFailed() { return {Kind::verificationFailed, {}}; }
    static ArchiveMoveError destinationInsideArchive() { return {Kind::destinationInsideArchive, {}}; }

    Kind kind() const { return kind_; }
    std::string description() const override;

private:
    ArchiveMoveError(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {}

    Kind kind_;
    std::string path_;
};

} // namespace velmora
