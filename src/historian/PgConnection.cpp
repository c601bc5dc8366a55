/*
 * Wraps one libpq connection together with the checks on its connection string. Connect parses and
 * vets the string, then connects without blocking against a deadline and an optional wake
 * descriptor. Exec, Query and CopyIn route every result through CheckResult. CheckResult records
 * failures through Fail into error_ and sqlState_ and clears both on success, so Error() always
 * describes the latest call. cancel_ is made once the connection is up and is guarded by
 * cancelMutex_, because Cancel runs on other threads while Close frees it.
 */
#include "historian/PgConnection.h"

#include <poll.h>

#include <chrono>
#include <cstring>
#include <string_view>
#include <utility>

namespace historian {

namespace {

// Turns a null message into "" and strips trailing newlines, spaces and periods, because callers
// add their own full stop: "timeout expired.\n" becomes "timeout expired".
std::string Trimmed(const char* text) {
    std::string out = text ? text : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '.')) out.pop_back();
    // libpq's messages may run over several lines; one line reads better in a log.
    for (char& c : out)
        if (c == '\n') c = ' ';
    return out;
}

// Owns the array PQconninfoParse returns and frees it on every return path of the function that
// made it.
struct Options {
    PQconninfoOption* options = nullptr;
    ~Options() {
        if (options) PQconninfoFree(options);
    }
};

}  // namespace

std::string CheckConnInfo(const std::string& conninfo) {
    char* error = nullptr;
    Options parsed{PQconninfoParse(conninfo.c_str(), &error)};
    if (!parsed.options) {
        std::string text = "The database connection string cannot be read: " + Trimmed(error) + ".";
        // libpq allocates the error text. It is freed only after it has been copied into the
        // message.
        if (error) PQfreemem(error);
        return text;
    }
    // Only a non-empty password is refused, so "password=" with no value passes.
    for (const PQconninfoOption* o = parsed.options; o->keyword; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val)
            return "The database connection string holds a password, which process lists and logs would "
                   "show: "
                   "put it in the password file (~/.pgpass, or the file PGPASSFILE names) or a service file "
                   "(PGSERVICE) instead.";
    return {};
}

std::string DescribeConnInfo(const std::string& conninfo) {
    Options parsed{PQconninfoParse(conninfo.c_str(), nullptr)};
    if (!parsed.options) return "an unreadable connection string";
    // In a fixed order, where the server is first, whatever order libpq keeps its options in.
    static constexpr std::pair<std::string_view, const char*> kShown[] = {
        {"host", "host"}, {"hostaddr", "address"}, {"port", "port"},      {"dbname", "database"},
        {"user", "user"}, {"service", "service"},  {"sslmode", "sslmode"}};
    std::string out;
    // The outer loop runs over kShown, so the order is fixed. For example, "port=5433 host=db"
    // reads "host db port 5433". Options outside kShown, the password among them, never appear.
    for (const auto& [keyword, label] : kShown) {
        for (const PQconninfoOption* o = parsed.options; o->keyword; ++o) {
            if (keyword != o->keyword || !o->val || !*o->val) continue;
            if (!out.empty()) out += ' ';
            out += std::string(label) + " " + o->val;
        }
    }
    return out.empty() ? "libpq's defaults" : out;
}

// Doubling is the only escaping done: O'Neil becomes 'O''Neil'.
std::string SqlLiteral(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

PgConnection::~PgConnection() {
    Close();
}

void PgConnection::Close() {
    {
        // The cancel object is freed under the mutex and before PQfinish, so a concurrent Cancel
        // never uses a freed object.
        std::lock_guard lock(cancelMutex_);
        if (cancel_) PQfreeCancel(cancel_);
        cancel_ = nullptr;
    }
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
}

// Always returns false so callers can write "return Fail(...)". The SQLSTATE is taken only when a
// result is given and is otherwise emptied.
bool PgConnection::Fail(std::string text, const PGresult* result) {
    error_ = std::move(text);
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    sqlState_ = state ? state : "";
    return false;
}

bool PgConnection::Connect(const std::string& conninfo, int timeoutMs, int wakeFd) {
    Close();
    if (std::string why = CheckConnInfo(conninfo); !why.empty()) return Fail(std::move(why));
    // Defaults first, so that the string's own settings replace them: a server that vanishes
    // without closing the connection is noticed within about half a minute, not hours.
    const char* keys[] = {"keepalives_idle", "keepalives_interval",       "keepalives_count",
                          "dbname",          "fallback_application_name", nullptr};
    const char* values[] = {"10", "5", "3", conninfo.c_str(), "helmscope", nullptr};
    // With expand_dbname set to 1, libpq reads the "dbname" value as a whole connection string,
    // and its settings override the earlier keepalive keys. Keepalives of 10 s idle plus 3 probes
    // 5 s apart notice a silent server after about 25 s.
    conn_ = PQconnectStartParams(keys, values, 1);
    if (!conn_) return Fail("The database connection could not be made (out of memory).");
    const std::string where = DescribeConnInfo(conninfo);
    auto failed = [&](const std::string& why) {
        Fail("Could not connect to the database (" + where + "): " + why + ".");
        PQfinish(conn_);
        conn_ = nullptr;
        return false;
    };
    if (PQstatus(conn_) == CONNECTION_BAD) return failed(Trimmed(PQerrorMessage(conn_)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // libpq's polling starts as if it had been asked to wait for a writable socket.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED) return failed(Trimmed(PQerrorMessage(conn_)));
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) return failed("no answer within " + std::to_string(timeoutMs / 1000) + " s");
        pollfd fds[2] = {
            {PQsocket(conn_), static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0},
            {wakeFd, POLLIN, 0}};
        // The wake descriptor is watched only when one was given. A readable one aborts the
        // attempt before libpq is polled again.
        const int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(left));
        if (n > 0 && wakeFd >= 0 && (fds[1].revents & POLLIN)) return failed("the attempt was cancelled");
        // A poll that times out leaves the deadline passed, so the next pass fails with the "no
        // answer" message.
        if (n == 0) continue;
        state = PQconnectPoll(conn_);
    }
    // The server's notices ("... already exists, skipping") are not for the user.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // The cancel object exists only once the connection is up, so Cancel before then does nothing.
    std::lock_guard lock(cancelMutex_);
    cancel_ = PQgetCancel(conn_);
    return true;
}

