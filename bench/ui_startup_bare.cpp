// The baseline of bench_ui_startup: a bare Qt program that shows one empty
// window and prints "shown" once it is exposed. Run on its own it only does
// that; bench_ui_startup starts it and times it.
#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1280, 800);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    QApplication::processEvents();  // the first paint
    std::printf("shown\n");
    std::fflush(stdout);
    return 0;
}
