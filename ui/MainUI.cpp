/*
 * Builds the main window and keeps it in step with its TestSession, which holds the test record
 * and the report header. Each session signal redraws only the labels it concerns, and each button
 * hands its work to a helper made here: SaveAsFlow and PrintFlow for the document, TesterPortList
 * for the ports and HistoryAccess for kept tests. The messages posted to the window are passed
 * straight to the session. The window also compares the customer and battery model typed with
 * those in the session, marks Add to Report while they differ, and checks the configuration every
 * second to enable or disable Print.
 */
#include "MainUI.h"

#include <QBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include "Artwork.h"
#include "Captions.h"
#include "ConfigManager.h"
#include "DocSettingUI.h"
#include "HistoryAccess.h"
#include "QueryStatus.h"
#include "ReportRules.h"
#include "ReportText.h"
#include "TestSession.h"
#include "TesterPortList.h"
#include "ui_MainUI.h"

namespace {

// The size every toolbar button's picture is drawn at, passed to Artwork::showOn in the loop
// below.
constexpr QSize buttonIconSize(130, 50);

// How often the configuration is read for CloseDataPrinter; updatePrintButton returns at once when
// the value has not changed, so a tick does nothing visible most of the time.
constexpr int configWatchIntervalMs = 1000;

} // namespace

