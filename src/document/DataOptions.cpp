/*
 * Connects the Data Options dialog to the application. LoadDataOptions gathers the shown values
 * from the application, the document and the configuration. ValidateDataOptions checks them when
 * OK is pressed, and StoreDataOptions pushes the confirmed values back into all three.
 * StoreDataOptions compares the values against an earlier set, so MQTT settings are written and
 * the wellbore file is reloaded only when they differ. LocalAddressChoices fills the address list
 * for the data-server setting.
 */
#include "document/DataOptions.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "app/AppCore.h"
#include "app/Config.h"
#include "document/TidemarkDoc.h"
#include "jobdata/JobFile.h"

namespace {

const char* Flag(bool on) {
    return on ? "1" : "0";
}

}  // namespace

DataOptionsValues LoadDataOptions(const AppCore& app, const CTidemarkDoc& doc) {
    DataOptionsValues v;
    v.downloadDir = app.DataFolder();
    v.reportDir = app.ReportFolder();
    v.wellboreFile = doc.WellboreFile();
    // The dialog's box is the inverse of the document's PC-time flag.
    v.useLoggerTimeForFileNames = !doc.UsePcTimeForFileNames();
    // The configuration holds the flags as last stored (also by an earlier confirmation).
    const StravikDeviceSettings device = ReadStravikDevice(app.Configuration());
    v.autoConnect = device.autoConnect;
    v.autoFullScreen = device.autoFullScreen;
    v.server = doc.ServerSettings();
    v.mqtt = ReadMqttSettings(app.Configuration());
    return v;
}

std::vector<std::string> LocalAddressChoices() {
    std::vector<std::string> out{DataServerSettings::kAllAddresses};
    char host[256] = {};
    // Passing one byte less than the buffer keeps its last byte zero, so the name stays terminated
    // even when cut short. A failure here or in the lookup leaves "ALL" as the only choice.
    if (::gethostname(host, sizeof host - 1) != 0) return out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // The host name resolves through the local resolver (the hosts file first on a usual system).
    if (::getaddrinfo(host, nullptr, &hints, &list) != 0) return out;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (!::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) continue;
        // A name can resolve to the same address more than once; only its first appearance is
        // kept.
        if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
    }
    ::freeaddrinfo(list);
    return out;
}

bool ValidateDataOptions(const DataOptionsValues& values, platform::IUiHost& ui) {
    if (!values.wellboreFile.empty()) {
        std::ifstream probe(values.wellboreFile);
        if (!probe) {
            ui.Show(FileErrorText(values.wellboreFile, errno), platform::MsgIcon::Error);
            return false;
        }
    }
    if (const std::string why = CheckMqttSettings(values.mqtt); !why.empty()) {
        ui.Show(why, platform::MsgIcon::Error);
        return false;
    }
    // The folder check runs last, only after the wellbore file and the MQTT settings have both
    // passed; it reports through ui itself.
    return CheckDownloadFolder(values.downloadDir, ui);
}

void StoreDataOptions(AppCore& app, CTidemarkDoc& doc, const DataOptionsValues& before,
                      const DataOptionsValues& values) {
    Config& config = app.Configuration();
    doc.SetWellboreFile(values.wellboreFile);
    app.SetWellboreFile(values.wellboreFile);
    app.SetStartupFlags(values.autoConnect, values.autoFullScreen);
    app.SetDataFolder(values.downloadDir);
    // The job files take the folder back from the application after it is set, so both hold
    // whatever form the application stored.
    doc.JobFiles().SetDataFolder(app.DataFolder());

    // A save follows each section's write, not one save at the end.
    if (pugi::xml_node n = config.FindOrCreate("stravikDevice")) {
        SetAttribute(n, "downloadDir", values.downloadDir);
        config.SaveConfig();
    }
    if (pugi::xml_node n = config.FindOrCreate("wellborePlot")) {
        // The visibility and track number come from the application's current wellbore settings,
        // not from the dialog, so they are written back unchanged.
        const WellboreSettings w = app.Wellbore();
        SetAttribute(n, "fileName", values.wellboreFile);
        SetAttribute(n, "visible", Flag(w.visible));
        SetAttribute(n, "trackNumber", std::to_string(w.trackNumber));
        config.SaveConfig();
    }
    WriteOverlaySettings(config, app.Overlay());
    config.SaveConfig();
    if (pugi::xml_node n = config.FindOrCreate("stravikDevice")) {
        SetAttribute(n, "autoConnect", Flag(values.autoConnect));
        SetAttribute(n, "autoFullScreen", Flag(values.autoFullScreen));
        config.SaveConfig();
    }
    const bool usePcTime = !values.useLoggerTimeForFileNames;
    if (pugi::xml_node root = config.Root()) {
        while (pugi::xml_node old = config.Find("miscSettings")) old.parent().remove_child(old);
        root.append_child("miscSettings").append_child("usePCTimeForCSVFileName").append_attribute("value") =
            Flag(usePcTime);
        config.SaveConfig();
    }
    if (values.mqtt != before.mqtt) WriteMqttSettings(config, values.mqtt);
    app.SetUsePcTimeForCsvFileName(usePcTime);
    doc.JobFiles().SetUsePCTimeForCSVFileName(usePcTime);

    // The wellbore file is read again only when its path changed; the server-settings hint goes to
    // the views on every store.
    if (values.wellboreFile != before.wellboreFile) doc.LoadWellboreFile();
    if (values.server != doc.ServerSettings()) doc.SetServerSettings(values.server);
    doc.UpdateAllViews(IDocumentView::kHintServerSettings);
}
