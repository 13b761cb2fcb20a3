#pragma once

#include "platform/FileSystem.h"

#include <string>

namespace velmora::testing {

// A message from tests/content/fixtures (also the seeds of the fuzz targets).
inline std::string contentFixture(const std::string& name)
{
    return platform::readFile(std::string(VELMORA_CONTENT_FIXTURES) + "/" + name);
}

// A message of the given headers (one per line, no trailing break) and body.
inline std::string message(const std::string& headers, const std::string& body)
{
    return headers + "\r\n\r\n" + body;
}

} // namespace velmora::testing
