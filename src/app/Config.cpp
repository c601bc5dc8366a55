/*
 * Loads, checks, edits and saves the one XML tree of user settings. LoadConfig resets the state,
 * writes the shipped default when the file is missing, removes stale save temporaries and tightens
 * the file's mode. Parse then reads the bytes, strips and remembers a byte-order mark, repairs
 * Windows code-page text and accepts only a `Helmscope` root. ReplaceUnusableFolders runs last.
 * enabled_ gates every lookup, FindOrCreate, StampVersion and SaveConfig, so after a failed load
 * they find or change nothing. Lookups are XPath strings whose exceptions are swallowed.
 * SaveConfig brings back the declaration, the byte-order mark and CR LF line ends and writes
 * through WritePrivateFile.
 */
#include "app/Config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/AppFolders.h"
#include "app/ConfigSections.h"
#include "platform/AtomicFile.h"
#include "platform/SystemError.h"
#include "platform/Utf8.h"
#include "resources/Resources.h"

namespace {

// The UTF-8 byte-order mark: Parse strips it before parsing and records it in bom_, and SaveConfig
// writes it back.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Formats a pattern that takes exactly one %s. The first snprintf only measures. The buffer is one
// byte larger for the terminator, which resize then drops. Example: "File %s" with "a" measures 6,
// uses a 7-byte buffer and returns "File a". A negative length (format failure) yields "".
std::string Format(const char* pattern, const std::string& a) {
    const int n = std::snprintf(nullptr, 0, pattern, a.c_str());
    std::string out(static_cast<std::size_t>(std::max(n, 0)) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern, a.c_str());
    out.resize(out.size() - 1);
    return out;
}

// Reads a whole configuration file; false with the reason in problem. Only a regular file of at
// most Config::kMaxConfigBytes is read: a FIFO at the path would hang the start-up and a link to a device
// such as /dev/zero would fill memory. Opened without blocking, so a FIFO is seen, not waited on.
bool ReadWholeFile(const std::string& path, std::string& out, std::string& problem) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        problem = platform::SystemErrorText(errno);
        return false;
    }
    struct stat st {};
    // The type is checked on the opened descriptor rather than on the path, so the file that
    // passed the check is the one that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = "it is not a regular file";
        ::close(fd);
        return false;
    }
    // This first size check uses the size that fstat reports. The check inside the loop also stops
    // a file that grows while it is read, or one whose reported size is smaller than its content.
    if (st.st_size > static_cast<off_t>(Config::kMaxConfigBytes)) {
        // The limit is shown in whole megabytes: 16 << 20 bytes gives "16 MB".
        problem = "it is larger than " + std::to_string(Config::kMaxConfigBytes / (1024 * 1024)) + " MB";
        ::close(fd);
        return false;
    }
    out.clear();
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A read interrupted by a signal is retried, not reported as a failure.
            if (errno == EINTR) continue;
            problem = platform::SystemErrorText(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > Config::kMaxConfigBytes) {
            problem = "it is larger than " + std::to_string(Config::kMaxConfigBytes / (1024 * 1024)) + " MB";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

// Removes the temporaries of saves that were killed between writing and renaming
// (".Helmscope.config.XXXXXX" beside the file), when older than a minute (a save under way in
// another instance is younger).
void RemoveStaleTemporaries(const std::string& path) {
    // Example: for "/cfg/Helmscope.config" the folder is "/cfg" and the prefix is
    // ".Helmscope.config.", so only names exactly six characters longer are candidates. A bare
    // file name is searched for in the current directory.
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    const std::string prefix = "." + target.filename().string() + ".";
    std::error_code ec;
    const auto now = std::filesystem::file_time_type::clock::now();
    // Any error while listing ends the scan quietly; a leftover temporary does no harm to loading.
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::error_code e2;
        // is_regular_file follows links, so the is_symlink test keeps a link that points to a
        // regular file from being removed; only plain files go.
        if (!it->is_regular_file(e2) || it->is_symlink(e2)) continue;
        const auto written = it->last_write_time(e2);
        // A file whose time cannot be read is left in place.
        if (!e2 && now - written > std::chrono::minutes(1)) std::filesystem::remove(it->path(), e2);
    }
}

