/*
 * Registers the frame's handlers for graph export, LAS export and the received-comments list. Each
 * runs its dialog or export over the frame and reports the written file through the frame.
 */
#include "shell/ExportCommands.h"

#include <QLineEdit>

#include "app/AppCore.h"
#include "chart/gui/Graph.h"
#include "chart/gui/ViewCommentsDlg.h"
#include "document/DocumentSettings.h"
#include "document/TidemarkDoc.h"
#include "document/gui/ExportLasDlg.h"
#include "platform/Messages.h"
#include "reports/gui/GraphExportRunner.h"
#include "shell/MainFrame.h"
#include "shell/QtUiHost.h"
#include "view/gui/TidemarkView.h"

CExportCommands::CExportCommands(AppCore& app, CTidemarkDoc& doc, CTidemarkView& view, QtUiHost& ui,
                                 CMainFrame& frame)
    : QObject(&frame), app_(app), doc_(doc), view_(view), ui_(ui), frame_(frame) {
    frame_.SetCommandHandler(cmd::kExportGraph, [this] { OnExportGraph(); });
    frame_.SetCommandHandler(cmd::kExportLas, [this] { OnExportLas(); });
    frame_.SetCommandHandler(cmd::kViewCommentsReceived, [this] { OnViewCommentsReceived(); });
}

void CExportCommands::OnExportGraph() {
    reports::GraphExportOptions options;
    // An unset drawer is passed on as an empty function.
    options.renderHorizontal = horizontal_;
    const std::string path = reports::RunExportGraphCommand(doc_, app_, view_.Chart(), &frame_, options);
    frame_.ShowWrittenFile(tr("Graph"), QString::fromStdString(path));
}

void CExportCommands::OnExportLas() {
    // The dialog starts from the job's data file, the report folder and the configured depth
    // variable name.
    CExportLasDlg dlg(doc_.JobFiles().DataFilePath(), app_.ReportFolder(),
                      ReadKnownVariableNames(app_.Configuration()).depth, ui_, &frame_);
    // The dialog closes with OK only once the file is written.
    if (dlg.exec() == QDialog::Accepted) frame_.ShowWrittenFile(tr("LAS"), dlg.Output()->text());
}

void CExportCommands::OnViewCommentsReceived() {
    std::vector<DataComment> comments;
    // Without a chart the dialog opens on an empty list.
    if (Graph::CGraph* chart = view_.Chart()) comments = chart->GetAllComments();
    CViewCommentsDlg dlg(comments, &frame_);
    dlg.exec();
}
