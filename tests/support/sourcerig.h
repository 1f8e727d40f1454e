#pragma once

// A list source on its own, as the refresh pass drives it: settings in a temporary home,
// recording seams, the pass's download, and one fetch at a time into a fresh list.
#include "model/networkaccess.h"
#include "model/station.h"
#include "query/listdownload.h"
#include "query/stationsource.h"
#include "support/recordingseams.h"

#include <QSignalSpy>

#include <memory>
#include <optional>

namespace tunemark::test {

struct SourceRig {
    TemporaryHome home;
    ScopedSeams seams;
    NetworkAccess access;
    ListDownload download{access};
    std::unique_ptr<StationList> list;
    // fetched() came before fetch() returned, which the pass does not expect.
    bool answeredAtOnce = false;

    SourceRig() { access.setUserAgent("Tunemark/test"); }

    // Fetches the genre and waits for the result; nothing when none came in time.
    std::optional<FetchResult> fetch(StationSource& source, int genre, int ms = 20000) {
        list = std::make_unique<StationList>();
        QSignalSpy fetched(&source, &StationSource::fetched);
        source.fetch(genre, *list);
        answeredAtOnce = answeredAtOnce || !fetched.isEmpty();
        if (fetched.isEmpty() && !fetched.wait(ms))
            return std::nullopt;
        return fetched.first().first().value<FetchResult>();
    }

    QList<QByteArray> names() const {
        QList<QByteArray> out;
        for (std::size_t i = 0; list && i < list->size(); ++i)
            out.append(QByteArray((*list)[i].name()));
        return out;
    }
};

} // namespace tunemark::test
