// The window at the sizes people use it at: the default, the smallest it allows and a wide
// screen. What it shows must read whole and what it offers must stay within reach.
#include "app/application.h"
#include "mainwindow/mainwindow.h"
#include "model/stationgridmodel.h"
#include "news/newsticker.h"
#include "news/tickerpanel.h"
#include "support/answeringdialogrunner.h"
#include "support/companionserver.h"
#include "support/recordingseams.h"
#include "support/windowrig.h"

#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// List servers of this test binary; other tests use other loopback addresses.
const QString ListServer1 = QStringLiteral("127.0.36.1");
const QString ListServer2 = QStringLiteral("127.0.36.2");

quint16 refusingPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 1;
}

// The shown columns' widths side by side.
int shownColumnsWidth(const StationGridView& grid) {
    int width = 0;
    for (int c = 0; c < StationColumnCount; ++c) {
        if (!grid.isColumnHidden(c))
            width += grid.columnWidth(c);
    }
    return width;
}

} // namespace

class TestWindowLayout : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void tickerShowsWholeSentencesAtTheDefaultSize();
    void linkButtonsStayWithinReachAtTheSmallestSize();
    void nameColumnTakesTheRoomOfAWideWindow();

private:
    std::unique_ptr<WindowRig> makeWindow();
    bool refresh(WindowRig& rig);

    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<ScopedSeams> seams_;
    // The settings hold no configuration record, so the configuration dialog opens once the
    // window shows; it is answered with Cancel.
    std::unique_ptr<AnsweringDialogRunner> dialogs_;
    std::unique_ptr<CompanionServer> server_;
    std::unique_ptr<QTemporaryDir> data_;
};

void TestWindowLayout::init() {
    home_ = std::make_unique<TemporaryHome>();
    seams_ = std::make_unique<ScopedSeams>();
    dialogs_ = std::make_unique<AnsweringDialogRunner>();
    data_ = std::make_unique<QTemporaryDir>();
    QVERIFY(writeSettingByName("listserver1", ListServer1.toLatin1()));
    QVERIFY(writeSettingByName("listserver2", ListServer2.toLatin1()));
    QVERIFY(writeSettingByName("chatserver", "127.0.0.1:" + QByteArray::number(refusingPort())));
    server_ = std::make_unique<CompanionServer>(
        QStringList{QStringLiteral("--listen"), ListServer1, QStringLiteral("--listen"),
                    ListServer2, QStringLiteral("--udp-port"), QStringLiteral("0")});
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
}

void TestWindowLayout::cleanup() {
    server_.reset();
    dialogs_.reset();
    seams_.reset();
    home_.reset();
    data_.reset();
}

std::unique_ptr<WindowRig> TestWindowLayout::makeWindow() {
    auto rig = std::make_unique<WindowRig>(data_->path());
    rig->window.show();
    return rig;
}

// The jazz list, as a click on its button fetches it.
bool TestWindowLayout::refresh(WindowRig& rig) {
    QSignalSpy finished(&rig.app, &Application::passFinished);
    rig.genreButton(11)->click();
    return finished.wait(30000) && rig.app.stations().rowCount() > 1;
}

// At the default size, with a list's totals and the channel in their panels, every sentence of
// the sample news fits the ticker whole.
void TestWindowLayout::tickerShowsWholeSentencesAtTheDefaultSize() {
    auto rig = makeWindow();
    QVERIFY(refresh(*rig));
    QVERIFY(!rig->statusPanelText(MainWindow::TotalsPanel).isEmpty());
    QVERIFY(!rig->statusPanelText(MainWindow::ChannelPanel).isEmpty());
    QFile news(CompanionServer::dataDirectory() + QStringLiteral("/scroller.txt"));
    QVERIFY(news.open(QIODevice::ReadOnly));
    rig->app.ticker().takeDocument(news.readAll());
    QCoreApplication::processEvents(); // the status bar lays out its new texts
    const auto& ticker = rig->part<TickerPanel>(QStringLiteral("ticker"));
    const QFontMetrics metrics = ticker.fontMetrics();
    const int room = ticker.contentsRect().width() - 3; // the text's indent
    int sentences = 0;
    for (const QString& item : rig->app.ticker().items()) {
        if (item.isEmpty())
            continue;
        ++sentences;
        QVERIFY2(metrics.horizontalAdvance(item) <= room,
                 qPrintable(QStringLiteral("%1 px for %2 px: %3")
                                .arg(room)
                                .arg(metrics.horizontalAdvance(item))
                                .arg(item)));
    }
    QVERIFY(sentences >= 3);
}

