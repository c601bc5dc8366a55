// File > Open From Historian...: a job of the office historian played back into the chart, as a
// data file is.
#include "app/AppCore.h"
#include "historian/HistorianDevice.h"
#include "historian/HistorianSource.h"
#include "historian/gui/HistorianJobsDlg.h"
#include "shell/TidemarkApp.h"
#include "view/gui/TidemarkView.h"

void CTidemarkApp::OnOpenFromHistorian() {
    if (!ConfirmStopDownloading()) return;
    const std::string stored = historian::ReadHistorianDb(core_.Configuration());
    CHistorianJobsDlg dlg(stored, frame_.get());
    // A job id of zero or less means no job was chosen, so nothing is opened.
    if (dlg.exec() != QDialog::Accepted || dlg.JobId() <= 0) return;
    const std::string conninfo = dlg.ConnInfo();
    // Stored only when changed; a failed save is reported but playback still goes ahead.
    if (conninfo != stored && !historian::WriteHistorianDb(core_.Configuration(), conninfo))
        ui_.SetStatusText("The historian's database could not be saved in the configuration file.");
    const std::int64_t job = dlg.JobId();
    // The factory copies the connection text and job id, so every device it makes reads the same
    // job at kPlaybackRate.
    view_->PlayBackDevice(QStringLiteral("Historian"), [conninfo, job]() -> std::unique_ptr<CDevice> {
        return std::make_unique<historian::HistorianDevice>(
            historian::HistorianJobOptions(conninfo, job, CTidemarkDoc::kPlaybackRate));
    });
    // Refreshes the command states after the source changed.
    UpdateCommandStates();
}
