#include "toolkit/Slider.h"

#include "toolkit/Dispatch.h"

#include <QMouseEvent>
#include <algorithm>
#include <utility>

namespace kavrel::tk {

Slider::Slider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
    // Qt reports an action before applying it; the handler runs once event() has returned.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action != SliderNoAction)
            ++pendingActions_;
    });
}

void Slider::SetPosition(int position) {
    const int limited = std::clamp(position, minimum(), maximum());
    if (limited == value())
        return;
    QSlider::setValue(limited);
    if (OnChange)
        OnChange();
}

bool Slider::event(QEvent* e) {
    const int outer = std::exchange(pendingActions_, 0);
    const bool handled = QSlider::event(e);
    int actions = std::exchange(pendingActions_, outer);
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Only a press the slider took (thumb or track) ends in a notification.
        if (e->isAccepted())
            mouseButton_ = static_cast<QMouseEvent*>(e)->button();
        break;
    case QEvent::MouseButtonRelease:
        // Letting go ends the scroll, which is one more notification even without a move.
        if (mouseButton_ != Qt::NoButton &&
            static_cast<QMouseEvent*>(e)->button() == mouseButton_) {
            mouseButton_ = Qt::NoButton;
            ++actions;
        }
        break;
    default:
        break;
    }
    for (int i = 0; i < actions; ++i)
        Dispatch(OnChange);
    return handled;
}

} // namespace kavrel::tk
