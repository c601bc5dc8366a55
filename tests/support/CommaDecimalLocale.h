#pragma once
// Runs a test under a locale that writes numbers with a decimal comma (German): Qt's default
// locale, and the C library's numbers where the code under test formats with printf. Restores
// both when it goes. Header-only: only the GUI test programs link Qt.
#include <QLocale>
#include <clocale>
#include <string>

namespace test_support {

class CommaDecimalLocale {
public:
    CommaDecimalLocale() : qt_(QLocale()) {
        const char* c = std::setlocale(LC_NUMERIC, nullptr);
        c_ = c ? c : "C";
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        cLibrary_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~CommaDecimalLocale() {
        QLocale::setDefault(qt_);
        std::setlocale(LC_NUMERIC, c_.c_str());
    }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    // False when the system has no de_DE.UTF-8 (scripts/install-deps.sh generates it): printf
    // then still writes a decimal point.
    bool CLibrary() const { return cLibrary_; }

private:
    QLocale qt_;
    std::string c_;
    bool cLibrary_ = false;
};

}  // namespace test_support
