/*
 * Shows a chat session as a transcript, an input line, a member list and a column of buttons, and
 * hands what the person types or clicks back to the session. Session signals drive the display:
 * lineAdded gets its colour from colourOf and becomes one text block through appendLine, while
 * other signals keep the two checkable buttons in step. The scroll bar handler, appendLine and
 * scrollToEnd share following_ and adjustingScroll_, which decide whether new text pulls the view
 * along. Certificate questions are put in a later turn of the event loop, and only a first-use
 * question can end in trust.
 */
#include "chat/chatpanel.h"

#include "chat/certificatetrust.h"
#include "chat/channelmembers.h"
#include "chat/ircmessage.h"
#include "platform/palette.h"
#include "platform/seams.h"

#include <QApplication>
#include <QDateTime>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextCursor>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tunemark {

namespace {

// Members who are away show in grey italics, as IRC programs usually show them.
class MemberDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base call comes first because it fills the font and palette from the model; run
    // afterwards, it could overwrite the changes for away members.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(ChannelMembers::AwayRole).toBool()) {
            option->font.setItalic(true);
            option->palette.setColor(QPalette::Text, palette::chatServerNotice);
        }
    }
};

// The size is in pixels rather than points, so the text keeps its proportion to the pixel heights
// and widths set in this panel whatever the font DPI.
QFont fixedFont(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

ChatInputLine::ChatInputLine(QWidget* parent) : QLineEdit(parent) {
    setMaxLength(ChatSession::maxLineLength);
    setFont(fixedFont(11));
    // QFontInfo gives the size of the font actually matched, which may differ from the one
    // requested. With an 11 pixel match the line is 23 pixels high.
    setFixedHeight(QFontInfo(font()).pixelSize() + 12);
}

void ChatInputLine::beep() {
    QApplication::beep();
    emit beeped();
}

// Browses the history with Up and Down and submits with Enter. Entry 0 is the resting place that
// Down returns to; typed lines follow from index 1, newest first. After typing "a" and then "b",
// Up shows "b", a second Up shows "a", and one more beeps if nothing older is stored.
void ChatInputLine::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
        if (historyIndex_ < history_.size() - 1)
            setText(history_[++historyIndex_]);
        else
            beep();
        end(false);
        return;
    case Qt::Key_Down:
        if (historyIndex_ > 0)
            --historyIndex_;
        // At index 0 this still runs, so Down there replaces whatever is in the line with entry 0,
        // without a beep.
        setText(history_[historyIndex_]);
        end(false);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QString typed = text();
        // Trimming before the insertion lets the list reach maxHistory + 1 entries: entry 0 and
        // maxHistory typed lines. With a limit of 3, a list of 4 loses its oldest line and is back
        // at 4 after the insertion.
        if (history_.size() > maxHistory)
            history_.removeLast();
        // Inserting at 1 leaves entry 0 in place, and needs the list to hold at least that entry
        // already. With the index back at 0, the next Up shows the line just entered.
        history_.insert(1, typed);
        historyIndex_ = 0;
        // The signal carries a copy taken before the line is cleared, so clearing the field or a
        // slot changing it cannot alter what was submitted or stored.
        emit entered(typed);
        clear();
        return;
    }
    default:
        QLineEdit::keyPressEvent(event);
    }
}

