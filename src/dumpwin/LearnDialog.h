#pragma once

#include "dump/Learn.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QThread;
class QTreeWidget;

namespace kavrel::dumpwin {

class DumpWindow;
struct Document;

// The user's checksum rules file: $XDG_CONFIG_HOME/kavrel/rules.txt (~/.config when unset)
// on Linux and other Unix systems, as kavrel-cli reads it; elsewhere rules.txt in Qt's
// application configuration folder.
QString UserRulesPath();

// Reads the user's rules file (none is no error) and hands its rules to the recogniser;
// returns the fault of a line that does not parse ("rules.txt:3:14: ..."), empty when none.
QString LoadUserRules();

// Adds "Learn a rule…" to `menu`: enabled while `window` shows a whole file with messages
// whose checksum convention is unknown, it opens a LearnDialog on it.
void AddLearnAction(DumpWindow* window, QMenu* menu);

// The rules that the messages of a file with unknown conventions follow, as learn finds them,
// with their evidence. "Use" adds the chosen rule to the user's rules file and checks the
// window's file again. The search runs on a thread of its own, over a copy of the unknown
// messages (the window may show another file meanwhile); closing the dialog stops it.
class LearnDialog : public QDialog {
    Q_OBJECT
public:
    LearnDialog(DumpWindow* window, const Document& document);
    ~LearnDialog() override;

    QTreeWidget* Candidates() const { return list_; }
    QPushButton* UseButton() const { return use_; }
    QLabel* Note() const { return note_; }
    // The search has ended and its result is shown.
    bool Done() const { return result_.has_value(); }
    // Adds the selected rule to the rules file and checks the window's file again.
    void UseSelected();

signals:
    void Finished();

private:
    void Show(dump::LearnResult result);
    void UpdateUse();
    void Fail(const QString& text);

    struct Messages; // what the search reads
    QPointer<DumpWindow> window_;
    QString path_; // the file shown
    std::shared_ptr<Messages> messages_;
    QTreeWidget* list_;
    QLabel* note_;
    QPushButton* use_;
    QThread* thread_ = nullptr;
    std::atomic<bool> stop_{false};
    std::optional<dump::LearnResult> result_;
};

} // namespace kavrel::dumpwin
