// "Download from WITS0": the serial dialog in input mode loads and saves the input rows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QPushButton>

#include "platform/ScriptedUiHost.h"
#include "support/GuiTest.h"
#include "support/TempDir.h"
#include "wits/WitsMappingFile.h"
#include "wits/gui/WitsOutputDlg.h"
#include "wits/gui/WitsServerDlg.h"

TEST(WitsInputDlg, InputModeCaptionsAndTheInputHalfOfMappingFiles) {
    gui_test::App();
    platform::ScriptedUiHost ui;
    TempDir dir;
    const std::string path = dir.File("m.csv");
    WriteFileBytes(path, "0,105,2,W,Date\n1,121,2,W,Pressure\n1,108,2,R,Depth\n2,1712,-1,R,Pump\n");
    std::vector<platform::SerialPortInfo> ports(1);
    ports[0].name = "/dev/ttyS0";
    for (const bool running : {false, true}) {
        CWitsOutputDlg dlg(ui, dir.path().string(), ports, wits::WitsLinkSettings{}, {}, running);
        dlg.SetInputMode(running);
        EXPECT_EQ(dlg.windowTitle(), "Download from WITS0");
        EXPECT_EQ(dlg.OkButton()->text(), running ? "Restart Acquisition" : "Start Acquisition");
        EXPECT_EQ(dlg.PortList()->isEnabled(), !running);
        EXPECT_EQ(dlg.BaudList()->isEnabled(), !running);
    }
    CWitsOutputDlg dlg(ui, dir.path().string(), ports, wits::WitsLinkSettings{}, {}, false);
    dlg.SetInputMode(false);
    dlg.SetFileChooser([&](QWidget*, bool, const QString&) { return QString::fromStdString(path); });
    dlg.OnLoadMapping();
    wits::WitsFields fields = dlg.Fields();
    // Date and Time rows come first, then the input rows with their var numbers.
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[2].name, "Depth");
    EXPECT_EQ(fields[2].varNo, 1);
    EXPECT_FALSE(fields[3].enabled);
    dlg.OnSaveMapping();
    wits::WitsMappingFile back;
    ASSERT_TRUE(back.Read(path));
    EXPECT_EQ(back.outputFields.size(), 2u);  // the output half is kept
    ASSERT_EQ(back.inputFields.size(), 4u);
    EXPECT_EQ(back.inputFields[3].name, "Pump");
}

// Load Mapping runs on the window's thread: a FIFO chosen there must not hang it, and a file that
// cannot be read says so instead of leaving the grid as it was without a word.
TEST(WitsInputDlg, LoadMappingRefusesWhatIsNotARegularFileWithAMessage) {
    gui_test::App();
    TempDir dir;
    const std::string fifo = dir.File("m.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string expected =
        "Could not read WITS0 mapping from " + fifo + ". Error: it is not a regular file";
    const auto chooser = [&](QWidget*, bool, const QString&) { return QString::fromStdString(fifo); };
    std::vector<platform::SerialPortInfo> ports(1);
    ports[0].name = "/dev/ttyS0";
    for (const bool input : {false, true}) {
        platform::ScriptedUiHost ui;
        CWitsOutputDlg dlg(ui, dir.path().string(), ports, wits::WitsLinkSettings{}, {}, false);
        if (input) dlg.SetInputMode(false);
        dlg.SetFileChooser(chooser);
        dlg.OnLoadMapping();
        EXPECT_EQ(ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show), std::vector<std::string>{expected});
        EXPECT_EQ(dlg.Fields().size(), 2u);  // the Date and Time rows it had
    }
    platform::ScriptedUiHost ui;
    CWitsServerDlg dlg(ui, dir.path().string(), {}, 5002, {}, false);
    dlg.SetFileChooser(chooser);
    dlg.OnLoadMapping();
    EXPECT_EQ(ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show), std::vector<std::string>{expected});
}