// Builds the widgets, takes the initial button states from the session and then wires the signals.
// The session is held by reference, so it has to outlive the panel.
ChatPanel::ChatPanel(ChatSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 2, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("chatSplitter"));
    splitter_->setChildrenCollapsible(false);
    outer->addWidget(splitter_);

    auto* talk = new QWidget(splitter_);
    auto* talkColumn = new QVBoxLayout(talk);
    talkColumn->setContentsMargins(0, 0, 0, 0);
    talkColumn->setSpacing(0);
    transcript_ = new QPlainTextEdit(talk);
    transcript_->setObjectName(QStringLiteral("chatTranscript"));
    transcript_->setReadOnly(true);
    transcript_->setFont(fixedFont(13));
    // A bar that came and went would change the width available to the text and wrap every line
    // anew.
    transcript_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    transcript_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    transcript_->setUndoRedoEnabled(false);
    // A selection stays visible when the focus goes to the input line.
    QPalette colours = transcript_->palette();
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    transcript_->setPalette(colours);
    // Blank lines fill the transcript ahead of the first message, so that text starts further
    // down. startingLines has to be above 35, or the index below falls outside the list.
    QStringList starting(startingLines);
    starting[35] = QStringLiteral("  ");
    starting[startingLines - 1] = QStringLiteral("   ");
    transcript_->setPlainText(starting.join(QLatin1Char('\n')));
    // The document drops its oldest block itself, so a line costs the same however long the
    // chat has run.
    transcript_->setMaximumBlockCount(maxTranscriptLines);
    talkColumn->addWidget(transcript_, 1);
    // The view follows new lines while it is at its foot; a person who scrolls away stops it.
    QScrollBar* bar = transcript_->verticalScrollBar();
    // Scrolling done by the panel itself is skipped through adjustingScroll_; otherwise shifting
    // the view for a reader further up could be taken for that person's own move. Returning to the
    // maximum turns following on again.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!adjustingScroll_)
            following_ = value >= bar->maximum();
    });
    input_ = new ChatInputLine(talk);
    input_->setObjectName(QStringLiteral("chatInput"));
    talkColumn->addWidget(input_);

    auto* side = new QWidget(splitter_);
    auto* sideRow = new QHBoxLayout(side);
    sideRow->setContentsMargins(2, 0, 0, 0);
    sideRow->setSpacing(2);
    buttonColumn_ = new QVBoxLayout;
    buttonColumn_->setSpacing(2);
    // columnButton adds to buttonColumn_, so the layout must exist by now, and the order of these
    // calls is the order of the buttons from top to bottom.
    connectButton_ = columnButton("chatConnectButton", QStringLiteral("Chat"),
                                  QStringLiteral("Connect/disconnect from chat"));
    connectButton_->setCheckable(true);
    connectButton_->setChecked(session_.connectWanted());
    homeButton_ = columnButton("joinTunemarkButton", QStringLiteral("Tunemark"),
                               QStringLiteral("Join the Tunemark chat channel"));
    joinSelectedButton_ =
        columnButton("joinSelectedButton", QStringLiteral("Station"),
                     QStringLiteral("Join the chat channel for the selected server"));
    lockButton_ = columnButton(
        "lockChannelButton", QStringLiteral("Lock"),
        QStringLiteral("Stay on the current channel when switching servers or genre lists"));
    lockButton_->setCheckable(true);
    lockButton_->setChecked(session_.locked());
    lockButton_->setEnabled(session_.lockEnabled());
    // This stretch must stay the last item: addColumnButton finds its place by counting back from
    // it.
    buttonColumn_->addStretch(1);
    sideRow->addLayout(buttonColumn_);

    members_ = new QListView(side);
    members_->setObjectName(QStringLiteral("chatMembers"));
    members_->setFont(fixedFont(11));
    members_->setUniformItemSizes(true);
    members_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    members_->setModel(&session_.memberModel());
    // A view does not take ownership of its delegate; the parent given here is what gets it
    // deleted.
    members_->setItemDelegate(new MemberDelegate(members_));
    members_->setStyleSheet(QStringLiteral("QListView::item { height: 15px; padding: 0px; }"));
    members_->setSelectionMode(QAbstractItemView::SingleSelection);
    members_->setMinimumWidth(60);
    sideRow->addWidget(members_, 1);

    splitter_->addWidget(talk);
    splitter_->addWidget(side);
    // When the panel widens, the extra width goes to the transcript and the member list keeps its
    // own.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setSizes({430, 190});

    connect(&session_, &ChatSession::lineAdded, this,
            [this](ChatSession::LineKind kind, const QString& text, const QDateTime& when) {
                // Only an unbroken run of Reconnecting lines shares one line. For Reconnecting,
                // Reconnecting, Message, Reconnecting, the second overwrites the first and the
                // last gets a line of its own. The flag is read before it is updated, since it
                // describes the line already shown.
                const bool reconnecting = kind == ChatSession::LineKind::Reconnecting;
                appendLine(text, colourOf(kind), reconnecting && lastLineReplaceable_, when);
                lastLineReplaceable_ = reconnecting;
            });
    connect(&session_, &ChatSession::connectWantedChanged, connectButton_,
            &QToolButton::setChecked);
    // setChecked does not emit clicked, so showing the session's state here never sends it back as
    // if the person had pressed the button.
    connect(&session_, &ChatSession::lockChanged, this, [this](bool enabled, bool locked) {
        lockButton_->setEnabled(enabled);
        lockButton_->setChecked(locked);
    });

    // A two-state button has already flipped when clicked reports it.
    connect(connectButton_, &QToolButton::clicked, this, [this](bool checked) {
        session_.setConnectWanted(checked);
        session_.toggleConnection();
    });
    connect(lockButton_, &QToolButton::clicked, &session_, &ChatSession::setLocked);
    connect(homeButton_, &QToolButton::clicked, &session_, &ChatSession::joinHomeChannel);
    connect(joinSelectedButton_, &QToolButton::clicked, this, &ChatPanel::joinSelectedClicked);
    connect(input_, &ChatInputLine::entered, &session_, &ChatSession::submitTypedLine);
    // The connection has ended by then; the question waits for the event loop, so nothing of
    // the connection's is on the stack while it is open.
    connect(&session_, &ChatSession::certificateRefused, this,
            [this](const CertificateQuestion& question) {
                // The question is captured by value because the signal's reference may be gone
                // when the timer fires. With the panel as context, the call is dropped if the
                // panel is destroyed first.
                QTimer::singleShot(0, this, [this, question] { askAboutCertificate(question); });
            });
}

