#pragma once
// Replacing a whole file so that a reader (or a crash) sees either the old or the new contents,
// never a mixture: the bytes go to a temporary file in the target's own folder, which is synced and
// then renamed over the target (one file system, so the rename is atomic).
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Writes bytes as the file at path. The file gets `mode` when given (0600 for a file only its user
// may read); otherwise a file that was there keeps its permission bits and a new one gets 0666 less
// the umask. Returns 0, or the errno value of the step that failed (the target is then untouched
// and the temporary file removed).
int WriteFileAtomically(const std::string& path, std::string_view bytes,
                        std::optional<unsigned> mode = std::nullopt);

}  // namespace platform
