#pragma once
// The main view's WITS0 input commands: "From WITS0 Serial..." (the "Download from WITS0" dialog,
// then the serial input started or reconfigured) and "From WITS0 &Network..." (the WITS input
// sources dialog, then the sources connected). The view's source label reads "WITS".
//
// The network sources are opened by the acquisition session on its own thread (each may take up
// to 10 s to refuse), so the user-interface thread never waits on a connect: after the menu
// command, after a click on the source label and at each automatic reconnection.
//
// While another source runs (a logger, a file, Modbus, ...) both commands are disabled, as every
// other source command is: a WITS0 input starts after "Stop Recording", never by replacing a job
// without a word, and a dialog whose "Start Acquisition" starts nothing would mislead. While a
// WITS0 input runs its own command stays enabled: the serial dialog restarts (reconfigures) the
// serial input, and the sources dialog reconfigures it with source 0. The sources dialog also
// stays enabled while the network input runs, to look at or change its sources; those changes
// are saved and take effect at its next start, and its OK says so in a message box.
#include <QObject>
#include <QPointer>
#include <memory>
#include <thread>

#include "modbus/WitsModbusServer.h"
#include "wits/WitsInput.h"

class AppCore;
class CTidemarkDoc;
class CTidemarkView;
class CMainFrame;
class QtUiHost;

class CWitsInputCommands : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSourceLabel = "WITS";

    CWitsInputCommands(AppCore& app, CTidemarkDoc& doc, QtUiHost& ui, CMainFrame& frame);
    ~CWitsInputCommands() override;

    void SetView(CTidemarkView* view);
    void SetModbusBindAddress(const std::string& address) { input_.SetModbusBindAddress(address); }
    void OnFromWitsSerial();
    void OnFromWitsNetwork();
    // Enables the two commands as the running source allows (the frame calls it whenever the
    // source's state changes).
    void UpdateCommandStates();
    // Shown after OK in the sources dialog while the network input runs.
    static constexpr const char* kSavedForNextStart =
        "The WITS0 input settings have been saved. The running WITS0 network input keeps its "
        "sources and mapping; the new settings are used from its next start (Stop Recording, then "
        "From WITS0 Network...).";

    wits::WitsInput& Input() { return input_; }
    modbus::WitsModbusServer& ModbusServer() { return modbusServer_; }
    // Whether the session is opening the network sources.
    bool Connecting() const { return connecting_; }

signals:
    // A network connect finished (connected or not), on the user-interface thread.
    void NetworkConnectFinished(bool connected);

private:
    bool ConnectSerial(std::unique_ptr<CDevice> device, CTidemarkDoc::DriverFactory factory);
    bool NetworkInputRunning() const;
    bool SerialAllowed() const;
    bool NetworkAllowed() const;
    // Hands the network sources to the acquisition session.
    void OpenNetwork(bool unattended);
    void ShowModbusFailure();
    // The view's source state changed: NetworkConnectFinished when a network attempt ended.
    void OnSourceState();

    AppCore& app_;
    CTidemarkDoc& doc_;
    QtUiHost& ui_;
    CMainFrame& frame_;
    // Declared first: the input's drivers and devices feed it until they end.
    modbus::WitsModbusServer modbusServer_{wits::kMaxWitsNetworkSources};
    wits::WitsInput input_;
    CTidemarkView* view_ = nullptr;
    bool connecting_ = false;
};
