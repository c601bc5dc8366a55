#pragma once
// Passwords on the command line without leaving them where every local user sees them (`ps`,
// /proc/PID/cmdline): an option such as --serve-password TEXT may instead be given as
// --serve-password-file FILE (the file's first line) or through an environment variable
// (HELMSCOPE_SERVE_PASSWORD). The option or its file wins; the environment is the fallback.
#include <optional>
#include <string>

#include "Command.h"

namespace cli {

// A file's first line without its line end (CR LF or LF). False with error set when the file is
// not a regular file, cannot be read or is longer than kMaxSecretFileBytes.
inline constexpr long long kMaxSecretFileBytes = 4096;
bool ReadSecretFile(const std::string& path, std::string& out, std::string& error);

class SecretOption {
public:
    // option: "--serve-password" (the file form adds "-file"); variable: the environment's name.
    SecretOption(std::string option, std::string variable)
        : option_(std::move(option)), variable_(std::move(variable)) {}

    // When args[i] is the option or its file form: takes its value (i moves on) and returns true;
    // error is set when the value is missing, the file cannot be read or both forms were given.
    bool Take(const CliArgs& args, std::size_t& i, std::string& error);
    // Given on the command line (as text or file).
    bool Given() const { return value_.has_value(); }
    // The command line's password, else the environment's (when useEnvironment), else "".
    std::string Value(bool useEnvironment = true) const;
    // "--serve-password TEXT | --serve-password-file FILE (or HELMSCOPE_SERVE_PASSWORD)".
    std::string Forms() const;

private:
    std::string option_;
    std::string variable_;
    std::optional<std::string> value_;
    bool fromFile_ = false;
    bool fromText_ = false;
};

}  // namespace cli
