#pragma once
// A throw-away PostgreSQL cluster for the historian's tests and benchmarks: initdb in a folder of
// its own under /tmp, run as an unprivileged user (runuser when the caller is root), listening
// on a Unix socket in that folder only (no TCP at all). Every login needs a password, read from a
// password file beside the cluster (libpq's passfile), so no password is ever on a command line.
// It can be stopped and started again (a database outage) and is stopped and removed at the end.
// Header-only and free of GoogleTest, so that the benchmarks use it too.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pg_test {

// The newest installed server's program folder ("" when none is installed).
inline std::string ServerBin() {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
        if (std::filesystem::exists(e.path() / "bin" / "initdb")) found.push_back(e.path() / "bin");
    if (found.empty()) return {};
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::atoi(a.parent_path().filename().c_str()) < std::atoi(b.parent_path().filename().c_str());
    });
    return found.back().string();
}

// Runs argv (as `user` through runuser when that is not empty), standard input from `input`,
// standard output and error collected; the exit status (-1 when it did not exit normally).
inline int Run(const std::vector<std::string>& argv, const std::string& user, std::string* output,
               const std::string& input = {}) {
    std::vector<std::string> full;
    if (!user.empty()) full = {"/usr/sbin/runuser", "-u", user, "--"};
    full.insert(full.end(), argv.begin(), argv.end());
    char inName[] = "/tmp/hs-pg-in-XXXXXX";
    char outName[] = "/tmp/hs-pg-out-XXXXXX";
    const int in = ::mkstemp(inName);
    const int out = ::mkstemp(outName);
    if (in < 0 || out < 0) return -1;
    if (::write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return -1;
    ::lseek(in, 0, SEEK_SET);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        std::vector<char*> args;
        for (auto& a : full) args.push_back(a.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(in);
    ::unlink(inName);
    if (output) {
        std::ifstream f(outName, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        *output = s.str();
    }
    ::close(out);
    ::unlink(outName);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Cluster {
public:
    static constexpr int kPort = 5432;  // only names the socket: the cluster has no TCP listener
    static constexpr const char* kAdmin = "hs_admin";

    // settings: extra postgresql.conf lines (the tests switch fsync off; a benchmark does not).
    explicit Cluster(const std::string& settings = "fsync = off\nsynchronous_commit = off\n") {
        bin_ = ServerBin();
        if (bin_.empty()) {
            error_ = "no PostgreSQL server is installed (scripts/install-deps.sh installs it)";
            return;
        }
        char root[] = "/tmp/hs-pg-XXXXXX";
        if (!::mkdtemp(root)) {
            error_ = "no temporary folder";
            return;
        }
        root_ = root;
        if (::geteuid() == 0) {
            // The server refuses to run as root: the system's postgres account, else nobody.
            user_ = ::getpwnam("postgres") ? "postgres" : "nobody";
            const passwd* pw = ::getpwnam(user_.c_str());
            if (!pw || ::chown(root_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
                error_ = "cannot hand " + root_ + " to " + user_;
                return;
            }
        }
        // The administrator's password, known to the test only; libpq reads it from passfile.
        adminPassword_ = "admin-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand());
        const std::string pwfile = root_ + "/admin-password";
        {
            std::ofstream f(pwfile);
            f << adminPassword_ << "\n";
        }
        if (!user_.empty()) {
            const passwd* pw = ::getpwnam(user_.c_str());
            if (::chown(pwfile.c_str(), pw->pw_uid, pw->pw_gid) != 0) return;
        }
        std::string out;
        if (Run({bin_ + "/initdb", "-D", Data(), "-U", kAdmin, "--pwfile=" + pwfile, "--auth=scram-sha-256",
                 "-E", "UTF8", "--locale=C.UTF-8", "--no-sync"},
                user_, &out) != 0) {
            error_ = "initdb failed: " + out;
            return;
        }
        std::filesystem::remove(pwfile);
        std::ofstream conf(Data() + "/postgresql.conf", std::ios::app);
        conf << "listen_addresses = ''\nunix_socket_directories = '" << root_ << "'\nport = " << kPort
             << "\nmax_connections = 40\n"
             << settings;
        conf.close();
        passFile_ = root_ + ".pgpass";
        AddPassword(kAdmin, adminPassword_);
        ok_ = Start();
    }
    ~Cluster() {
        if (!root_.empty() && std::filesystem::exists(Data() + "/postmaster.pid"))
            Run({bin_ + "/pg_ctl", "-D", Data(), "-m", "immediate", "-w", "stop"}, user_, nullptr);
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
        if (!passFile_.empty()) std::filesystem::remove(passFile_, ec);
    }
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }
    const std::string& SocketDir() const { return root_; }
    // The password file every connection of the tests reads (mode 0600, the caller's).
    const std::string& PassFile() const { return passFile_; }

    bool Start() {
        std::string out;
        if (Run({bin_ + "/pg_ctl", "-D", Data(), "-l", root_ + "/server.log", "-w", "-t", "60", "start"},
                user_, &out) != 0) {
            error_ = "the server did not start: " + out + Log();
            return false;
        }
        return true;
    }
    // mode: fast (clean) or immediate (as a crash, recovered at the next start).
    bool Stop(const std::string& mode = "fast") {
        return Run({bin_ + "/pg_ctl", "-D", Data(), "-m", mode, "-w", "-t", "60", "stop"}, user_, nullptr) ==
               0;
    }
    std::string Log() const {
        std::ifstream f(root_ + "/server.log");
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }

    // A connection string for a role and database, its password in the password file.
    std::string ConnInfo(const std::string& db = "postgres", const std::string& user = kAdmin) const {
        return "host=" + root_ + " port=" + std::to_string(kPort) + " dbname=" + db + " user=" + user +
               " passfile=" + passFile_;
    }
    // The same without the password file (for tests that set PGPASSFILE).
    std::string BareConnInfo(const std::string& db = "postgres", const std::string& user = kAdmin) const {
        return "host=" + root_ + " port=" + std::to_string(kPort) + " dbname=" + db + " user=" + user;
    }
    // Adds a role's password to the password file.
    void AddPassword(const std::string& user, const std::string& password) const {
        std::ofstream f(passFile_, std::ios::app);
        f << root_ << ":" << kPort << ":*:" << user << ":" << password << "\n";
        f.close();
        ::chmod(passFile_.c_str(), 0600);
    }
    // Runs SQL through psql as the administrator (or `user`); the output, or "" with *ok false.
    std::string Psql(const std::string& sql, const std::string& db = "postgres", bool* ok = nullptr,
                     const std::string& user = kAdmin) const {
        std::string out;
        const int rc =
            Run({bin_ + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", ConnInfo(db, user)},
                "", &out, sql);
        if (ok) *ok = rc == 0;
        return out;
    }
    // CREATE DATABASE name.
    bool CreateDatabase(const std::string& name) const {
        bool ok = false;
        Psql("CREATE DATABASE " + name + ";", "postgres", &ok);
        return ok;
    }
    const std::string& Bin() const { return bin_; }

private:
    std::string Data() const { return root_ + "/data"; }

    std::string bin_;
    std::string root_;
    std::string user_;
    std::string adminPassword_;
    std::string passFile_;
    std::string error_;
    bool ok_ = false;
};

}  // namespace pg_test
