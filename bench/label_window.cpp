// A second reference: the bare window showing one line of text, which is what loads the font
// machinery every window with text pays for.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("16 Bit"));
    window.setWindowTitle(QStringLiteral("Label Qt window"));
    window.setFixedSize(746, 216);
    window.show();
    return QApplication::exec();
}
