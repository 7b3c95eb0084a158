/*
 * Qt Test cases that drive a MainUI window through its named widgets, through binary message
 * structs posted to it, and through a RecordingReceiver standing in for the service side. Each
 * test function builds its own UiTestEnvironment before the window and checks isReady, so
 * configuration, pictures and log files are set up per case. Helpers find children by object name,
 * read label text or the centre pixel of a label's picture, and post a struct by address and size.
 * Tests then flush the queued events, or poll with QTRY, before comparing. Query and port-search
 * tests read the requests the window sent from service.messages, answer by posting messages back,
 * and clear the list between exchanges.
 */
#include <algorithm>

#include <cstring>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "Codec.h"
#include "ConfigManager.h"
#include "Fonts.h"
#include "MainUI.h"
#include "ReportText.h"
#include "ServiceMessages.h"
#include "UiTestEnvironment.h"

// Registers SaveOutcome with the meta-type system so it can be a QTest data column and be read
// back with QFETCH in saveOutcomeIsShown.
Q_DECLARE_METATYPE(SaveOutcome)

namespace {

// The six result sections in the order the first-start test walks them; each pairs with
// sectionName to form the "TextLabel" and "ShowLabel" object names.
const Section allSections[] = {Section::Battery,    Section::Grounding,  Section::Starter,
                               Section::Charging3K, Section::Charging2K, Section::Avg2K};

// Gives the object-name prefix of a section, e.g. Section::Charging3K gives "charging3K", so its
// labels are "charging3KTextLabel" and "charging3KShowLabel".
QString sectionName(Section section)
{
    switch (section) {
    case Section::Battery:
        return QStringLiteral("battery");
    case Section::Grounding:
        return QStringLiteral("grounding");
    case Section::Starter:
        return QStringLiteral("starter");
    case Section::Charging3K:
        return QStringLiteral("charging3K");
    case Section::Charging2K:
        return QStringLiteral("charging2K");
    case Section::Avg2K:
        return QStringLiteral("avg2K");
    }
    // Reached only for a value outside the listed enumerators; the empty prefix then makes child()
    // abort on a bare "TextLabel".
    return QString();
}

// Searches all descendants of the window for a widget of the given type and object name. A miss
// ends the whole test binary with qFatal and the missing name, rather than failing one case or
// dereferencing null later.
template <typename Widget> Widget *child(const QWidget &window, const QString &name)
{
    auto *widget = window.findChild<Widget *>(name);
    if (!widget)
        qFatal("no widget %s", qPrintable(name));
    return widget;
}

QString text(const QWidget &window, const QString &labelName)
{
    return child<QLabel>(window, labelName)->text();
}

// The colour in the middle of a label's picture, or an invalid colour when it has none.
QColor pictureColour(const QWidget &window, const QString &labelName)
{
    const QPixmap pixmap = child<QLabel>(window, labelName)->pixmap();
    if (pixmap.isNull())
        return QColor();
    // Samples the centre pixel, e.g. (65, 25) for a 130 by 50 picture, so a thin border or
    // antialiased edge does not decide the colour.
    return pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2);
}

// Posts the whole struct, sizeof included, the way the service side would. QVERIFY here only
// returns from the helper, so a refused post marks the test failed while the caller keeps running.
template <typename Message> void post(MainUI &window, const Message &message)
{
    QVERIFY(window.postMessage(&message, sizeof(message)));
}

// Lets the window handle everything posted to it so far.
void handlePosted()
{
    // Delivers at once every queued event of type QEvent::User, for all receivers, without running
    // an event loop; other queued event types stay pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::User);
}

// Builds ini text with CRLF line ends and each value passed through ConfigManager::hexEncode, e.g.
// group "Test Info" with one key gives "[Test Info]\r\n" followed by "Customer=" plus the encoded
// value and "\r\n". Keys are written in list order.
QByteArray hexIni(const char *group, const QList<std::pair<const char *, QString>> &keys)
{
    QByteArray ini = QByteArray("[") + group + "]\r\n";
    for (const auto &[key, value] : keys)
        ini += QByteArray(key) + "=" + ConfigManager::hexEncode(value).toLatin1() + "\r\n";
    return ini;
}

} // namespace

// Each private slot is one test function run in declaration order; a slot ending in _data supplies
// the rows for the slot of the same name.
class tst_MainUI : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test function, so the installed fonts are in place for every
    // case.
    void initTestCase() { Fonts::install(); }
    void firstStartWithEmptyConfiguration();
    void formIsFixedWithItsTabOrder();
    void tabKeysWalkEveryControl_data();
    void tabKeysWalkEveryControl();
    void addReportShowsAndStoresTheTyping();
    void queryClearsAndWaitsForFinished();
    void refusedQueryKeepsButtonEnabled();
    void queryWithoutPortsSearchesAgain();
    void queryDuringTheSearchAtStartGoesToThePortFound();
    void accessibleNames_data();
    void accessibleNames();
    void sectionPictureNamesFollowTheResult();
    void enterAddsAndPendingIsShown();
    void queryStatusAndFocus_data();
    void queryStatusAndFocus();
    void saveOutcomeIsShown_data();
    void saveOutcomeIsShown();
    void capacityFollowsBatteryStandard_data();
    void capacityFollowsBatteryStandard();
    void resultsReplaceTheirSlot();
    void docSettingButtonOpensModalDialog();
};

