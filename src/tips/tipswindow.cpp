// The tips window.
#include "tips/tipswindow.h"

#include "artwork/artwork.h"
#include "model/netutils.h"
#include "model/settings.h"

#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace tunemark {
namespace {

QFont arial(int points, bool bold = false) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

const QString bullet = QStringLiteral("\u2022");

// A label that opens a page of the maker's web site when clicked.
QLabel* linkLabel(QWidget* parent, const QString& text, const QByteArray& path) {
    auto* label = new QLabel(parent);
    // The "#" is only there to make the text a link: QLabel opens nothing itself unless told to,
    // but emits linkActivated. The text goes in as HTML, so a caller must escape markup
    // characters.
    label->setText(QStringLiteral("<a href=\"#\" style=\"color: blue\">%1</a>").arg(text));
    label->setTextFormat(Qt::RichText);
    label->setFont(arial(10));
    label->setCursor(Qt::PointingHandCursor);
    // The address is built at click time, so a new makerweb setting counts at once.
    QObject::connect(label, &QLabel::linkActivated, label,
                     [path] { openUrl("http://" + readSetting(setting::MakerWeb) + path); });
    return label;
}

} // namespace

// CustomizeWindowHint drops the default title bar buttons, so the title is shown without a close
// button; Escape and the Close button end the dialog.
TipsWindow::TipsWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("tip_form"));
    setWindowTitle(QStringLiteral("Tunemark Tips"));
    setModal(false);
    setFont(arial(8));
    // The children sit at fixed pixel positions without a layout, so the window must not be
    // resized.
    setFixedSize(394, 357);

    auto* tipPanel = new QFrame(this);
    tipPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // A plain QFrame leaves its background unpainted; without this the white set below would not
    // show.
    tipPanel->setAutoFillBackground(true);
    QPalette white = tipPanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    tipPanel->setPalette(white);
    tipPanel->setGeometry(8, 8, 377, 313);

    auto* side = new QFrame(tipPanel);
    side->setAutoFillBackground(true);
    QPalette shadow = side->palette();
    shadow.setColor(QPalette::Window, palette().color(QPalette::Dark));
    side->setPalette(shadow);
    // Inset by one pixel to keep the panel's sunken edge visible: 1 + 311 = 312 of its 313 pixels.
    side->setGeometry(1, 1, 64, 311);
    auto* picture = new QLabel(side);
    picture->setPixmap(artwork::tipsPicture(artwork::tipsSize, devicePixelRatio()));
    picture->setGeometry(QRect(QPoint(16, 16), artwork::tipsSize));

    auto* heading = new QLabel(QStringLiteral("Tips for Using Tunemark"), tipPanel);
    heading->setFont(arial(16, true));
    heading->setGeometry(72, 8, 300, 28);

    auto* rule = new QFrame(tipPanel);
    rule->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    // Starts where the side strip ends (1 + 64) and stops at 376, one pixel short of the panel's
    // right edge.
    rule->setGeometry(65, 41, 311, 9);

    struct Tip {
        QString text;
        int top;
        int lines;
    };
    // Each top is the previous one plus 16 pixels a line and a gap of 8: 73 + 3 * 16 + 8 = 129.
    // The last tip ends so at 249, where the help link starts. A changed text needs its line count
    // and the tops below it adjusted.
    const Tip tips[] = {
        {bullet + QStringLiteral(" Double-click a server to join"), 49, 1},
        {bullet + QStringLiteral(" Green light: good ping to server\n") + bullet +
             QStringLiteral(" Yellow light: acceptable ping\n") + bullet +
             QStringLiteral(" Red light: poor ping"),
         73, 3},
        {bullet + QStringLiteral(" Click the check box next to a server \n"
                                 "   to add it to your Favorites list"),
         129, 2},
        {bullet + QStringLiteral(" Click on a column heading to sort by\n   that column"), 169, 2},
        {bullet + QStringLiteral(" Column width can be adjusted by \n"
                                 "  clicking-and-dragging column borders"),
         209, 2},
    };
    for (const Tip& tip : tips) {
        auto* label = new QLabel(tip.text, tipPanel);
        label->setFont(arial(10));
        label->setWordWrap(true);
        // QLabel centres vertically by default, which would shift the text within the spare
        // height.
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Wider and taller than the text needs, so a substitute for Arial still fits.
        label->setGeometry(80, tip.top, 290, tip.lines * 16 + 4);
    }

    helpLink_ = linkLabel(tipPanel, QStringLiteral("View the online help page"), "/how/");
    helpLink_->setGeometry(88, 249, 200, 18);
    contactLink_ = linkLabel(tipPanel, QStringLiteral("Comments? Suggestions?"), "/contact/");
    contactLink_->setGeometry(88, 273, 200, 18);

    startBox_ = new QCheckBox(QStringLiteral("&Show Tips on Startup"), this);
    startBox_->setGeometry(8, 332, 200, 17);
    // The setting holds the opposite of the box. Setting the box from code does not emit clicked,
    // so loading never writes the setting back.
    startBox_->setChecked(!readSetting(setting::NoTipsAtStart));
    connect(startBox_, &QCheckBox::clicked, this, &TipsWindow::startBoxClicked);

    closeButton_ = new QPushButton(QStringLiteral("&Close"), this);
    closeButton_->setGeometry(312, 328, 75, 25);
    // Buttons in a QDialog are auto-default, so Enter would otherwise press Close.
    closeButton_->setAutoDefault(false);
    // Escape already rejects a dialog, which hides it; Close does the same.
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);

    // There may be no screen. On an available area of 1920 x 1040 at the origin, the centres (959,
    // 519) and (196, 178) put the window at (763, 341).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TipsWindow::showAtStart() {
    if (!readSetting(setting::NoTipsAtStart))
        showTips();
}

void TipsWindow::showTips() {
    // On a window already open show() changes nothing; the next two calls bring it forward and ask
    // for the focus.
    show();
    raise();
    activateWindow();
}

void TipsWindow::startBoxClicked(bool checked) {
    // Stored at the click, so the choice holds however the window is closed.
    writeSetting(setting::NoTipsAtStart, !checked);
}

} // namespace tunemark
