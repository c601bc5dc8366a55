#pragma once
// What the data server writes to its viewers and reads from them, as pure functions over text:
// the header block, data lines and comments in the logger's own format (a viewer parses them as it
// parses a logger), the replies to forwarded comments, and the endpoint a server binds. The
// viewer's login line is link/LoggerProtocol's, as both ends speak it.
#include <optional>
#include <string>
#include <string_view>

#include "jobdata/Data.h"
#include "jobdata/JobHeader.h"

namespace network {

// The header block, each line ended by CR LF. version: this program's version text.
std::string FormatServerHeader(const JobHeader& header, bool secondary, std::string_view version);
// "MM/DD/YY HH:MM:SS " then "%0.4f " per value, CR LF (locale-free).
std::string FormatServerRecord(const Data& record);
// "##text" CR LF.
std::string FormatServerComment(std::string_view text);
// "## DCC OK_QK <response>" with carriage returns removed and line feeds as "." when the logger
// took the comment; "## DCC ERROR <error>" otherwise; both end in CR LF.
std::string FormatCommentReply(bool ok, std::string_view text);

// A viewer's line: "##" then one character, then the comment (at most 511 bytes); nothing for
// other lines.
std::optional<std::string> CommentOfViewerLine(std::string_view line);

// Where a server listens: "HOST:PORT" with HOST a dotted IPv4 address or "ALL" and PORT 0..65535
// (0: the system chooses). Nothing when the text is not of that form.
struct BindEndpoint {
    std::string address;
    int port = 0;
};
std::optional<BindEndpoint> ParseBindEndpoint(std::string_view text);

}  // namespace network