// 1-based row of a byte offset.
int RowOf(const std::string& text, std::ptrdiff_t offset) {
    // The offset is clamped, so a negative offset gives row 1 and one past the end gives the last
    // row. Example: "a\nb" with offset 2 counts one newline and gives row 2.
    const auto end =
        text.begin() + std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(text.size()));
    return 1 + static_cast<int>(std::count(text.begin(), end, '\n'));
}

// Every line end (LF, CR LF, or a CR on its own, as text read from a Windows file may hold) becomes
// one CR LF, so a multi-line text keeps its line count through any number of saves and loads.
std::string ToCrLf(const std::string& s) {
    std::string out;
    // Reserves one extra byte per 16 as a guess at how many LF become CR LF.
    out.reserve(s.size() + s.size() / 16);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            // The LF of a CR LF pair is skipped so that the pair is not doubled. Example:
            // "a\rb\r\nc\n" becomes "a\r\nb\r\nc\r\n".
            if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

void SetAttribute(pugi::xml_node node, const char* name, const std::string& value) {
    pugi::xml_attribute a = node.attribute(name);
    // An existing attribute is reused, so repeated writes never produce duplicate attributes.
    if (!a) a = node.append_attribute(name);
    a.set_value(value.c_str());
}

bool WritePrivateFile(const std::string& path, std::string_view bytes) {
    // WriteFileAtomically returns an error number rather than setting errno; it is copied into
    // errno so callers can pass errno to SystemErrorText.
    const int err = platform::WriteFileAtomically(path, bytes, S_IRUSR | S_IWUSR);
    if (err != 0) errno = err;
    return err == 0;
}

Config::Config(platform::IUiHost& ui) : ui_(ui) {}

std::string_view Config::DefaultFile() {
    const auto data = resources::Find(kFileName);
    // An empty view when the resource table has no such file.
    return data ? *data : std::string_view();
}

void Config::SetConfigFolder(const std::string& folder) {
    folder_ = folder;
}

bool Config::LoadConfig(const std::string& path) {
    // The state is reset first, so any early return leaves the configuration disabled with an
    // empty tree.
    path_ = path;
    enabled_ = false;
    bom_ = false;
    doc_.reset();

    std::error_code ec;
    // An error while checking existence counts as "missing", so creating the default is tried.
    if (!std::filesystem::exists(path, ec)) {
        const std::string def = shipped_.Read(kFileName).value_or(std::string());
        // After a successful creation, control falls through and the new file is parsed like any
        // other.
        if (!def.empty() && WritePrivateFile(path, def)) {
            ui_.Show(Format("Configuration file %s was not found, a default file has been created.", path),
                     platform::MsgIcon::Error, "Config File");
        } else {
            // An empty shipped default means nothing could be written; it is reported as ENOENT,
            // otherwise as the errno left by WritePrivateFile.
            const int e = def.empty() ? ENOENT : errno;
            const std::string sys = platform::SystemErrorText(e);
            char buf[4096];
            if (!sys.empty()) {
                std::snprintf(
                    buf, sizeof buf,
                    "Configuration file %s was not found and creation of default configuration also "
                    "failed because '%s'.\r\n\r\nPlease note configuration changes will not be saved.",
                    path.c_str(), sys.c_str());
            } else {
                std::snprintf(buf, sizeof buf,
                              "Configuration file %s was not found and default configuration also failed. "
                              "Configuration changes will not be saved.",
                              path.c_str());
            }
            ui_.Show(buf, platform::MsgIcon::Error);
            // Returns without parsing, so enabled_ stays false.
            return false;
        }
    }

    RemoveStaleTemporaries(path);
    // A file we cannot write is made writable again; a file others can read is closed to them, as
    // it holds passwords. Through the opened file: a path that names a directory, a FIFO or a
    // device (or a link to one) is left as it is.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Keeps only the permission bits. For a file owned by the effective user, group and other
        // bits are dropped. Example: 0644 becomes 0600, and 0444 becomes 0400 and then 0600
        // through the next line.
        mode_t mode = st.st_mode & 07777;
        if (st.st_uid == ::geteuid()) mode &= 0700;
        if (!(st.st_mode & S_IWUSR) || ::access(path.c_str(), W_OK) != 0) mode |= S_IWUSR;
        // The result of fchmod is not checked. The test below checks again after the change, so
        // the read-only message appears only when the change did not take effect.
        if (mode != (st.st_mode & 07777)) ::fchmod(fd, mode);
        if (::access(path.c_str(), W_OK) != 0 || (::fstat(fd, &st) == 0 && !(st.st_mode & S_IWUSR)))
            ui_.Show(Format("Configuration file '%s' is read only! Changes will not be saved", path),
                     platform::MsgIcon::Information);
    }
    if (fd >= 0) ::close(fd);

    enabled_ = Parse(path);
    if (!enabled_) {
        // A failed parse may leave a partial tree; it is discarded so that nothing half-loaded is
        // ever saved.
        doc_.reset();
        return false;
    }
    // Runs only on a parsed tree, so that Find can reach stravikDevice.
    ReplaceUnusableFolders();
    return true;
}