// Checks a window built from an empty configuration: blank fields, zero date and capacity, every
// section in its no-result text and picture, the fixed pictures and icon-only buttons, and the
// four Test Info keys written by construction.
void tst_MainUI::firstStartWithEmptyConfiguration()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    // The pictures are written before the window is constructed, so the colour comparisons below
    // have files to compare with.
    env.writePictures();
    MainUI window;

    QCOMPARE(child<QLineEdit>(window, "customerEdit")->text(), QString());
    QCOMPARE(child<QLineEdit>(window, "batteryModelEdit")->text(), QString());
    QCOMPARE(text(window, "customerTextLabel"), QString());
    QCOMPARE(text(window, "batteryModelTextLabel"), QString());
    QCOMPARE(text(window, "dataTextLabel"), QStringLiteral("00-00-0000"));
    QCOMPARE(text(window, "registrationNoTextLabel"), QString());
    QCOMPARE(text(window, "capacityTextLabel"), QStringLiteral("0 CCA"));
    for (Section section : allSections) {
        const QString name = sectionName(section);
        const QString shown = text(window, name + "TextLabel");
        // The dashes mark a section with no result; the next compare ties the exact text to
        // ReportText's screen form of a default TestRecord.
        QVERIFY2(shown.contains(QStringLiteral("------")), qPrintable(name));
        QCOMPARE(shown, ReportText::sectionText(TestRecord{}, section, ReportText::Form::Screen));
        // The expected picture is named from the section's numeric value followed by "-0.png", the
        // same file name pattern resultsReplaceTheirSlot uses with other status numbers.
        QCOMPARE(pictureColour(window, name + "ShowLabel"),
                 UiTestEnvironment::pictureColour(QStringLiteral("%1-0.png").arg(static_cast<int>(section))));
    }
    const std::pair<const char *, const char *> pictures[] = {
        {"usbLabel", "USB.png"},
        {"customerLabel", "Customer.png"},
        {"batteryModelLabel", "BatteryModel.png"},
        {"dataShowLabel", "Date.png"},
        {"customerShowLabel", "Customer.png"},
        {"registrationNoShowLabel", "RegistrationNo.png"},
        {"batteryModelShowLabel", "BatteryModel.png"},
        {"capacityShowLabel", "Capacity.png"},
    };
    for (const auto &[label, file] : pictures)
        QCOMPARE(pictureColour(window, label), UiTestEnvironment::pictureColour(file));
    // Each toolbar button must carry an icon of 130 by 50 and no text, so it is identified only by
    // its icon, tooltip and accessible name.
    for (const char *button :
         {"addReportButton", "docSettingButton", "queryDataButton", "printerButton", "saveAsButton"}) {
        auto *pushButton = child<QPushButton>(window, button);
        QVERIFY2(!pushButton->icon().isNull(), button);
        QCOMPARE(pushButton->iconSize(), QSize(130, 50));
        QCOMPARE(pushButton->text(), QString());
    }

    // The constructor's Add Report wrote all four keys, empty.
    for (const char *key : {"Customer", "RegistrationNo", "BatteryModel", "Capacity"}) {
        // present tells an empty stored value apart from a missing key, so this proves each key
        // was written, not merely left unset.
        bool present = false;
        QCOMPARE(env.iniValue("Test Info", key, &present), QString());
        QVERIFY2(present, key);
    }
}

// Shows the window so layout and focus chain are final, then checks it cannot be resized (minimum
// equals maximum) and has no context-help button.
void tst_MainUI::formIsFixedWithItsTabOrder()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    MainUI window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!(window.windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QCOMPARE(window.size(), window.minimumSize());

    const QStringList textLabels = {"dataTextLabel",         "customerTextLabel", "registrationNoTextLabel",
                                    "batteryModelTextLabel", "capacityTextLabel", "batteryTextLabel",
                                    "groundingTextLabel",    "starterTextLabel",  "charging3KTextLabel",
                                    "charging2KTextLabel",   "avg2KTextLabel"};
    // All eleven value labels share one width of 180, so the two columns of results line up.
    for (const QString &name : textLabels)
        QCOMPARE(child<QLabel>(window, name)->width(), 180);

    // Stop follows Query Data; it is shown only while a query runs.
    const QStringList tabOrder = {"usbComboBox",      "customerEdit",    "batteryModelEdit",
                                  "addReportButton",  "docSettingButton", "queryDataButton",
                                  "stopQueryButton",  "printerButton",   "saveAsButton"};
    // Follows nextInFocusChain from the combo box, skipping widgets without Qt::TabFocus. The
    // inner loop also stops on the window itself so a chain with no tab-focusable widget cannot
    // spin forever. Visibility is not checked, so the hidden Stop button appears here although the
    // key test below never reaches it.
    QWidget *widget = child<QWidget>(window, tabOrder.first());
    QStringList walked;
    for (int step = 0; step < tabOrder.size(); ++step) {
        walked << widget->objectName();
        do {
            widget = widget->nextInFocusChain();
        } while (!(widget->focusPolicy() & Qt::TabFocus) && widget != &window);
    }
    QCOMPARE(walked, tabOrder);
    // Every control in the chain has its context menu turned off.
    for (const QString &name : tabOrder)
        QCOMPARE(child<QWidget>(window, name)->contextMenuPolicy(), Qt::NoContextMenu);
}

