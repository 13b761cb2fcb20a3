#pragma once

#include <unicode/locid.h>

#include <cstdint>
#include <string>

namespace velmora {

// A byte count as a person reads it: decimal units (1 kB = 1,000 bytes),
// numbers in the locale's form. Whole bytes and kB, one fractional digit for
// MB, two for GB and above; the unit is the largest whose rounded value stays
// under 1,000 ("999 kB", then "1.0 MB"). The one formatter for every byte
// amount shown to the user.
std::string formatFileSize(std::int64_t bytes, const icu::Locale& locale = icu::Locale::getDefault());

} // namespace velmora