// Puts the refused certificate to the person according to its situation. FirstUse asks, and a yes
// passes the whole question back to the session; Changed and VerifiedBefore only warn, so no
// answer given here can replace what was remembered.
void ChatPanel::askAboutCertificate(const CertificateQuestion& question) {
    const ChatConnection::CertificateProblem& problem = question.problem;
    const QString why = problem.reasons.isEmpty() ? QStringLiteral("it could not be verified")
                                                  : problem.reasons.join(QStringLiteral("; "));
    const QString fingerprint = formatFingerprint(problem.fingerprint);
    const QString caption = QStringLiteral("Chat server certificate");
    switch (question.situation) {
    case CertificateQuestion::Situation::FirstUse: {
        // All the values go into one arg call, which substitutes in a single pass: a "%2" inside
        // the server name or the reasons stays plain text instead of being filled in.
        const QString text =
            QStringLiteral(
                "The chat server %1 showed a certificate that cannot be verified: %2.\n\n"
                "Its SHA-256 fingerprint is\n%3\n\n"
                "Compare it with the fingerprint the server's operators publish. If they match, "
                "you can trust this certificate for this server: Tunemark remembers it and "
                "refuses any other certificate from %1 from then on.\n\n"
                "Trust this certificate and connect?")
                .arg(problem.server, why, fingerprint);
        if (userInterface().askYesNo(caption, text))
            session_.trustCertificate(question);
        break;
    }
    case CertificateQuestion::Situation::Changed:
        userInterface().showMessage(
            MessageKind::Warning, caption,
            QStringLiteral(
                "The chat server %1 showed a different certificate from the one you trusted, "
                "so Tunemark did not connect. Someone may be listening in on the connection, "
                "or the server's operators replaced the certificate.\n\n"
                "Trusted before:\n%2\n\nShown now (%3):\n%4\n\n"
                "Only when the operators confirm the new fingerprint: close Tunemark, remove "
                "%1 from \"chatcerts\" in the settings file and connect again.")
                .arg(problem.server, formatFingerprint(question.trustedFingerprint), why,
                     fingerprint));
        break;
    case CertificateQuestion::Situation::VerifiedBefore:
        userInterface().showMessage(
            MessageKind::Warning, caption,
            QStringLiteral(
                "The chat server %1 showed a verified certificate before, but this one cannot "
                "be verified: %2. Someone may be listening in on the connection, so Tunemark "
                "did not connect.\n\nFingerprint shown now:\n%3\n\n"
                "Only when the operators confirm that fingerprint: close Tunemark, remove %1 "
                "from \"chatcerts\" in the settings file and connect again.")
                .arg(problem.server, why, fingerprint));
        break;
    }
}

// Creates a button and appends it to the column. The panel is its parent at first, since during
// construction the column does not yet belong to a widget; adding the column to the side row moves
// the buttons to that widget.
QToolButton* ChatPanel::columnButton(const char* name, const QString& text, const QString& hint) {
    auto* button = new QToolButton(this);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setToolTip(hint);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    button->setMinimumWidth(64);
    buttonColumn_->addWidget(button);
    return button;
}

