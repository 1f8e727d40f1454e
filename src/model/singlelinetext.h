// Outside text (a chat line, a nickname, a station's name) made safe to show on one line.
#pragma once

#include <QString>
#include <QStringView>

namespace tunemark {

// The text without the characters that would break its line or reorder it on the screen: the
// C0 and C1 controls (tabs and line ends among them, and NEL), the line and paragraph
// separators, and the bidirectional embeddings, overrides and isolates. Any of them would let
// one person's text pass for a line of someone else's, or turn a grid row into two.
QString singleLineText(QStringView text);

} // namespace tunemark
