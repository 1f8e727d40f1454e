// The directory's form parser on any bytes: besides the sanitizers' checks, every text it keeps
// is within its bound and on one line (no control, separator, bidirectional or invisible format
// character), a request it accepts has what its action needs, and a stream address it keeps is
// in its one spelling already (reading it again gives it back).
#include "model/singlelinetext.h"
#include "yprequest.h"

#include <QUrl>

#include <cstdint>
#include <cstdlib>

using namespace tunemark::server;

namespace {

void checkText(const QString& text, qsizetype max) {
    if (text.size() > max)
        std::abort();
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            std::abort();
    }
    if (tunemark::singleLineText(text) != text)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView form(reinterpret_cast<const char*>(data), qsizetype(size));
    const YpRequest r = parseYpRequest(form);
    checkText(r.name, MaxYpNameChars);
    checkText(r.genre, MaxYpGenreChars);
    checkText(r.description, MaxYpDescriptionChars);
    checkText(r.url, MaxYpUrlChars);
    checkText(r.listenUrl, MaxYpUrlChars);
    checkText(r.contentType, MaxYpTypeChars);
    checkText(r.codec, MaxYpTypeChars);
    checkText(r.song, MaxYpSongChars);
    if (r.sid.size() > MaxYpSidBytes || r.bitrate < 0 || r.listeners < 0)
        std::abort();
    if (r.problem.isEmpty()) {
        if (r.action == YpAction::Unknown)
            std::abort();
        if (r.action == YpAction::Add && streamHostPort(r.listenUrl).isEmpty())
            std::abort();
        if (r.action == YpAction::Add &&
            parseYpRequest("action=add&sn=a&listenurl=" + QUrl::toPercentEncoding(r.listenUrl))
                    .listenUrl != r.listenUrl)
            std::abort();
        if (r.action != YpAction::Add && r.sid.isEmpty())
            std::abort();
    }
    return 0;
}
