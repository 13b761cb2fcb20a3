/*
 * Declares the SHA-256 helper, which returns its 32-byte digest by value.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace velmora {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

} // namespace velmora
