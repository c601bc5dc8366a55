#include "network/CommentForwarder.h"

#include "network/ServerTexts.h"

namespace network {

CommentForwarder::CommentForwarder(EndpointSource endpoint) : endpoint_(std::move(endpoint)) {
    thread_ = std::thread([this] { Run(); });
}

CommentForwarder::~CommentForwarder() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void CommentForwarder::Forward(std::string comment, Reply reply) {
    {
        std::lock_guard lock(mutex_);
        if (!stop_ && queue_.size() < kMaxPending) {
            queue_.emplace_back(std::move(comment), std::move(reply));
            cv_.notify_all();
            return;
        }
    }
    reply(FormatCommentReply(false, "The logger is busy with earlier comments"));
}

void CommentForwarder::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        auto [comment, reply] = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        const std::optional<utility::LoggerEndpoint> at = endpoint_ ? endpoint_() : std::nullopt;
        if (!at) {
            reply(FormatCommentReply(false, "No logger is connected"));
        } else {
            const utility::CommandResult r = utility::LoggerCommands::RunComments(*at, {comment});
            reply(FormatCommentReply(r.ok, r.ok ? r.reply : r.error.message));
        }
        lock.lock();
    }
}

}  // namespace network
