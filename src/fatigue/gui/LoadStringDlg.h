#pragma once
// "Load String": every string of the database with its id; choosing one shows its details; a
// string already loaded on a reel cannot be loaded again.
#include <QDialog>
#include <cstdint>

#include "fatigue/StringManager.h"
#include "platform/UiHost.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace fatigue {

class CFatigueLoadManagerString : public QDialog {
    Q_OBJECT
public:
    // strings: loaded by the caller (LoadStrings); reelId: the reel to load on.
    CFatigueLoadManagerString(CStringManager& strings, std::int64_t reelId, platform::IUiHost& ui,
                              QWidget* parent = nullptr);

    QListWidget* StringList() const { return list_; }
    QPushButton* LoadButton() const { return load_; }
    QLabel* LoadedNote() const { return note_; }
    QLabel* DetailName() const { return name_; }
    QLabel* DetailOd() const { return od_; }
    void OnLoad();

private:
    void ShowDetails();
    const StringDefinition* Selected() const;

    CStringManager& strings_;
    std::int64_t reelId_;
    platform::IUiHost& ui_;
    QListWidget* list_;
    QLabel* name_;
    QLabel* manufacturer_;
    QLabel* material_;
    QLabel* od_;
    QLabel* note_;
    QPushButton* load_;
};

}  // namespace fatigue
