#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A 128-bit identifier; text form is upper-case 8-4-4-4-12.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr UUID() = default;
    constexpr explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    // A random version-4 id from the operating system's generator.
    static UUID random();
    // Accepts either case; absent for anything that is not 8-4-4-4-12 hex.
    static std::optional<UUID> parse(std::string_view text);

    const Bytes& bytes() const { return bytes_; }
    std::string text() const;

    auto operator<=>(const UUID&) const = default;
    bool operator==(const UUID&) const = default;

private:
    Bytes bytes_ {};
};

} // namespace velmora

template <>
struct std::hash<velmora::UUID> {
    std::size_t operator()(const velmora::UUID& id) const noexcept
    {
        std::size_t value = 0;
        for (auto byte : id.bytes())
            value = value * 131 + byte;
        return value;
    }
};
