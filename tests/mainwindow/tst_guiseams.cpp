// The widget message boxes: text from servers and files shows as typed, never as rich text.
#include "mainwindow/guiseams.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace tunemark;

namespace {

struct SeenBox {
    Qt::TextFormat format = Qt::AutoText;
    QString text;
    bool seen = false;
};

// The box is modal; a timer looks at it once it shows and answers it.
void answerNextBox(SeenBox& seen, QMessageBox::StandardButton answer) {
    QTimer::singleShot(0, qApp, [&seen, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = {box->textFormat(), box->text(), true};
        box->button(answer)->click();
    });
}

} // namespace

class TestGuiSeams : public QObject {
    Q_OBJECT
private slots:
    void messagesArePlainText_data() {
        QTest::addColumn<bool>("question");
        QTest::newRow("message") << false;
        QTest::newRow("question") << true;
    }

    void messagesArePlainText() {
        QFETCH(bool, question);
        const QString text =
            QStringLiteral("Expected: fieldcount, Got: <a href=\"http://elsewhere/\">click</a>");
        WidgetUserInterface ui;
        SeenBox seen;
        if (question) {
            answerNextBox(seen, QMessageBox::Yes);
            QVERIFY(ui.askYesNo(QStringLiteral("Tunemark"), text));
        } else {
            answerNextBox(seen, QMessageBox::Ok);
            ui.showMessage(MessageKind::Error, QStringLiteral("Error"), text);
        }
        QVERIFY(seen.seen);
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.text, text);
    }
};

QTEST_MAIN(TestGuiSeams)
#include "tst_guiseams.moc"
