// The program as it starts: the application object and its window on top, with the window's
// parts found the way the person finds them, by name. Window tests drive the application
// through the window's buttons and read what the window shows.
#pragma once

#include "app/application.h"
#include "chat/chatpanel.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/stationgridview.h"
#include "mainwindow/stationsearchbar.h"
#include "model/favouritesfilter.h"
#include "motd/splashwindow.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace tunemark::test {

struct WindowRig {
    // Without a sound device: the built-in player plays to mpv's null output.
    explicit WindowRig(const QString& dataFolder)
        : app({dataFolder, QStringLiteral("null"),
               dataFolder.isEmpty() ? QString() : dataFolder + QStringLiteral("/logos")}),
          window(app) {}

    Application app;
    MainWindow window;

    template <typename Widget> Widget& part(const QString& name = {}) const {
        auto* widget = window.findChild<Widget*>(name);
        if (widget == nullptr)
            qFatal("the window has no %s named \"%s\"", Widget::staticMetaObject.className(),
                   qPrintable(name));
        return *widget;
    }
    QString statusPanelText(int panel) const {
        return part<QLabel>(QStringLiteral("statusPanel%1").arg(panel)).text();
    }
    QToolButton* genreButton(int tag) const {
        return window.findChild<QToolButton*>(QStringLiteral("genre%1").arg(tag));
    }
    QToolButton& button(const char* name) const { return part<QToolButton>(QLatin1String(name)); }
    StationGridView& grid() const { return part<StationGridView>(); }
    // The rows the person sees, in order: the favourites view and the search applied.
    FavouritesFilter& shown() const { return *qobject_cast<FavouritesFilter*>(grid().model()); }
    StationSearchBar& searchBar() const { return part<StationSearchBar>(); }
    ChatPanel& chatPanel() const { return part<ChatPanel>(); }
    SplashWindow& splash() const { return part<SplashWindow>(); }
};

} // namespace tunemark::test