// One row walks forward with Tab, the other backwards with Shift+Tab.
void tst_MainUI::tabKeysWalkEveryControl_data()
{
    QTest::addColumn<bool>("backwards");
    QTest::newRow("Tab") << false;
    QTest::newRow("Shift+Tab") << true;
}

// Key presses, as the operator gives them: every control is reached once, and the walk comes
// round to where it started (Stop is hidden while no query runs).
void tst_MainUI::tabKeysWalkEveryControl()
{
    QFETCH(bool, backwards);
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    MainUI window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window must be active for key presses to reach its focus widget; QTRY waits because
    // focus may arrive through queued events.
    QApplication::setActiveWindow(&window);
    child<QWidget>(window, "usbComboBox")->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), child<QWidget>(window, "usbComboBox"));
    // Nine presses from the combo box: eight controls, including historyButton, then back to the
    // start.
    QStringList expected = {"customerEdit",  "batteryModelEdit", "addReportButton",
                            "docSettingButton", "queryDataButton", "printerButton",
                            "saveAsButton",  "historyButton",    "usbComboBox"};
    // Backwards, the closing usbComboBox is dropped, the rest reversed and usbComboBox appended
    // again, giving historyButton, saveAsButton, printerButton and so on down to customerEdit,
    // then usbComboBox.
    if (backwards) {
        expected.removeLast();
        std::reverse(expected.begin(), expected.end());
        expected << QStringLiteral("usbComboBox");
    }
    QStringList walked;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Shift+Tab arrives as Key_Backtab with the Shift modifier, as a keyboard delivers it.
        QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        walked << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(walked, expected);
}

// The Test Info group is seeded hex-encoded, as ConfigManager reads it.
void tst_MainUI::addReportShowsAndStoresTheTyping()
{
    UiTestEnvironment env({}, hexIni("Test Info", {{"Customer", QStringLiteral("李四")},
                                                   {"RegistrationNo", QStringLiteral("沪A5K308")},
                                                   {"BatteryModel", QStringLiteral("6-QW-60")},
                                                   {"Capacity", QStringLiteral("60Ah")}}));
    QVERIFY(env.isReady());
    MainUI window;
    QCOMPARE(child<QLineEdit>(window, "customerEdit")->text(), QStringLiteral("李四"));
    QCOMPARE(text(window, "customerTextLabel"), QStringLiteral("李四"));
    QCOMPARE(text(window, "batteryModelTextLabel"), QStringLiteral("6-QW-60"));
    // Though seeded, RegistrationNo and Capacity read back empty once the window is built, while
    // customer and battery model were taken into the edits and labels.
    QCOMPARE(env.iniValue("Test Info", "RegistrationNo"), QString());
    QCOMPARE(env.iniValue("Test Info", "Capacity"), QString());

    const QString typed = QStringLiteral("  王五 修理厂 ");
    // Setting the edit's text alone leaves the label alone; only Add Report copies it. The leading
    // and trailing spaces survive into the label, the ini value and ConfigManager, so nothing
    // trims the typing.
    child<QLineEdit>(window, "customerEdit")->setText(typed);
    QCOMPARE(text(window, "customerTextLabel"), QStringLiteral("李四"));
    QTest::mouseClick(child<QPushButton>(window, "addReportButton"), Qt::LeftButton);
    QCOMPARE(text(window, "customerTextLabel"), typed);
    QCOMPARE(env.iniValue("Test Info", "Customer"), typed);
    QCOMPARE(ConfigManager::instance()->testInfo().customer, typed);
}

