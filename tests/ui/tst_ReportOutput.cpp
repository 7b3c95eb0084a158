/*
 * Checks the report page the main window draws and its two outputs, Save As and Print, with
 * replaceable dialogs instead of real ones. Pixel checks render the page into a pixmap and sample
 * it through toPixel, which maps the page's logical units onto the 794 x 1123 picture; inkIn and
 * checkPictureBox build on it to find text and pictures in the boxes that ReportPage reports. Test
 * results reach the window through postMessage, as in a live run, and requests meant for the
 * document helper land in a RecordingReceiver. Print dialogs are replaced by runners that turn the
 * printer into a PDF writer. The tests read main.ini, the Temp folder and the run log back from
 * the environment.
 */
#include <cstring>
#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "AppPaths.h"
#include "Codec.h"
#include "ConfigManager.h"
#include "Fonts.h"
#include "MainUI.h"
#include "OperatorPlaces.h"
#include "ReadOnlyFolder.h"
#include "ReportPage.h"
#include "SavePath.h"
#include "ServiceMessages.h"
#include "UiTestEnvironment.h"

namespace {

// Logical page units to picture pixels: the page is drawn through the painter window
// (-30, -15, 854, 1153) onto the 794 x 1123 picture.
QPoint toPixel(QPointF logical)
{
    // Shifts by the window's origin and then scales: logical (400, 50) gives x = floor(430 x 794 /
    // 854) = 399 and y = floor(65 x 1123 / 1153) = 63, and logical (-30, -15) gives pixel (0, 0).
    return QPoint(qFloor((logical.x() + 30.0) * 794.0 / 854.0),
                  qFloor((logical.y() + 15.0) * 1123.0 / 1153.0));
}

QColor colourAt(const QImage &page, QPointF logical)
{
    return page.pixelColor(toPixel(logical));
}

bool isInk(const QColor &colour)
{
    // Counts a pixel as text or line ink only if its alpha is above 128 and its lightness is below
    // 100; transparent background never counts.
    return colour.alpha() > 128 && colour.lightness() < 100;
}

// Logical x of the leftmost and the y-range of text ink inside a logical box; x is -1 when the box is blank.
struct Ink
{
    int left = -1;
    int top = -1;
    int bottom = -1;
};

Ink inkIn(const QImage &page, const QRect &box)
{
    Ink ink;
    // Scans column by column in logical units, so left is the first column that holds any ink,
    // while top and bottom are the extremes over the whole box.
    for (int x = box.left(); x <= box.right(); ++x) {
        for (int y = box.top(); y <= box.bottom(); ++y) {
            if (!isInk(colourAt(page, QPointF(x, y))))
                continue;
            if (ink.left < 0)
                ink.left = x;
            // top starts at -1, so the first hit sets it and every later hit keeps the smaller
            // value.
            ink.top = ink.top < 0 ? y : std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    }
    return ink;
}

// The picture fills its box: its colour a little inside every edge, and nothing a little outside.
void checkPictureBox(const QImage &page, const QRect &box, const QString &picture)
{
    const QColor colour = UiTestEnvironment::pictureColour(picture);
    // The inner points lie 3 units inside the box: for box (16, 66, 101, 61) they run from (19,
    // 69) to (114, 124), and each must carry the picture's colour.
    const QRectF inner = QRectF(box).adjusted(3, 3, -3, -3);
    for (QPointF point :
         {inner.center(), inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight()})
        QCOMPARE(colourAt(page, point), colour);
    // The outer points lie 4 units outside, from (12, 62) to (121, 131) in the same example, and
    // each must be fully transparent.
    const QRectF outer = QRectF(box).adjusted(-4, -4, 4, 4);
    for (QPointF point : {outer.topLeft(), outer.topRight(), outer.bottomLeft(), outer.bottomRight(),
                          QPointF(outer.left(), box.center().y()), QPointF(outer.right(), box.center().y())})
        QCOMPARE(colourAt(page, point).alpha(), 0);
}

template <typename Message> void post(MainUI &window, const Message &message)
{
    // Posts the raw bytes with their size; a failed QVERIFY here marks the test failed and returns
    // from this helper only.
    QVERIFY(window.postMessage(&message, sizeof(message)));
}

void feed(MainUI &window, const TestRecord &record)
{
    // Posts the date and then each section's result, one message each.
    post(window, record.testDate);
    post(window, record.battery);
    post(window, record.grounding);
    post(window, record.starter);
    post(window, record.charging3K);
    post(window, record.charging2K);
    post(window, record.avg2K);
    // Dispatches the pending User events, so the whole record is on screen before any page is
    // drawn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::User);
}

// Each header item with the picture file its picture box must show.
const std::pair<ReportPage::HeaderItem, const char *> headerItems[] = {
    {ReportPage::HeaderItem::Date, "Date.png"},
    {ReportPage::HeaderItem::Customer, "Customer.png"},
    {ReportPage::HeaderItem::BatteryModel, "BatteryModel.png"},
    {ReportPage::HeaderItem::RegistrationNo, "RegistrationNo.png"},
    {ReportPage::HeaderItem::Capacity, "Capacity.png"},
};

} // namespace

class tst_ReportOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reportFontsAreSubstituted();
    void boxesInsideTheirCells();
    void pageDrawsPicturesTextsAndLines();
    void printFormAddsHeaderAndFooter();
    void savedPageIsTransparentPng();
    void failedSaveIsLogged();
    void saveAsWritesPictureAndPostsRequest_data();
    void saveAsWritesPictureAndPostsRequest();
    void refusedPathPostsNothing_data();
    void refusedPathPostsNothing();
    void suggestedName_data();
    void suggestedName();
    void saveAsCancelledDoesNothing();
    void firstSaveAsOfAnOperatorOpensInTheirFolder_data();
    void firstSaveAsOfAnOperatorOpensInTheirFolder();
    void refusedSaveRequestIsLogged();
    void printingSwitchedOffOpensNoDialog();
    void printCancelledPrintsNothing();
    void statusTellsTheLatestAction_data();
    void statusTellsTheLatestAction();
    void printIntoPdfHoldsHeaderAndFooter();
    void printToFileKeepsFolderAndNeverReusesAName();
    void saveAsPdfWritesItWithoutTheHelper_data();
    void saveAsPdfWritesItWithoutTheHelper();
};

