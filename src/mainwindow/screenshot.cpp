// Renders the main window at its default size with a loaded genre into a PNG, for the README.
//   tunemark-screenshot OUTPUT.png [genre tag]
// Needs tunemark-server (with its station streams) and a chat server where the settings point
// and, without a display, QT_QPA_PLATFORM=offscreen. The second station of the list plays in the
// built-in player (to no sound device) until its stream has named a title; a second chat user (a
// plain chat connection) greets the window so the chat panel shows a conversation. The tips
// window is left out: at this size it would hide the columns.
#include "app/application.h"
#include "chat/chatchannel.h"
#include "chat/chatconnection.h"
#include "chat/chatsession.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/stationgridview.h"
#include "model/settings.h"
#include "model/station.h"
#include "news/bannerview.h"
#include "news/newsticker.h"
#include "platform/dialogrunner.h"
#include "platform/seams.h"
#include "playback/stationplayer.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <utility>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [genre tag]\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const int tag = argc > 2 ? std::atoi(argv[2]) : 11;
    // Nobody answers dialogs here: a first start's configuration dialog is cancelled.
    tunemark::CancellingDialogRunner runner;
    tunemark::installDialogRunner(&runner);
    tunemark::Application program({{}, QStringLiteral("null"), {}});
    tunemark::MainWindow window(program);
    window.show();

    tunemark::ChatConnection& own = program.chat().connection();
    tunemark::ChatConnection guest;
    int result = 1;
    bool saved = false;
    auto save = [&] {
        if (std::exchange(saved, true))
            return;
        result = window.grab().save(output) ? 0 : 1;
        std::printf("%s: %d stations\n", qPrintable(output), program.stations().rowCount());
        QApplication::quit();
    };
    // The first banner comes a few seconds after the start, the station's first title once
    // its stream plays.
    auto* banner = window.findChild<tunemark::BannerView*>();
    bool chatted = false;
    // The ticker at rest on a news item, not between two of them.
    auto tickerAtRest = [&] {
        const tunemark::NewsTicker& ticker = program.ticker();
        return !ticker.frame().sliding && !ticker.items().value(ticker.frame().current).isEmpty();
    };
    auto saveWhenReady = [&] {
        if (chatted && (banner == nullptr || banner->hasPicture()) &&
            !program.player().title().isEmpty() && tickerAtRest())
            save();
    };
    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, &window, saveWhenReady);
    ready.start(200);
    // Once the window is in its genre's channel and the guest is registered, whichever comes
    // last, the guest joins and the two talk.
    using tunemark::ChatChannel;
    using tunemark::ChatConnection;
    auto guestJoins = [&] {
        if (guest.state() == ChatConnection::State::Registered &&
            own.channel().state() == ChatChannel::State::InChannel &&
            own.channel().name() != QStringLiteral("#tunemark"))
            guest.channel().join(own.channel().name());
    };
    QObject::connect(&own.channel(), &ChatChannel::stateChanged, &window, guestJoins);
    QObject::connect(&guest, &ChatConnection::stateChanged, &window, guestJoins);
    QObject::connect(
        &guest.channel(), &ChatChannel::stateChanged, &window, [&](ChatChannel::State state) {
            if (state != ChatChannel::State::InChannel)
                return;
            QTimer::singleShot(300, &window, [&] {
                guest.channel().say(ChatConnection::Normal,
                                    QStringLiteral("evening all, the late jazz hour just started"));
            });
            QTimer::singleShot(700, &window, [&] {
                program.chat().submitTypedLine(
                    QStringLiteral("tuned in, the bass is lovely tonight"));
            });
            QTimer::singleShot(1200, &window, [&] { chatted = true; });
        });
    QObject::connect(&program, &tunemark::Application::passFinished, &window, [&] {
        if (auto* grid = window.findChild<tunemark::StationGridView*>())
            grid->selectGridRow(1);
        program.play(1);
        guest.connectToServer(
            QString::fromUtf8(tunemark::readSetting(tunemark::setting::ChatServer)),
            QStringLiteral("night_owl"));
    });
    QTimer::singleShot(100, &window, [&] {
        if (auto* genre = window.findChild<QToolButton*>(QStringLiteral("genre%1").arg(tag)))
            genre->click();
    });
    // Without a chat server or a stream the window is still worth a picture.
    QTimer::singleShot(30000, &window, save);
    QApplication::exec();
    return result;
}