bool PgConnection::Broken() const {
    return !conn_ || PQstatus(conn_) != CONNECTION_OK;
}

std::string PgConnection::Where() const {
    if (!conn_) return "not connected";
    std::string out;
    const char* host = PQhost(conn_);
    if (host && *host) out += "host " + std::string(host) + " ";
    out += std::string("port ") + PQport(conn_) + " database " + PQdb(conn_) + " user " + PQuser(conn_);
    out += PQsslInUse(conn_) ? ", TLS" : "";
    return out;
}

// A null result means libpq could not even produce one, so the connection's message is used.
// Otherwise the result's own message is preferred.
bool PgConnection::CheckResult(const PGresult* result, ExecStatusType expected) {
    if (!conn_) return Fail("The database is not connected.");
    if (!result) return Fail(Trimmed(PQerrorMessage(conn_)));
    if (PQresultStatus(result) != expected) {
        const char* message = PQresultErrorMessage(result);
        return Fail(Trimmed(message && *message ? message : PQerrorMessage(conn_)), result);
    }
    error_.clear();
    sqlState_.clear();
    return true;
}

bool PgConnection::Exec(const std::string& sql) {
    if (!conn_) return Fail("The database is not connected.");
    PgResult r(PQexec(conn_, sql.c_str()));
    // Rows are accepted and dropped, so a SELECT passes through Exec as well as a command does.
    if (r && PQresultStatus(r.get()) == PGRES_TUPLES_OK) return CheckResult(r.get(), PGRES_TUPLES_OK);
    return CheckResult(r.get(), PGRES_COMMAND_OK);
}

std::optional<PgResult> PgConnection::Query(const std::string& sql,
                                            const std::vector<std::optional<std::string>>& params) {
    if (!conn_) {
        Fail("The database is not connected.");
        return std::nullopt;
    }
    std::vector<const char*> values;
    // A nullopt parameter becomes a null pointer, which libpq sends as SQL NULL. All parameters
    // and the result are text format.
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    PgResult r(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                            nullptr, nullptr, 0));
    // The expected status mirrors the actual one when it has rows, so that only errors and
    // unexpected states such as COPY fail.
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (!CheckResult(r.get(), status == PGRES_TUPLES_OK ? PGRES_TUPLES_OK : PGRES_COMMAND_OK))
        return std::nullopt;
    return r;
}

bool PgConnection::CopyIn(const std::string& sql, std::string_view data) {
    if (!conn_) return Fail("The database is not connected.");
    {
        // The result is scoped so that it is cleared before the data is sent.
        PgResult r(PQexec(conn_, sql.c_str()));
        if (!CheckResult(r.get(), PGRES_COPY_IN)) return false;
    }
    // In pieces, so that libpq's own buffer stays small.
    constexpr std::size_t kPiece = 1 << 20;
    bool sent = true;
    // Sent in 1 MiB pieces: 2.5 MiB of data takes three PQputCopyData calls. The loop stops at the
    // first piece that fails.
    for (std::size_t at = 0; at < data.size() && sent; at += kPiece) {
        const std::size_t n = std::min(kPiece, data.size() - at);
        sent = PQputCopyData(conn_, data.data() + at, static_cast<int>(n)) == 1;
    }
    // Passing an error text to PQputCopyEnd makes the server abort the COPY instead of committing
    // partial data.
    if (PQputCopyEnd(conn_, sent ? nullptr : "the data could not be sent") != 1)
        return Fail(Trimmed(PQerrorMessage(conn_)));
    bool ok = true;
    // Every result must be read before the connection takes another command. Only the first
    // failure is recorded, and the rest are just freed.
    while (PGresult* raw = PQgetResult(conn_)) {
        PgResult r(raw);
        if (ok) ok = CheckResult(r.get(), PGRES_COMMAND_OK);
    }
    return ok && sent;
}

void PgConnection::Cancel() {
    std::lock_guard lock(cancelMutex_);
    if (!cancel_) return;
    // PQcancel's error text is not reported, and the cancel is only a request.
    char error[256];
    PQcancel(cancel_, error, sizeof error);
}

}  // namespace historian
