#pragma once

// What went wrong in a refresh or in one of its steps (the download, the parse of a list), as a
// value: the step ends with it, and whoever started the refresh shows it once the refresh is
// over. Nothing in the refresh talks to the person itself.
#include <QMetaType>
#include <QString>

namespace tunemark {

struct ListError {
    enum class Kind {
        None,
        NoEchoFacility,       // the machine cannot send echo requests: no pass at all
        DownloadFailed,       // no document from any address the download tried
        NoFieldCount,         // a list document that does not begin with its field count
        ZeroFieldCount,       // a field count of 0 or not a number
        NoRadioBrowserServer, // the pool name gave no server and none is set
        NotRadioBrowserList,  // a Radio Browser answer that is not a station list
        NotIcecastDirectory,  // a directory document that is not yp.xml
    };

    Kind kind = Kind::None;
    // The message box's caption and text, word for word.
    QString caption;
    QString text;

    static ListError make(Kind kind, const QString& text) {
        return {kind, QStringLiteral("Error"), text};
    }
    explicit operator bool() const { return kind != Kind::None; }
    friend bool operator==(const ListError&, const ListError&) = default;
};

} // namespace tunemark

Q_DECLARE_METATYPE(tunemark::ListError)
