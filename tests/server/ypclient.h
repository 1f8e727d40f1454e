#pragma once

#include <QByteArray>
#include <QString>

// Talks to the directory as a stream server does: one form per connection, the answer read to
// the end.
namespace tunemark::test {

struct YpReply {
    QByteArray statusLine;
    QByteArray head;
    QByteArray body;
    // The value of a header line, or empty.
    QByteArray header(const QByteArray& name) const;
    bool ok() const { return header("YPResponse") == "1"; }
};

// POSTs the form to http://host:8000/cgi-bin/yp-cgi, from `from` when it is given (a loopback
// address of the test's own, so tests can play several stream servers).
YpReply ypPost(const QString& host, const QByteArray& form, const QString& from = {});
// Sends the bytes as they are and reads the answer.
YpReply ypRaw(const QString& host, const QByteArray& request, const QString& from = {});

// A complete add form for a stream at http://127.0.7.9:8000<mount>.
QByteArray ypAddForm(const QByteArray& name, const QByteArray& genre, const QByteArray& mount,
                     int kbps = 128);

} // namespace tunemark::test
