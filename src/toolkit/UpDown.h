#pragma once

#include <QPointer>
#include <QWidget>

class QToolButton;

namespace kavrel::tk {

class Edit;

// An up-down stepper (two stacked arrow buttons, 15x24) that drives an associated Edit.
//
// Each step (button click, its auto-repeat while held, or Up/Down typed in the associated
// field) first takes the position from the field when its text is a decimal number within
// the limits, then moves by one increment within the limits (no wrap-around), then writes
// the position as decimal text with Edit::SetText, which raises the field's OnChange only
// when the text differs. Button steps run through Dispatch. The field still reports the
// release of Up/Down through its OnKeyUp.
class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget* parent = nullptr);

    Edit* Associate() const { return edit_; }
    void SetAssociate(Edit* edit);

    int Min() const { return min_; }
    void SetMin(int min);
    int Max() const { return max_; }
    void SetMax(int max);
    int Increment() const { return increment_; }
    void SetIncrement(int increment) { increment_ = increment; }

    int Position() const { return position_; }
    // Limits the position and writes it into the associated field.
    void SetPosition(int position);

    // One step up (+1) or down (-1), exactly as a button click makes it.
    void Step(int direction);

    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    int Limit(int position) const;

    QToolButton* up_;
    QToolButton* down_;
    QPointer<Edit> edit_;
    int min_ = 0;
    int max_ = 100;
    int increment_ = 1;
    int position_ = 0;
};

} // namespace kavrel::tk