// Starting a query sends one QueryDataRequest and clears both the screen and the window's record;
// only the finished message re-enables the button.
void tst_MainUI::queryClearsAndWaitsForFinished()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    RecordingReceiver service;
    MainUI window;
    window.setServiceReceiver(&service);
    auto *ports = child<QComboBox>(window, "usbComboBox");
    // The item data is the port number; index 1 is selected so the request must carry 12, not the
    // position.
    ports->addItem(QStringLiteral("COM - 7"), 7);
    ports->addItem(QStringLiteral("COM - 12"), 12);
    ports->setCurrentIndex(1);

    auto battery = makeBatteryResult();
    battery.status = 1;
    // Shown in hundredths: 1262 appears as "12.62".
    battery.voltage = 1262;
    post(window, battery);
    auto date = makeTestDate();
    date.year = 2026;
    date.month = 3;
    date.day = 7;
    post(window, date);
    handlePosted();
    QVERIFY(text(window, "batteryTextLabel").contains(QStringLiteral("12.62")));

    auto *queryButton = child<QPushButton>(window, "queryDataButton");
    QTest::mouseClick(queryButton, Qt::LeftButton);
    QCOMPARE(service.messages.size(), 1);
    QueryDataRequest request;
    // The recorded bytes must be exactly one QueryDataRequest before they are copied out, so the
    // copy reads no further than what was recorded.
    QCOMPARE(service.messages.first().size(), qsizetype(sizeof(request)));
    std::memcpy(&request, service.messages.first().constData(), sizeof(request));
    QCOMPARE(std::uint32_t(request.header.id), std::uint32_t(MSG_QUERY_DATA_REQUEST));
    QCOMPARE(std::uint32_t(request.header.size), std::uint32_t(sizeof(QueryDataRequest)));
    QCOMPARE(std::uint16_t(request.portNumber), std::uint16_t(12)); // the entry's data, not its position
    QVERIFY(request.queryId != 0);

    // Right after the click: button disabled, battery text back to dashes, date zeroed and the
    // record's battery voltage 0.
    QVERIFY(!queryButton->isEnabled());
    QVERIFY(text(window, "batteryTextLabel").contains(QStringLiteral("------")));
    QCOMPARE(text(window, "dataTextLabel"), QStringLiteral("00-00-0000"));
    QCOMPARE(std::uint16_t(window.testRecord().battery.voltage), std::uint16_t(0));

    // Results during the query show at once; only the end of the query enables the button.
    post(window, battery);
    handlePosted();
    QVERIFY(text(window, "batteryTextLabel").contains(QStringLiteral("12.62")));
    QVERIFY(!queryButton->isEnabled());
    post(window, makeMessage<QueryDataFinished>(MSG_QUERY_DATA_FINISHED));
    handlePosted();
    QVERIFY(queryButton->isEnabled());
}

void tst_MainUI::refusedQueryKeepsButtonEnabled()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    RecordingReceiver service;
    // With refuse set, the receiver declines the request, so nothing is recorded in messages.
    service.refuse = true;
    MainUI window;
    window.setServiceReceiver(&service);
    child<QComboBox>(window, "usbComboBox")->addItem(QStringLiteral("COM - 5"), 5);
    auto grounding = makeGroundingResult();
    grounding.status = 1;
    grounding.resistance = 125;
    post(window, grounding);
    handlePosted();

    auto *queryButton = child<QPushButton>(window, "queryDataButton");
    QTest::mouseClick(queryButton, Qt::LeftButton);
    QVERIFY(queryButton->isEnabled());
    QVERIFY(service.messages.isEmpty());
    // Nothing was started, so the results on screen stay.
    QVERIFY(text(window, "groundingTextLabel").contains(QStringLiteral("1.25")));

    const QStringList lines = env.runLogLines();
    // Exactly one log line names the refusal with the port taken from the item data, 5.
    QCOMPARE(lines.filter(QStringLiteral("MainUI Query Data request refused, Port:5")).size(), 1);
}

