/*
 * Checks how the five link buttons get caption, hint and visibility from settings or defaults, and
 * what a click on them opens. The path runs from the stored settings through loadLinkButtons() to
 * a LinkButtonPanel, which takes the values over on reload(). A hint is the description, a line
 * break and the address in one string, and a click opens what follows the first break. Recorded
 * seams stand in for browser and message box, so a test can read which addresses and messages came
 * out.
 */
#include "model/netutils.h"
#include "model/settings.h"
#include "news/linkbuttonpanel.h"
#include "news/linkbuttons.h"
#include "support/recordingseams.h"

#include <QTest>
#include <QTextDocument>
#include <QToolButton>

using namespace tunemark;
using namespace tunemark::test;

using Settings = QList<std::pair<QByteArray, QByteArray>>;
// Lets the list travel through a test table as a column. The alias is needed as well: the comma
// inside the pair type would otherwise split the macro's argument.
Q_DECLARE_METATYPE(Settings)

class LinkButtonsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void setUp_data();
    void setUp();
    void clickOpensWhatFollowsTheFirstLineBreak_data();
    void clickOpensWhatFollowsTheFirstLineBreak();
    void newSettingsCountAtOnce();

private:
    std::unique_ptr<TemporaryHome> home_;
};

// Besides the fresh home, stores the four addresses from which the defaults are put together, so
// the expected texts do not depend on built-in values.
void LinkButtonsTest::init() {
    home_ = std::make_unique<TemporaryHome>();
    writeSettingByName("homepage", "http://home.example/");
    writeSettingByName("webserver", "web.example:8080");
    writeSettingByName("playerpage", "http://player.example/");
    writeSettingByName("makerpage", "http://maker.example/");
}

void LinkButtonsTest::cleanup() {
    home_.reset();
}

// The caption decides for all three values. Once it is stored, hint and address come from the
// settings too, even if they are empty; without it, stored hints and addresses are ignored. The
// break is always there, so a button with neither has the hint "\r\n". The button column counts
// from 0.
void LinkButtonsTest::setUp_data() {
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<int>("button");
    QTest::addColumn<QByteArray>("caption");
    QTest::addColumn<QByteArray>("hint");
    QTest::addColumn<bool>("shown");

    QTest::newRow("lb1 with nothing stored stays hidden")
        << Settings{} << 0 << QByteArray() << QByteArray("\r\n") << false;
    QTest::newRow("lb2 default") << Settings{} << 1 << QByteArray("Tunemark Home")
                                 << QByteArray("Home of Tunemark\r\nhttp://home.example/") << true;
    QTest::newRow("lb3 default") << Settings{} << 2 << QByteArray("Set up a Server")
                                 << QByteArray(
                                        "Learn how to be your a DJ and run your own server!\r\n"
                                        "http://web.example:8080/server")
                                 << true;
#ifndef Q_OS_WIN
    QTest::newRow("lb4 default names the player")
        << Settings{} << 3 << QByteArray(" Player Home")
        << QByteArray("Home page of the Player audio system\r\nhttp://player.example/") << true;
#endif
    // Together with the last row this shows that the fifth button's visibility does not follow its
    // caption, unlike the first one's, which appears as soon as a caption is stored.
    QTest::newRow("lb5 default, hidden")
        << Settings{} << 4 << QByteArray("Corvane Home")
        << QByteArray("Where it all comes together\r\nhttp://maker.example/") << false;
    QTest::newRow("all three stored")
        << Settings{{"lb2text", "News"},
                    {"lb2hint", "Today's news"},
                    {"lb2url", "http://news.example/"}}
        << 1 << QByteArray("News") << QByteArray("Today's news\r\nhttp://news.example/") << true;
    QTest::newRow("stored caption brings empty hint and address")
        << Settings{{"lb3text", "Own"}} << 2 << QByteArray("Own") << QByteArray("\r\n") << true;
    QTest::newRow("hint and address without caption: defaults as a whole")
        << Settings{{"lb2hint", "ignored"}, {"lb2url", "http://ignored/"}} << 1
        << QByteArray("Tunemark Home") << QByteArray("Home of Tunemark\r\nhttp://home.example/")
        << true;
    QTest::newRow("lb1 filled by the settings is shown")
        << Settings{{"lb1text", "Extra"}, {"lb1url", "http://extra/"}} << 0 << QByteArray("Extra")
        << QByteArray("\r\nhttp://extra/") << true;
    QTest::newRow("lb5 stays hidden with a stored caption")
        << Settings{{"lb5text", "Five"}} << 4 << QByteArray("Five") << QByteArray("\r\n") << false;
}

