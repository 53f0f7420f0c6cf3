// The floor for start-up and memory: an empty Qt window of Kavrel's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    window.setFixedSize(746, 216);
    window.show();
    return QApplication::exec();
}