MainUI::MainUI(QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::MainUI>()), m_session(new TestSession(this))
{
    // Clears only the title bar's context help button and keeps the other flags the window already
    // has.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    m_ui->setupUi(this);

    Artwork::showOn(m_ui->usbLabel, QStringLiteral("USB.png"));
    Artwork::showOn(m_ui->customerLabel, QStringLiteral("Customer.png"));
    Artwork::showOn(m_ui->batteryModelLabel, QStringLiteral("BatteryModel.png"));
    Artwork::showOn(m_ui->dataShowLabel, QStringLiteral("Date.png"));
    Artwork::showOn(m_ui->customerShowLabel, QStringLiteral("Customer.png"));
    Artwork::showOn(m_ui->registrationNoShowLabel, QStringLiteral("RegistrationNo.png"));
    Artwork::showOn(m_ui->batteryModelShowLabel, QStringLiteral("BatteryModel.png"));
    Artwork::showOn(m_ui->capacityShowLabel, QStringLiteral("Capacity.png"));

    // Each button with its picture name; all are drawn at buttonIconSize.
    const std::pair<QPushButton *, QString> buttons[] = {
        {m_ui->addReportButton, QStringLiteral("AddReport.png")},
        {m_ui->docSettingButton, QStringLiteral("DocHeader.png")},
        {m_ui->queryDataButton, QStringLiteral("QueryData.png")},
        {m_ui->printerButton, QStringLiteral("Printer.png")},
        {m_ui->saveAsButton, QStringLiteral("SaveAs.png")},
        {m_ui->historyButton, QStringLiteral("History.png")},
    };
    for (const auto &[button, icon] : buttons)
        Artwork::showOn(button, icon, buttonIconSize);
    // A field is read out by the caption of the picture beside it.
    m_ui->usbComboBox->setAccessibleName(Captions::ofPicture(QStringLiteral("USB.png")));
    m_ui->customerEdit->setAccessibleName(Captions::ofPicture(QStringLiteral("Customer.png")));
    m_ui->batteryModelEdit->setAccessibleName(Captions::ofPicture(QStringLiteral("BatteryModel.png")));
    m_ui->statusLabel->setAccessibleName(tr("Status"));
    // The history's state has a line of its own under the query's, so the two never overwrite.
    m_historyStatusLabel = new QLabel(this);
    m_historyStatusLabel->setObjectName(QStringLiteral("historyStatusLabel"));
    m_historyStatusLabel->setAccessibleName(tr("History status"));
    m_historyStatusLabel->setTextFormat(Qt::PlainText);
    m_historyStatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Placed just after statusLabel (index + 1) only when the top layout is a box layout.
    if (auto *box = qobject_cast<QBoxLayout *>(layout()))
        box->insertWidget(box->indexOf(m_ui->statusLabel) + 1, m_historyStatusLabel);

    // Each signal redraws only its own labels, except recordReplaced, which redraws everything
    // after a whole record changes, such as a kept test opened again.
    connect(m_session, &TestSession::headerChanged, this, &MainUI::showHeader);
    connect(m_session, &TestSession::recordReplaced, this, &MainUI::showAll);
    connect(m_session, &TestSession::sectionChanged, this, &MainUI::showSection);
    connect(m_session, &TestSession::testDateChanged, this, &MainUI::showDate);
    connect(m_session, &TestSession::registrationChanged, this, &MainUI::showRegistrationNo);
    connect(m_session, &TestSession::capacityChanged, this, &MainUI::showCapacity);
    connect(m_session, &TestSession::queryingChanged, this, &MainUI::setQuerying);
    connect(m_session, &TestSession::queryProgress, this, [this](int arrived, int total) {
        showStatus(tr("Reading the tester... %1 of %2").arg(arrived).arg(total));
    });
    connect(m_session, &TestSession::queryEnded, this, &MainUI::onQueryEnded);
    // Both flows build the page through this call, so it is rebuilt from the labels as they are at
    // the moment of saving or printing; printing is false here, so the DocSetting header and
    // footer are not put in.
    const auto documentPage = [this] { return pageContent(false); };
    m_saveAs = new SaveAsFlow(m_session, documentPage, this);
    connect(m_saveAs, &SaveAsFlow::statusChanged, this, &MainUI::showStatus);
    connect(m_saveAs, &SaveAsFlow::documentSaved, this, &MainUI::documentSaved);
    m_print = new PrintFlow(m_session, documentPage, this);
    connect(m_print, &PrintFlow::statusChanged, this, &MainUI::showStatus);

    // Only ports on which a tester answers are listed; the service manager searches them.
    m_ports = new TesterPortList(m_session, m_ui->usbComboBox, m_ui->queryDataButton, this);
    connect(m_ports, &TesterPortList::statusChanged, this, &MainUI::showStatus);
    // When a search finds a tester, the query starts on the index it reports, just as if Query
    // Data had been pressed with that port chosen.
    connect(m_ports, &TesterPortList::queryReady, this, &MainUI::startQuery);

    // The edits start from the customer and battery model stored by the last Add to Report, or by
    // a query started with unadded text.
    const TestInfo testInfo = ConfigManager::instance()->testInfo();
    m_ui->customerEdit->setText(testInfo.customer);
    m_ui->batteryModelEdit->setText(testInfo.batteryModel);

    m_ui->paintWidget->setAttribute(Qt::WA_TranslucentBackground);

    connect(m_ui->addReportButton, &QPushButton::clicked, this, &MainUI::addReportClicked);
    connect(m_ui->queryDataButton, &QPushButton::clicked, this, &MainUI::queryDataClicked);
    connect(m_ui->stopQueryButton, &QPushButton::clicked, this, &MainUI::stopQueryClicked);
    m_ui->stopQueryButton->setAccessibleName(m_ui->stopQueryButton->text());
    // Set after the caption: a button's text sets its shortcut to the text's mnemonic.
    m_ui->stopQueryButton->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(m_ui->printerButton, &QPushButton::clicked, this, &MainUI::printerClicked);
    connect(m_ui->docSettingButton, &QPushButton::clicked, this, &MainUI::docSettingClicked);
    connect(m_ui->saveAsButton, &QPushButton::clicked, this, &MainUI::saveAsClicked);
    // Return in either edit works as Add to Report.
    connect(m_ui->customerEdit, &QLineEdit::returnPressed, this, &MainUI::addReportClicked);
    connect(m_ui->batteryModelEdit, &QLineEdit::returnPressed, this, &MainUI::addReportClicked);
    // Any edit typed may differ from the session's header, so the pending mark is checked again.
    connect(m_ui->customerEdit, &QLineEdit::textChanged, this, &MainUI::updatePending);
    connect(m_ui->batteryModelEdit, &QLineEdit::textChanged, this, &MainUI::updatePending);

    m_configWatch = new QTimer(this);
    connect(m_configWatch, &QTimer::timeout, this, &MainUI::updatePrintButton);
    m_configWatch->start(configWatchIntervalMs);
    m_history = new HistoryAccess(this);
    connect(m_history, &HistoryAccess::openRequested, this, &MainUI::openHistoryRecord);
    connect(m_ui->historyButton, &QPushButton::clicked, this, &MainUI::historyClicked);

    // The session's header goes into its labels, then Add to Report puts the stored test info into
    // the session and draws every label; updatePrintButton runs now, while m_printingSwitchedOff
    // is still -1, so the Print button is set at once rather than after the first tick.
    showHeader();
    addReportClicked();
    updatePrintButton();
}

