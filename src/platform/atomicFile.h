// Whole-file saves: the bytes go to a temporary file in the same folder, which is then renamed over
// the target, so a crash never leaves a half-written file.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Writes `length` bytes to `path` atomically (`newFileMode` for a new file, the old mode kept
// otherwise). Returns false when nothing was replaced; the old file is then untouched.
bool writeFileAtomic(const std::string& path, const void* data, size_t length, unsigned newFileMode = 0644);

} // namespace platform
