#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace velmora {

// Numbers groups of equal keys in first-seen order. An open-addressing table
// of 16-byte slots: one cache line per probe, no allocation per key, which is
// what makes grouping a million messages fast. The caller hashes the key and
// says whether an earlier item's key equals the new one.
class GroupNumbering {
public:
    explicit GroupNumbering(size_t expectedItems)
        : slots_(std::bit_ceil(expectedItems * 2 + 16))
        , mask_(slots_.size() - 1)
    {
    }

    template <typename SameKey>
    uint32_t number(uint64_t hash, uint32_t item, SameKey&& sameKey)
    {
        for (size_t position = hash & mask_;; position = (position + 1) & mask_) {
            Slot& slot = slots_[position];
            if (slot.group == empty) {
                slot = { hash, item, count_ };
                return count_++;
            }
            if (slot.hash == hash && sameKey(slot.item))
                return slot.group;
        }
    }

    uint32_t count() const { return count_; }

private:
    static constexpr uint32_t empty = UINT32_MAX;
    struct Slot {
        uint64_t hash = 0;
        uint32_t item = 0;
        uint32_t group = empty;
    };
    std::vector<Slot> slots_;
    size_t mask_;
    uint32_t count_ = 0;
};

} // namespace velmora
