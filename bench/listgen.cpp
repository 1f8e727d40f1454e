#include "listgen.h"

#include <random>

QByteArray GenerateListDocument(int stations, unsigned seed) {
    static const char* const words[] = {"Smooth", "Jazz", "Rock",   "Radio", "FM",    "Classic",
                                        "Beats",  "Talk", "Nights", "Live",  "Metal", "Dance"};
    std::mt19937 rng(seed);
    // Line ends belong to the field they stand in: one after the last name would make it
    // "url\r\n", so the names run straight into the first station. A line end after a value is
    // dropped with the rest of the value after its first control character.
    QByteArray doc = "\\fieldcount\\8\\ip\\hostname\\numplayers\\maxplayers\\bitrate\\avgtime"
                     "\\uptime\\url";
    doc.reserve(qsizetype(stations) * 140 + 128);
    for (int i = 0; i < stations; ++i) {
        const int maxListeners = int(rng() % 500);
        doc += "\\127." + QByteArray::number(i / 65536 % 256) + '.' +
               QByteArray::number(i / 256 % 256) + '.' + QByteArray::number(i % 256 + 1) + ':' +
               QByteArray::number(8000 + int(rng() % 100));
        doc += '\\';
        const int nameWords = 2 + int(rng() % 4);
        for (int w = 0; w < nameWords; ++w) {
            if (w)
                doc += ' ';
            doc += words[rng() % std::size(words)];
        }
        doc += '\\' + QByteArray::number(maxListeners ? int(rng() % (maxListeners + 1)) : 0);
        doc += '\\' + QByteArray::number(maxListeners);
        doc += '\\' + QByteArray::number(32 * (1 + int(rng() % 8)));
        doc += '\\' + QByteArray::number(int(rng() % 3600));
        doc += '\\' + QByteArray::number(int(rng() % 30)) + "d " +
               QByteArray::number(int(rng() % 24)) + "h " + QByteArray::number(int(rng() % 60)) +
               'm';
        doc += "\\http://127.0.0.1:8000/station/" + QByteArray::number(i) + "\r\n";
    }
    return doc;
}
