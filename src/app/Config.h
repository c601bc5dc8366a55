#pragma once
// Helmscope.config: the one XML tree that holds every user setting. It is loaded once at start-up
// and stays in memory; each subsystem reads its section when it needs it, writes it back and saves
// the whole tree at once.
//
// Threads: the tree belongs to the user-interface thread (and to the command line's main thread).
// pugixml nodes are not safe to share; code on another thread asks the owner to read or write.
//
// The file holds passwords (data server, remote viewer, cloud relay), so it is created and saved
// readable by its owner only (mode 0600).
#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <utility>

#include "app/ShippedData.h"
#include "platform/UiHost.h"

class Config {
public:
    static constexpr const char* kFileName = "Helmscope.config";
    static constexpr const char* kRootName = "Helmscope";
    static constexpr const char* kVersion = "2";
    // A configuration file larger than this is refused (it is a few kilobytes).
    static constexpr std::size_t kMaxConfigBytes = std::size_t{16} << 20;

    explicit Config(platform::IUiHost& ui);
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // The configuration folder; the path used by SaveConfig when no file was loaded.
    void SetConfigFolder(const std::string& folder);
    const std::string& Path() const { return path_; }

    // Loads the file, creating it from the shipped default when missing, with the messages the
    // user needs. False leaves the configuration disabled: every read finds nothing, every write is
    // skipped, and the program runs with its built-in defaults.
    bool LoadConfig(const std::string& path);
    // Writes the whole tree back (CR LF line ends; a byte-order mark when the loaded file had one).
    // Failures are not reported to the user; the result says whether the file was written.
    bool SaveConfig();
    // Asks first, then overwrites the file with the shipped default. The tree in memory stays as it
    // is: the defaults take effect at the next start.
    bool RestoreDefaults();

    bool Enabled() const { return enabled_; }

    // The first element that "//name" selects (name may be a path such as "tracks/track").
    pugi::xml_node Find(std::string_view name) const;
    // Every element that "//name" selects, in document order.
    pugi::xpath_node_set FindAll(std::string_view name) const;
    // The first attribute called attribute anywhere in the tree ("//@attribute").
    pugi::xml_attribute FindAttribute(std::string_view attribute) const;
    // The first attribute called attribute of an element that "//element" selects
    // ("//element/@attribute").
    pugi::xml_attribute FindAttribute(std::string_view element, std::string_view attribute) const;

    // The root element; empty while disabled.
    pugi::xml_node Root() const;
    // For writers: the element "//name", or a new one made under the root (creating each step of a
    // path). Empty while disabled, so that writes to it do nothing.
    pugi::xml_node FindOrCreate(std::string_view name);
    // Sets the root's version to "2" (creating the root if needed); run at each new document.
    void StampVersion();
    // The root's version, 1 when missing or zero.
    int Version() const;

    // The default file built into the program.
    static std::string_view DefaultFile();
    // Where the default file comes from when the configuration is missing or restored (the copy
    // built into the program until this is set).
    void SetShippedData(ShippedData shipped) { shipped_ = std::move(shipped); }

private:
    pugi::xml_node SelectNode(const std::string& query) const;
    pugi::xml_attribute SelectAttribute(const std::string& query) const;
    bool Parse(const std::string& path);
    // Folders of stravikDevice that name nothing usable here (a Windows or a relative path) are
    // replaced by their defaults, with one message.
    void ReplaceUnusableFolders();

    platform::IUiHost& ui_;
    pugi::xml_document doc_;
    std::string folder_;
    std::string path_;
    bool enabled_ = false;
    bool bom_ = false;
    ShippedData shipped_;
};

// Sets an attribute of a configuration element, adding it when absent.
void SetAttribute(pugi::xml_node node, const char* name, const std::string& value);

// Writes bytes to path through a temporary file in the same folder and a rename, with mode 0600.
// False with errno set on failure.
bool WritePrivateFile(const std::string& path, std::string_view bytes);
