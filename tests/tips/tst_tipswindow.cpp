/*
 * Drives a TipsWindow with real clicks and key presses and checks its start-up box, its two links
 * and its fixed look. init and cleanup wrap each test in a TemporaryHome, so what one window saves
 * is there for the next window of the same test. A restart is played by destroying one TipsWindow
 * and building another. The link tests replace the outside services with recording ones, then
 * compare the recorded URL and messages.
 */
#include "model/settings.h"
#include "support/recordingseams.h"
#include "tips/tipswindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;

class TipsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstStartShowsTheWindowChecked();
    void uncheckedBoxKeepsItClosedAcrossARestart();
    void closeAndEscapeOnlyHide();
    void linksOpenTheMakersPages_data();
    void linksOpenTheMakersPages();
    void windowShape();

private:
    std::unique_ptr<TemporaryHome> home_;
};

// Runs before each test and before each data row, so the three link rows get a home each.
void TipsWindowTest::init() {
    home_ = std::make_unique<TemporaryHome>();
}

// Without this the next init would build its home while the old one still existed, since the
// assignment destroys the old object last.
void TipsWindowTest::cleanup() {
    home_.reset();
}

void TipsWindowTest::firstStartShowsTheWindowChecked() {
    TipsWindow tips;
    QVERIFY(!tips.isVisible()); // creating it shows nothing by itself
    tips.showAtStart();
    QVERIFY(tips.isVisible());
    QVERIFY(tips.startCheckBox().isChecked());
    QCOMPARE(tips.windowTitle(), QStringLiteral("Tunemark Tips"));
}

// Each scope is one run of the program: only saved settings pass from one window to the next.
void TipsWindowTest::uncheckedBoxKeepsItClosedAcrossARestart() {
    {
        TipsWindow tips;
        tips.showAtStart();
        QTest::mouseClick(&tips.startCheckBox(), Qt::LeftButton);
        QVERIFY(!tips.startCheckBox().isChecked());
        // The stored value is the reverse of the box: unchecked saves "X", checked again saves an
        // empty value.
        QCOMPARE(readSettingByName("showtips"), QByteArray("X"));
    }
    {
        TipsWindow tips; // the next start
        tips.showAtStart();
        QVERIFY(!tips.isVisible());
        QVERIFY(!tips.startCheckBox().isChecked());
        // The help button still opens it; checking the box again clears the setting.
        tips.showTips();
        QVERIFY(tips.isVisible());
        QTest::mouseClick(&tips.startCheckBox(), Qt::LeftButton);
        QVERIFY(tips.startCheckBox().isChecked());
        // Shows that the entry is still stored, so the empty result below is a saved value and not
        // a missing one.
        QVERIFY(settingsStore().value(SettingsKey, "showtips").has_value());
        QCOMPARE(readSettingByName("showtips"), QByteArray());
    }
    // An empty saved value has to count as "show", just like no value at all.
    TipsWindow tips;
    tips.showAtStart();
    QVERIFY(tips.isVisible());
}

void TipsWindowTest::closeAndEscapeOnlyHide() {
    TipsWindow tips;
    tips.showTips();
    QVERIFY(QTest::qWaitForWindowExposed(&tips));
    QTest::mouseClick(&tips.closeButton(), Qt::LeftButton);
    QVERIFY(!tips.isVisible());
    tips.showTips();
    QVERIFY(tips.isVisible());
    QTest::keyClick(&tips, Qt::Key_Escape);
    QVERIFY(!tips.isVisible());
    // Shown again any number of times, still the same window with the same state.
    tips.showTips();
    QVERIFY(tips.isVisible());
}

void TipsWindowTest::linksOpenTheMakersPages_data() {
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("browserOpens");
    QTest::addColumn<QString>("expected");
    QTest::newRow("help") << true << true << "http://maker.example:81/how/";
    QTest::newRow("contact") << false << true << "http://maker.example:81/contact/";
    // The URL is expected here too, because the attempt is recorded even when opening fails.
    QTest::newRow("browser refuses") << true << false << "http://maker.example:81/how/";
}

void TipsWindowTest::linksOpenTheMakersPages() {
    QFETCH(bool, help);
    QFETCH(bool, browserOpens);
    ScopedSeams seams;
    seams.services.openSucceeds = browserOpens;
    writeSettingByName("makerweb", "maker.example:81");
    TipsWindow tips;
    tips.showTips();
    QVERIFY(QTest::qWaitForWindowExposed(&tips));
    QLabel& link = help ? tips.helpLink() : tips.contactLink();
    QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
    // Clicks near the left edge, where the text begins; the default centre could miss the link in
    // a label wider than its text.
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(5, link.height() / 2));
    QTEST(seams.services.openedUrls.value(0), "expected");
    QCOMPARE(seams.services.openedUrls.size(), 1);
    // A refused open must tell the person once, while a successful one stays silent.
    QCOMPARE(seams.ui.messages.size(), browserOpens ? 0 : 1);
    QVERIFY(tips.isVisible());
}

void TipsWindowTest::windowShape() {
    TipsWindow tips;
    const Qt::WindowFlags flags = tips.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QCOMPARE(tips.size(), QSize(394, 357));
    QVERIFY(!tips.isModal());
    const QString bullet = QStringLiteral("\u2022 ");
    QStringList texts;
    // Collecting the text of every label keeps the checks independent of object names and layout.
    for (const QLabel* label : tips.findChildren<QLabel*>())
        texts.append(label->text());
    QVERIFY(texts.contains(QStringLiteral("Tips for Using Tunemark")));
    QVERIFY(texts.contains(bullet + QStringLiteral("Double-click a server to join")));
    // The three lights share one label, with line breaks and bullets inside its text, so they must
    // match as one string.
    QVERIFY(texts.contains(bullet + QStringLiteral("Green light: good ping to server\n") + bullet +
                           QStringLiteral("Yellow light: acceptable ping\n") + bullet +
                           QStringLiteral("Red light: poor ping")));
    QCOMPARE(tips.startCheckBox().text(), QStringLiteral("&Show Tips on Startup"));
    QCOMPARE(tips.closeButton().text(), QStringLiteral("&Close"));
}

QTEST_MAIN(TipsWindowTest)
#include "tst_tipswindow.moc"
