// The application's playback commands: Data > From File and Tools > Combine Data Files.
#include "document/gui/CombineFileDlg.h"
#include "document/gui/FromFileDlg.h"
#include "shell/TidemarkApp.h"
#include "view/gui/TidemarkView.h"

void CTidemarkApp::OnFromFile() {
    RunFromFileCommand(
        *doc_, ui_, core_.Profile(), core_.DataFolder(),
        [this](std::unique_ptr<CFileDevice> device) { return view_->ConnectFileSource(std::move(device)); },
        frame_.get());
    UpdateCommandStates();
}

void CTidemarkApp::OnCombineDataFiles() {
    CCombineFileDlg dlg(core_.DataFolder(), ui_, frame_.get());
    dlg.exec();
}
