#pragma once

#include "instrument/Backup.h"
#include "midi/Midi.h"
#include "toolkit/GuiQueue.h"

#include <QDialog>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace kavrel::dumpwin {

class Services;

// Tools ▸ Backup…: runs a requests file (hex, one request per line, with "wait" and "expect"
// lines) against an instrument: each request sent to the output, its replies from the input
// checked and kept in the folder as NNN.syx (one file per request) and all.syx, a request
// tried again while its replies are bad, short or absent. A progress bar counts the
// requests; Cancel stops after the reply being taken. At the end all.syx opens in a dump
// window.
//
// Event contract: Start() reads and checks the file on the GUI thread (a fault names its line
// and nothing is sent), then runs the backup on a thread of its own, which hands each
// request's result to the GUI thread as it ends; Finished() is emitted once the run is over.
// Closing or destroying the dialog stops a run under way and waits for its thread.
class BackupDialog : public QDialog {
    Q_OBJECT
public:
    using Opener = std::function<midi::Result<std::unique_ptr<midi::Backend>>()>;

    // `timing` holds the time-out and idle time of each request (retries, resume and the
    // handshake come from the controls).
    // `services` asks before an earlier backup is replaced and opens all.syx at the end.
    BackupDialog(Opener open, Services& services, QWidget* parent = nullptr,
                 instrument::BackupOptions timing = {});
    ~BackupDialog() override;

    QLineEdit* File() const { return file_; }
    QLineEdit* Folder() const { return folder_; }
    QComboBox* To() const { return to_; }
    QComboBox* From() const { return from_; }
    QCheckBox* Resume() const { return resume_; }
    QCheckBox* Handshake() const { return handshake_; }
    QProgressBar* Progress() const { return progress_; }
    QPlainTextEdit* Log() const { return log_; }
    QLabel* Status() const { return status_; }
    QPushButton* StartButton() const { return start_; }
    QPushButton* CancelButton() const { return cancel_; }
    bool Running() const { return running_; }
    // The all.syx of the last run (empty before one ended with replies).
    QString Result() const { return result_; }

    // Starts a backup with what the controls hold, unless one runs.
    void Start();
    // Stops the backup under way after the reply being taken.
    void Cancel();

signals:
    void Finished();

protected:
    void done(int result) override;

private:
    void FillPorts();
    void Reported(const instrument::RequestReport& report, const QString& file, int line);
    void Over(const instrument::BackupVerdict& verdict, const QString& failure);
    void Join();

    Opener open_;
    Services& services_;
    instrument::BackupOptions timing_;
    QLineEdit* file_;
    QLineEdit* folder_;
    QComboBox* to_;
    QComboBox* from_;
    QCheckBox* resume_;
    QCheckBox* handshake_;
    QProgressBar* progress_;
    QPlainTextEdit* log_;
    QLabel* status_;
    QPushButton* start_;
    QPushButton* cancel_;
    QPushButton* close_;
    bool running_ = false;
    QString result_;
    std::atomic<bool> stop_{false};
    tk::GuiQueue posted_; // the backup thread's calls; worker_ is joined before it goes
    std::thread worker_;
};

} // namespace kavrel::dumpwin