// The service manager owns the serial line: the window asks it for the ports and lists its answer.
// An empty answer at start tells of the missing tester; Query Data with no port asks again.
void tst_MainUI::queryWithoutPortsSearchesAgain()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    RecordingReceiver service;
    MainUI window;
    window.setServiceReceiver(&service);
    auto *ports = child<QComboBox>(window, "usbComboBox");
    // Expects exactly one recorded PortSearchRequest, copies its searchId into the answer and
    // fills the found ports in order. The recording is cleared before the answer is posted, so
    // anything recorded afterwards was sent because of the answer.
    const auto answerSearch = [&](std::initializer_list<int> found) {
        QCOMPARE(service.messages.size(), 1);
        const auto *request =
            reinterpret_cast<const PortSearchRequest *>(service.messages.first().constData());
        QCOMPARE(std::uint32_t(request->header.id), std::uint32_t(MSG_PORT_SEARCH_REQUEST));
        auto answer = makeMessage<PortSearchAnswer>(MSG_PORT_SEARCH_ANSWER);
        answer.searchId = request->searchId;
        for (int port : found)
            answer.ports[answer.portCount++] = static_cast<std::uint8_t>(port);
        service.messages.clear();
        QVERIFY(window.postMessage(&answer, sizeof(answer)));
    };
    window.searchPortsAtStart();
    QVERIFY(window.isSearchingPorts());
    answerSearch({});
    // QTRY polls, running the event loop, until the posted answer has been handled.
    QTRY_VERIFY(!window.isSearchingPorts());
    QCOMPARE(ports->count(), 0);
    QCOMPARE(ports->currentIndex(), -1);
    const QString noTester =
        QStringLiteral("No tester found. Check the cable; the user must be allowed to open "
                       "serial ports (group dialout).");
    QCOMPARE(window.statusText(), noTester);
    // Clearing the status first proves the next empty search sets the same text again.
    window.showStatus(QString());

    auto *queryButton = child<QPushButton>(window, "queryDataButton");
    // With no port listed, Query Data starts a new search instead of a query and stays disabled
    // until the answer.
    QTest::mouseClick(queryButton, Qt::LeftButton);
    QVERIFY(window.isSearchingPorts());
    QVERIFY(!queryButton->isEnabled());
    answerSearch({});
    QTRY_VERIFY(!window.isSearchingPorts());
    QVERIFY(service.messages.isEmpty()); // no query without a port
    QVERIFY(queryButton->isEnabled());
    QCOMPARE(window.statusText(), noTester);
    QCOMPARE(window.accessibleDescription(), noTester);
    // Two log lines: one for the empty search at start, one for the empty search after the click.
    QCOMPARE(env.runLogLines().filter(QStringLiteral("MainUI No tester found, Port Name:")).size(), 2);

    // Found on the next search: listed, and the query asked for goes to it.
    QTest::mouseClick(queryButton, Qt::LeftButton);
    // One port found: it is listed as "COM - 7" and the query follows with no further click.
    answerSearch({7});
    QTRY_VERIFY(!window.isSearchingPorts());
    QCOMPARE(ports->count(), 1);
    QCOMPARE(ports->itemText(0), QStringLiteral("COM - 7"));
    QCOMPARE(service.messages.size(), 1);
    const auto *query = reinterpret_cast<const QueryDataRequest *>(service.messages.first().constData());
    QCOMPARE(std::uint16_t(query->portNumber), std::uint16_t(7));
}

// The search at start is kestrel's own: Query Data stays usable meanwhile, and pressed, it queries
// the port the search finds; the start tells only of a missing tester.
void tst_MainUI::queryDuringTheSearchAtStartGoesToThePortFound()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    RecordingReceiver service;
    MainUI window;
    window.setServiceReceiver(&service);
    window.searchPortsAtStart();
    auto *queryButton = child<QPushButton>(window, "queryDataButton");
    QVERIFY(window.isSearchingPorts());
    QVERIFY(queryButton->isEnabled());
    // No status is shown while the search at start runs.
    QCOMPARE(window.statusText(), QString());
    QTest::mouseClick(queryButton, Qt::LeftButton);
    // The click during the search adds no second request; only the search request is recorded.
    QCOMPARE(service.messages.size(), 1); // the search, asked once

    auto answer = makeMessage<PortSearchAnswer>(MSG_PORT_SEARCH_ANSWER);
    answer.searchId =
        reinterpret_cast<const PortSearchRequest *>(service.messages.first().constData())->searchId;
    // portCount is set directly for the single port, where answerSearch counts up.
    answer.portCount = 1;
    answer.ports[0] = 4;
    service.messages.clear();
    QVERIFY(window.postMessage(&answer, sizeof(answer)));
    QTRY_VERIFY(!window.isSearchingPorts());
    QCOMPARE(service.messages.size(), 1);
    const auto *query = reinterpret_cast<const QueryDataRequest *>(service.messages.first().constData());
    QCOMPARE(std::uint32_t(query->header.id), std::uint32_t(MSG_QUERY_DATA_REQUEST));
    QCOMPARE(std::uint16_t(query->portNumber), std::uint16_t(4));
    // The status quotes the port as it is listed in the combo box.
    QCOMPARE(window.statusText(), QStringLiteral("Reading the tester on COM - 4..."));
}

void tst_MainUI::accessibleNames_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("name");
    // Each row names a widget, its expected accessible name and whether the tooltip must equal
    // that name.
    QTest::addColumn<bool>("captionTip"); // its tooltip is the same caption
    const std::pair<const char *, const char *> captioned[] = {
        {"addReportButton", "Add to Report"},
        {"docSettingButton", "Doc Settings"},
        {"queryDataButton", "Query Data"},
        {"printerButton", "Print"},
        {"saveAsButton", "Save As"},
        {"historyButton", "History"},
        {"usbLabel", "USB Port"},
        {"customerLabel", "Customer"},
        {"batteryModelLabel", "Battery Model"},
        {"dataShowLabel", "Test Date"},
        {"customerShowLabel", "Customer"},
        {"registrationNoShowLabel", "Reg. No."},
        {"batteryModelShowLabel", "Battery Model"},
        {"capacityShowLabel", "Capacity"},
        {"batteryShowLabel", "Battery: no result"},
        {"groundingShowLabel", "Grounding: no result"},
        {"starterShowLabel", "Starter: no result"},
        {"charging3KShowLabel", "Charging 3K: no result"},
        {"charging2KShowLabel", "Charging 2K: no result"},
        {"avg2KShowLabel", "Average 2K: no result"},
    };
    for (const auto &[widget, name] : captioned)
        QTest::newRow(widget) << QString::fromLatin1(widget) << QString::fromLatin1(name) << true;
    // A field is named by the picture beside it.
    QTest::newRow("usbComboBox") << QStringLiteral("usbComboBox") << QStringLiteral("USB Port") << false;
    QTest::newRow("customerEdit") << QStringLiteral("customerEdit") << QStringLiteral("Customer") << false;
    QTest::newRow("batteryModelEdit")
        << QStringLiteral("batteryModelEdit") << QStringLiteral("Battery Model") << false;
    // The status label is named "Status"; its tooltip is not checked, as saveOutcomeIsShown sets
    // it to a path.
    QTest::newRow("statusLabel") << QStringLiteral("statusLabel") << QStringLiteral("Status") << false;
}

