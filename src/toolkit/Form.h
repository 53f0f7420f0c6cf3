#pragma once

#include <QWidget>
#include <functional>

namespace kavrel::tk {

// A top-level window with the two window events the program uses, both through Dispatch:
// OnShow when the window is shown (not when restored from minimised), OnActivate each time
// it becomes the active window.
class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);

    std::function<void()> OnShow;
    std::function<void()> OnActivate;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
};

} // namespace kavrel::tk