void tst_ReportOutput::initTestCase()
{
    // Without these fonts every pixel and metric check below would measure other fonts, so the
    // whole run fails here with the packages named.
    QVERIFY2(Fonts::install(), "the report fonts need fonts-wqy-microhei and fonts-liberation2");
}

void tst_ReportOutput::reportFontsAreSubstituted()
{
    // Section texts: Chinese glyphs, and spaces as wide as digits so the values line up.
    const QFontMetrics section(QFont(QStringLiteral("SimSun"), 12));
    QVERIFY(section.inFontUcs4(0x6C7D)); // 汽
    QVERIFY(section.inFontUcs4(0x03A9)); // Ω
    // Blank and minus as wide as a digit keep padded values in the same columns.
    QCOMPARE(section.horizontalAdvance(QLatin1Char(' ')), section.horizontalAdvance(QLatin1Char('0')));
    QCOMPARE(section.horizontalAdvance(QLatin1Char('-')), section.horizontalAdvance(QLatin1Char('0')));
    // Arial's metrics, so header texts take the width they were laid out for.
    const QFontInfo header(QFont(QStringLiteral("Arial"), 12));
    // QFontInfo reports the family actually matched, so this checks the substitution; Liberation
    // Sans shares Arial's metrics.
    QVERIFY2(header.family() == QStringLiteral("Arial") ||
                 header.family().startsWith(QStringLiteral("Liberation Sans")),
             qPrintable(header.family()));
}

void tst_ReportOutput::boxesInsideTheirCells()
{
    const QRect dateCell = ReportPage::headerCell(ReportPage::HeaderItem::Date);
    // Header cells are 93 high from y 50, so Capacity, in the right column, starts at 50 + 2 x 93
    // = 236.
    QCOMPARE(dateCell, QRect(0, 50, 397, 93));
    // The picture box sits 16 in from the cell's left and top; the text box starts 20 past the
    // picture, 16 + 101 + 20 = 137, and ends at 380.
    QCOMPARE(ReportPage::headerPictureBox(dateCell), QRect(16, 66, 101, 61));
    QCOMPARE(ReportPage::headerTextBox(dateCell), QRect(QPoint(137, 66), QPoint(380, 126)));
    QCOMPARE(ReportPage::headerCell(ReportPage::HeaderItem::Capacity), QRect(397, 236, 397, 93));
    const QRect batteryCell = ReportPage::sectionCell(Section::Battery);
    // Section cells are 250 high from y 330: Battery at 330, Starter at 580 and Grounding at 830,
    // so the last row ends at 1080.
    QCOMPARE(batteryCell, QRect(0, 330, 397, 250));
    QCOMPARE(ReportPage::sectionPictureBox(batteryCell), QRect(76, 350, 245, 85));
    QCOMPARE(ReportPage::sectionTextBox(batteryCell), QRect(QPoint(16, 450), QPoint(380, 569)));
    // The page keeps grounding at the bottom left and avg2K at the bottom right.
    QCOMPARE(ReportPage::sectionCell(Section::Grounding), QRect(0, 830, 397, 250));
    QCOMPARE(ReportPage::sectionCell(Section::Starter), QRect(0, 580, 397, 250));
    QCOMPARE(ReportPage::sectionCell(Section::Avg2K), QRect(397, 830, 397, 250));
    QCOMPARE(ReportPage::printFooterBox(), QRect(0, 1090, 794, 1107));
}

