// Link button captions, hints and addresses from the settings, with their built-in defaults.
#include "news/linkbuttons.h"

#include "model/settings.h"

namespace tunemark {
namespace {

struct Defaults {
    QByteArray caption;
    QByteArray description;
    QByteArray address;
};

LinkButtonSetup setUp(const QByteArray& name, const LinkButtonSettings& stored,
                      const Defaults& defaults) {
    LinkButtonSetup button;
    button.name = name;
    button.caption = readSetting(stored.caption);
    button.hint = readSetting(stored.hint) + "\r\n" + readSetting(stored.address);
    if (button.caption.isEmpty()) {
        button.caption = defaults.caption;
        button.hint = defaults.description + "\r\n" + defaults.address;
    }
    return button;
}

} // namespace

QList<LinkButtonSetup> loadLinkButtons() {
#ifdef Q_OS_WIN
    const Defaults player{" WinAmp Home", "Home page of the WinAmp audio system",
                          readSetting(setting::PlayerPage)};
#else
    // Elsewhere the player is whatever program the user picked, so the button names no product.
    const Defaults player{" Player Home", "Home page of the Player audio system",
                          readSetting(setting::PlayerPage)};
#endif
    const Defaults defaults[] = {
        {}, // lb1 exists for the message of the day to fill; it has nothing of its own
        {"Tunemark Home", "Home of Tunemark", readSetting(setting::HomePage)},
        {"Set up a Server", "Learn how to be your a DJ and run your own server!",
         "http://" + readSetting(setting::WebServer) + "/server"},
        player,
        {"Corvane Home", "Where it all comes together", readSetting(setting::MakerPage)},
    };
    QList<LinkButtonSetup> buttons;
    for (int i = 0; i < 5; ++i) {
        LinkButtonSetup button =
            setUp("lb" + QByteArray::number(i + 1), setting::LinkButtons[i], defaults[i]);
        // A button without a caption would be an empty patch that opens nothing.
        button.shown = i != 4 && !button.caption.isEmpty();
        buttons.append(std::move(button));
    }
    return buttons;
}

QByteArray linkAddress(QByteArrayView hint) {
    const qsizetype lf = hint.indexOf('\n');
    return lf < 0 ? QByteArray() : hint.sliced(lf + 1).toByteArray();
}

} // namespace tunemark
