#pragma once
// Data > From File: replays a data file (comma-separated, ".csv" in any case) or a logger-format
// text file through the live path at a chosen rate, so the document records it like a logger's
// stream. The dialog itself belongs to the user interface; the steps around it live here so that
// the command line and the tests run them without a window.
#include <functional>
#include <memory>
#include <string>

#include "link/FileDevice.h"
#include "platform/ProfileStore.h"
#include "platform/UiHost.h"

class CTidemarkDoc;

struct FromFileOptions {
    static constexpr int kDefaultRate = 60;  // records per minute: one a second
    static constexpr int kMinRate = 1;
    static constexpr int kMaxRate = 1000000;
    std::string fileName;
    int dataRate = kDefaultRate;
};

// The profile section and its entries.
inline constexpr const char* kFromFileSection = "FileOptions";
FromFileOptions LoadFromFileOptions(const platform::ProfileStore& profile);
bool SaveFromFileOptions(platform::ProfileStore& profile, const FromFileOptions& options);

// True when the name ends in ".csv", compared ignoring case.
bool IsCsvFileName(const std::string& path);
// The file device for the options: their path, their rate (kept within kMinRate..kMaxRate) and CSV
// mode by the extension.
std::unique_ptr<CFileDevice> MakeFromFileDevice(const FromFileOptions& options);

enum class FromFileOutcome { Kept, Cancelled, Connected, Failed };

struct FromFileSteps {
    // Shows the From File dialog with the given options; false on Cancel.
    std::function<bool(FromFileOptions&)> dialog;
    // Connects the device (the view shows "File" as the source around it); empty:
    // ConnectDevice(device, 0) on the document.
    std::function<bool(std::unique_ptr<CFileDevice>)> connect;
};

// The command: asks before stopping a running source ("No" keeps it), shows the dialog, stores
// the options and connects the file.
FromFileOutcome PlayFromFile(CTidemarkDoc& doc, platform::IUiHost& ui, platform::ProfileStore& profile,
                             const FromFileSteps& steps);
