#include "toolkit/Form.h"

#include "toolkit/Dispatch.h"

#include <QShowEvent>

namespace kavrel::tk {

Form::Form(QWidget* parent) : QWidget(parent) {}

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
