#pragma once

#include <QColor>
#include <QWidget>

namespace kavrel::tk {

// A borderless area filled with one colour.
class Panel : public QWidget {
    Q_OBJECT
public:
    explicit Panel(QWidget* parent = nullptr);

    QColor Color() const;
    void SetColor(const QColor& color);
};

} // namespace kavrel::tk
