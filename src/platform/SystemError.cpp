#include "platform/SystemError.h"

#include <netdb.h>

#include <cstring>

namespace platform {

std::string SystemErrorText(int code) {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    return text ? std::string(text) : std::string("Unknown error ") + std::to_string(code);
}

std::string ResolverErrorText(int code) {
    return gai_strerror(code);
}

std::string FormatStepError(std::string_view step, std::string_view details) {
    std::string out = "Error occurred while ";
    out.append(step);
    out.append(". Error details: ");
    out.append(details);
    return out;
}

std::string FormatSystemError(std::string_view step, int code) {
    return FormatStepError(step, SystemErrorText(code));
}

}  // namespace platform