void Config::ReplaceUnusableFolders() {
    // The fallback folders come from a default-constructed StravikDeviceSettings; the references
    // in the table below point into this local object.
    const StravikDeviceSettings defaults;
    const struct {
        const char* attribute;
        const std::string& fallback;
    } folders[] = {{"downloadDir", defaults.downloadDir}, {"localFolder", defaults.localFolder}};
    pugi::xml_node device = Find("stravikDevice");
    if (!device) return;
    std::string message;
    for (const auto& f : folders) {
        pugi::xml_attribute a = device.attribute(f.attribute);
        // A missing attribute counts as "", which is usable, so it is neither reported nor
        // created.
        const std::string_view text = a ? a.value() : "";
        if (IsUsableFolderText(text)) continue;
        if (!message.empty()) message += "\r\n";
        message += "The folder \"" + std::string(text) + "\" (" + f.attribute + " in " + path_ +
                   ") cannot be used on this system: " + UnusableFolderReason(text) +
                   ". The default folder is used instead.";
        // Taken as the default from here on (a later save stores it), so that nothing is ever
        // created under such a name in the current directory.
        a = f.fallback.c_str();
    }
    // All refused folders go into one warning, one line each.
    if (!message.empty()) ui_.Show(message, platform::MsgIcon::Warning, "Config File");
}

bool Config::Parse(const std::string& path) {
    std::string text;
    std::string description;
    int row = 0;
    bool rootMissing = false;
    if (ReadWholeFile(path, text, description)) {
        // A file without the mark is saved without it.
        bom_ = text.compare(0, kBom.size(), kBom) == 0;
        if (bom_) text.erase(0, kBom.size());
        // A file saved by the Windows program holds its texts ("°F" in a title) in its code page.
        if (platform::NeedsUtf8Repair(text)) text = platform::Utf8FromWindowsText(text);
        // Declarations and comments are kept in the tree, so they survive a save.
        const unsigned flags = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments;
        const pugi::xml_parse_result result =
            doc_.load_buffer(text.data(), text.size(), flags, pugi::encoding_utf8);
        description = result.description();
        if (result) {
            const pugi::xml_node root = doc_.document_element();
            // A well-formed file with another root element is refused like a syntax error, with
            // its row taken from the position of that root.
            if (std::string_view(root.name()) == kRootName) {
                // The tree is UTF-8 now, and is saved so.
                const pugi::xml_node decl = doc_.first_child();
                // The declaration is changed to say utf-8 because the text was converted before
                // parsing.
                if (decl.type() == pugi::node_declaration && decl.attribute("encoding"))
                    decl.attribute("encoding").set_value("utf-8");
                return true;
            }
            rootMissing = true;
            row = root ? RowOf(text, root.offset_debug()) : 0;
        } else if (result.status == pugi::status_no_document_element) {
            rootMissing = true;
            row = RowOf(text, result.offset);
        } else {
            // If the file cannot be read at all, description holds the read problem and the row
            // stays 0.
            row = RowOf(text, result.offset);
        }
    }
    // A missing root gets its own message first; the general load error follows in every failure
    // case.
    if (rootMissing)
        ui_.Show("Parent element <Helmscope> not found in config file", platform::MsgIcon::Error,
                 "Config File");
    char buf[4096];
    std::snprintf(buf, sizeof buf, "Error occurred while loading config file '%s'.\r\nDesc: '%s' at row: %d",
                  path.c_str(), description.c_str(), row);
    ui_.Show(buf, platform::MsgIcon::Error);
    return false;
}

