// helmscope: the desktop program.
#include <QApplication>
#include <QMainWindow>

// Shows an empty 1024 by 768 window titled with the program's name and runs the event loop until
// it closes.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Helmscope");
    QMainWindow frame;
    frame.setWindowTitle("Helmscope");
    frame.resize(1024, 768);
    frame.show();
    return QApplication::exec();
}