// Checks the loaded values first and then the same values on the panel's widgets, so a failure
// shows which of the two stages went wrong.
void LinkButtonsTest::setUp() {
    QFETCH(Settings, settings);
    QFETCH(int, button);
    for (const auto& [name, value] : std::as_const(settings))
        QVERIFY(writeSettingByName(name, value));
    const QList<LinkButtonSetup> buttons = loadLinkButtons();
    QCOMPARE(buttons.size(), 5);
    // Names count from 1 and the list from 0, so index 1 must hold "lb2".
    QCOMPARE(buttons[button].name, "lb" + QByteArray::number(button + 1));
    QTEST(buttons[button].caption, "caption");
    QTEST(buttons[button].hint, "hint");
    QTEST(buttons[button].shown, "shown");

    // The panel shows the same.
    QWidget strip;
    auto* panel = new LinkButtonPanel(&strip);
    panel->reload();
    // Needed for the last check: without a visible parent, isVisible() would be false even for a
    // button that should be shown.
    strip.show();
    QToolButton* widget = panel->button(button);
    QCOMPARE(widget->objectName(), QString::fromLatin1(buttons[button].name));
    QCOMPARE(widget->text(), QString::fromLatin1(buttons[button].caption));
    QCOMPARE(panel->hint(button), buttons[button].hint);
    QCOMPARE(widget->isVisible(), buttons[button].shown);
}

// All rows concern the third button, which the test clicks.
void LinkButtonsTest::clickOpensWhatFollowsTheFirstLineBreak_data() {
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QString>("opened"); // empty: nothing handed to the desktop
    QTest::addColumn<bool>("failureShown");

    QTest::newRow("default") << Settings{} << "http://web.example:8080/server" << false;
    QTest::newRow("stored") << Settings{{"lb3text", "T"}, {"lb3url", "http://stored/"}}
                            << "http://stored/" << false;
    QTest::newRow("line break inside the description")
        << Settings{{"lb3text", "T"},
                    {"lb3hint", "one\r\nhttp://inside/"},
                    {"lb3url", "http://stored/"}}
        << "http://inside/\r\nhttp://stored/" << false;
    // The hint is just the line break and nothing follows it. The empty address is not passed on,
    // and the user gets a message instead.
    QTest::newRow("caption only: empty address fails")
        << Settings{{"lb3text", "T"}} << QString() << true;
}

void LinkButtonsTest::clickOpensWhatFollowsTheFirstLineBreak() {
    QFETCH(Settings, settings);
    QFETCH(QString, opened);
    QFETCH(bool, failureShown);
    ScopedSeams seams;
    for (const auto& [name, value] : std::as_const(settings))
        QVERIFY(writeSettingByName(name, value));
    QWidget strip;
    auto* panel = new LinkButtonPanel(&strip);
    panel->reload();
    strip.show();
    QTest::mouseClick(panel->button(2), Qt::LeftButton);
    // An empty expectation stands for an empty list, not for a list with one empty address: the
    // desktop must not be called at all.
    QCOMPARE(seams.services.openedUrls, opened.isEmpty() ? QStringList() : QStringList{opened});
    QCOMPARE(seams.ui.messages.size(), failureShown ? 1 : 0);
    if (failureShown)
        QCOMPARE(seams.ui.messages.first().text, QStringLiteral("Unable to launch web browser"));
}

// The same panel is reloaded in place, so caption, tool tip and click target all have to change on
// the existing button.
void LinkButtonsTest::newSettingsCountAtOnce() {
    ScopedSeams seams;
    QWidget strip;
    auto* panel = new LinkButtonPanel(&strip);
    panel->reload();
    strip.show();
    QCOMPARE(panel->button(1)->text(), QStringLiteral("Tunemark Home"));
    writeSettingByName("lb2text", "Fresh");
    writeSettingByName("lb2hint", "Fresh page");
    writeSettingByName("lb2url", "http://fresh/");
    panel->reload();
    QCOMPARE(panel->button(1)->text(), QStringLiteral("Fresh"));
    // The tool tip has a plain "\n" where the stored hint has "\r\n".
    QCOMPARE(panel->button(1)->toolTip(), QStringLiteral("Fresh page\nhttp://fresh/"));
    QTest::mouseClick(panel->button(1), Qt::LeftButton);
    QCOMPARE(seams.services.openedUrls, QStringList{"http://fresh/"});

    // The message server steers these settings: markup stays text, a flood is cut.
    writeSettingByName("lb2text", QByteArray(5000, 'c'));
    writeSettingByName("lb2hint",
                       "<a href=\"http://elsewhere/\">click</a>" + QByteArray(5000, 'h'));
    panel->reload();
    QCOMPARE(panel->button(1)->text().size(), DisplayExcerptLength);
    QVERIFY(panel->button(1)->text().endsWith(QChar(0x2026)));
    // Reads the tool tip the way a rich text display would. Tags that had not been escaped would
    // vanish from the plain text, so finding them there in full proves they are shown as text and
    // not as a link.
    QTextDocument shown;
    shown.setHtml(panel->button(1)->toolTip());
    QVERIFY(
        shown.toPlainText().startsWith(QStringLiteral("<a href=\"http://elsewhere/\">click</a>")));
    QVERIFY(shown.toPlainText().size() <= 2 * DisplayExcerptLength);
}

QTEST_MAIN(LinkButtonsTest)
#include "tst_linkbuttons.moc"