bool Config::SaveConfig() {
    if (!enabled_) return false;
    // Without a loaded path, the file name is placed in the configuration folder.
    if (path_.empty()) path_ = folder_ + "/" + kFileName;
    // A declaration is added when the tree has none. format_no_declaration stops pugixml from
    // writing a second one, so exactly one appears.
    if (!doc_.first_child() || doc_.first_child().type() != pugi::node_declaration) {
        pugi::xml_node decl = doc_.prepend_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "utf-8";
    }
    std::ostringstream out;
    doc_.save(out, "    ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    std::string bytes = bom_ ? std::string(kBom) : std::string();
    // pugixml writes LF line ends; they become CR LF here.
    bytes += ToCrLf(out.str());
    return WritePrivateFile(path_, bytes);
}

bool Config::RestoreDefaults() {
    // This works whether or not the load succeeded, because enabled_ is not checked. A SaveConfig
    // made after it writes the tree in memory over the restored file.
    if (ui_.Ask(
            "Are you sure you want to restore default options? All graph colors, data settings etc. will be "
            "reset.",
            platform::MsgButtons::YesNo, platform::MsgIcon::Question) != platform::MsgAnswer::Yes)
        return false;
    const std::string path = path_.empty() ? folder_ + "/" + kFileName : path_;
    const std::string def = shipped_.Read(kFileName).value_or(std::string());
    if (def.empty() || !WritePrivateFile(path, def)) {
        // The same ENOENT or errno choice as in LoadConfig.
        ui_.Show(platform::SystemErrorText(def.empty() ? ENOENT : errno), platform::MsgIcon::Error);
        return false;
    }
    ui_.Show("Default options have been restored", platform::MsgIcon::Information);
    return true;
}

pugi::xml_node Config::SelectNode(const std::string& query) const {
    if (!enabled_) return {};
    // A name that is not valid XPath makes pugixml throw; the exception is turned into an empty
    // result.
    try {
        return doc_.select_node(query.c_str()).node();
    } catch (const std::exception&) {
        return {};  // a name that is not a valid path finds nothing
    }
}

pugi::xml_attribute Config::SelectAttribute(const std::string& query) const {
    if (!enabled_) return {};
    try {
        return doc_.select_node(query.c_str()).attribute();
    } catch (const std::exception&) {
        return {};
    }
}

pugi::xml_node Config::Find(std::string_view name) const {
    // Example: "tracks/track" becomes "//tracks/track", the first such element anywhere in the
    // tree.
    return SelectNode("//" + std::string(name));
}

pugi::xpath_node_set Config::FindAll(std::string_view name) const {
    if (!enabled_) return {};
    try {
        return doc_.select_nodes(("//" + std::string(name)).c_str());
    } catch (const std::exception&) {
        return {};
    }
}

pugi::xml_attribute Config::FindAttribute(std::string_view attribute) const {
    return SelectAttribute("//@" + std::string(attribute));
}

pugi::xml_attribute Config::FindAttribute(std::string_view element, std::string_view attribute) const {
    // Example: ("dialType", "showDial") becomes "//dialType/@showDial".
    return SelectAttribute("//" + std::string(element) + "/@" + std::string(attribute));
}

pugi::xml_node Config::Root() const {
    if (!enabled_) return {};
    return doc_.child(kRootName);
}

pugi::xml_node Config::FindOrCreate(std::string_view name) {
    if (!enabled_) return {};
    // The lookup searches the whole tree, but creation starts at the root. An element of that name
    // nested elsewhere is therefore returned instead of a new one.
    if (pugi::xml_node found = Find(name)) return found;
    pugi::xml_node node = Root();
    std::string_view rest = name;
    while (node && !rest.empty()) {
        const auto slash = rest.find('/');
        const std::string step(rest.substr(0, slash));
        pugi::xml_node child = node.child(step.c_str());
        // Existing steps are reused. Example: "miscSettings/x" with miscSettings present appends
        // only x. If the root is missing, node is empty and the result is empty.
        node = child ? child : node.append_child(step.c_str());
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return node;
}

void Config::StampVersion() {
    if (!enabled_) return;
    pugi::xml_node root = doc_.child(kRootName);
    if (!root) root = doc_.append_child(kRootName);
    pugi::xml_attribute v = root.attribute("version");
    if (!v) v = root.append_attribute("version");
    // Overwrites any earlier version with kVersion.
    v = kVersion;
}

int Config::Version() const {
    const pugi::xml_node root = Root();
    const int v = root ? root.attribute("version").as_int(0) : 0;
    // A file with no version, or version 0, reads as version 1; ReadTrackSettings then ignores
    // autoArrange.
    return v == 0 ? 1 : v;
}
