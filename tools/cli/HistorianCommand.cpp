// historian, historian-jobs: the office historian's service and its job list.
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "Command.h"
#include "Interrupt.h"
#include "JobJson.h"
#include "app/AppCore.h"
#include "document/MqttSettings.h"
#include "historian/HistorianJobs.h"
#include "historian/HistorianService.h"
#include "historian/HistorianSource.h"
#include "platform/Numbers.h"
#include "platform/ScriptedUiHost.h"

namespace {

// The connection string: --db, else the configuration's (in --home or the usual base folder),
// else "" (libpq's environment).
std::string DatabaseOf(const std::optional<std::string>& given) {
    // A --db value wins even when it is empty; CheckConnInfo judges it later.
    if (given) return *given;
    // AppCore is started here only to read the configuration of HELMSCOPE_HOME, which --home has
    // already set.
    platform::ScriptedUiHost ui(platform::MsgAnswer::Ok, stderr);
    AppCore app(ui);
    app.Start();
    return historian::ReadHistorianDb(app.Configuration());
}

// True only when the whole text was consumed and the number is above zero: "12x" uses 2 of 3
// characters and is refused, and so is "0".
bool Positive(const std::string& text, long long& out) {
    std::size_t used = 0;
    out = platform::LeadingInt(text, &used);
    return used == text.size() && out > 0;
}

int RunHistorian(const CliArgs& args) {
    historian::ServiceOptions o;
    // The default prefix is set before the loop so that --prefix can replace it.
    o.broker.prefix = MqttSettings::kDefaultPrefix;
    std::optional<std::string> db;
    std::string passwordFile;
    long long stopSeconds = 30;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the following argument as the value and advances i past it, so the loop does not
        // read the value as an option; it returns false when the option is the last argument.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string text;
        long long n = 0;
        if (a == "--mqtt") {
            if (!value(o.broker.url)) return CliUsageError("historian", "--mqtt needs mqtt://HOST[:PORT]");
        } else if (a == "--prefix") {
            if (!value(o.broker.prefix)) return CliUsageError("historian", "--prefix needs a topic prefix");
        } else if (a == "--db") {
            if (!value(text)) return CliUsageError("historian", "--db needs a connection string");
            db = text;
        } else if (a == "--home") {
            // --home goes into the environment at once; DatabaseOf runs after the loop, so its
            // position among the options does not matter.
            if (!value(text) || text.empty()) return CliUsageError("historian", "--home needs a folder");
            ::setenv("HELMSCOPE_HOME", text.c_str(), 1);
        } else if (a == "--client-id") {
            if (!value(o.broker.clientId) || o.broker.clientId.empty())
                return CliUsageError("historian", "--client-id needs a name");
        } else if (a == "--mqtt-user") {
            if (!value(o.broker.user)) return CliUsageError("historian", "--mqtt-user needs a name");
        } else if (a == "--mqtt-password-file") {
            if (!value(passwordFile)) return CliUsageError("historian", "--mqtt-password-file needs a file");
        } else if (a == "--ca-file") {
            if (!value(o.broker.caFile)) return CliUsageError("historian", "--ca-file needs a file");
        } else if (a == "--buffer") {
            // Every numeric option goes through Positive, so zero, negative or partly numeric
            // values are usage errors.
            if (!value(text) || !Positive(text, n))
                return CliUsageError("historian", "--buffer takes a positive number");
            o.bufferItems = static_cast<std::size_t>(n);
        } else if (a == "--batch") {
            if (!value(text) || !Positive(text, n))
                return CliUsageError("historian", "--batch takes a positive number");
            o.batchItems = static_cast<std::size_t>(n);
        } else if (a == "--flush-ms") {
            if (!value(text) || !Positive(text, n))
                return CliUsageError("historian", "--flush-ms takes a positive number");
            o.flushMs = static_cast<int>(n);
        } else if (a == "--progress-seconds") {
            if (!value(text) || !Positive(text, n))
                return CliUsageError("historian", "--progress-seconds takes a positive number");
            // Seconds become milliseconds: --progress-seconds 10 gives 10000.
            o.progressMs = static_cast<int>(n * 1000);
        } else if (a == "--stop-seconds") {
            // Parsed straight into stopSeconds, which defaults to 30 and is turned into
            // milliseconds at Stop.
            if (!value(text) || !Positive(text, stopSeconds))
                return CliUsageError("historian", "--stop-seconds takes a positive number");
        } else {
            return CliUsageError("historian", "unknown option " + a);
        }
    }
    // Checked after the loop because --mqtt may come anywhere among the options.
    if (o.broker.url.empty()) return CliUsageError("historian", "--mqtt is required");
    // The broker's password never stands on the command line: a file or the environment.
    if (!passwordFile.empty()) {
        std::ifstream f(passwordFile);
        if (!f || !std::getline(f, o.broker.password))
            return CliUsageError("historian", "the password file " + passwordFile + " cannot be read");
    } else if (const char* p = std::getenv("HELMSCOPE_MQTT_PASSWORD")) {
        o.broker.password = p;
    }
    o.conninfo = DatabaseOf(db);
    // CheckConnInfo returns the reason a connection string is refused, or an empty string when it
    // is accepted.
    if (const std::string why = historian::CheckConnInfo(o.conninfo); !why.empty())
        return CliUsageError("historian", why);

