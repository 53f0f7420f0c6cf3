#include "toolkit/GuiQueue.h"

#include "toolkit/Dispatch.h"

#include <QMetaObject>
#include <utility>

namespace kavrel::tk {

GuiQueue::GuiQueue(QObject* parent) : QObject(parent) {}

// Qt discards the wake-ups still queued for this object; the calls waiting here go with it.
GuiQueue::~GuiQueue() = default;

void GuiQueue::Post(std::function<void()> call) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }
    // One wake-up per call, so the calls interleave with other events as their own would.
    QMetaObject::invokeMethod(this, "RunPosted", Qt::QueuedConnection);
}

void GuiQueue::RunPosted() {
    std::function<void()> call;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (calls_.empty())
            return;
        call = std::move(calls_.front());
        calls_.pop_front();
    }
    // Outside the lock: the call may post again, or open a dialog whose event loop runs the
    // calls after it.
    Dispatch(call);
}

} // namespace kavrel::tk
