#pragma once

namespace velmora {

// Sets the process's character type to C.UTF-8, so that file names that are
// not ASCII pass through libarchive (which converts names through the
// locale's character set, and in the plain C locale fails on them). The front
// ends call it once at start-up, before any other thread runs; returns false
// when the system lacks that locale.
bool useUTF8CharacterType();

} // namespace velmora
