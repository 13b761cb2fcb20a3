#pragma once

#include <string>

namespace velmora::testing {

// IMAP keywords and header names are compared without regard to ASCII case.
inline std::string asciiLowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

inline std::string asciiUppered(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace velmora::testing
