// The chat panel under the station grid: transcript, input line, the chat buttons and the member
// list, showing what a ChatSession emits and handing it the person's clicks and lines.
#pragma once

#include "chat/chatsession.h"

#include <QDateTime>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

class QColor;
class QListView;
class QPlainTextEdit;
class QSplitter;
class QToolButton;
class QVBoxLayout;

namespace tunemark {

// A single-line edit that remembers what was entered: Up and Down walk back and forth through
// the last 200 lines, Enter hands the line over and empties the edit.
class ChatInputLine final : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int maxHistory = 200;

    explicit ChatInputLine(QWidget* parent = nullptr);

    // Entry 0 is always the empty line, entry 1 the most recent line entered.
    const QStringList& history() const { return history_; }
    int historyIndex() const { return historyIndex_; }

signals:
    // Enter was pressed; the text is already in the history.
    void entered(const QString& text);
    // Up past the oldest line (the beep is also sounded).
    void beeped();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void beep();

    QStringList history_{QString()};
    int historyIndex_ = 0;
};

class ChatPanel final : public QWidget {
    Q_OBJECT
public:
    // The transcript keeps this many lines...
    static constexpr int maxTranscriptLines = 201;
    // ...and starts with this many, nearly all empty, so the first real lines appear at its foot.
    static constexpr int startingLines = 103;

    explicit ChatPanel(ChatSession& session, QWidget* parent = nullptr);

    // One line at the foot of the transcript in the colour given; tabs and line breaks become
    // spaces and what would reorder the line is dropped (oneLineText), and the oldest line goes
    // once the transcript is full. The view follows only when it was at its foot: a person who
    // scrolled up to read stays where they are. With `replacing`, the line takes the place of
    // the last line instead. `when` is the time the line happened where the server gave it (else it
    // happens now), for the time of day in front.
    void appendLine(const QString& text, const QColor& colour, bool replacing = false,
                    const QDateTime& when = QDateTime());
    // Brings the last line into view.
    void scrollToEnd();
    // Each line begins with the time it arrived ("[21:07] "); off unless switched on.
    void setTimeStamps(bool on) { timeStamps_ = on; }
    bool timeStamps() const { return timeStamps_; }
    static QColor colourOf(ChatSession::LineKind kind);

    // Adds a button of the window's own to the column of chat buttons.
    void addColumnButton(QWidget* button);

    QPlainTextEdit& transcript() const { return *transcript_; }
    QListView& memberList() const { return *members_; }
    // The member selected in the list as shown, rank symbols included; empty when none is.
    QString selectedMember() const;
    ChatInputLine& inputLine() const { return *input_; }
    QToolButton& connectButton() const { return *connectButton_; }
    QToolButton& homeChannelButton() const { return *homeButton_; }
    QToolButton& joinSelectedButton() const { return *joinSelectedButton_; }
    QToolButton& lockButton() const { return *lockButton_; }
    QSplitter& splitter() const { return *splitter_; }

signals:
    // The "join the selected server's channel" button: the window knows the selection.
    void joinSelectedClicked();

private:
    // Trust on first use, or a warning that a certificate changed; through the dialog seams.
    void askAboutCertificate(const CertificateQuestion& question);
    QToolButton* columnButton(const char* name, const QString& text, const QString& hint);

    ChatSession& session_;
    QSplitter* splitter_ = nullptr;
    QPlainTextEdit* transcript_ = nullptr;
    ChatInputLine* input_ = nullptr;
    QVBoxLayout* buttonColumn_ = nullptr;
    QToolButton* connectButton_ = nullptr;
    QToolButton* homeButton_ = nullptr;
    QToolButton* joinSelectedButton_ = nullptr;
    QToolButton* lockButton_ = nullptr;
    QListView* members_ = nullptr;
    bool timeStamps_ = false;
    // The view is at the transcript's foot and follows new lines.
    bool following_ = true;
    bool adjustingScroll_ = false;
    // The last line is a reconnect line, which the next one replaces.
    bool lastLineReplaceable_ = false;
};

} // namespace tunemark
