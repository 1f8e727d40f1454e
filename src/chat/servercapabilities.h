// What a chat server tells about itself in its 005 (ISUPPORT) replies: the member ranks and
// their symbols, which channel modes take an argument, the channel prefixes, how letter case is
// folded and how long a channel name may be.
#pragma once

#include "chat/ircmessage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace tunemark {

class ServerCapabilities final {
public:
    // Reads the tokens of one 005 reply ("005 nick TOKEN=value ... :are supported"); tokens it
    // does not know or cannot read leave what it had.
    void apply(const IrcMessage& reply);

    // Rank modes from the highest down ("qaohv") and the symbols that show them ("~&@%+").
    const QByteArray& rankModes() const { return rankModes_; }
    const QByteArray& rankSymbols() const { return rankSymbols_; }
    // 0 for the highest rank; -1 when the mode or symbol is no rank.
    qsizetype rankOfMode(char mode) const { return rankModes_.indexOf(mode); }
    qsizetype rankOfSymbol(char symbol) const { return rankSymbols_.indexOf(symbol); }
    // Whether a channel mode letter takes an argument when set (adding) or unset.
    bool modeTakesArgument(char mode, bool adding) const;

    bool isChannelName(QByteArrayView target) const;
    QByteArray fold(QByteArrayView text) const { return foldCase(text, caseMapping_); }
    CaseMapping caseMapping() const { return caseMapping_; }
    // The longest channel name in bytes, '#' included.
    qsizetype channelLength() const { return channelLength_; }

private:
    // RFC 2812's values, which hold until the server says otherwise.
    QByteArray rankModes_ = "ov";
    QByteArray rankSymbols_ = "@+";
    QList<QByteArray> channelModeGroups_ = {"b", "k", "l", "imnpst"};
    QByteArray channelTypes_ = "#&";
    CaseMapping caseMapping_ = CaseMapping::Rfc1459;
    qsizetype channelLength_ = 50;
};

} // namespace tunemark
