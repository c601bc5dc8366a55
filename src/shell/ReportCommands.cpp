// The application's job information and report commands: File > Job Information... and
// Report Generate....
#include "reports/ReportSettings.h"
#include "reports/gui/InformationSheet.h"
#include "reports/gui/ReportRunner.h"
#include "shell/AdvancedGraphCommands.h"
#include "shell/MainFrame.h"
#include "shell/TidemarkApp.h"
#include "view/gui/TidemarkView.h"

// The job type is read from the stored report settings each time the sheet opens, so the sheet
// reflects whatever was last saved; exec blocks until the user closes it.
void CTidemarkApp::OnJobInformation() {
    const int jobType = reports::ReadReportSettings(core_.Configuration()).jobType;
    reports::CInformationSheet sheet(*doc_, core_.Configuration(), ui_, core_.ReportFolder(),
                                     core_.DataFolder(), jobType, frame_.get());
    sheet.exec();
}

// Horizontal rendering is handed to the report code as a callback through the Advanced Graph
// commands, and the chart is passed as null when there is no view.
void CTidemarkApp::OnReportGenerate() {
    reports::ReportCommandOptions options;
    options.renderHorizontal = [this](std::int64_t from, std::int64_t to, std::string& png,
                                      std::string& error) {
        return advanced_->RenderHorizontal(from, to, png, error);
    };
    const std::string path =
        reports::RunReportCommand(*doc_, core_, view_ ? view_->Chart() : nullptr, frame_.get(), options);
    frame_->ShowWrittenFile(tr("Report"), QString::fromStdString(path));
}
