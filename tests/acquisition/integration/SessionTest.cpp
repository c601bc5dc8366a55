// The acquisition session against the logger simulator and silent peers on 127.0.0.1: a link lost
// and regained, an attempt stopped while it waits, relays that join a running job.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <mutex>

#include "acquisition/AcquisitionSession.h"
#include "document/integration/DocRig.h"
#include "jobdata/CsvFile.h"
#include "link/TcpDevice.h"
#include "network/DataServer.h"
#include "network/ServerTexts.h"

using namespace docrig;
using acquisition::AcquisitionSession;
using acquisition::LinkState;
using acquisition::SourceRequest;

namespace {

// The owner's thread of the session: functions the session posts run when the test pumps.
class OwnerQueue {
public:
    void Post(std::function<void()> fn) {
        std::lock_guard lock(m_);
        queue_.push_back(std::move(fn));
    }
    void Pump() {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(m_);
                if (queue_.empty()) return;
                fn = std::move(queue_.front());
                queue_.pop_front();
            }
            fn();
        }
    }

private:
    std::mutex m_;
    std::deque<std::function<void()>> queue_;
};

struct SessionRig : DocRig {
    OwnerQueue owner;
    std::unique_ptr<AcquisitionSession> session;

    explicit SessionRig(int retryMs = 200) {
        session = std::make_unique<AcquisitionSession>(
            *doc, AcquisitionSession::Options{retryMs, [this](std::function<void()> fn) { owner.Post(fn); }});
    }
    ~SessionRig() { session.reset(); }

    // Polls cond while running what the session posted to its owner.
    bool Until(const std::function<bool()>& cond, int seconds = 30) {
        return waiter.For(
            [&] {
                owner.Pump();
                return cond();
            },
            seconds);
    }

    SourceRequest Logger(int port, int connectTimeoutMs = 5000) {
        SourceRequest r;
        r.label = "Stravik";
        auto device = std::make_unique<CTcpDevice>(TcpOptions("127.0.0.1", port));
        device->SetConnectTimeout(connectTimeoutMs);
        device->SetReceiveTimeout(CTidemarkDoc::kLoggerTimeoutMs);
        r.plan = doc->PlanConnection(*device, CTidemarkDoc::kLoggerMode);
        r.device = std::move(device);
        r.retry = true;
        r.again = [this, port, connectTimeoutMs]() -> std::optional<SourceRequest> {
            return Logger(port, connectTimeoutMs);
        };
        return r;
    }
};

// A port on 127.0.0.1 that is free now (bound to port 0, read back, released).
int FreePort() {
    LoopbackListener l;
    return l.Port();
}

TEST(AcquisitionSession, ALoggerThatRestartsIsReconnectedAndTheJobDayGoesOnInTheSameFiles) {
    SessionRig rig;
    // One filler record at each side of a break (no running average).
    rig.app->Configuration().Find("average").attribute("enabled") = "0";
    rig.doc->OnNewDocument();
    const int port = FreePort();
    const std::int64_t start = Utc(2026, 4, 7, 9, 30, 0);
    auto sim = std::make_unique<LoggerSimProcess>(std::vector<std::string>{
        "--port", std::to_string(port), "--period", "20", "--start", std::to_string(start)});
    ASSERT_TRUE(sim->Started());
    rig.session->Open(rig.Logger(port));
    ASSERT_TRUE(rig.Until([&] { return rig.Stored() >= 20; }));
    const std::int64_t firstConnection = rig.session->Status().connection;

    sim.reset();  // the logger goes away
    ASSERT_TRUE(rig.Until([&] { return rig.session->Status().state == LinkState::kReconnecting; }));
    EXPECT_TRUE(rig.session->Status().lostByItself);
    const std::size_t before = rig.Stored();

    // It comes back on the same port a minute of job time later.
    sim = std::make_unique<LoggerSimProcess>(std::vector<std::string>{
        "--port", std::to_string(port), "--period", "20", "--start", std::to_string(start + 3600)});
    ASSERT_TRUE(sim->Started());
    ASSERT_TRUE(rig.Until([&] {
        const auto s = rig.session->Status();
        return s.state == LinkState::kConnected && s.connection != firstConnection &&
               rig.Stored() >= before + 20;
    }));
    rig.session->Stop();
    ASSERT_TRUE(rig.Until([&] { return rig.session->Idle(); }));

    // One data file for the day holds every record from both connections, once, under one
    // header; the chart got a break at the outage (zero-valued fillers), the file none.
    ASSERT_EQ(rig.DataFiles().size(), 1u);
    auto filler = [](const Data& d) {
        for (int i = 0; i < d.count; ++i)
            if (d.values[static_cast<std::size_t>(i)] != 0) return false;
        return true;
    };
    std::string expected = FormatCsvHeader(rig.view->Headers().at(0), HelmscopeVersionText());
    std::vector<char> buf(kCsvRecordMaxLength);
    std::size_t fillers = 0;
    for (std::size_t i = 0; i < rig.Stored(); ++i) {
        const Data d = rig.StoredAt(i);
        if (filler(d)) {
            ++fillers;
            continue;
        }
        expected.append(buf.data(), FormatCsvRecord(d, buf.data()));
    }
    EXPECT_EQ(ReadFileBytes(rig.DataFiles()[0]), expected);
    EXPECT_GT(fillers, 0u) << "the first record after the reconnection is drawn after a break";
    EXPECT_EQ(rig.doc->RecordCount(), static_cast<std::int64_t>(rig.Stored() - fillers));
}

