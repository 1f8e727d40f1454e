#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The captions, hints and addresses of the five link buttons of the left strip, read from the
// settings so the message-of-the-day reply can change them.
namespace tunemark {

struct LinkButtonSetup {
    QByteArray name; // "lb1" .. "lb5", the prefix of the button's three settings
    QByteArray caption;
    QByteArray hint;    // description, CR LF, address
    bool shown = false; // lb5 stays hidden; so does a button with nothing to say
};

// lb1..lb5 in this order. A stored caption brings its stored description and address with it,
// even empty ones: the built-in defaults are taken only as a whole, when the caption is empty.
QList<LinkButtonSetup> loadLinkButtons();

// The address a click opens: everything after the hint's first LF.
QByteArray linkAddress(QByteArrayView hint);

} // namespace tunemark
