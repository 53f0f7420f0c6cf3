#include "toolkit/Form.h"

#include "toolkit/Dispatch.h"

#include <QShowEvent>

namespace kavrel::tk {

Form::Form(QWidget* parent) : QWidget(parent) {}

void Form::SetTabOrder(const std::vector<QWidget*>& controls) {
    // Qt's setTabOrder silently skips a widget that takes no focus.
    std::vector<QWidget*> chain;
    for (QWidget* control : controls) {
        if (control->focusPolicy() != Qt::NoFocus) {
            chain.push_back(control);
            continue;
        }
        for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->focusPolicy() != Qt::NoFocus)
                chain.push_back(child);
        }
    }
    for (std::size_t i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

bool Form::event(QEvent* e) {
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::WindowActivate)
        Dispatch(OnActivate);
    return handled;
}

void Form::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Spontaneous shows come from the window system (a restore), not from show().
    if (!e->spontaneous())
        Dispatch(OnShow);
}

} // namespace kavrel::tk