void tst_ReportOutput::pageDrawsPicturesTextsAndLines()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    env.writePictures();
    MainUI window;
    // A full record gives every section a picture and a text.
    feed(window, fullTestRecord());

    QPixmap pixmap(ReportPage::pageSize);
    // The page is also written as a PNG into Temp.
    window.renderReport(pixmap, env.dir().path(QStringLiteral("Temp/page.png")));
    const QImage page = pixmap.toImage();

    for (const auto &[item, picture] : headerItems) {
        const QRect cell = ReportPage::headerCell(item);
        checkPictureBox(page, ReportPage::headerPictureBox(cell), QString::fromLatin1(picture));
    }
    const std::pair<Section, const char *> sections[] = {
        {Section::Battery, "1-4.png"},    {Section::Grounding, "2-2.png"},  {Section::Starter, "3-1.png"},
        {Section::Charging3K, "4-2.png"}, {Section::Charging2K, "5-1.png"}, {Section::Avg2K, "6-2.png"},
    };
    for (const auto &[section, picture] : sections) {
        const QRect cell = ReportPage::sectionCell(section);
        checkPictureBox(page, ReportPage::sectionPictureBox(cell), QString::fromLatin1(picture));
        // Section texts start at the top left of their box, after the indentation blanks.
        const QRect textBox = ReportPage::sectionTextBox(cell);
        const Ink ink = inkIn(page, textBox);
        // Text has to start more than 60 units into its box and have its top within 12 units of
        // the box's top.
        QVERIFY2(ink.left > textBox.left() + 60, picture);
        QVERIFY2(ink.top >= textBox.top() && ink.top < textBox.top() + 12, picture);
    }

    // The date is left-aligned and vertically centred in its text box; an empty customer leaves it blank.
    const QRect dateBox = ReportPage::headerTextBox(ReportPage::headerCell(ReportPage::HeaderItem::Date));
    const Ink date = inkIn(page, dateBox);
    // The date's ink starts within 6 units of the left edge, and its middle lies within 3 units of
    // the box's vertical centre.
    QVERIFY(date.left >= dateBox.left() && date.left < dateBox.left() + 6);
    QVERIFY(qAbs((date.top + date.bottom) / 2 - dateBox.center().y()) <= 3);
    // Nothing was entered as customer, so its text box holds no ink at all.
    QCOMPARE(
        inkIn(page, ReportPage::headerTextBox(ReportPage::headerCell(ReportPage::HeaderItem::Customer))).left,
        -1);

    // Ink on the line at x 400 and along y 1080, where the last row of sections ends.
    QVERIFY(isInk(colourAt(page, QPointF(400, 330))));
    QVERIFY(isInk(colourAt(page, QPointF(400, 1080))));
    QVERIFY(isInk(colourAt(page, QPointF(0, 1080))));
    QCOMPARE(colourAt(page, QPointF(400, 50)).alpha(), 0); // no print header on a saved page
    // Above the header cells and below the section rows the saved page is blank, and its corners
    // are transparent.
    QCOMPARE(inkIn(page, QRect(0, 0, 794, 49)).left, -1);
    QCOMPARE(inkIn(page, QRect(0, 1090, 794, 30)).left, -1);
    QCOMPARE(page.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(page.pixelColor(793, 1122).alpha(), 0);
}

void tst_ReportOutput::printFormAddsHeaderAndFooter()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    // Three header lines are taller than the header's 40-unit box; four footer lines taller than
    // the room below the footer line.
    ConfigManager::instance()->setDocSetting({QStringLiteral("Title"),
                                              QStringLiteral("Kestrel Garage\nTel. 0571\nHangzhou"),
                                              QStringLiteral("Thank you\nfor your\nvisit\nand trust")});
    // Without a save path the page is drawn with the header and footer from the document settings.
    MainUI window;
    QPixmap pixmap(ReportPage::pageSize);
    window.renderReport(pixmap, QString());
    const QImage page = pixmap.toImage();

    QVERIFY(isInk(colourAt(page, QPointF(400, 50))));
    // The search box runs from y -15, the top of the painter window, to y 48, just above the
    // header cells.
    const Ink header = inkIn(page, QRect(0, -15, 794, 64));
    QVERIFY(header.left > 250 && header.left < 397); // centred
    QVERIFY(header.bottom > 30);                     // bottom-aligned
    // A top between -15 and 0 means the three lines were moved up whole and not cut at the page's
    // top.
    QVERIFY2(header.top > -15 && header.top < 0,
             qPrintable(QString::number(header.top))); // whole, above its box
    // The footer box ends at y 1137, one unit before the painter window's bottom at -15 + 1153 =
    // 1138.
    const Ink footer = inkIn(page, QRect(0, 1090, 794, 48));
    QVERIFY(footer.left > 250 && footer.left < 397);
    QVERIFY(footer.top < 1100);                                      // top-aligned
    QVERIFY(footer.bottom < 1137);                                   // not cut by the page's edge
    QVERIFY(QDir(env.dir().path(QStringLiteral("Temp"))).isEmpty()); // printing saves nothing
}

void tst_ReportOutput::savedPageIsTransparentPng()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    env.writePictures();
    MainUI window;
    QPixmap pixmap(ReportPage::pageSize);
    const QString path = env.dir().path(QStringLiteral("Temp/saved.png"));
    window.renderReport(pixmap, path);

    // The first eight bytes must be the PNG signature.
    QCOMPARE(QByteArray(env.dir().readFile(QStringLiteral("Temp/saved.png")).left(8)),
             QByteArray("\x89PNG\r\n\x1a\n"));
    const QImage saved(path);
    QCOMPARE(saved.size(), QSize(794, 1123));
    // The file keeps its alpha channel: a margin pixel and the empty header cell at logical (600,
    // 100) are fully transparent.
    QVERIFY(saved.hasAlphaChannel());
    QCOMPARE(saved.pixelColor(2, 2).alpha(), 0);
    QCOMPARE(saved.pixelColor(toPixel(QPointF(600, 100))).alpha(), 0); // the empty header cell
    // Logical (60, 96) lies inside the Date picture box (16, 66, 101, 61).
    QCOMPARE(saved.pixelColor(toPixel(QPointF(60, 96))), UiTestEnvironment::pictureColour("Date.png"));
}