// At the smallest size the link buttons are whole on the screen: inside their panel, the panel
// inside the left strip, and nothing laid over them.
void TestWindowLayout::linkButtonsStayWithinReachAtTheSmallestSize() {
    // The first button is the message server's to fill; here it has a caption of its own.
    QVERIFY(writeSettingByName("lb1text", "Station news"));
    QVERIFY(writeSettingByName("lb1url", "http://127.0.36.1/news"));
    auto rig = makeWindow();
    // At the default size the maker's logo has its place under them.
    QTRY_VERIFY(rig->button("makerButton").isVisible());
    QTRY_VERIFY(rig->button("makerButton").geometry().top() >
                rig->part<QWidget>(QStringLiteral("linkButtons")).geometry().bottom());
    rig->window.resize(1, 1);
    QTRY_COMPARE(rig->window.size(), rig->window.minimumSize());
    QTRY_VERIFY(rig->part<QWidget>(QStringLiteral("leftStrip")).height() <
                rig->window.height()); // laid out at the small size
    const QWidget& strip = rig->part<QWidget>(QStringLiteral("leftStrip"));
    const QWidget& panel = rig->part<QWidget>(QStringLiteral("linkButtons"));
    const QToolButton& maker = rig->button("makerButton");
    QVERIFY(strip.rect().contains(panel.geometry()));
    int shown = 0;
    for (int i = 1; i <= 5; ++i) {
        const auto* button = panel.findChild<QToolButton*>(QStringLiteral("lb%1").arg(i));
        QVERIFY(button);
        if (button->isHidden())
            continue;
        ++shown;
        const QRect inStrip(button->mapTo(&strip, QPoint()), button->size());
        QVERIFY2(panel.rect().contains(button->geometry()),
                 qPrintable(QStringLiteral("lb%1 is cut by its panel").arg(i)));
        QVERIFY2(strip.rect().contains(inStrip),
                 qPrintable(QStringLiteral("lb%1 is cut by the strip").arg(i)));
        QVERIFY2(maker.isHidden() || !maker.geometry().intersects(inStrip),
                 qPrintable(QStringLiteral("lb%1 is under the maker's button").arg(i)));
    }
    QCOMPARE(shown, 4);
}

// A wide window gives its room to the station names, also after the person set a column's
// width and across a restart; back at the default size the columns still fit beside each other.
void TestWindowLayout::nameColumnTakesTheRoomOfAWideWindow() {
    int defaultName = 0;
    {
        auto rig = makeWindow();
        QVERIFY(refresh(*rig));
        StationGridView& grid = rig->grid();
        QTRY_VERIFY(grid.viewport()->width() > 0);
        defaultName = grid.columnWidth(ColName);
        // The person widens the bitrate column a little.
        grid.horizontalHeader()->resizeSection(ColBitrate, grid.columnWidth(ColBitrate) + 20);
        rig->window.resize(1920, 1000);
        QTRY_COMPARE(shownColumnsWidth(grid), grid.viewport()->width());
        QVERIFY(grid.columnWidth(ColName) > defaultName + 900);
        rig->window.close();
    }
    auto rig = makeWindow();
    QVERIFY(refresh(*rig));
    StationGridView& grid = rig->grid();
    // The placement came back wide, and so does the room for the names.
    QTRY_COMPARE(rig->window.width(), 1920);
    QTRY_COMPARE(shownColumnsWidth(grid), grid.viewport()->width());
    rig->window.resize(799, 592);
    QTRY_COMPARE(rig->window.width(), 799);
    QTRY_VERIFY(shownColumnsWidth(grid) <= grid.viewport()->width());
    QTRY_COMPARE(grid.horizontalScrollBar()->maximum(), 0);
    QVERIFY(grid.columnWidth(ColName) >= StationGridView::MinimumNameWidth);
}

QTEST_MAIN(TestWindowLayout)
#include "tst_windowlayout.moc"
