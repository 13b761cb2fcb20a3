#pragma once

#include <string>
#include <vector>

namespace velmora::bench {

// A realistic mix of message shapes, 2 KB to 10 MB.
std::vector<std::string> realisticMessages();

// Hostile shapes of about the given size, each aimed at one place where a
// naive parser turns quadratic.
struct HostileMessage {
    std::string name;
    std::string bytes;
};
std::vector<HostileMessage> hostileMessages(size_t size);

} // namespace velmora::bench