void tst_ReportOutput::failedSaveIsLogged()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    MainUI window;
    QPixmap pixmap(ReportPage::pageSize);
    const QString path = env.dir().path(QStringLiteral("no such folder/page.png"));
    // The folder does not exist, so no file appears, and the failure is logged once together with
    // the path.
    window.renderReport(pixmap, path);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(env.runLogLines().filter(QStringLiteral(" Pixmap save failed, Save Name:") + path).size(), 1);
}

void tst_ReportOutput::saveAsWritesPictureAndPostsRequest_data()
{
    QTest::addColumn<QString>("chosen");   // below the test's documents folder
    QTest::addColumn<QString>("filter");   // the type chosen in the dialog
    QTest::addColumn<QString>("expected"); // the document path posted
    // Index 0 of filters() is the .doc type and index 1 is the .docx type, as the expected names
    // show.
    const QStringList filters = SavePath::filters();
    QTest::newRow("bare name takes the Word 97-2003 suffix")
        << QStringLiteral("report") << filters.at(0) << QStringLiteral("report.doc");
    QTest::newRow("bare name takes the Word suffix")
        << QStringLiteral("report") << filters.at(1) << QStringLiteral("report.docx");
    // A document suffix typed in any case is kept, whatever type was chosen.
    QTest::newRow("a suffix of its own is kept")
        << QStringLiteral("Report.DOCX") << filters.at(0) << QStringLiteral("Report.DOCX");
    QTest::newRow("a dot in the name is not a document suffix")
        << QStringLiteral("report.v2") << filters.at(1) << QStringLiteral("report.v2.docx");
    QTest::newRow("Chinese name") << QStringLiteral("\u62a5\u544a") << filters.at(1)
                                  << QStringLiteral("\u62a5\u544a.docx");
}

void tst_ReportOutput::saveAsWritesPictureAndPostsRequest()
{
    QFETCH(QString, chosen);
    QFETCH(QString, filter);
    QFETCH(QString, expected);
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    // Temp is removed first, so the picture found below can only come from this save.
    QVERIFY(QDir(env.dir().path(QStringLiteral("Temp"))).removeRecursively());
    const QString folder = env.dir().path(QStringLiteral("docs"));
    QVERIFY(QDir().mkpath(folder));
    RecordingReceiver service;
    MainUI window;
    window.setServiceReceiver(&service);
    MainUI::SaveDialogSetup offered;
    QWidget *dialogParent = nullptr;
    // Records the parent and the setup it was offered, then answers like the dialog: it picks the
    // row's type and returns a path in docs.
    window.setSaveFileChooser([&](QWidget *parent, MainUI::SaveDialogSetup &setup) {
        dialogParent = parent;
        offered = setup;
        setup.selectedFilter = filter;
        return folder + QLatin1Char('/') + chosen;
    });
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("saveAsButton")), Qt::LeftButton);

    QCOMPARE(dialogParent, &window);
    QCOMPARE(offered.caption, QStringLiteral("Save File"));
    QCOMPARE(offered.filters,
             QStringList({QStringLiteral("Word 97-2003 document (*.doc)"),
                          QStringLiteral("Word document (*.docx)"), QStringLiteral("PDF document (*.pdf)")}));
    // No registration yet: the time stamp names the picture and is suggested for the document.
    const QRegularExpressionMatch stamp =
        QRegularExpression(QStringLiteral("^(\\d{17})$")).match(QFileInfo(offered.suggestedPath).fileName());
    QVERIFY2(stamp.hasMatch(), qPrintable(offered.suggestedPath));
    const QString picturePath =
        AppPaths::tempDir() + QStringLiteral("/") + stamp.captured(1) + QStringLiteral(".png");
    QCOMPARE(QImage(picturePath).size(), QSize(794, 1123));

    // Exactly one request of exactly the struct's size reaches the service; memcpy copies it out
    // so its fields can be read.
    QCOMPARE(service.messages.size(), 1);
    QCOMPARE(service.messages.first().size(), qsizetype(sizeof(SaveDataRequest)));
    SaveDataRequest request;
    std::memcpy(&request, service.messages.first().constData(), sizeof(request));
    QCOMPARE(std::uint32_t(request.header.id), std::uint32_t(MSG_SAVE_DATA_REQUEST));
    QCOMPARE(std::uint32_t(request.header.size), std::uint32_t(sizeof(SaveDataRequest)));
    QVERIFY(request.jobId != 0);
    // Both paths travel as bytes made by Codec; the last byte of docPath must be zero.
    QCOMPARE(QByteArray(request.picturePath), Codec::toBytes(picturePath));
    const QString posted = folder + QLatin1Char('/') + expected;
    QCOMPARE(Codec::fromField(request.docPath, sizeof(request.docPath)), posted);
    QCOMPARE(request.docPath[sizeof(request.docPath) - 1], '\0');
    // The status names the file, not its folder.
    QCOMPARE(window.statusText(), QStringLiteral("Saving %1...").arg(expected));

    // The next Save As starts in this folder, also after a restart: the operator's own settings
    // keep it, not main.ini, which every operator of the PC shares.
    QCOMPARE(OperatorPlaces().saveFolder(QString()), folder);
    // Starts as true so that the check below only passes when iniValue reports the key as absent.
    bool inMainIni = true;
    env.iniValue(QStringLiteral("Basic"), QStringLiteral("LastSaveFolder"), &inMainIni);
    QVERIFY(!inMainIni);
    // A cancelled second Save As still shows the folder in which the dialog would open.
    window.setSaveFileChooser([&](QWidget *, MainUI::SaveDialogSetup &setup) {
        offered = setup;
        return QString();
    });
    window.saveAsClicked();
    QCOMPARE(QFileInfo(offered.suggestedPath).absolutePath(), folder);
}

