#pragma once
// Help > About: the version, when this program was built, the data folder and the maker's site.
#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kWebSite = "https://www.stravik.com";

    CAboutDlg(const QString& dataFolder, QWidget* parent = nullptr);

    // "Helmscope Version x.y.z"
    static QString VersionLine();
    // The date and time this program was built.
    static QString BuildLine();
};