MainUI::~MainUI() = default;

bool MainUI::postMessage(const void *message, std::uint32_t length)
{
    // Passed on to the session, which handles the messages in order on this thread.
    return m_session->postMessage(message, length);
}

bool MainUI::sendMessage(const void *message, std::uint32_t length)
{
    return m_session->sendMessage(message, length);
}

std::uint32_t MainUI::pendingMessages() const
{
    return m_session->pendingMessages();
}

void MainUI::setServiceReceiver(MessageReceiver *receiver)
{
    m_session->setServiceReceiver(receiver);
}

const TestRecord &MainUI::testRecord() const
{
    return m_session->record();
}

QUuid MainUI::historyKey() const
{
    return m_session->historyKey();
}

void MainUI::setHistoryReceiver(MessageReceiver *receiver)
{
    // The same receiver keeps the tests and lets the history access follow the manager.
    m_session->setHistoryReceiver(receiver);
    m_history->setManager(receiver);
}

void MainUI::setSaveFileChooser(SaveFileChooser chooser)
{
    m_saveAs->setFileChooser(std::move(chooser));
}

void MainUI::setPrintDialogRunner(PrintDialogRunner runner)
{
    m_print->setDialogRunner(std::move(runner));
}

void MainUI::showDate()
{
    m_ui->dataTextLabel->setText(ReportRules::dateText(m_session->record().testDate));
}

void MainUI::showRegistrationNo()
{
    m_ui->registrationNoTextLabel->setText(
        TestRecordRules::registrationText(m_session->record().registrationNoInfo));
}

void MainUI::showCapacity()
{
    const TestRecord &record = m_session->record();
    m_ui->capacityTextLabel->setText(ReportRules::capacityText(record.capacityInfo, record.battery));
}

void MainUI::showSection(Section section)
{
    // The picture and text labels of the sections, in the order of Section's numbers.
    const std::pair<QLabel *, QLabel *> labels[] = {
        {m_ui->batteryShowLabel, m_ui->batteryTextLabel},
        {m_ui->groundingShowLabel, m_ui->groundingTextLabel},
        {m_ui->starterShowLabel, m_ui->starterTextLabel},
        {m_ui->charging3KShowLabel, m_ui->charging3KTextLabel},
        {m_ui->charging2KShowLabel, m_ui->charging2KTextLabel},
        {m_ui->avg2KShowLabel, m_ui->avg2KTextLabel},
    };
    // A section numbered n uses entry n - 1, so the numbers must start at 1 and follow the array's
    // order; showAll calls this for each of the six.
    const auto &[picture, text] = labels[static_cast<int>(section) - 1];
    const TestRecord &record = m_session->record();
    Artwork::showOn(picture, ReportText::sectionPicture(record, section));
    text->setText(ReportText::sectionText(record, section, ReportText::Form::Screen));
}

void MainUI::showAll()
{
    showDate();
    showRegistrationNo();
    showCapacity();
    for (Section section : {Section::Battery, Section::Grounding, Section::Starter, Section::Charging3K,
                            Section::Charging2K, Section::Avg2K})
        showSection(section);
}

void MainUI::addReportClicked()
{
    // Stored first, so that a restart shows the same text; then the session takes it, and
    // updatePending clears the mark because edits and session now agree.
    saveTestInfo();
    m_session->addToReport(m_ui->customerEdit->text(), m_ui->batteryModelEdit->text());
    showAll();
    updatePending();
}

void MainUI::saveTestInfo()
{
    TestInfo testInfo;
    testInfo.customer = m_ui->customerEdit->text();
    testInfo.batteryModel = m_ui->batteryModelEdit->text();
    ConfigManager::instance()->setTestInfo(testInfo);
}

