#pragma once

#include "toolkit/Dispatch.h"
#include "toolkit/Timer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavrel::tk::testing {

// Records what ShowError would show for as long as it lives.
class ErrorLog {
public:
    ErrorLog() {
        SetErrorReporter([this](const std::string& text) { messages.push_back(text); });
    }
    ~ErrorLog() { SetErrorReporter({}); }
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

    std::vector<std::string> messages;
};

// Runs `inspect` on the modal message box once it is up and active (from the box's own
// event loop), then closes it with its OK button; gives up quietly if no box appears.
inline void WhenMessageBoxShows(std::function<void(QMessageBox*)> inspect) {
    auto* poll = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, tries, inspect] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Give the window system a moment to activate the box before looking at the focus.
        if ((!box || !box->isActiveWindow()) && ++*tries < 500)
            return;
        poll->stop();
        poll->deleteLater();
        if (!box)
            return;
        inspect(box);
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            box->done(0);
    });
    poll->start(10);
}

// Ends the timer's current interval at once, as the event loop does when it elapses.
inline void FireTimer(Timer* timer) {
    auto* qt = timer->findChild<QTimer*>();
    if (!qt || !qt->isActive())
        return;
    QTimerEvent elapsed(qt->timerId());
    QCoreApplication::sendEvent(qt, &elapsed);
}

// Shows a top-level widget and waits until it is the active window.
inline bool ShowActive(QWidget* window) {
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

} // namespace kavrel::tk::testing
