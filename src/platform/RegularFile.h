#pragma once
// Reading files that a user names or that sit in the base folder, where anything may stand at the
// path: only a regular file is read. A FIFO is refused, not waited on (the open does not block),
// and a device such as /dev/zero is refused, not read for ever. The whole-file reader also refuses
// a file above its size limit, before and while reading (a file may grow meanwhile).
#include <cstddef>
#include <string>

#include "platform/ErrorRecord.h"

namespace platform {

// "it is not a regular file"; "it is larger than N KB" (or MB).
std::string NotRegularFileText();
std::string TooLargeFileText(std::size_t maxBytes);

// A descriptor for reading the regular file at path (links followed), with O_CLOEXEC and blocking
// reads; -1 with error set: errno's code and text, or EINVAL and NotRegularFileText().
int OpenRegularFile(const std::string& path, ErrorRecord& error);

// The whole regular file at path when it holds at most maxBytes; false with error set (EFBIG and
// TooLargeFileText() for a larger file) and out unchanged.
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out, ErrorRecord& error);

}  // namespace platform