void MainUI::showHeader()
{
    m_ui->customerTextLabel->setText(m_session->customer());
    m_ui->batteryModelTextLabel->setText(m_session->batteryModel());
    updatePending();
}

bool MainUI::headerPending() const
{
    return m_ui->customerEdit->text() != m_session->customer() ||
           m_ui->batteryModelEdit->text() != m_session->batteryModel();
}

void MainUI::updatePending()
{
    const bool pending = headerPending();
    // Nothing is restyled while the state stays the same; the property is unset at first and reads
    // false, so a non-pending start needs no work.
    if (m_ui->addReportButton->property("pending").toBool() == pending)
        return;
    m_ui->addReportButton->setProperty("pending", pending);
    // Typed but not added: the report (and a saved document) still carries the previous values.
    m_ui->addReportButton->setStyleSheet(
        pending ? QStringLiteral("QPushButton { border: 3px solid #d08000; border-radius: 4px; "
                                 "background-color: #fff1c2; }")
                : QString());
    const QString caption = Captions::ofPicture(QStringLiteral("AddReport.png"));
    m_ui->addReportButton->setToolTip(
        pending ? tr("%1: the customer or battery model typed is not in the report yet").arg(caption)
                : caption);
    m_ui->addReportButton->setAccessibleDescription(
        pending ? tr("Customer or battery model typed but not added") : QString());
}

void MainUI::docSettingClicked()
{
    DocSettingUI dialog(this);
    dialog.exec();
}

void MainUI::queryDataClicked()
{
    const int index = m_ui->usbComboBox->currentIndex();
    // An index of -1 means the list holds no port, so a search runs first and queryReady starts
    // the query on the port it finds.
    if (index == -1)
        m_ports->searchThenQuery();
    else
        startQuery(index);
}

void MainUI::startQuery(int index)
{
    // The port number is kept in the item's user data; serialPortName has %1 filled with it, so
    // port 3 fills the template with 3.
    const int portNumber = m_ui->usbComboBox->itemData(index, Qt::UserRole).toInt();
    // Read before the request, because starting the query hands the typed header to the session.
    const bool typedNotAdded = headerPending();
    // A refused request starts no query: the button stays usable and the results stay as they were.
    if (!m_session->startQuery(portNumber, ConfigManager::instance()->serialPortName().arg(portNumber),
                               m_ui->customerEdit->text(), m_ui->batteryModelEdit->text())) {
        showStatus(tr("Query not started: kestrel is busy; try again"));
        return;
    }
    // The header typed went with the query; it is kept for the next start as Add to Report keeps it.
    if (typedNotAdded)
        saveTestInfo();
    // Kept for the end-of-query status, which names the port read.
    m_queryPortText = m_ui->usbComboBox->itemText(index);
    showStatus(tr("Reading the tester on %1...").arg(m_queryPortText));
}

void MainUI::setQuerying(bool querying)
{
    // Query Data and the stop button take turns: only one is usable while the query runs or rests.
    m_ui->queryDataButton->setEnabled(!querying);
    m_ui->stopQueryButton->setVisible(querying);
    m_ui->stopQueryButton->setEnabled(querying);
}

void MainUI::stopQueryClicked()
{
    // When the session has no query to stop, nothing changes on screen.
    if (!m_session->stopQuery())
        return;
    // Disabled until queryingChanged hides the button, so a second click cannot repeat the
    // request.
    m_ui->stopQueryButton->setEnabled(false);
    showStatus(tr("Stopping the query..."));
}

void MainUI::searchPorts()
{
    m_ports->search();
}

void MainUI::searchPortsAtStart()
{
    m_ports->searchAtStart();
}

bool MainUI::isSearchingPorts() const
{
    return m_ports->isSearching();
}

ReportPage::Content MainUI::pageContent(bool printing) const
{
    ReportPage::Content content;
    // Date, registration and capacity are taken as shown on screen; customer and battery model
    // come from the session, so text typed but not added never reaches the document.
    content.date = m_ui->dataTextLabel->text();
    content.customer = m_session->customer();
    content.batteryModel = m_session->batteryModel();
    content.registrationNo = m_ui->registrationNoTextLabel->text();
    content.capacity = m_ui->capacityTextLabel->text();
    content.record = m_session->record();
    content.language = Artwork::language();
    content.printing = printing;
    // The header and footer from the document settings go only on a printed page.
    if (printing) {
        const DocSetting setting = ConfigManager::instance()->docSetting();
        content.printHeader = setting.header;
        content.printFooter = setting.footer;
    }
    return content;
}