    // Installed before the service starts, so the wait below can watch the interrupt descriptor.
    cli::InstallInterruptHandling();
    // Every event of the service is printed as one JSON line through this callback.
    historian::HistorianService service(o, [](const nlohmann::json& j) { PrintJsonLine(j); });
    std::string error;
    if (!service.Start(error)) {
        PrintJsonLine({{"kind", "error"}, {"text", error}});
        return 1;
    }
    PrintJsonLine({{"kind", "started"},
                   {"database", historian::DescribeConnInfo(o.conninfo)},
                   {"broker", o.broker.url},
                   {"prefix", *NormalizeTopicPrefix(o.broker.prefix)},
                   {"buffer", o.bufferItems},
                   {"schema", service.SchemaVersion()}});
    // poll wakes as soon as the interrupt descriptor becomes readable, and at the latest after
    // 1000 ms; the loop then checks the flag again. The descriptor is never drained, so the flag
    // is what ends the loop.
    while (!cli::Interrupted()) {
        pollfd fd{cli::InterruptFd(), POLLIN, 0};
        ::poll(&fd, 1, 1000);
    }
    // Stop gets the wait in milliseconds, 30000 by default, for storing what is still buffered.
    const historian::HistorianService::Counts c = service.Stop(static_cast<int>(stopSeconds * 1000));
    nlohmann::json j = {{"kind", "stopped"},
                        {"records", c.records},
                        {"duplicates", c.duplicates},
                        {"comments", c.comments},
                        {"headers", c.headers},
                        {"refused", c.refused},
                        {"refusedComments", c.refusedComments},
                        {"received", c.received},
                        {"unstamped", c.unstamped},
                        {"malformed", c.malformed},
                        {"unstored", c.unstored}};
    // Unstored items are the only thing that makes the exit status 1 after a successful start.
    if (c.unstored > 0)
        j["text"] = std::to_string(c.unstored) +
                    " records and comments were not stored: the database did not answer before the stop.";
    PrintJsonLine(j);
    return c.unstored > 0 ? 1 : 0;
}

