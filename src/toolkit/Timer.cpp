#include "toolkit/Timer.h"

#include "toolkit/Dispatch.h"

#include <QTimer>

namespace kavrel::tk {

Timer::Timer(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
    // Qt's default coarse timers may fire up to 5 % of the interval early or late.
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, [this] { Dispatch(OnTimer); });
}

void Timer::SetInterval(int milliseconds) {
    if (milliseconds == interval_)
        return;
    interval_ = milliseconds;
    timer_->stop();
    Update();
}

void Timer::SetEnabled(bool enabled) {
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    Update();
}

void Timer::Update() {
    if (enabled_ && interval_ > 0) {
        if (!timer_->isActive())
            timer_->start(interval_);
    } else {
        timer_->stop();
    }
}

} // namespace kavrel::tk
