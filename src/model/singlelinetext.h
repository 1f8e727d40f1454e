// Outside text (a chat line, a nickname, a station's name) made safe to show on one line.
#pragma once

#include <QByteArrayView>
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

// Whether UTF-8 text may hold one of the characters singleLineText leaves out, by the bytes they
// are written with: a C0 control or DEL, or the first byte of any other of them (C2, D8, E1, E2,
// EF). Most texts hold none of these bytes and can be kept as they stand without decoding them.
bool mayHoldLineBreakers(QByteArrayView utf8);

} // namespace tunemark