void tst_ReportOutput::refusedPathPostsNothing_data()
{
    QTest::addColumn<QString>("path"); // "<docs>" stands for the test's documents folder
    QTest::addColumn<QString>("status");
    QTest::newRow("character GBK cannot hold")
        << QStringLiteral("<docs>/caf\u0151.docx")
        << QStringLiteral("Not saved: the path holds \u201c\u0151\u201d (U+0151), which the document helper "
                          "cannot take (a PDF can)");
    // A character beyond the basic plane is named by its code point in lower-case hex.
    QTest::newRow("character outside the basic plane")
        << QStringLiteral("<docs>/r\U0001F600.docx")
        << QStringLiteral("Not saved: the path holds \u201c\U0001F600\u201d (U+1f600), which the document "
                          "helper cannot take (a PDF can)");
    // 4 + 2 x 148 + 5 GBK bytes for the name alone.
    QTest::newRow("path longer than the document path field")
        << QStringLiteral("<docs>/x") + QString(148, QChar(0x62a5)) + QStringLiteral(".docx") << QString();
    QTest::newRow("folder does not exist") << QStringLiteral("<docs>/missing/report.docx")
                                           << QStringLiteral("Not saved: the folder does not exist");
    QTest::newRow("folder cannot be written")
        << QStringLiteral("/proc/report.docx") << QStringLiteral("Not saved: the folder cannot be written");
    // The test creates sub.docx as a folder, so this name collides with it.
    QTest::newRow("a folder of that name")
        << QStringLiteral("<docs>/sub.docx") << QStringLiteral("Not saved: a folder of that name is there");
}

void tst_ReportOutput::refusedPathPostsNothing()
{
    QFETCH(QString, path);
    QFETCH(QString, status);
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    const QString folder = env.dir().path(QStringLiteral("docs"));
    // One mkpath call makes docs and a folder named sub.docx inside it.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub.docx")));
    path.replace(QStringLiteral("<docs>"), folder);
    RecordingReceiver service;
    MainUI window;
    window.setServiceReceiver(&service);
    QStringList suggested;
    // Returns the row's path on the first call and cancels on every later one; if the dialog's own
    // problem() check finds nothing wrong with the path, a text that no comparison below expects
    // is returned instead.
    window.setSaveFileChooser([&](QWidget *, MainUI::SaveDialogSetup &setup) {
        suggested << setup.suggestedPath;
        // The dialog's own check refuses the path as well.
        if (suggested.size() == 1 && setup.problem(path).isEmpty())
            return QStringLiteral("the dialog let it through");
        return suggested.size() == 1 ? path : QString();
    });
    window.saveAsClicked();

    // Refused before anything is posted, and offered again with the name for correction.
    QVERIFY(service.messages.isEmpty());
    // A refused path opens the chooser a second time, suggesting the refused path.
    QCOMPARE(suggested.size(), 2);
    QCOMPARE(suggested.at(1), path);
    // The too-long row has no fixed status, so only its opening words are checked.
    if (status.isEmpty())
        QVERIFY2(window.statusText().startsWith(QStringLiteral("Not saved: the path is ")),
                 qPrintable(window.statusText()));
    else
        QCOMPARE(window.statusText(), status);
    // The status label's tooltip holds the full path, and the window's accessible description
    // repeats the status.
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("statusLabel"))->toolTip(), path);
    QCOMPARE(window.accessibleDescription(), window.statusText());
    // Nothing was rendered into Temp and no operator settings file was written.
    QVERIFY(QDir(env.dir().path(QStringLiteral("Temp"))).entryList(QDir::Files).isEmpty());
    QVERIFY(!QFile::exists(OperatorPlaces::userSettingsPath()));
    // The run log is GBK too: it names the character by its code and shows the path as it can.
    const QStringList lines = env.runLogLines().filter(QStringLiteral("MainUI Save As refused, Reason:"));
    // Converting to bytes and back gives the path as the log holds it.
    const QString loggedPath = Codec::toText(Codec::toBytes(path));
    QVERIFY2(!lines.isEmpty() && lines.first().endsWith(QStringLiteral(", Doc Path:") + loggedPath),
             qPrintable(lines.join(QLatin1Char('\n'))));
}

