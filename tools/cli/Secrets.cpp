/*
 * Obtains a secret value from a command-line option, from a file, or from an environment variable.
 * ReadSecretFile opens the path without blocking, accepts only a regular file of at most
 * kMaxSecretFileBytes, and keeps its first line without a trailing carriage return.
 * SecretOption::Take consumes OPTION or OPTION-file at args[i] and refuses the two together. Value
 * later returns what was taken, else the environment variable when asked.
 */
#include "Secrets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/SystemError.h"

namespace cli {

bool ReadSecretFile(const std::string& path, std::string& out, std::string& error) {
    out.clear();
    // Non-blocking, so that a FIFO at the path cannot hold the program; then only a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = platform::FormatSystemError("reading the password file " + path, errno);
        return false;
    }
    struct stat st {};
    // fstat works on the open descriptor, so the file checked is the file read, even if the path
    // is swapped afterwards.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxSecretFileBytes) {
        ::close(fd);
        error = "The password file " + path + " is not a regular file of at most " +
                std::to_string(kMaxSecretFileBytes) + " bytes";
        return false;
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        // An interrupted read is retried. A zero read ends early if the file shrank, and the
        // resize below keeps only the bytes actually read.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            error = platform::FormatSystemError("reading the password file " + path, code);
            return false;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(done);
    // Only the first line is kept: "pw\r\nrest" gives "pw", and text without a newline is kept
    // whole.
    out = text.substr(0, text.find('\n'));
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return true;
}

bool SecretOption::Take(const CliArgs& args, std::size_t& i, std::string& error) {
    const std::string& a = args[i];
    const bool file = a == option_ + "-file";
    // Returns false only when args[i] is neither form. true means the argument was consumed, and a
    // set error means it failed, so the caller must check error.
    if (a != option_ && !file) return false;
    if (i + 1 >= args.size()) {
        error = a + (file ? " needs a file" : " needs a value");
        return true;
    }
    const std::string& v = args[++i];
    // Refuses OPTION and OPTION-file together in either order; giving the same form twice keeps
    // the later value.
    if ((file && fromText_) || (!file && fromFile_)) {
        error = option_ + " and " + option_ + "-file exclude each other";
        return true;
    }
    if (file) {
        std::string secret;
        if (!ReadSecretFile(v, secret, error)) return true;
        value_ = std::move(secret);
        fromFile_ = true;
    } else {
        value_ = v;
        fromText_ = true;
    }
    return true;
}

std::string SecretOption::Value(bool useEnvironment) const {
    // A taken value, even an empty one, wins over the environment variable.
    if (value_) return *value_;
    if (useEnvironment)
        if (const char* e = std::getenv(variable_.c_str())) return e;
    return {};
}

std::string SecretOption::Forms() const {
    return option_ + " TEXT | " + option_ + "-file FILE (or " + variable_ + ")";
}

}  // namespace cli
