#pragma once

#include <QObject>
#include <functional>

class QTimer;

namespace kavrel::tk {

// A repeating timer: while enabled with a positive interval, OnTimer runs through Dispatch
// every interval, to the millisecond (a precise timer, not a coarse one). Enabling a timer that is
// already enabled does not restart its interval; changing the interval of a running timer does.
// Starts disabled, interval 1000 ms.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);

    int Interval() const { return interval_; }
    void SetInterval(int milliseconds);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    std::function<void()> OnTimer;

private:
    void Update();

    QTimer* timer_;
    int interval_ = 1000;
    bool enabled_ = false;
};

} // namespace kavrel::tk
