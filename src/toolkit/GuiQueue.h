#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace kavrel::tk {

// Hands calls from worker threads to the GUI thread. A call and everything it captures pass
// through a queue guarded by our own mutex, so a thread checker sees the hand-off ordered;
// Qt's event queue carries only a wake-up without data (a queued call of RunPosted).
//
// Event contract: Post may be called from any thread, the GUI thread included. Each posted
// call runs once on the queue's thread of affinity (the thread that made it, the GUI thread),
// from its event loop, one event per call: in the order the Posts took the queue's lock (so
// in the order posted for each thread), never nested inside Post, and through Dispatch, so no
// exception crosses a Qt frame. None runs after the queue is destroyed: the calls still
// waiting are dropped with it. Make the queue a member of the object whose calls it runs, and
// join the threads that post before it is destroyed.
class GuiQueue : public QObject {
    Q_OBJECT
public:
    explicit GuiQueue(QObject* parent = nullptr);
    ~GuiQueue() override;

    void Post(std::function<void()> call);

private:
    Q_INVOKABLE void RunPosted();

    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
};

} // namespace kavrel::tk
