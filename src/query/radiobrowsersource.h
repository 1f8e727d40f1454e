#pragma once

// Radio Browser: a genre is one search per tag of the genre (the most clicked stations of each),
// merged so a station listed under two tags shows once, each narrowed to the country and the
// language of the settings. The server is the setting
// "radiobrowser", else one of those the pool name stands for; plays are counted, and votes
// cast, with the server the list came from.
#include "query/listsource.h"
#include "query/stationsource.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace tunemark {

class ListDownload;
class PlayCounter;
class StationVoter;

class RadioBrowserSource final : public StationSource {
    Q_OBJECT
public:
    // Searches come through `download`, play counts through its network access; it must
    // outlive the source.
    explicit RadioBrowserSource(ListDownload& download, QObject* parent = nullptr);
    ~RadioBrowserSource() override;

    void fetch(int genreTag, StationList& list) override;
    void abort() override;
    void countPlay(const QByteArray& sourceId) override;
    bool takesVotes() const override { return true; }
    // The vote goes to the server the list came from.
    void vote(const QByteArray& sourceId) override;

    // The server of the last fetch that asked one; empty before.
    QString server() const { return base_; }
    PlayCounter& playCounter() { return *counter_; }

private:
    void startWith(const QStringList& servers);
    void fetchNextTag();
    void arrived(const QByteArray& document, const QString& failure, const ListError& error);
    bool take(const QByteArray& document);
    // `asked`: a server was asked, so the stations taken are the genre's list.
    void finish(bool asked);

    ListDownload& download_;
    PlayCounter* counter_;        // a child
    StationVoter* voter_;         // a child
    StationList* list_ = nullptr; // while a fetch runs
    int fetchNumber_ = 0;         // so a late name lookup is not taken by a later fetch
    // The tags still to ask, the server asked (and another to try when it gives nothing), the
    // servers the pool name gave, the stations taken so far.
    QStringList pendingTags_;
    RadioBrowserPlace place_;
    QString base_;
    QString fallback_;
    QStringList poolServers_;
    QSet<QByteArray> seenIds_;
    ListError error_;
};

} // namespace tunemark