TEST(AcquisitionSession, StopDuringAnAttemptThatNeverAnswersEndsItAtOnce) {
    SessionRig rig;
    // A listener whose backlog is full: the next connection attempt hears nothing.
    LoopbackListener silent(1);
    std::vector<int> filling;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(silent.Port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        filling.push_back(fd);
    }
    // Longer than the test waits: only a cancelled attempt ends in time.
    rig.session->Open(rig.Logger(silent.Port(), 120000));
    ASSERT_TRUE(rig.Until([&] { return rig.session->Status().state == LinkState::kConnecting; }));
    rig.session->Stop();
    EXPECT_TRUE(rig.Until([&] { return rig.session->Idle(); }, 20));
    EXPECT_EQ(rig.session->Status().state, LinkState::kStopped);
    EXPECT_FALSE(rig.doc->IsConnected());
    for (int fd : filling)
        if (fd >= 0) ::close(fd);
}

TEST(AcquisitionSession, AFailedAttemptIsRetriedUntilTheLoggerAnswers) {
    SessionRig rig;
    const int port = FreePort();
    rig.session->Open(rig.Logger(port));
    ASSERT_TRUE(rig.Until([&] { return rig.session->Status().state == LinkState::kReconnecting; }));
    EXPECT_FALSE(rig.session->Status().message.empty());
    EXPECT_FALSE(rig.session->Status().lostByItself);
    LoggerSimProcess sim({"--port", std::to_string(port), "--period", "20"});
    ASSERT_TRUE(sim.Started());
    EXPECT_TRUE(
        rig.Until([&] { return rig.session->Status().state == LinkState::kConnected && rig.Stored() > 0; }));
}

// A relay that starts or is attached while a job runs sends the job's header before anything else.
TEST(AcquisitionSession, ADataServerStartedMidJobGivesItsViewersTheHeaderFirst) {
    SessionRig rig;
    network::DataServer late(HelmscopeVersionText(), nullptr);
    rig.doc->SetDataServer(1, &late);  // attached, not serving yet
    LoggerSimProcess sim({"--period", "20"});
    ASSERT_TRUE(sim.Started());
    rig.session->Open(rig.Logger(sim.Port()));
    ASSERT_TRUE(rig.Until([&] { return rig.Stored() >= 5; }));

    ASSERT_FALSE(late.Start("127.0.0.1", 0, "").failed);
    network::DataServer attached(HelmscopeVersionText(), nullptr);
    ASSERT_FALSE(attached.Start("127.0.0.1", 0, "").failed);
    rig.doc->SetDataServer(2, &attached);  // attached mid-job, serving already
    const std::string header = network::FormatServerHeader(rig.doc->Header(), false, HelmscopeVersionText());
    const std::string firstLine = header.substr(0, header.find('\n') + 1);
    for (network::DataServer* server : {&late, &attached}) {
        const int fd = ConnectLoopback(server->Port());
        ASSERT_GE(fd, 0);
        const std::string got = ReceiveUntil(fd, "\n", 5000);
        EXPECT_EQ(got.substr(0, firstLine.size()), firstLine);
        ::close(fd);
    }
    rig.doc->SetDataServer(1, nullptr);
    rig.doc->SetDataServer(2, nullptr);
}

}  // namespace