void tst_MainUI::accessibleNames()
{
    QFETCH(QString, widget);
    QFETCH(QString, name);
    QFETCH(bool, captionTip);
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    MainUI window;
    QWidget *found = child<QWidget>(window, widget);
    QCOMPARE(found->accessibleName(), name);
    if (captionTip)
        QCOMPARE(found->toolTip(), name);
}

// Results rename their pictures: battery status 4 yields "Battery: replace" and grounding status 1
// "Grounding: pass", in place of the no-result names checked in accessibleNames.
void tst_MainUI::sectionPictureNamesFollowTheResult()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    MainUI window;
    auto battery = makeBatteryResult();
    battery.status = 4;
    post(window, battery);
    auto grounding = makeGroundingResult();
    grounding.status = 1;
    post(window, grounding);
    handlePosted();
    QCOMPARE(child<QLabel>(window, "batteryShowLabel")->accessibleName(), QStringLiteral("Battery: replace"));
    QCOMPARE(child<QLabel>(window, "groundingShowLabel")->accessibleName(),
             QStringLiteral("Grounding: pass"));
}

void tst_MainUI::enterAddsAndPendingIsShown()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    MainUI window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *addButton = child<QPushButton>(window, "addReportButton");
    auto *customer = child<QLineEdit>(window, "customerEdit");
    auto *batteryModel = child<QLineEdit>(window, "batteryModelEdit");
    // The dynamic "pending" property starts false and is read as a plain QVariant bool.
    QVERIFY(!addButton->property("pending").toBool());

    // Typed but not added: the button says so, and the report keeps the old customer.
    customer->setFocus();
    QTest::keyClicks(customer, QStringLiteral("ACME"));
    // Typing alone sets pending, gives the button a non-empty style sheet and a description for
    // screen readers.
    QVERIFY(addButton->property("pending").toBool());
    QVERIFY(!addButton->styleSheet().isEmpty());
    QCOMPARE(addButton->accessibleDescription(),
             QStringLiteral("Customer or battery model typed but not added"));
    QCOMPARE(text(window, "customerTextLabel"), QString());
    // Return in the edit adds, as the button would: label and ini update, pending clears and the
    // style sheet empties.
    QTest::keyClick(customer, Qt::Key_Return);
    QCOMPARE(text(window, "customerTextLabel"), QStringLiteral("ACME"));
    QCOMPARE(env.iniValue("Test Info", "Customer"), QStringLiteral("ACME"));
    QVERIFY(!addButton->property("pending").toBool());
    QVERIFY(addButton->styleSheet().isEmpty());

    batteryModel->setFocus();
    QTest::keyClicks(batteryModel, QStringLiteral("6-QW-60"));
    QVERIFY(addButton->property("pending").toBool());
    // Key_Enter, the keypad key, adds just as Return does.
    QTest::keyClick(batteryModel, Qt::Key_Enter);
    QCOMPARE(text(window, "batteryModelTextLabel"), QStringLiteral("6-QW-60"));
    QVERIFY(!addButton->property("pending").toBool());
}

void tst_MainUI::queryStatusAndFocus_data()
{
    // answers counts, in the fixed order battery, grounding, starter, charging 3K, charging 2K,
    // average 2K, date, registration, capacity, how many messages carry data; e.g. 1 marks only
    // the battery. Zero gives the no-answer status naming the port; one is enough for "Test read".
    QTest::addColumn<int>("answers"); // how many of the nine results carry data
    QTest::addColumn<QString>("status");
    QTest::newRow("every answer") << 9 << QStringLiteral("Test read");
    QTest::newRow("no answer") << 0 << QStringLiteral("Tester did not answer on COM - 12");
    QTest::newRow("some answers") << 1 << QStringLiteral("Test read");
}

