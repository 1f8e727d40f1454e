/*
 * Gathers what the server announces in its 005 replies and answers questions about modes and
 * channel names from it. A server may spread its tokens over several replies, so apply can run
 * repeatedly, and a token replaces just the values it concerns. Until then the defaults in the
 * class answer.
 */
#include "chat/servercapabilities.h"

namespace tunemark {

namespace {

// Enough for any real server's name length, small enough that no announcement makes us build
// absurd names.
constexpr qsizetype longestChannelLength = 200;
constexpr qsizetype shortestChannelLength = 16;

} // namespace

void ServerCapabilities::apply(const IrcMessage& reply) {
    // Parameter 0 is our own nickname and the trailing one is prose, so neither is read as a
    // token.
    const qsizetype end = reply.hasTrailing ? reply.params.size() - 1 : reply.params.size();
    for (qsizetype i = 1; i < end; ++i) {
        const QByteArray& token = reply.params[i];
        const qsizetype equals = token.indexOf('=');
        const QByteArray key = equals < 0 ? token : token.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : token.mid(equals + 1);
        if (key == "PREFIX") {
            // (qaohv)~&@%+
            const qsizetype close = value.indexOf(')');
            // Both halves must be equally long because a mode and its symbol share an index, which
            // is the rank. In "(ov)@+" close is 3 and both sides give 2.
            if (value.startsWith('(') && close > 0 && value.size() - close - 1 == close - 1) {
                rankModes_ = value.mid(1, close - 1);
                rankSymbols_ = value.mid(close + 1);
            }
        } else if (key == "CHANMODES") {
            QList<QByteArray> groups = value.split(',');
            while (groups.size() < 4)
                groups.append(QByteArray());
            channelModeGroups_ = groups.mid(0, 4);
        } else if (key == "CHANTYPES" && !value.isEmpty()) {
            channelTypes_ = value;
        } else if (key == "CASEMAPPING") {
            caseMapping_ = caseMappingFromToken(value);
        } else if (key == "CHANNELLEN") {
            // 1000 becomes 200 and 5 becomes 16; an unreadable number keeps the old length.
            bool ok = false;
            const int length = value.toInt(&ok);
            if (ok)
                channelLength_ =
                    std::clamp<qsizetype>(length, shortestChannelLength, longestChannelLength);
        }
    }
}

// With the default groups, 'k' takes an argument both ways, 'l' only when set and 'i' never. A
// wrong answer would pair later arguments of a MODE line with the wrong letters.
bool ServerCapabilities::modeTakesArgument(char mode, bool adding) const {
    // Ranks and list modes always take one; key and limit modes only when set.
    return rankModes_.contains(mode) || channelModeGroups_.value(0).contains(mode) ||
           channelModeGroups_.value(1).contains(mode) ||
           (adding && channelModeGroups_.value(2).contains(mode));
}

bool ServerCapabilities::isChannelName(QByteArrayView target) const {
    return !target.isEmpty() && channelTypes_.contains(target[0]);
}

} // namespace tunemark
