#pragma once
// Window-message and command numbers that cross subsystems. The numbers are kept so that flows can
// be traced between the core (which posts them through IUiHost::Post) and the user interface.
namespace msg {

inline constexpr int kCmdStopRecording = 32775;   // a driver's reader ended: stop recording
inline constexpr int kAdvGraphRecord = 1025;      // a record for the Advanced Graph window
inline constexpr int kReloadCurveSettings = 1028; // reload curve settings (Reset Settings)
inline constexpr int kClearChart = 1029;          // clear the chart
inline constexpr int kLoadOverlay = 1030;         // load the overlay
inline constexpr int kAdvGraphClosed = 1032;      // the Advanced Graph window closed
inline constexpr int kErrorText = 1033;           // an error text for the view to show
inline constexpr int kCurveSettingsRequest = 2045;
inline constexpr int kCurveSettingsRequest2 = 2046;
inline constexpr int kReadoutSettingsRequest = 3024;
inline constexpr int kStatusText = 10025;         // a status text for the main frame
inline constexpr int kRemoteViewerChanged = 10823; // a remote viewer connected or disconnected

}  // namespace msg
