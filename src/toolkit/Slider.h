#pragma once

#include <QSlider>
#include <functional>

namespace kavrel::tk {

// A track bar.
//
// Event contract:
// - SetPosition limits the position to the range; when that differs from the current
//   position it is applied and OnChange runs once, directly, before SetPosition returns.
//   Otherwise nothing happens.
// - Every user step or scroll (key, wheel, page click on the groove and its auto-repeat while
//   held, drag) calls OnChange through Dispatch after the position has been applied, also
//   when the position did not change (Left at the minimum). Releasing the mouse button that
//   pressed the thumb or the groove ends the scroll and calls OnChange once more, so a click
//   on the thumb that moves nothing still raises it.
class Slider : public QSlider {
    Q_OBJECT
public:
    explicit Slider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    int Position() const { return value(); }
    void SetPosition(int position);

    std::function<void()> OnChange;

    // Qt's setters would move the slider without OnChange: SetPosition is the write path.
    void setValue(int) = delete;
    void setSliderPosition(int) = delete;

protected:
    bool event(QEvent* e) override;

private:
    int pendingActions_ = 0;
    Qt::MouseButton mouseButton_ = Qt::NoButton; // the button whose press the slider took
};

} // namespace kavrel::tk
