#pragma once
// One connection to the historian's PostgreSQL database through libpq, and the rules for the
// connection string it is given.
//
// The connection string is libpq's own (key=value pairs or a postgresql:// URI; empty: libpq's
// environment, PGHOST, PGDATABASE, PGSERVICE, ...). A password in it is refused: command lines
// show in process lists and logs, so a password belongs in the password file (~/.pgpass or
// PGPASSFILE) or a service file (PGSERVICE). Everything else, TLS settings (sslmode,
// sslrootcert, sslcert, sslkey, ...) included, goes to libpq unchanged.
//
// Threads: one thread uses a connection at a time; Cancel may be called from any other thread
// while it runs a command.
#include <libpq-fe.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace historian {

// Why the connection string cannot be used ("" when it can): a password, or text libpq does not
// read as a connection string.
std::string CheckConnInfo(const std::string& conninfo);
// What the string names, for messages: host, port, database, user, service and sslmode where
// given ("libpq's defaults" when none is). Never a secret.
std::string DescribeConnInfo(const std::string& conninfo);

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

class PgConnection {
public:
    static constexpr int kConnectTimeoutMs = 10000;

    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Connects within timeoutMs; a readable wakeFd (when given) ends the attempt at once. The
    // string is checked first (CheckConnInfo). False with Error() set.
    bool Connect(const std::string& conninfo, int timeoutMs = kConnectTimeoutMs, int wakeFd = -1);
    void Close();
    bool IsOpen() const { return conn_ != nullptr; }
    // The connection itself failed (the server went away): only a new Connect helps.
    bool Broken() const;
    PGconn* Raw() const { return conn_; }
    // Where it is connected, for messages ("host ... port ... database ... user ..., TLS").
    std::string Where() const;

    // A command without rows (or whose rows are not wanted). False with Error() set.
    bool Exec(const std::string& sql);
    // A command with text parameters (nullopt: NULL). The result, or nothing with Error() set.
    std::optional<PgResult> Query(const std::string& sql,
                                  const std::vector<std::optional<std::string>>& params = {});
    // COPY ... FROM STDIN with these bytes as its whole input; false with Error() set.
    bool CopyIn(const std::string& sql, std::string_view data);

    // Asks the server to abandon the command in progress (any thread).
    void Cancel();

    const std::string& Error() const { return error_; }
    // The SQLSTATE of the last failure ("" when there was none or it had none).
    const std::string& SqlState() const { return sqlState_; }

private:
    bool Fail(std::string text, const PGresult* result = nullptr);
    bool CheckResult(const PGresult* result, ExecStatusType expected);

    PGconn* conn_ = nullptr;
    std::mutex cancelMutex_;
    PGcancel* cancel_ = nullptr;
    std::string error_;
    std::string sqlState_;
};

// A text as an SQL string literal ('...' with quotes doubled), for the few statements libpq
// cannot take parameters in (COPY).
std::string SqlLiteral(std::string_view text);

}  // namespace historian
