#pragma once

#include "model/UUID.h"

#include <cstdint>
#include <unordered_map>

namespace velmora {

// File size of every message whose .eml file could be read, by message id.
using MessageSizes = std::unordered_map<UUID, std::int64_t>;

} // namespace velmora
