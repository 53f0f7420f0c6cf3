#pragma once

#include "instrument/Identify.h"
#include "midi/Midi.h"
#include "toolkit/GuiQueue.h"

#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace kavrel::dumpwin {

// Tools ▸ Identify instruments…: asks every MIDI output who is there and lists, in a table,
// every instrument that answered (the ports it came through, device ID, maker, model,
// version). Echoing ports and ports that would not open are named below the table; when
// nothing answered it says so and what to check.
//
// Event contract: the search runs on a thread of its own (opening the MIDI system included)
// and hands each answer to the GUI thread as it comes; Searched() is emitted once per search
// when it is over. A search starts when the dialog is made and again with "Search again".
// Closing or destroying the dialog ends a search under way and waits for its thread.
class IdentifyDialog : public QDialog {
    Q_OBJECT
public:
    using Opener = std::function<midi::Result<std::unique_ptr<midi::Backend>>()>;

    // `timeout`: seconds to wait for replies once the requests went out.
    explicit IdentifyDialog(Opener open, QWidget* parent = nullptr, double timeout = 1.0);
    ~IdentifyDialog() override;

    // The columns of Table().
    enum Column { ColOutput, ColInput, ColDevice, ColMaker, ColModel, ColVersion, ColCount };

    QTableWidget* Table() const { return table_; }
    QLabel* Status() const { return status_; }
    QPushButton* SearchAgain() const { return again_; }
    bool Searching() const { return worker_.joinable() && !done_; }

    // Starts a search unless one is under way; the table starts empty.
    void Search();

signals:
    void Searched();

protected:
    void done(int result) override;

private:
    void Found(const instrument::Answer& answer);
    void Problem(const QString& text);
    void Over(midi::Result<instrument::IdentifyOutcome> outcome);
    void Stop();

    Opener open_;
    double timeout_;
    QTableWidget* table_;
    QLabel* status_;
    QProgressBar* busy_;
    QPushButton* again_;
    QStringList echoes_;   // inputs that sent the request back
    QStringList problems_; // ports left out, in the user's words
    bool done_ = true;
    std::atomic<bool> stop_{false};
    tk::GuiQueue posted_; // the search thread's calls; before worker_, which is joined first
    std::thread worker_;
};

// The cells of one table row for an instrument's answer, in the order of the columns.
QStringList AnswerCells(const instrument::Answer& answer);

} // namespace kavrel::dumpwin
