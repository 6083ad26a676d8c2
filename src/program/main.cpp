// Placeholder entry until the application object lands.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle("Zerivo OCR v2.3.0");
    w.resize(1050, 700);
    w.setMinimumSize(950, 600);
    w.show();
    return app.exec();
}
