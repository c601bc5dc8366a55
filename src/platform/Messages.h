#pragma once
// The one home of window-message and command numbers. The numbers are kept so that flows can be
// traced between the core (which posts messages through IUiHost::Post), the menu and the handlers.
namespace msg {

inline constexpr int kCmdStopRecording = 32775;    // a driver's reader ended: stop recording
inline constexpr int kAdvGraphRecord = 1025;       // a record for the Advanced Graph window
inline constexpr int kReloadCurveSettings = 1028;  // reload curve settings (Reset Settings)
inline constexpr int kClearChart = 1029;           // clear the chart
inline constexpr int kLoadOverlay = 1030;          // load the overlay
inline constexpr int kAdvGraphClosed = 1032;       // the Advanced Graph window closed
inline constexpr int kErrorText = 1033;            // an error text for the view to show
inline constexpr int kCurveSettingsRequest = 2045;
inline constexpr int kCurveSettingsRequest2 = 2046;
inline constexpr int kReadoutSettingsRequest = 3024;
inline constexpr int kStatusText = 10025;           // a status text for the main frame
inline constexpr int kRemoteViewerChanged = 10823;  // a remote viewer connected or disconnected

}  // namespace msg

// Command numbers of the main menu and the form's buttons; the main frame finds a command's
// QAction with CMainFrame::Action(id) and connects it with CMainFrame::SetCommandHandler.
namespace cmd {

inline constexpr int kFileNew = 57600;
inline constexpr int kFileOpen = 57601;
inline constexpr int kAppExit = 57665;
inline constexpr int kAppAbout = 57664;
inline constexpr int kHelpUserGuide = 57670;  // Help > User Guide (F1)
inline constexpr int kViewStatusBar = 59393;
inline constexpr int kDataOptions = 32788;
inline constexpr int kResetSettings = 32824;
inline constexpr int kRestoreDefaultOptions = 32835;
inline constexpr int kStopRecording = 32775;
inline constexpr int kFromStravik = 32773;
inline constexpr int kFromFile = 32771;
inline constexpr int kFromSerial = 32772;
inline constexpr int kFromWitsSerial = 32837;
inline constexpr int kFromWitsNetwork = 32838;
inline constexpr int kFromNetwork = 32840;
inline constexpr int kFromMqtt = 32990;
inline constexpr int kFromCrossmere = 32861;
inline constexpr int kFromCloud = 32847;
inline constexpr int kFromModbusSerial = 32893;
inline constexpr int kFromModbusNetwork = 32894;
inline constexpr int kLabSensorCalibration = 32877;
inline constexpr int kSensorInterfaceCalibration = 32895;
inline constexpr int kPressureSwitchCalibration = 32883;
inline constexpr int kOutputWitsSerial = 32839;
inline constexpr int kStopWitsOutput = 32843;
inline constexpr int kOutputWitsNetwork = 32864;
inline constexpr int kDefineCustomVariable = 32880;
inline constexpr int kViewCommentsReceived = 32885;
inline constexpr int kChartOptions = 32819;
inline constexpr int kDigitalDisplayOptions = 32866;
inline constexpr int kAlarmOptions = 32856;
inline constexpr int kAnalogDial = 32867;
inline constexpr int kTwoCharts = 32846;
inline constexpr int kFourCharts = 32845;
inline constexpr int kFullScreen = 32776;
inline constexpr int kRestoreScreen = 32779;          // the frame's context menu
inline constexpr int kClearChart = msg::kClearChart;  // a command and a message alike
inline constexpr int kRefreshChart = 32794;
inline constexpr int kComments = 32832;
inline constexpr int kChartComments = 32585;
inline constexpr int kJobInformation = 32784;
inline constexpr int kReportGenerate = 32823;
inline constexpr int kStravikHardware = 32813;
inline constexpr int kAdvancedGraph = 32851;
inline constexpr int kPalisor = 32852;
inline constexpr int kSetupUtility = 32854;
inline constexpr int kCrossmere = 32834;
inline constexpr int kCombineDataFiles = 32881;
inline constexpr int kExportGraph = 32891;
inline constexpr int kExportLas = 32991;          // our own: no resource numbered it
inline constexpr int kFileOpenHistorian = 32992;  // our own
inline constexpr int kFitWholeJob = 32993;        // our own: the chart shows the whole job
inline constexpr int kFollowLive = 32994;         // our own: the chart returns to the newest record
inline constexpr int kStravikDiagnostics = 32897;
inline constexpr int kFatigueCalculation = 32896;
// The form's buttons without a menu item.
inline constexpr int kZeroPressure = 32836;
inline constexpr int kZeroTotals = 32833;

}  // namespace cmd