void tst_ReportOutput::suggestedName_data()
{
    QTest::addColumn<QString>("registration");
    QTest::addColumn<QString>("expected");
    QTest::newRow("registration and date")
        << QStringLiteral("AB12CDE") << QStringLiteral("AB12CDE_2026-03-07");
    QTest::newRow("unsafe characters replaced")
        << QStringLiteral("A/B\\C:D*E?F\"G<H>I|J") << QStringLiteral("A_B_C_D_E_F_G_H_I_J_2026-03-07");
    QTest::newRow("Chinese registration kept")
        << QStringLiteral("\u4eacA5K308") << QStringLiteral("\u4eacA5K308_2026-03-07");
    // An empty or blank registration gives a 17-digit stamp: year, month, day, hour, minute,
    // second and millisecond of the given time.
    QTest::newRow("no registration: time stamp") << QString() << QStringLiteral("20260307093005042");
    QTest::newRow("blank registration: time stamp")
        << QStringLiteral("  ") << QStringLiteral("20260307093005042");
}

void tst_ReportOutput::suggestedName()
{
    QFETCH(QString, registration);
    QFETCH(QString, expected);
    const QDateTime now(QDate(2026, 3, 7), QTime(9, 30, 5, 42));
    QCOMPARE(SavePath::suggestedName(registration, now), expected);
}

void tst_ReportOutput::firstSaveAsOfAnOperatorOpensInTheirFolder_data()
{
    QTest::addColumn<bool>("inMainIni"); // main.ini holds a LastSaveFolder from before
    QTest::addColumn<bool>("writable");  // which this operator may write
    QTest::addColumn<bool>("takenOver");
    QTest::newRow("nothing from before: documents folder") << false << false << false;
    QTest::newRow("another user's folder: documents folder") << true << false << false;
    QTest::newRow("a folder the operator may write: taken over") << true << true << true;
}

void tst_ReportOutput::firstSaveAsOfAnOperatorOpensInTheirFolder()
{
    QFETCH(bool, inMainIni);
    QFETCH(bool, writable);
    QFETCH(bool, takenOver);
    QTemporaryDir scratch;
    const QString before = scratch.filePath(QStringLiteral("previous-operator"));
    QVERIFY(QDir().mkpath(before));
    // The earlier folder is stored hex-encoded, the same form as the other main.ini values.
    const QStringList basic =
        inMainIni ? QStringList{QStringLiteral("LastSaveFolder=") + ConfigManager::hexEncode(before)}
                  : QStringList{};
    UiTestEnvironment env(basic);
    QVERIFY(env.isReady());
    // If the folder cannot be made read-only, the row is skipped rather than run with a writable
    // folder.
    std::unique_ptr<ReadOnlyFolder> readOnly;
    if (!writable) {
        readOnly = std::make_unique<ReadOnlyFolder>(before);
        if (!readOnly->isReadOnly())
            QSKIP("cannot make a folder read-only here (as root that needs CAP_SYS_ADMIN)");
    }
    RecordingReceiver service;
    MainUI window;
    window.setServiceReceiver(&service);
    QStringList offered;
    // Records only the folder of each suggestion, then cancels.
    window.setSaveFileChooser([&](QWidget *, MainUI::SaveDialogSetup &setup) {
        offered << QFileInfo(setup.suggestedPath).absolutePath();
        return QString();
    });
    window.saveAsClicked();
    // Only an earlier folder the operator may write is taken over; otherwise the environment's
    // documents folder is offered.
    QCOMPARE(offered, QStringList{takenOver ? before : env.documentsFolder()});
    // main.ini's key stays as it was: other operators may still take it over.
    bool present = false;
    QCOMPARE(env.iniValue(QStringLiteral("Basic"), QStringLiteral("LastSaveFolder"), &present),
             inMainIni ? before : QString());
    QCOMPARE(present, inMainIni);
}

void tst_ReportOutput::saveAsCancelledDoesNothing()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    QVERIFY(QDir(env.dir().path(QStringLiteral("Temp"))).removeRecursively());
    RecordingReceiver service;
    MainUI window;
    window.setServiceReceiver(&service);
    // A cancel posts nothing and Temp is not even created again.
    window.setSaveFileChooser([](QWidget *, MainUI::SaveDialogSetup &) { return QString(); });
    window.saveAsClicked();
    QVERIFY(service.messages.isEmpty());
    QVERIFY(!QDir(env.dir().path(QStringLiteral("Temp"))).exists());
}

void tst_ReportOutput::refusedSaveRequestIsLogged()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    RecordingReceiver service;
    // The receiver refuses the request, and the window answers with the busy status below.
    service.refuse = true;
    MainUI window;
    window.setServiceReceiver(&service);
    const QString docPath = env.dir().path(QStringLiteral("x.doc"));
    window.setSaveFileChooser([&](QWidget *, MainUI::SaveDialogSetup &) { return docPath; });
    window.saveAsClicked();
    QCOMPARE(QDir(env.dir().path(QStringLiteral("Temp"))).entryList(QDir::Files).size(),
             1); // the picture stays
    QCOMPARE(env.runLogLines()
                 .filter(QStringLiteral("MainUI Save Data request refused, Doc Path:") + docPath)
                 .size(),
             1);
    QCOMPARE(window.statusText(), QStringLiteral("Not saved: kestrel is busy; try again"));
}

