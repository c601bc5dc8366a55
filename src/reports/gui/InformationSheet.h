#pragma once
// The "Job Information" sheet: three pages over a copy of the job information ("Job Information",
// "Tubing Casing", "Well Information"), and the wellbore file's page ("Completion Diagram").
// Saving goes through the same code as the command line's jobinfo set (reports/JobInfoSave.h).
#include <QDialog>

#include <array>
#include <map>
#include <string>

#include "jobdata/JobInformation.h"
#include "reports/gui/WellboreEntry.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTabWidget;
class CTidemarkDoc;
class Config;

namespace platform {
class IUiHost;
}

namespace reports {

// Page "Job Information": location, crew, company.
class CLocationCrewDlg : public QWidget {
    Q_OBJECT
public:
    CLocationCrewDlg(const JobInformation& info, QWidget* parent = nullptr);
    void Show(const JobInformation& info);
    // Moves the edits and the date into info (without the logo checks of applying).
    void Gather(JobInformation& info) const;
    QLineEdit* Edit(const std::string& key) const;
    QPlainTextEdit* Comments() const { return comments_; }
    QPlainTextEdit* Address() const { return address_; }
    QDateEdit* Date() const { return date_; }
    QPushButton* SaveButton() const { return save_; }
    QPushButton* SaveAsButton() const { return saveAs_; }
    QPushButton* LoadButton() const { return load_; }
    QPushButton* BrowseButton() const { return browse_; }

private:
    std::map<std::string, QLineEdit*> edits_;
    QPlainTextEdit* comments_;
    QPlainTextEdit* address_;
    QDateEdit* date_;
    QPushButton* browse_;
    QPushButton* save_;
    QPushButton* saveAs_;
    QPushButton* load_;
};

// Page "Tubing Casing": completion strings, the tool string, zero and swab.
class CCompletionDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr std::array<const char*, 8> kComponents = {"Rope Socket", "Swivel",        "Stem",
                                                               "Roller stem", "Up stroke jar", "Spring Jar",
                                                               "Tubular Jar", "Knuckle Jar"};
    CCompletionDlg(const JobInformation& info, QWidget* parent = nullptr);
    void Show(const JobInformation& info);
    void Gather(JobInformation& info) const;
    QLineEdit* Edit(const std::string& key) const;
    QComboBox* Component(int row) const;
    QTableWidget* ToolString() const { return tools_; }

private:
    std::map<std::string, QLineEdit*> edits_;
    QTableWidget* tools_;
};

// Page "Well Information": well conditions, line data, installation, pressure control.
class CWellInfo : public QWidget {
    Q_OBJECT
public:
    CWellInfo(const JobInformation& info, int jobType, QWidget* parent = nullptr);
    void Show(const JobInformation& info);
    void Gather(JobInformation& info) const;
    QLineEdit* Edit(const std::string& key) const;
    QLabel* LineLabel(int i) const { return lineLabels_[static_cast<std::size_t>(i)]; }
    QRadioButton* Installation(int i) const { return installation_[static_cast<std::size_t>(i)]; }

    // The line labels and letter code of a report job type.
    static std::array<const char*, 3> LineLabels(int jobType);
    static std::uint8_t LetterCode(int jobType);

private:
    int jobType_;
    std::map<std::string, QLineEdit*> edits_;
    std::array<QLabel*, 3> lineLabels_{};
    std::array<QRadioButton*, 5> installation_{};
};

class CInformationSheet : public QDialog {
    Q_OBJECT
public:
    // doc and config: where Save, Save As and Load go; reportFolder: where the logo is kept.
    CInformationSheet(CTidemarkDoc& doc, Config& config, platform::IUiHost& ui, std::string reportFolder,
                      std::string dataFolder, int jobType, QWidget* parent = nullptr);

    // Gathers the pages into out; true when it differs from the record the sheet opened with.
    bool Collect(JobInformation& out) const;
    // "&Save" of the first page.
    void OnSave();
    // "Save &As..." with a chosen path; "&Load From File..." with a chosen path.
    void SaveAs(const std::string& path);
    void LoadFrom(const std::string& path);

    CLocationCrewDlg* LocationPage() const { return location_; }
    CCompletionDlg* CompletionPage() const { return completion_; }
    CWellInfo* WellPage() const { return well_; }
    CWellboreEntry* WellborePage() const { return wellbore_; }
    QTabWidget* Tabs() const { return tabs_; }

    void accept() override;

private:
    void ShowRecord(const JobInformation& info);

    CTidemarkDoc& doc_;
    Config& config_;
    platform::IUiHost& ui_;
    std::string reportFolder_;
    std::string dataFolder_;
    JobInformation original_;
    QTabWidget* tabs_;
    CLocationCrewDlg* location_;
    CCompletionDlg* completion_;
    CWellInfo* well_;
    CWellboreEntry* wellbore_;
};

}  // namespace reports
