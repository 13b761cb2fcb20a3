#pragma once

#include "platform/Error.h"

#include <string>

namespace velmora {

// Everything that refuses or stops a Gmail prune; the reason is what the user reads.
class GmailPruneError : public Error {
public:
    explicit GmailPruneError(std::string reason) : reason_(std::move(reason)) {}
    const std::string& reason() const { return reason_; }
    std::string description() const override { return reason_; }
    bool operator==(const GmailPruneError& other) const { return reason_ == other.reason_; }

private:
    std::string reason_;
};

} // namespace velmora
