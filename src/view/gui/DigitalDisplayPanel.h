#pragma once
// CDigitalDisplayPanel: the grid of read-outs beside the chart (one per header column), their
// command menu against the logger, and the alarm monitor that colours them. The view hands in
// headers and records and tells it when recording stops; everything the panel needs from the
// document and the application comes through Context, so the panel runs without either.
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/CurveSettings.h"
#include "jobdata/Data.h"
#include "jobdata/JobHeader.h"
#include "platform/UiHost.h"
#include "utility/LoggerCommands.h"
#include "view/AlarmMonitor.h"
#include "view/DigitalDisplays.h"

class CDigitalDisplay;
class CDigitalAlarmThread;
class CSpeedoMeter;

class CDigitalDisplayPanel : public QWidget {
    Q_OBJECT
public:
    struct Context {
        std::function<bool()> loggerSource;   // the source is the logger hardware
        std::function<bool()> loggerOverTcp;  // ... on its live TCP link
        std::function<std::string()> loggerAddress;
        std::function<int()> utilityPort;
        std::function<void(int column)> openCurveSettings;
        // 0 none, 1 connected, 2 failed (the dial's lamp).
        std::function<int()> connectionState;
        // "Enter Value": the value typed for the variable, or nothing when cancelled.
        std::function<std::optional<double>(const std::string& name)> askValue;
        // Runs Zero, Undo and Enter Value at the logger; not owned, outlives the panel.
        utility::LoggerCommands* commands = nullptr;
    };
    enum class Command { Zero, Undo, EnterValue, Acknowledge };

    CDigitalDisplayPanel(platform::IUiHost& ui, Context context, QWidget* parent = nullptr);
    ~CDigitalDisplayPanel() override;

    // GUI thread. Names, units, colours, precision, visibility and custom flags of the columns.
    void ApplyHeader(const JobHeader& header, const CurveSettingsMap& curves);
    // Any thread: the values shown (raw or averaged, as the chart reads them) and the raw record
    // for the alarm check.
    void OnRecord(const Data& shown, const Data& raw);
    void SetAveraged(bool on);
    // The dial's logger texts (serial number, firmware and FPGA versions) from header.
    void SetLoggerTexts(const JobHeader& header);
    // Recording stopped: alarms cleared.
    void ResetAlarms();
    void SetAlarmSettings(view::AlarmSettings settings);
    void SetTotalInRow(int totalInRow);
    int TotalInRow() const { return totalInRow_; }
    // The source changed (connected or stopped): the alarm reports follow it.
    void RefreshSource();
    void LayOut();

    CDigitalDisplay* Display(int column) const;
    CSpeedoMeter* Dial() const { return dial_; }
    // "A&nalog Dial": the dial, or a large read-out in its place.
    void ShowDial(bool on);
    int DialColumn() const { return dialColumn_.load(); }
    CDigitalAlarmThread& AlarmThread() const { return *alarmThread_; }
    view::CAlarmMonitor& Monitor() const { return *monitor_; }
    // A display's command, as its menu runs it.
    void RunCommand(int column, Command command);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowMenu(CDigitalDisplay& d, QPoint globalPos);
    void Zero(CDigitalDisplay& d);
    void Undo(CDigitalDisplay& d);
    void EnterValue(CDigitalDisplay& d);

    platform::IUiHost& ui_;
    Context context_;
    std::array<CDigitalDisplay*, kMaxVariables> displays_{};
    std::array<bool, kMaxVariables> digitalVisible_{};
    int varCount_ = 0;
    int totalInRow_ = 3;
    int dialBottom_ = 0;
    CSpeedoMeter* dial_ = nullptr;
    std::atomic<int> dialColumn_{-1};  // read on the acquisition thread
    // What the monitor thread reads of the source, taken on the GUI thread.
    struct SourceSnapshot {
        bool overTcp = false;
        std::string address;
        int port = 0;
    };
    mutable std::mutex sourceMutex_;
    SourceSnapshot source_;
    std::unique_ptr<CDigitalAlarmThread> alarmThread_;
    std::unique_ptr<view::CAlarmMonitor> monitor_;
};
