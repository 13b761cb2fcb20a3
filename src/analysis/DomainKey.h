#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace velmora {

// Where a domain's text lives. The index stores each domain once, so keying
// per-domain work by address hashes a pointer instead of the text; two views
// of the same bytes always hold the same text, so the key is never wrong, at
// worst (for texts stored twice) less useful.
struct DomainKey {
    const char* data = nullptr;
    size_t size = 0;

    explicit DomainKey(std::string_view text) : data(text.data()), size(text.size()) {}
    std::string_view text() const { return { data, size }; }
    bool operator==(const DomainKey&) const = default;
};

struct DomainKeyHash {
    size_t operator()(const DomainKey& key) const noexcept
    {
        return std::hash<const char*>()(key.data) ^ (key.size * 0x9E3779B97F4A7C15ULL);
    }
};

} // namespace velmora
