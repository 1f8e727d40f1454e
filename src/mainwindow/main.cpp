#include "app/application.h"
#include "mainwindow/guiseams.h"
#include "mainwindow/mainwindow.h"

#include <tunemark/version.h>

#include <QApplication>

int main(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tunemark"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tunemark"));
    // Lets the desktop match the window to the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(TUNEMARK_APP_ID));
    tunemark::WidgetUserInterface ui;
    tunemark::installUserInterface(&ui);
    tunemark::DesktopServices desktop;
    tunemark::installSystemServices(&desktop);

    int result = 0;
    {
        // The chat control is part of the program here, so there is nothing to register first.
        tunemark::Application app;
        tunemark::MainWindow window(app);
        window.show();
        result = QApplication::exec();
    }
    tunemark::installUserInterface(nullptr);
    tunemark::installSystemServices(nullptr);
    return result;
}
