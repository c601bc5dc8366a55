#pragma once
// The process's limit on open descriptors. A program that serves viewers raises its soft limit
// to the hard one at start: Debian's default soft limit (1,024) is far below what the system
// allows, and the recording must never be the one that runs out.
namespace platform {

// Raises the soft limit to the hard limit; returns the soft limit in force afterwards (-1 when it
// cannot be read; unlimited counts as the largest long long).
long long RaiseDescriptorLimit();

}  // namespace platform
