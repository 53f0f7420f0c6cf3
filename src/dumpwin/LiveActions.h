#pragma once

#include "dump/Dump.h"
#include "dumpwin/Document.h"
#include "toolkit/GuiQueue.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class QAction;
class QMainWindow;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolBar;

namespace kavrel::dumpwin {

class PortSource;
class Services;
struct PortChoice;
struct RequestChoice;

// What the MIDI side needs of its window.
class LiveHost {
public:
    virtual QMainWindow* Window() = 0;
    virtual Services& Context() = 0;
    virtual const std::shared_ptr<Document>& Shown() const = 0;
    virtual bool Loading() const = 0;
    // Shows the port's new, empty document, its rows in the order they arrive.
    virtual void ShowLive(std::shared_ptr<Document> document) = 0;
    // The one way messages reach a window, from a file or a port: the batch is appended to
    // `document` and shown when it is the one on show.
    virtual void AddBatch(const std::shared_ptr<Document>& document, Batch&& batch) = 0;
    // The records of the rows the user selected, in any order; a current row alone is none.
    virtual std::vector<std::size_t> ChosenRecords() const = 0;
    // Save as for the messages shown: how many were written and whether they were all the
    // document held then, or nothing when nothing was written.
    struct Saved {
        std::size_t messages = 0;
        bool all = false;
    };
    virtual std::optional<Saved> SaveMessagesAs() = 0;
    virtual void Status(const QString& text) = 0;
    // The title, the summary and the actions again.
    virtual void Refresh() = 0;

protected:
    ~LiveHost() = default;
};

// The dump window's MIDI side: receiving from an input port into the window (Receive, Stop),
// requesting (a request sent, its replies received), saving what is shown as a raw .syx file
// (Save as), and sending messages to an output port in the background with a progress bar
// and Cancel (Send).
class LiveActions : public QObject {
    Q_OBJECT
public:
    explicit LiveActions(LiveHost& host);
    ~LiveActions() override;

    void AddToFileMenu(QMenu* file);
    void AddToToolBar(QToolBar* bar);

    // Starts receiving from the input port `port` into the (new, empty) window. False, after
    // an error box, when the port cannot be opened.
    bool Receive(const QString& port);
    // Starts receiving from the request's input port into the (new, empty) window, then sends
    // the request once the input is open. False, after an error box, when a port cannot be
    // opened.
    bool Request(const RequestChoice& request);
    void StopReceiving();
    // Save as for the window's messages (see LiveHost::SaveMessagesAs); true once written.
    bool SaveAs();
    // Sends the messages the user selected, or the whole file when none are, to a port the
    // user chooses.
    void Send();
    void CancelSending();
    // Esc: cancels a send and stops receiving.
    void StopAll();

    // The window shows the messages of a port (also after receiving stopped).
    bool Live() const { return doc_ != nullptr; }
    bool Receiving() const;
    bool Sending() const { return job_ != nullptr; }
    // Received messages that no Save as has written yet, and that the user did not discard.
    std::size_t Unsaved() const;
    // Bytes the input lost because they came faster than the window took them.
    std::uint64_t Lost() const { return lost_; }

    // Asks what the user wants done with what closing would lose: a send under way (stop
    // it?), unsaved messages (Save, Discard, Cancel). True when the window may close; asked
    // once, until ForgetAgreement.
    bool AskBeforeClosing();
    // Another window said no: this one stays, and asks again next time.
    void ForgetAgreement();
    // Asks unless agreed, then stops receiving and sending; true when the window may close.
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
    void OnReceivingFinished(const std::optional<std::string>& error);
    void OnSent(std::size_t messages);
    void OnSendingFinished();
    void StartSending(std::shared_ptr<Job> job);
    std::vector<std::size_t> RecordsToSend() const;
    bool Confirm(const QString& question);
    void Error(const QString& text);

    LiveHost& host_;
    QMainWindow* w_;
    QAction *actReceive_, *actRequest_, *actStop_, *actSaveAs_, *actSend_;
    QProgressBar* sendProgress_;
    QPushButton* cancelSend_;
    PortSource* source_ = nullptr;
    std::shared_ptr<Document> doc_; // the port's messages
    std::uint64_t lost_ = 0;
    std::size_t saved_ = 0;  // messages of doc_ written by the last Save as
    bool discarded_ = false; // the user chose to close without saving
    bool agreed_ = false;    // the user agreed to close
    std::shared_ptr<Job> job_;
    std::thread sender_;
    tk::GuiQueue posted_; // the sending thread's calls to the GUI thread
};

} // namespace kavrel::dumpwin
