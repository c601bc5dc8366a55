#pragma once
// "From Stravik Cloud...": the "Download From Cloud" dialog on the stored relay settings, then the
// relay's connection as the view's source (label "Server"): the driver logs in for the chosen box
// and reads the logger's stream that follows.
#include <QObject>
#include <memory>

class AppCore;
class CDevice;
class CTidemarkDoc;
class CTidemarkView;
namespace platform {
class IUiHost;
}

class CCloudCommands : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSourceLabel = "Server";
    static constexpr int kConnectTimeoutMs = 10000;

    CCloudCommands(AppCore& app, CTidemarkDoc& doc, platform::IUiHost& ui);

    void SetView(CTidemarkView* view) { view_ = view; }
    void OnFromCloud();
    // Connects to the stored relay settings as the view's source; true when connected.
    bool Connect();

private:
    std::unique_ptr<CDevice> MakeDevice() const;

    AppCore& app_;
    CTidemarkDoc& doc_;
    platform::IUiHost& ui_;
    CTidemarkView* view_ = nullptr;
};
