#pragma once
// Texts for failed system calls.
#include <string>
#include <string_view>

namespace platform {

// The system's own message for an errno value.
std::string SystemErrorText(int code);
// The resolver's message for a getaddrinfo() result.
std::string ResolverErrorText(int code);
// "Error occurred while <step>. Error details: <details>".
std::string FormatStepError(std::string_view step, std::string_view details);
// FormatStepError with the system text of errno value `code`.
std::string FormatSystemError(std::string_view step, int code);

}  // namespace platform
