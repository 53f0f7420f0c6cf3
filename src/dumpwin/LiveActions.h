#pragma once

#include "dump/Dump.h"
#include "dumpwin/Document.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class QAction;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolBar;

namespace kavrel::dumpwin {

class DumpWindow;
class PortSource;

// The dump window's MIDI side: receiving from an input port into the window (Receive, Stop),
// saving what is shown as a raw .syx file (Save as), and sending messages to an output port
// in the background with a progress bar and Cancel (Send).
class LiveActions : public QObject {
    Q_OBJECT
public:
    explicit LiveActions(DumpWindow* window);
    ~LiveActions() override;

    void AddToFileMenu(QMenu* file);
    void AddToToolBar(QToolBar* bar);

    // Starts receiving from the input port `port` into the (new, empty) window. False, after
    // an error box, when the port cannot be opened.
    bool Receive(const QString& port);
    void StopReceiving();
    // Writes the messages shown, in the order they came, as a raw .syx file.
    void SaveAs();
    // Sends the selected messages, or all when none is selected, to a port the user chooses.
    void Send();
    void CancelSending();

    // The window shows the messages of a port (also after receiving stopped).
    bool Live() const { return doc_ != nullptr; }
    bool Receiving() const;
    bool Sending() const { return job_ != nullptr; }
    // Received messages that no Save as has written yet.
    std::size_t Unsaved() const;
    // Asks before received messages are lost; true when the window may close.
    bool MayClose();

    QString Title() const;
    QString Summary() const;
    qsizetype SummaryHead() const; // the length of the port name at the start of Summary()
    void UpdateActions();

    QProgressBar* SendProgress() const { return sendProgress_; }
    QPushButton* CancelSendButton() const { return cancelSend_; }

signals:
    void ReceivingFinished();
    void SendingFinished();

private:
    struct Job;
    void OnBatch(Batch&& batch);
    void OnReceivingFinished(const std::optional<std::string>& error);
    void OnSent(std::size_t messages);
    void OnSendingFinished();
    std::vector<std::size_t> RecordsToSend() const;
    bool Confirm(const QString& question);
    void Error(const QString& text);

    DumpWindow* w_;
    QAction *actReceive_, *actStop_, *actSaveAs_, *actSend_;
    QProgressBar* sendProgress_;
    QPushButton* cancelSend_;
    PortSource* source_ = nullptr;
    std::shared_ptr<Document> doc_; // the port's messages
    dump::Summary counts_;          // of doc_, kept as messages arrive
    std::uint64_t receivedBytes_ = 0;
    std::size_t saved_ = 0; // messages of doc_ written by the last Save as
    std::shared_ptr<Job> job_;
    std::thread sender_;
};

} // namespace kavrel::dumpwin
