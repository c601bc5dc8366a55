#pragma once
// The main view's WITS0 input commands: "From WITS0 Serial..." (the "Download from WITS0" dialog,
// then the serial input started or reconfigured) and "From WITS0 &Network..." (the WITS input
// sources dialog, then the sources connected). The view's source label reads "WITS".
//
// The network sources are connected on a worker thread (each may take up to 10 s to refuse), so
// the user-interface thread never waits on a connect: after the menu command, after a click on the
// source label and at each automatic reconnection. The opened device comes back to it through a
// queued call; a result that arrives after this object is gone, or after another source was
// chosen, is dropped with its device.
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

    wits::WitsInput& Input() { return input_; }
    modbus::WitsModbusServer& ModbusServer() { return modbusServer_; }
    // Whether the session is opening the network sources.
    bool Connecting() const { return connecting_; }

signals:
    // A network connect finished (connected or not), on the user-interface thread.
    void NetworkConnectFinished(bool connected);

private:
    bool ConnectSerial(std::unique_ptr<CDevice> device, CTidemarkDoc::DriverFactory factory);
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
