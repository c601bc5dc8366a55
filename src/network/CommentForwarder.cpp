/*
 * Posts each comment to a bounded worker that looks up the current logger, sends the comment there
 * and answers the viewer once.
 */
#include "network/CommentForwarder.h"

#include "network/ServerTexts.h"

namespace network {

CommentForwarder::CommentForwarder(EndpointSource endpoint) : endpoint_(std::move(endpoint)) {}

void CommentForwarder::Forward(std::string comment, Reply reply) {
    const bool queued = worker_.Post([this, comment, reply] {
        const std::optional<utility::LoggerEndpoint> at = endpoint_ ? endpoint_() : std::nullopt;
        if (!at) {
            reply(FormatCommentReply(false, "No logger is connected"));
            return;
        }
        const utility::CommandResult r = utility::LoggerCommands::RunComments(*at, {comment});
        reply(FormatCommentReply(r.ok, r.ok ? r.reply : r.error.message));
    });
    // When Post refuses the job, it never runs, so the viewer is answered here instead, on the
    // caller's thread.
    if (!queued) reply(FormatCommentReply(false, "The logger is busy with earlier comments"));
}

}  // namespace network