int RunHistorianJobs(const CliArgs& args) {
    std::optional<std::string> db;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option without its value, or --home with an empty value, falls through to the
        // unknown-option error.
        if (a == "--db" && i + 1 < args.size()) {
            db = args[++i];
        } else if (a == "--home" && i + 1 < args.size() && !args[i + 1].empty()) {
            ::setenv("HELMSCOPE_HOME", args[++i].c_str(), 1);
        } else {
            return CliUsageError("historian-jobs", "unknown option " + a);
        }
    }
    const std::string conninfo = DatabaseOf(db);
    if (const std::string why = historian::CheckConnInfo(conninfo); !why.empty())
        return CliUsageError("historian-jobs", why);
    historian::PgConnection conn;
    std::vector<historian::JobSummary> jobs;
    std::string error;
    // A failed connection prints its own error text as an error line and exits 1.
    if (!conn.Connect(conninfo)) {
        PrintJsonLine({{"kind", "error"}, {"text", conn.Error()}});
        return 1;
    }
    if (!historian::ListJobs(conn, jobs, error)) {
        PrintJsonLine({{"kind", "error"}, {"text", error}});
        return 1;
    }
    for (const historian::JobSummary& s : jobs) {
        nlohmann::json j = {{"kind", "job"},          {"id", s.id},
                            {"site", s.serial},       {"records", s.records},
                            {"comments", s.comments}, {"headers", s.headers},
                            {"missing", s.missing},   {"siteStartUs", s.siteStartUs}};
        // An empty start or end, or a negative jobType, is printed as JSON null instead of a
        // value.
        j["start"] = s.start.empty() ? nlohmann::json() : nlohmann::json(s.start);
        j["end"] = s.end.empty() ? nlohmann::json() : nlohmann::json(s.end);
        j["jobType"] = s.jobType < 0 ? nlohmann::json() : nlohmann::json(s.jobType);
        // jobTypeName is added only when jobType is not negative.
        if (s.jobType >= 0) j["jobTypeName"] = JobTypeFileWord(s.jobType);
        PrintJsonLine(j);
    }
    return 0;
}

const CliRegistration historianReg{
    "historian",
    "--mqtt URL [--prefix P] [--db CONNINFO] [--home DIR] [--client-id ID] [--mqtt-user U] "
    "[--mqtt-password-file FILE] [--ca-file FILE] [--buffer N] [--batch N] [--flush-ms MS] "
    "[--progress-seconds S] "
    "[--stop-seconds S]",
    "The office historian: stores every site's jobs that Helmscope's MQTT relay publishes under P\n"
    "(P/SERIAL/header, /data, /comments; \"helmscope\" by default) at the broker URL (mqtt://HOST[:PORT]\n"
    "or mqtts://) into the PostgreSQL database CONNINFO, until Ctrl+C or SIGTERM. It makes and migrates\n"
    "its tables itself (schema historian). CONNINFO is libpq's connection string (key=value pairs or a\n"
    "postgresql:// URI, TLS settings such as sslmode and sslrootcert included); without --db the\n"
    "configuration's historian/@db in --home DIR is used, and without that libpq's environment\n"
    "(PGSERVICE, PGHOST, PGDATABASE, ...). A password is refused there: it goes into the password file\n"
    "(~/.pgpass or PGPASSFILE) or a service file. The broker's password comes from\n"
    "--mqtt-password-file FILE or HELMSCOPE_MQTT_PASSWORD, never from the command line.\n"
    "\n"
    "The broker keeps a persistent session for --client-id (\"helmscope-historian\"), so messages that\n"
    "come while the service is away or paused wait there (within the broker's own queue limit). Up to\n"
    "--buffer N records (200,000) wait in memory for the database; when they are that many, the\n"
    "service pauses taking messages until half are stored. Records are written in batches (one\n"
    "transaction each) of up to --batch N or every --flush-ms MS (500). A stop stores what is\n"
    "buffered, waiting at most --stop-seconds S (30) for an absent database.\n"
    "\n"
    "JSON lines: started, database (connected, lost), broker (connected, lost, failed, refused, paused,\n"
    "resumed), refused (records of a job before any of its headers, per site), unstamped, malformed,\n"
    "progress (the counts, at most every --progress-seconds S (10) when they changed), error, and at\n"
    "the end stopped with the counts; exit status\n"
    "1 when anything could not be stored.",
    &RunHistorian};

const CliRegistration historianJobsReg{
    "historian-jobs", "[--db CONNINFO] [--home DIR]",
    "Lists the jobs the historian holds, newest first, one JSON line each: {\"kind\":\"job\",\"id\":N,\n"
    "\"site\":SERIAL,\"start\":\"YYYY-MM-DD HH:MM:SS\",\"end\":...,\"jobType\":T,\"jobTypeName\":...,\n"
    "\"records\":N,\"comments\":N,\"headers\":N,\"missing\":N,\"siteStartUs\":N}. Times are the site's own "
    "wall\n"
    "clock; missing counts positions of the site's stream that never arrived. A job is read back with\n"
    "read --source historian:CONNINFO?job=ID. CONNINFO as for historian.",
    &RunHistorianJobs};

}  // namespace
