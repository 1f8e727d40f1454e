// Reading an HTTP request head, kept apart from the sockets so that it can be tested and fuzzed
// as a plain function of its bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tunemark::server {

struct RequestHead {
    int status = 0; // 0 when the request is to be answered; else the error status to send
    QByteArray method;
    QByteArray target;
    QByteArray path; // the target's path, without query or fragment
    bool http10 = false;
    // "Icy-MetaData: 1": the client wants stream titles inside the audio.
    bool icyMetadata = false;
    // Content-Length, or -1 when the head has none.
    qint64 contentLength = -1;
};

// `head` is everything before the empty line that ends the head. Lines end in CR LF or LF.
// The request line must be "METHOD TARGET HTTP/1.x" with single blanks; every header line must
// be "name:value" with a token for its name. Anything else is 400, since a server that guesses
// at a malformed head reads it differently from the proxies in front of it. GET, HEAD and POST
// are read (a POST needs a Content-Length: 411 without, 400 with a Transfer-Encoding or two
// different lengths); other methods are 405.
RequestHead parseRequestHead(QByteArrayView head);

} // namespace tunemark::server