void tst_ReportOutput::printingSwitchedOffOpensNoDialog()
{
    // CloseDataPrinter=1 switches printing off; the button is disabled and its tooltip names the
    // key.
    UiTestEnvironment env({QStringLiteral("CloseDataPrinter=1")});
    QVERIFY(env.isReady());
    QVERIFY(ConfigManager::instance()->closeDataPrinter());
    MainUI window;
    auto *print = window.findChild<QPushButton *>(QStringLiteral("printerButton"));
    QVERIFY(!print->isEnabled());
    QCOMPARE(print->toolTip(),
             QStringLiteral("Print: printing is switched off in main.ini (CloseDataPrinter=1)"));
    int dialogs = 0;
    // Counts dialogs: calling the click handler directly must still open none.
    window.setPrintDialogRunner([&](QPrinter &, QWidget *) {
        ++dialogs;
        return false;
    });
    window.printerClicked();
    QCOMPARE(dialogs, 0);

    // Printing switched on by hand in main.ini: the button follows the reload.
    QTest::qWait(1100); // the reload looks at whole seconds of the file's time
    // main.ini is rewritten while the window runs; the button and the status are expected to
    // follow the reload within 8 s.
    QByteArray ini = env.dir().readFile(QStringLiteral("Config/main.ini"));
    QVERIFY(ini.contains("CloseDataPrinter=1"));
    ini.replace("CloseDataPrinter=1", "CloseDataPrinter=0");
    QVERIFY(env.dir().writeFile(QStringLiteral("Config/main.ini"), ini));
    QTRY_VERIFY_WITH_TIMEOUT(print->isEnabled(), 8000);
    QCOMPARE(print->toolTip(), QStringLiteral("Print"));
    QCOMPARE(window.statusText(), QStringLiteral("Printing is switched on again"));
    // With printing on again, the dialog is reached and cancels.
    window.printerClicked();
    QCOMPARE(dialogs, 1);
}

void tst_ReportOutput::printCancelledPrintsNothing()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    MainUI window;
    const QString pdf = env.dir().path(QStringLiteral("cancelled.pdf"));
    int dialogs = 0;
    window.setPrintDialogRunner([&](QPrinter &printer, QWidget *parent) {
        ++dialogs;
        // Only the window as parent and at least 300 dpi get the cancelling answer; any other
        // setup prints and leaves the PDF behind.
        if (parent != &window || printer.resolution() < 300)
            return true; // would print, and the checks below fail
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return false;
    });
    window.printerClicked();
    QCOMPARE(dialogs, 1);
    // The dialog was cancelled, so no PDF exists although a file name was set.
    QVERIFY(!QFile::exists(pdf));
}

void tst_ReportOutput::statusTellsTheLatestAction_data()
{
    QTest::addColumn<QStringList>(
        "actions"); // "save refused", "print" (to <prints>/report.pdf), "print refused"
    QTest::addColumn<QString>("status");
    QTest::newRow("refused save, then print")
        << QStringList{QStringLiteral("save refused"), QStringLiteral("print")}
        << QStringLiteral("Printed to report.pdf");
    QTest::newRow("print, then refused save")
        << QStringList{QStringLiteral("print"), QStringLiteral("save refused")}
        << QStringLiteral("Not saved: the folder does not exist");
    QTest::newRow("refused save, then a print that cannot start")
        << QStringList{QStringLiteral("save refused"), QStringLiteral("print refused")}
        << QStringLiteral("Not printed: the printer could not be opened");
}

void tst_ReportOutput::statusTellsTheLatestAction()
{
    QFETCH(QStringList, actions);
    QFETCH(QString, status);
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    MainUI window;
    const QString prints = env.dir().path(QStringLiteral("prints"));
    QVERIFY(QDir().mkpath(prints));
    QString printPath;
    window.setPrintDialogRunner([&](QPrinter &printer, QWidget *) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printPath);
        return true;
    });
    int offered = 0;
    window.setSaveFileChooser([&](QWidget *, MainUI::SaveDialogSetup &) {
        // Even calls give a path in a missing folder and odd calls cancel; a refused save offers
        // the dialog again, so each "save refused" uses one such pair.
        return offered++ % 2 == 0 ? env.dir().path(QStringLiteral("nowhere/report.pdf")) : QString();
    });
    for (const QString &action : actions) {
        if (action == QLatin1String("save refused")) {
            window.saveAsClicked();
            continue;
        }
        // "print" writes into prints, which exists; "print refused" points into a missing folder,
        // so the printer cannot be opened.
        printPath = action == QLatin1String("print") ? prints + QStringLiteral("/report.pdf")
                                                     : env.dir().path(QStringLiteral("nowhere/print.pdf"));
        window.printerClicked();
    }
    // The action done last decides both the status and the accessible description.
    QCOMPARE(window.statusText(), status);
    QCOMPARE(window.accessibleDescription(), status);
}

