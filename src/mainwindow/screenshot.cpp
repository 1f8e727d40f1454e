// Renders the main window at its default size with a loaded genre into a PNG, for the README.
//   tunemark-screenshot [--listening] OUTPUT.png [genre tag]
// Needs tunemark-server (with its station streams) and a chat server where the settings point
// and, without a display, QT_QPA_PLATFORM=offscreen. The second station of the list plays in the
// built-in player (to no sound device) until its stream has named a title; a second chat user (a
// plain chat connection) greets the window so the chat panel shows a conversation. The tips
// window is left out: at this size it would hide the columns.
// With --listening, three stations play in turn, two titles each, the last one with the sleep
// timer running, and the picture shows the window beside its "Titles heard" window, one title
// liked; each with a plain title bar, as no window manager draws one offscreen.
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
#include "playback/playerstrip.h"
#include "playback/sleeptimer.h"
#include "playback/stationplayer.h"
#include "playback/titlehistory.h"
#include "playback/titlehistorywindow.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr int TitleBarHeight = 24;
constexpr int Margin = 16;

// The window as a desktop would show it: a plain title bar with its title above its contents.
void paintWindow(QPainter& painter, const QPoint& at, QWidget& window) {
    const QPixmap contents = window.grab();
    const QRect bar(at, QSize(contents.width(), TitleBarHeight));
    painter.fillRect(bar, QColor(58, 58, 64));
    painter.setPen(Qt::white);
    painter.drawText(bar.adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     window.windowTitle());
    painter.drawPixmap(at + QPoint(0, TitleBarHeight), contents);
    painter.setPen(QColor(40, 40, 44));
    painter.drawRect(QRect(at, QSize(contents.width(), TitleBarHeight + contents.height()))
                         .adjusted(0, 0, -1, -1));
}

// The main window with the titles heard beside it, top-aligned, on a quiet background.
QImage listeningPicture(QWidget& window, QWidget& history) {
    const QSize main = window.size() + QSize(0, TitleBarHeight);
    const QSize side = history.size() + QSize(0, TitleBarHeight);
    QImage picture(Margin * 3 + main.width() + side.width(),
                   Margin * 2 + std::max(main.height(), side.height()), QImage::Format_RGB32);
    picture.fill(QColor(196, 200, 206));
    QPainter painter(&picture);
    paintWindow(painter, QPoint(Margin, Margin), window);
    paintWindow(painter, QPoint(Margin * 2 + main.width(), Margin), history);
    return picture;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool listening = argc > 1 && std::strcmp(argv[1], "--listening") == 0;
    if (listening) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [--listening] OUTPUT.png [genre tag]\n", argv[0]);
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
        if (listening) {
            auto* strip = window.findChild<tunemark::PlayerStrip*>();
            strip->showTitleHistory();
            tunemark::TitleHistoryWindow& history = *strip->titleHistoryWindow();
            history.resize(560, 330);
            history.findChild<QListView*>()->setCurrentIndex(program.player().history().index(0));
            result = listeningPicture(window, history).save(output) ? 0 : 1;
        } else {
            result = window.grab().save(output) ? 0 : 1;
        }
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
    // Listening: the stations played in turn, each until two of its titles are in the history.
    const std::vector<int> playOrder{3, 2, 1};
    std::size_t playing = 0;
    int heardBefore = 0;
    bool listened = !listening;
    auto saveWhenReady = [&] {
        if (chatted && listened && (banner == nullptr || banner->hasPicture()) &&
            !program.player().title().isEmpty() && tickerAtRest())
            save();
    };
    if (listening) {
        QObject::connect(&program.player(), &tunemark::StationPlayer::titleChanged, &window, [&] {
            tunemark::TitleHistory& history = program.player().history();
            if (listened || history.size() - heardBefore < 2)
                return;
            heardBefore = history.size();
            if (++playing < playOrder.size()) {
                program.play(playOrder[playing]);
                return;
            }
            history.setLiked(2, true);
            listened = true;
        });
    }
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
        if (listening) {
            program.play(playOrder.front());
            program.sleepTimer().startMinutes(45);
        } else {
            program.play(1);
        }
        guest.connectToServer(
            QString::fromUtf8(tunemark::readSetting(tunemark::setting::ChatServer)),
            QStringLiteral("night_owl"));
    });
    QTimer::singleShot(100, &window, [&] {
        if (auto* genre = window.findChild<QToolButton*>(QStringLiteral("genre%1").arg(tag)))
            genre->click();
    });
    // Without a chat server or a stream the window is still worth a picture.
    QTimer::singleShot(listening ? 60000 : 30000, &window, save);
    QApplication::exec();
    return result;
}