// Takes over a button made elsewhere and puts it below those already there. With four buttons and
// the stretch, count() is 5 and the new one goes to index 4; the next goes to index 5, beneath it.
void ChatPanel::addColumnButton(QWidget* button) {
    button->setParent(this);
    button->setMinimumWidth(64);
    // Above the stretch that keeps the column at the top.
    buttonColumn_->insertWidget(buttonColumn_->count() - 1, button);
}

// The switch has no default, so compilers that check enum switches can point out a kind left
// without a colour. The return after it serves values outside the enum.
QColor ChatPanel::colourOf(ChatSession::LineKind kind) {
    switch (kind) {
    case ChatSession::LineKind::OwnLine:
        return palette::chatOwnLine;
    case ChatSession::LineKind::Message:
        return palette::chatMessage;
    case ChatSession::LineKind::Notice:
        return palette::chatNotice;
    case ChatSession::LineKind::ServerText:
        return palette::chatServerText;
    case ChatSession::LineKind::Joined:
        return palette::chatJoined;
    case ChatSession::LineKind::ServerNotice:
        return palette::chatServerNotice;
    case ChatSession::LineKind::Alert:
    case ChatSession::LineKind::Reconnecting:
        return palette::chatAlert;
    }
    return palette::chatMessage;
}

// Gives the name as the list displays it, or an empty string when no member is selected. Both
// checks are needed because a view can keep a current index after its selection has been cleared.
QString ChatPanel::selectedMember() const {
    const QModelIndex current = members_->currentIndex();
    if (!current.isValid() || !members_->selectionModel()->isSelected(current))
        return {};
    return current.data(Qt::DisplayRole).toString();
}

// Writes one message at the foot of the transcript, either as a new block or over the last one,
// then follows it or holds the reader's place.
void ChatPanel::appendLine(const QString& text, const QColor& colour, bool replacing,
                           const QDateTime& when) {
    // A message has to stay within one block: replacing clears just the last block, and the
    // transcript limit counts blocks.
    QString line = oneLineText(text);
    if (timeStamps_) {
        // The server's time where it gives one (a line from before, replayed), else now; the
        // day only when it is not today.
        const QDateTime local = when.isValid() ? when.toLocalTime() : QDateTime::currentDateTime();
        // The dates are compared in local time, the same as is shown: 23:30 UTC reads as 01:30 on
        // the following day two hours further east.
        line.prepend(local.toString(local.date() == QDate::currentDate()
                                        ? QStringLiteral("[HH:mm] ")
                                        : QStringLiteral("[yyyy-MM-dd HH:mm] ")));
    }
    QTextCharFormat format;
    format.setForeground(colour);
    QTextCursor cursor(transcript_->document());
    cursor.movePosition(QTextCursor::End);
    // A full transcript drops its first line for the new one; the view counts in lines, so a
    // reader further up would see the text slide under them.
    const bool dropsOldest =
        !replacing && transcript_->document()->blockCount() >= maxTranscriptLines;
    if (replacing) {
        // Selects from the end back to the start of the last block and removes only its text. The
        // emptied block takes the new line, so the block count does not grow and no old line is
        // dropped.
        cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    } else {
        // Explicit formats keep the new block from taking over those of the line before it.
        cursor.insertBlock(QTextBlockFormat(), format);
    }
    cursor.insertText(line, format);
    if (following_) {
        scrollToEnd();
    } else if (dropsOldest) {
        QScrollBar* bar = transcript_->verticalScrollBar();
        adjustingScroll_ = true;
        // The remaining text has moved up, so the view moves with it: a reader at 120 goes to 119.
        // The guard keeps this from touching following_.
        bar->setValue(bar->value() - 1);
        adjustingScroll_ = false;
    }
}

// Brings the foot of the transcript into view and resumes following. Moving the caret also drops
// any selection in the transcript.
void ChatPanel::scrollToEnd() {
    adjustingScroll_ = true;
    transcript_->moveCursor(QTextCursor::End);
    // The caret being visible is not enough: a wrapped last line may still be cut at the foot.
    QScrollBar* bar = transcript_->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Set by hand because the scroll bar handler ignores changes while adjustingScroll_ is on.
    following_ = true;
    adjustingScroll_ = false;
}

} // namespace tunemark