void tst_ReportOutput::printIntoPdfHoldsHeaderAndFooter()
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // pdftotext pulls the text out of the PDF; without it the test is skipped.
    if (pdftotext.isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    env.writePictures();
    ConfigManager::instance()->setDocSetting({QStringLiteral("Title"),
                                              QStringLiteral("Kestrel Garage\n汽车维修"),
                                              QStringLiteral("Thank you for your visit")});
    MainUI window;
    feed(window, fullTestRecord());
    const QString pdf = env.dir().path(QStringLiteral("report.pdf"));
    window.setPrintDialogRunner([&](QPrinter &printer, QWidget *) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    window.printerClicked();

    QProcess process;
    // -layout keeps the page's layout in the text, and "-" sends it to standard output.
    process.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(text.contains(QStringLiteral("Kestrel Garage")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("汽车维修")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Thank you for your visit")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("07-03-2026")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("11.99 V **")), qPrintable(text));
    // pdftotext ends each page with a form feed, so a single form feed means a single page.
    QCOMPARE(text.count(QLatin1Char('\f')), 1); // one page
    // The header text comes before the date, and the footer after the last section's values.
    QVERIFY(text.indexOf(QStringLiteral("Kestrel Garage")) < text.indexOf(QStringLiteral("07-03-2026")));
    QVERIFY(text.indexOf(QStringLiteral("Thank you")) > text.indexOf(QStringLiteral("11.99")));
}

void tst_ReportOutput::printToFileKeepsFolderAndNeverReusesAName()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    MainUI window;
    const QString folder = env.dir().path(QStringLiteral("prints"));
    QVERIFY(QDir().mkpath(folder));
    QStringList offered;
    // Records the file name each dialog is offered; it sets first.pdf only when none was offered.
    window.setPrintDialogRunner([&](QPrinter &printer, QWidget *) {
        offered << printer.outputFileName();
        printer.setOutputFormat(QPrinter::PdfFormat);
        if (printer.outputFileName().isEmpty())
            printer.setOutputFileName(folder + QStringLiteral("/first.pdf"));
        return true;
    });
    window.printerClicked();
    QVERIFY(QFile::exists(folder + QStringLiteral("/first.pdf")));
    for (int i = 0; i < 2; ++i) {
        QTest::qWait(2); // a fresh time stamp
        window.printerClicked();
    }

    QCOMPARE(offered.size(), 3);
    QCOMPARE(offered.first(), QString()); // nothing printed to a file yet
    // Later prints are offered a name in the folder of the last print file, and a different name
    // each time.
    QCOMPARE(QFileInfo(offered.at(1)).absolutePath(), folder);
    QCOMPARE(QFileInfo(offered.at(2)).absolutePath(), folder);
    QVERIFY(offered.at(1) != offered.at(2));
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 3); // three prints, three files

    // The operator's own settings keep the folder: a window of the next start offers it again.
    QCOMPARE(OperatorPlaces().printFolder(QString()), folder);
    // Starts as true so that the check below only passes when LastPrintFolder is absent from
    // main.ini.
    bool inMainIni = true;
    env.iniValue(QStringLiteral("Basic"), QStringLiteral("LastPrintFolder"), &inMainIni);
    QVERIFY(!inMainIni);
    // A second window, as after a restart, is offered the same folder; its runner cancels.
    MainUI nextStart;
    nextStart.setPrintDialogRunner([&](QPrinter &printer, QWidget *) {
        offered << printer.outputFileName();
        return false;
    });
    nextStart.printerClicked();
    QCOMPARE(QFileInfo(offered.last()).absolutePath(), folder);
}

void tst_ReportOutput::saveAsPdfWritesItWithoutTheHelper_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("written");
    const QString pdf = QStringLiteral("PDF document (*.pdf)");
    // A typed .PDF suffix is kept even with a Word type chosen in the dialog.
    QTest::newRow("suffix typed") << QStringLiteral("report.PDF") << SavePath::filters().value(0)
                                  << QStringLiteral("report.PDF");
    QTest::newRow("bare name, PDF type chosen")
        << QStringLiteral("report") << pdf << QStringLiteral("report.pdf");
}

void tst_ReportOutput::saveAsPdfWritesItWithoutTheHelper()
{
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(QString, written);
    // The second row needs the PDF type among the offered filters.
    QVERIFY(SavePath::filters().contains(QStringLiteral("PDF document (*.pdf)")));
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    QVERIFY(QDir(env.dir().path(QStringLiteral("Temp"))).removeRecursively());
    RecordingReceiver service;
    MainUI window;
    window.setServiceReceiver(&service);
    // Picks the row's type and answers with a name in the environment's folder.
    window.setSaveFileChooser([&](QWidget *, MainUI::SaveDialogSetup &setup) {
        setup.selectedFilter = filter;
        return env.dir().path(name);
    });
    // documentSaved carries success first and the log line second.
    QSignalSpy outcomes(&window, &MainUI::documentSaved);
    window.saveAsClicked();

    const QString docPath = env.dir().path(written);
    const QString line = QStringLiteral("SaveDataToDoc Successful, Doc Path:%1").arg(docPath);
    // The window writes the PDF itself: the file starts with the PDF header, no message reaches
    // the helper and no Temp picture is made.
    QCOMPARE(env.dir().readFile(written).left(5), QByteArray("%PDF-"));
    QVERIFY(service.messages.isEmpty()); // the helper is not involved
    QVERIFY(!QDir(env.dir().path(QStringLiteral("Temp"))).exists());
    QCOMPARE(outcomes.size(), 1);
    QVERIFY(outcomes.first().at(0).toBool());
    QCOMPARE(outcomes.first().at(1).toString(), line);
    // The same line appears exactly once in the run log.
    QCOMPARE(env.runLogLines().filter(line).size(), 1);
    // The status names the written file, not its folder.
    QCOMPARE(window.statusText(), QStringLiteral("Saved %1").arg(written));
}

QTEST_MAIN(tst_ReportOutput)
#include "tst_ReportOutput.moc"