void tst_MainUI::queryStatusAndFocus()
{
    QFETCH(int, answers);
    QFETCH(QString, status);
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    RecordingReceiver service;
    MainUI window;
    window.setServiceReceiver(&service);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *ports = child<QComboBox>(window, "usbComboBox");
    ports->addItem(QStringLiteral("COM - 12"), 12);
    auto *printButton = child<QPushButton>(window, "printerButton");
    // Focus is put on Print first, so the final check proves the query moved it to Query Data.
    printButton->setFocus();
    QTest::mouseClick(child<QPushButton>(window, "queryDataButton"), Qt::LeftButton);
    QCOMPARE(window.statusText(), QStringLiteral("Reading the tester on COM - 12..."));

    auto battery = makeBatteryResult();
    battery.status = answers > 0 ? 1 : 0;
    auto grounding = makeGroundingResult();
    grounding.status = answers > 1 ? 1 : 0;
    auto starter = makeStarterResult();
    starter.status = answers > 2 ? 1 : 0;
    auto charging3K = makeCharging3KResult();
    charging3K.status = answers > 3 ? 1 : 0;
    auto charging2K = makeCharging2KResult();
    charging2K.status = answers > 4 ? 1 : 0;
    auto avg2K = makeAvg2KResult();
    avg2K.status = answers > 5 ? 1 : 0;
    auto date = makeTestDate();
    date.year = answers > 6 ? 2026 : 0;
    auto registration = makeRegistrationNoInfo();
    registration.registrationNo[0] = answers > 7 ? 'A' : 0;
    auto capacity = makeCapacityInfo();
    capacity.capacity = answers > 8 ? 600 : 0;
    // The counter counts messages received, not data: even with answers 0 it reads "2 of 9" after
    // the date and battery.
    post(window, date);
    post(window, battery);
    handlePosted();
    QCOMPARE(window.statusText(), QStringLiteral("Reading the tester... 2 of 9"));
    post(window, grounding);
    post(window, starter);
    // Sent in a different order from the list, the count still reaches "9 of 9".
    post(window, avg2K);
    post(window, charging3K);
    post(window, charging2K);
    post(window, registration);
    post(window, capacity);
    handlePosted();
    QCOMPARE(window.statusText(), QStringLiteral("Reading the tester... 9 of 9"));
    post(window, makeMessage<QueryDataFinished>(MSG_QUERY_DATA_FINISHED));
    handlePosted();
    QCOMPARE(window.statusText(), status);
    QCOMPARE(window.accessibleDescription(), status);
    // Space after a query must not print: the focus is back on Query Data.
    QCOMPARE(QApplication::focusWidget(), child<QWidget>(window, "queryDataButton"));
}

// One row per SaveOutcome value, each with the exact status text the window must show.
void tst_MainUI::saveOutcomeIsShown_data()
{
    QTest::addColumn<SaveOutcome>("outcome");
    QTest::addColumn<QString>("status");
    QTest::newRow("saved") << SaveOutcome::Saved << QStringLiteral("Saved report.docx");
    QTest::newRow("helper missing") << SaveOutcome::HelperMissing
                                    << QStringLiteral("Not saved: the document helper program is missing "
                                                      "(SaveDataProcess in main.ini)");
    QTest::newRow("helper not started") << SaveOutcome::HelperNotStarted
                                        << QStringLiteral("Not saved: the document helper program could not "
                                                          "be started");
    QTest::newRow("ended before the job") << SaveOutcome::EndedBeforeJob
                                          << QStringLiteral("Not saved: the document helper ended before it "
                                                            "took the report");
    QTest::newRow("ended while writing") << SaveOutcome::EndedWithoutResult
                                         << QStringLiteral("Not saved: the document helper ended while "
                                                           "writing the document");
    QTest::newRow("no result in time")
        << SaveOutcome::NoResultInTime
        << QStringLiteral("Not saved: the document helper gave no answer in time");
    QTest::newRow("closed without a document")
        << SaveOutcome::NotSaved
        << QStringLiteral("Not saved: the document helper could not write it (details in the Run log)");
}

void tst_MainUI::saveOutcomeIsShown()
{
    QFETCH(SaveOutcome, outcome);
    QFETCH(QString, status);
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    MainUI window;
    const QString docPath = env.dir().path(QStringLiteral("report.docx"));
    auto message = makeMessage<SaveDataOutcome>(MSG_SAVE_DATA_OUTCOME);
    // The outcome is sent as its numeric value, and the path is written into the fixed-size
    // docPath field by Codec::toField, bounded by sizeof.
    message.outcome = static_cast<std::uint32_t>(outcome);
    Codec::toField(docPath, message.docPath, sizeof(message.docPath));
    post(window, message);
    handlePosted();
    QCOMPARE(window.statusText(), status);
    // Whatever the outcome, the status label's tooltip holds the document path.
    QCOMPARE(child<QLabel>(window, "statusLabel")->toolTip(), docPath);
    QCOMPARE(window.accessibleDescription(), status);
}

