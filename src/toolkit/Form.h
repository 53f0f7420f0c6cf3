#pragma once

#include <QWidget>
#include <functional>
#include <vector>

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

    // Chains the controls for Tab (and Shift+Tab backwards) in this order. A control that
    // takes no focus itself stands for its children that do, in the order they were made: a
    // radio group for its items, of which Tab stops only at the selected one; a control with
    // none (an up-down stepper, a label) is left out. Hidden and disabled controls keep their
    // place and Tab passes them by. After the last control Tab goes on to the next one in
    // the window's chain: the first, when every focusable control of the window is listed.
    void SetTabOrder(const std::vector<QWidget*>& controls);

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
};

} // namespace kavrel::tk
