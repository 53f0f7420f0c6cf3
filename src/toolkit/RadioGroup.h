#pragma once

#include <QGroupBox>
#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

namespace kavrel::tk {

// A captioned group of radio buttons, filled column by column.
//
// Event contract:
// - SetItemIndex to a valid item other than the selected one selects it and calls OnClick
//   once, directly, before it returns; the selected index, or -1 / an out-of-range index
//   (which clears the selection), raises nothing.
// - The user selecting a different item (click, arrow keys) calls OnClick through Dispatch;
//   clicking the item already selected raises nothing.
// Focus: the group itself takes none. Tab stops only at the selected item (the first when
// none is selected); the other items take the focus by click or arrow keys. Form::SetTabOrder
// places the items in the window's chain.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit RadioGroup(QWidget* parent = nullptr);

    std::string Caption() const;
    void SetCaption(const std::string& caption);

    // Replaces the items; the index is kept when still valid, else -1. Raises nothing.
    void SetItems(const std::vector<std::string>& items);
    int Count() const { return static_cast<int>(buttons_.size()); }
    QRadioButton* Button(int index) const;

    int Columns() const { return columns_; }
    void SetColumns(int columns);

    int ItemIndex() const;
    void SetItemIndex(int index);

    std::function<void()> OnClick;

    // Qt's setter is hidden: SetCaption is the one write path.
    void setTitle(const QString&) = delete;

private:
    void Select(int index);
    void Arrange();
    void UpdateTabStop();

    QButtonGroup* group_;
    QGridLayout* grid_;
    std::vector<QRadioButton*> buttons_;
    int columns_ = 1;
    bool selecting_ = false;
};

} // namespace kavrel::tk
