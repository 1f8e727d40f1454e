// Outside text (a chat line, a nickname, a station's name) made safe to show on one line.
#pragma once

#include <QString>
#include <QStringView>

namespace tunemark {

// The text without the characters that would break its line or reorder it on the screen: the
// C0 and C1 controls (tabs and line ends among them, and NEL), the line and paragraph
// separators, the bidirectional embeddings, overrides, isolates and marks, and the invisible
// format characters (zero-width spaces, the word joiner, the soft hyphen). Any of them would let
// one person's text pass for a line of someone else's, turn a grid row into two, or make two
// names that look the same differ. The zero-width joiner and non-joiner stay: scripts and emoji
// need them to be spelt right.
QString singleLineText(QStringView text);

} // namespace tunemark
