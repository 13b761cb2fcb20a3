#pragma once

#include "imap/IMAPConnectionError.h"

#include <gtest/gtest.h>

namespace velmora::testing {

// Runs `body` and returns the IMAPConnectionError it throws (fails the test when it throws none).
template <typename Body>
IMAPConnectionError connectionErrorOf(Body&& body)
{
    try {
        body();
    } catch (const IMAPConnectionError& error) {
        return error;
    }
    ADD_FAILURE() << "no IMAPConnectionError was thrown";
    return IMAPConnectionError::connectionClosed();
}

} // namespace velmora::testing
