/*
 * Shows a list of strings as exclusive radio buttons and reports changes of the selection. Each
 * button's id in the group is its item index, so the checked id is the selected index and -1 means
 * none. User changes arrive through idToggled and leave through Dispatch. Changes made in code set
 * selecting_ first, which silences that path, and SetItemIndex then calls OnClick itself.
 */
#include "toolkit/RadioGroup.h"

#include "toolkit/Dispatch.h"
#include "toolkit/QtText.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>
#include <QScopedValueRollback>

namespace kavrel::tk {

RadioGroup::RadioGroup(QWidget* parent)
    : QGroupBox(parent), group_(new QButtonGroup(this)), grid_(new QGridLayout(this)) {
    group_->setExclusive(true);
    // toggled(true) comes only when a button becomes checked, so re-clicking the selected
    // item stays silent.
    connect(group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        // Moving the selection toggles two buttons; skipping the one that loses its mark leaves
        // one notification.
        if (!checked)
            return;
        UpdateTabStop();
        if (!selecting_ && OnClick)
            Dispatch(OnClick);
    });
}

std::string RadioGroup::Caption() const {
    return FromQt(title());
}

void RadioGroup::SetCaption(const std::string& caption) {
    QGroupBox::setTitle(ToQt(caption));
}

QRadioButton* RadioGroup::Button(int index) const {
    return index >= 0 && index < Count() ? buttons_[static_cast<std::size_t>(index)] : nullptr;
}

void RadioGroup::SetItems(const std::vector<std::string>& items) {
    // Read before the buttons are deleted, since the checked id goes with them.
    const int kept = ItemIndex();
    for (QRadioButton* b : buttons_) {
        group_->removeButton(b);
        delete b;
    }
    buttons_.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(ToQt(items[i]), this);
        group_->addButton(b, static_cast<int>(i));
        buttons_.push_back(b);
    }
    Arrange();
    const QScopedValueRollback<bool> guard(selecting_, true);
    // A kept index of 3 becomes -1 in a list of two; a kept -1 passes the test and stays -1.
    Select(kept < Count() ? kept : -1);
}

void RadioGroup::SetColumns(int columns) {
    columns_ = columns < 1 ? 1 : columns;
    Arrange();
}

void RadioGroup::Arrange() {
    for (QRadioButton* b : buttons_)
        grid_->removeWidget(b);
    const int count = Count();
    // Rounded up: 7 items in 3 columns give 3 per column, so item 5 lands in row 2, column 1.
    // Without items this is 0, but then the loop dividing by it does not run.
    const int perColumn = (count + columns_ - 1) / columns_;
    for (int i = 0; i < count; ++i)
        grid_->addWidget(buttons_[static_cast<std::size_t>(i)], i % perColumn, i / perColumn);
}

int RadioGroup::ItemIndex() const {
    return group_->checkedId();
}

void RadioGroup::SetItemIndex(int index) {
    if (index < 0 || index >= Count())
        index = -1;
    if (index == ItemIndex())
        return;
    {
        const QScopedValueRollback<bool> guard(selecting_, true);
        Select(index);
    }
    if (index >= 0 && OnClick)
        OnClick();
}

void RadioGroup::Select(int index) {
    if (QRadioButton* b = Button(index)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group never unchecks its last button by itself.
    group_->setExclusive(false);
    if (QAbstractButton* b = group_->checkedButton())
        b->setChecked(false);
    group_->setExclusive(true);
    // Clearing the selection brings no toggled(true), so the tab stop is moved here.
    UpdateTabStop();
}

// As in a native group, Tab enters at the selected item; arrow keys move among them all.
void RadioGroup::UpdateTabStop() {
    const int stop = ItemIndex() >= 0 ? ItemIndex() : 0;
    for (int i = 0; i < Count(); ++i)
        buttons_[static_cast<std::size_t>(i)]->setFocusPolicy(i == stop ? Qt::StrongFocus
                                                                        : Qt::ClickFocus);
}

} // namespace kavrel::tk