void MainUI::renderReport(QPixmap &page, const QString &saveName)
{
    // An empty save name means printing: pageContent(true) adds the header and footer.
    ReportPage::render(page, pageContent(saveName.isEmpty()), saveName);
}

DocumentFile::Outcome MainUI::exportPdf(const QString &docPath)
{
    return m_saveAs->writePdf(docPath);
}

void MainUI::updatePrintButton()
{
    // Kept as 0 or 1 so it can be compared with -1, the value before the first look.
    const int switchedOff = ConfigManager::instance()->closeDataPrinter() ? 1 : 0;
    if (switchedOff == m_printingSwitchedOff)
        return;
    // With -1, the first call always gets past the early return; example: -1 to 0 shows no
    // message, 0 to 1 says printing is off, 1 to 0 says it is on again.
    const bool firstLook = m_printingSwitchedOff < 0;
    m_printingSwitchedOff = switchedOff;
    m_ui->printerButton->setEnabled(!switchedOff);
    const QString caption = Captions::ofPicture(QStringLiteral("Printer.png"));
    m_ui->printerButton->setToolTip(
        switchedOff ? tr("%1: printing is switched off in main.ini (CloseDataPrinter=1)").arg(caption)
                    : caption);
    m_ui->printerButton->setAccessibleDescription(
        switchedOff ? tr("Printing is switched off in main.ini (CloseDataPrinter=1)") : QString());
    if (switchedOff)
        showStatus(tr("Printing is switched off (CloseDataPrinter=1 in main.ini)"));
    else if (!firstLook)
        showStatus(tr("Printing is switched on again"));
}

void MainUI::printerClicked()
{
    // Read again at the click because the timer can be up to a second behind; when printing is
    // off, the button is brought up to date instead of printing.
    if (ConfigManager::instance()->closeDataPrinter()) {
        updatePrintButton();
        return;
    }
    m_print->run();
}

void MainUI::showStatus(const QString &text, const QString &toolTip)
{
    m_ui->statusLabel->setText(text);
    m_ui->statusLabel->setToolTip(toolTip);
    m_ui->statusLabel->setAccessibleDescription(text);
    // The window's own accessible description follows the status line as well.
    setAccessibleDescription(text);
}

QString MainUI::statusText() const
{
    return m_ui->statusLabel->text();
}

void MainUI::showHistoryState(const QString &sentence, bool warning)
{
    m_historyStatusLabel->setText(sentence);
    // A warning shows in bold red; otherwise the style sheet is cleared and the label takes the
    // window's look.
    m_historyStatusLabel->setStyleSheet(warning ? QStringLiteral("color: #b00000; font-weight: bold;")
                                                : QString());
    m_historyStatusLabel->setAccessibleDescription(sentence);
}

QString MainUI::historyStatusText() const
{
    return m_historyStatusLabel->text();
}

void MainUI::saveAsClicked()
{
    m_saveAs->run(m_ui->registrationNoTextLabel->text());
}

void MainUI::onQueryEnded(QueryOutcome outcome, int missingResults, bool asked)
{
    // Focus on Print after a query would let the next Space print; it goes back to Query Data.
    m_ui->queryDataButton->setFocus(Qt::OtherFocusReason);
    // The status line changes only when the session says the query was asked for; the port text is
    // the one kept by startQuery.
    if (asked)
        showStatus(QueryStatus::ended(outcome, missingResults, m_queryPortText,
                                      HistoryRules::hasTesterData(m_session->record())));
}

void MainUI::openHistoryRecord(const HistoryRecord &record)
{
    // The session replaces its record, and recordReplaced redraws every label.
    m_session->open(record);
}

void MainUI::historyClicked()
{
    // The history window is shown through HistoryAccess, whose openRequested brings a chosen test
    // back to openHistoryRecord.
    m_history->showWindow();
}
