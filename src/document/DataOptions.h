#pragma once
// The settings of the Data Options dialog without the dialog: what it shows, the checks of its OK
// button and what OK stores. The Qt dialog (document/gui/DefOptions) is a thin layer over this.
#include <string>
#include <vector>

#include "document/DocumentSettings.h"
#include "document/MqttSettings.h"
#include "platform/UiHost.h"

class AppCore;
class CTidemarkDoc;

struct DataOptionsValues {
    std::string downloadDir;                // as shown: the application's data folder
    std::string reportDir;                  // shown and browsable; the configuration has no key for it
    std::string wellboreFile;               // as shown: the application's wellbore file
    bool useLoggerTimeForFileNames = true;  // check box 1699: the inverse of usePCTimeForCSVFileName
    bool autoConnect = false;
    bool autoFullScreen = false;
    DataServerSettings server;
    MqttSettings mqtt;  // the MQTT relay (its owner applies what OK stored)
};

// The values the dialog opens with.
DataOptionsValues LoadDataOptions(const AppCore& app, const CTidemarkDoc& doc);

// "ALL" followed by each IPv4 address of this computer's host name (duplicates left out).
std::vector<std::string> LocalAddressChoices();

// The OK checks: the wellbore file (when given) opens for reading, a temporary file can be made
// in the download folder and the MQTT relay's settings can be used. Failures are shown through ui; false
// keeps the dialog open.
bool ValidateDataOptions(const DataOptionsValues& values, platform::IUiHost& ui);

// Stores what OK confirmed: the wellbore file and data folder into the application and the
// document, the configuration (downloadDir, wellborePlot, overlay, autoConnect, autoFullScreen,
// miscSettings, mqtt when changed) with a save after each write, then the document's part: the wellbore file
// read again when it changed, the data-server settings, and hint 3 to the views.
void StoreDataOptions(AppCore& app, CTidemarkDoc& doc, const DataOptionsValues& before,
                      const DataOptionsValues& values);
