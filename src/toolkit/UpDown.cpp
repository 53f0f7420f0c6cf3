/*
 * Steps a number in an associated field by two arrow buttons or the Up and Down keys. Clicks and
 * keys both reach Step through Dispatch; Step reads the field, moves the position and passes it to
 * SetPosition, which writes it back. The position stays within the limits on each path that sets
 * it. The field is held by a QPointer, which turns null when the field is destroyed.
 */
#include "toolkit/UpDown.h"

#include "text/IntText.h"
#include "toolkit/Dispatch.h"
#include "toolkit/Edit.h"

#include <QKeyEvent>
#include <QToolButton>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

namespace kavrel::tk {

namespace {

// Optional spaces, an optional sign, then decimal digits only: no hex forms.
std::optional<int> DecimalValue(const std::string& s) {
    std::size_t i = s.find_first_not_of(' ');
    if (i == std::string::npos)
        return std::nullopt;
    if (s[i] == '-' || s[i] == '+')
        ++i;
    // A sign with nothing after it is no number.
    if (i == s.size())
        return std::nullopt;
    for (std::size_t j = i; j < s.size(); ++j) {
        if (!std::isdigit(static_cast<unsigned char>(s[j])))
            return std::nullopt;
    }
    return text::TryStrToInt(s);
}

} // namespace

UpDown::UpDown(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        // The field keeps the focus while the buttons are clicked.
        b->setFocusPolicy(Qt::NoFocus);
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    connect(up_, &QToolButton::clicked, this, [this] { Dispatch([this] { Step(+1); }); });
    connect(down_, &QToolButton::clicked, this, [this] { Dispatch([this] { Step(-1); }); });
    setFixedSize(15, 24);
}

void UpDown::SetAssociate(Edit* edit) {
    if (edit_)
        edit_->removeEventFilter(this);
    edit_ = edit;
    if (edit_)
        edit_->installEventFilter(this);
}

void UpDown::SetMin(int min) {
    min_ = min;
    // The field keeps its old text until the next SetPosition or Step.
    position_ = Limit(position_);
}

void UpDown::SetMax(int max) {
    max_ = max;
    position_ = Limit(position_);
}

int UpDown::Limit(int position) const {
    // std::clamp needs the lower bound first. Ordering the two keeps the call valid while the
    // limits are set one by one, as with min 200 and max still 100.
    return std::clamp(position, std::min(min_, max_), std::max(min_, max_));
}

void UpDown::SetPosition(int position) {
    position_ = Limit(position);
    if (edit_)
        edit_->SetText(text::IntToStr(position_));
}

void UpDown::Step(int direction) {
    if (edit_) {
        const std::optional<int> typed = DecimalValue(edit_->Text());
        // With limits 0..100 a typed 250 is not taken over, and the step starts from the last
        // position.
        if (typed && *typed == Limit(*typed))
            position_ = *typed;
    }
    // Added in 64 bits, because a position near the largest int plus the increment would overflow
    // before it could be limited.
    const std::int64_t next = std::int64_t{position_} + std::int64_t{direction} * increment_;
    const std::int64_t limited =
        std::clamp<std::int64_t>(next, std::min(min_, max_), std::max(min_, max_));
    SetPosition(static_cast<int>(limited));
}

bool UpDown::eventFilter(QObject* watched, QEvent* e) {
    // The event type first: while the field is being destroyed it receives other events
    // and is no longer an Edit, so it must not be compared through the Edit pointer.
    if (e->type() == QEvent::KeyPress && watched == edit_) {
        const auto* key = static_cast<QKeyEvent*>(e);
        // Arrows on the numeric keypad carry KeypadModifier, so it is masked out. With Shift or
        // Ctrl held the key is left to the field.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::NoModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            const int direction = key->key() == Qt::Key_Up ? +1 : -1;
            Dispatch([this, direction] { Step(direction); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void UpDown::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    // The lower button takes the odd pixel: a height of 25 gives 12 and 13.
    down_->setGeometry(0, half, width(), height() - half);
}

} // namespace kavrel::tk