void tst_MainUI::capacityFollowsBatteryStandard_data()
{
    QTest::addColumn<bool>("batteryFirst");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("afterShowAll");
    // Battery first: the battery's ratingStandard 2 is known when the capacity arrives, so it
    // shows "600 DIN". Capacity first: it is drawn before the battery with "CCA", the same unit as
    // the empty start, and only showAll redraws it.
    QTest::newRow("battery first") << true << "600 DIN"
                                   << "600 DIN";
    // The capacity is redrawn only by its own message or by showAll.
    QTest::newRow("capacity first") << false << "600 CCA"
                                    << "600 DIN";
}

void tst_MainUI::capacityFollowsBatteryStandard()
{
    QFETCH(bool, batteryFirst);
    QFETCH(QString, shown);
    QFETCH(QString, afterShowAll);
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    MainUI window;
    auto battery = makeBatteryResult();
    battery.status = 1;
    battery.ratingStandard = 2;
    auto capacity = makeCapacityInfo();
    capacity.capacity = 600;
    if (batteryFirst) {
        post(window, battery);
        post(window, capacity);
    } else {
        post(window, capacity);
        post(window, battery);
    }
    handlePosted();
    QCOMPARE(text(window, "capacityTextLabel"), shown);
    window.showAll();
    QCOMPARE(text(window, "capacityTextLabel"), afterShowAll);
}

void tst_MainUI::resultsReplaceTheirSlot()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    env.writePictures();
    MainUI window;

    auto registration = makeRegistrationNoInfo();
    // Sixteen bytes without a terminator must all be shown, so the field is read by its size, not
    // to a zero byte.
    std::memcpy(registration.registrationNo, "ABCDEFGHIJKLMNOP", 16); // no zero byte: all 16 shown
    post(window, registration);
    auto avg2K = makeAvg2KResult();
    avg2K.status = 2;
    avg2K.voltage = 50;
    post(window, avg2K);
    handlePosted();
    QCOMPARE(text(window, "registrationNoTextLabel"), QStringLiteral("ABCDEFGHIJKLMNOP"));
    // Status 2 with voltage 50 shows "0.50 V" padded to a fixed column, followed by "**", and
    // picks picture 6-2.
    QCOMPARE(text(window, "avg2KTextLabel"), QStringLiteral("           0.50 V    **"));
    QCOMPARE(pictureColour(window, "avg2KShowLabel"), UiTestEnvironment::pictureColour("6-2.png"));

    // A message arriving again replaces the whole slot.
    const QByteArray gbk = Codec::toBytes(QStringLiteral("沪A5K308"));
    // A fresh struct is taken so the bytes past the new, shorter text are not left over from
    // "ABCDEFGHIJKLMNOP".
    registration = makeRegistrationNoInfo();
    std::memcpy(registration.registrationNo, gbk.constData(), static_cast<size_t>(gbk.size()));
    post(window, registration);
    // Status 3 on the same slot gives the dashes and picture 6-0, the same as no result.
    avg2K.status = 3;
    post(window, avg2K);
    // A message shorter than its kind is dropped instead of read past its end.
    auto shortBattery = makeBatteryResult();
    // header.size and the posted length are both 12, fewer than a battery result, so the message
    // must be dropped: the record's battery status stays 0 and nothing stays queued.
    shortBattery.header.size = 12;
    shortBattery.status = 1;
    QVERIFY(window.postMessage(&shortBattery, 12));
    handlePosted();
    QCOMPARE(text(window, "registrationNoTextLabel"), QStringLiteral("沪A5K308"));
    QVERIFY(text(window, "avg2KTextLabel").contains(QStringLiteral("------")));
    QCOMPARE(pictureColour(window, "avg2KShowLabel"), UiTestEnvironment::pictureColour("6-0.png"));
    QCOMPARE(std::int16_t(window.testRecord().battery.status), std::int16_t(0));
    QCOMPARE(window.pendingMessages(), 0u);
}

void tst_MainUI::docSettingButtonOpensModalDialog()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    MainUI window;
    window.show();
    const QByteArray iniBefore = env.dir().readFile(QStringLiteral("Config/main.ini"));
    QString title;
    bool wasModal = false;
    // The zero-time timer is queued before the click; the modal dialog's own event loop fires it,
    // so the lambda sees the dialog, records title and modality, and rejects it. With no dialog it
    // returns early, leaving title empty so the compare fails.
    QTimer::singleShot(0, this, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        title = dialog->windowTitle();
        wasModal = dialog->isModal() && dialog->parentWidget() == &window;
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("rejectButton")), Qt::LeftButton);
    });
    QTest::mouseClick(child<QPushButton>(window, "docSettingButton"), Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("Doc Setting"));
    QVERIFY(wasModal);
    // Rejecting the dialog leaves main.ini byte for byte as before.
    QCOMPARE(env.dir().readFile(QStringLiteral("Config/main.ini")), iniBefore);
}

// Creates the application object and runs every test slot; the moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(tst_MainUI)
#include "tst_MainUI.moc"
