#include "toolkit/Slider.h"

#include "toolkit/Dispatch.h"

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
    setValue(limited);
    if (OnChange)
        OnChange();
}

bool Slider::event(QEvent* e) {
    const int outer = std::exchange(pendingActions_, 0);
    const bool handled = QSlider::event(e);
    const int actions = std::exchange(pendingActions_, outer);
    for (int i = 0; i < actions; ++i)
        Dispatch(OnChange);
    return handled;
}

} // namespace kavrel::tk
