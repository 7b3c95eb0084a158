#pragma once

#include <cstdint>
#include <memory>

#include <QString>
#include <QUuid>
#include <QWidget>

#include "DocumentFile.h"
#include "HistoryRecord.h"
#include "MessageReceiver.h"
#include "PrintFlow.h"
#include "ReportPage.h"
#include "SaveAsFlow.h"
#include "ServiceMessages.h"
#include "Singleton.h"
#include "TestRecord.h"

class HistoryAccess;
class TestSession;
class TesterPortList;

class QLabel;
class QPixmap;
class QTimer;

namespace Ui {
class MainUI;
}

// The one main window: the operator picks the tester port, types the customer and battery model,
// queries the tester and sees the report fill in live; prints it or saves it for export.
// Draws the test on screen from its TestSession, which takes the messages posted to the window.
class MainUI final : public QWidget, public MessageReceiver, public Singleton<MainUI>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainUI)

public:
    // The Save As dialog and its setup (see SaveAsFlow).
    using SaveDialogSetup = SaveAsFlow::DialogSetup;
    using SaveFileChooser = SaveAsFlow::FileChooser;
    using PrintDialogRunner = PrintFlow::DialogRunner;

    // Builds the form, loads the test info and draws the empty report; the port list is empty until
    // a search (searchPortsAtStart). Needs the configuration store running.
    explicit MainUI(QWidget *parent = nullptr);
    ~MainUI() override;

    // Results and outcomes for the test on screen, from any thread; handled in order on this one.
    bool postMessage(const void *message, std::uint32_t length) override;
    bool sendMessage(const void *message, std::uint32_t length);
    std::uint32_t pendingMessages() const;

    // Where QueryDataRequest and SaveDataRequest go (the service manager; a recorder in tests).
    void setServiceReceiver(MessageReceiver *receiver);
    // Where finished queries and their later events go to be kept (the history manager).
    // Tests are kept through this receiver; with one, the window also keeps the history window's reader.
    void setHistoryReceiver(MessageReceiver *receiver);
    // Shows a kept test as its query left it, so that Print and Save As work on it again.
    void openHistoryRecord(const HistoryRecord &record);
    // The key of the kept test on screen; null when what is shown was not kept.
    QUuid historyKey() const;

    // The dialogs of Save As and Print, replaceable so that tests can answer them.
    void setSaveFileChooser(SaveFileChooser chooser);
    void setPrintDialogRunner(PrintDialogRunner runner);

    const TestRecord &testRecord() const;

    // Writes the report as a one-page PDF at docPath (SaveAsFlow::writePdf).
    DocumentFile::Outcome exportPdf(const QString &docPath);

    // The status line: one line below the buttons, also the window's accessible description.
    void showStatus(const QString &text, const QString &toolTip = QString());
    QString statusText() const;
    // The history's state in the operator's words (HistoryStatus), beside the status line.
    void showHistoryState(const QString &sentence, bool warning);
    QString historyStatusText() const;

    // Asks the service manager to search the tester ports again; the list follows its answer.
    void searchPorts();
    // The first search, when the service manager is wired: the operator did not ask, so only a
    // missing tester is told, and Query Data pressed meanwhile queries the port it finds.
    void searchPortsAtStart();
    bool isSearchingPorts() const;

    // Draws the report page into `page` (794 x 1123). An empty save name draws the print header and
    // footer; any other name draws neither and saves the page there as PNG (a failure is logged).
    void renderReport(QPixmap &page, const QString &saveName);

    void showDate();
    void showRegistrationNo();
    void showCapacity();
    void showSection(Section section);
    void showAll();

signals:
    // The outcome of a save that this window finished itself (today the PDF): saved or not, and
    // the run-log line that says what happened.
    void documentSaved(bool saved, const QString &runLogLine);

public slots:
    void addReportClicked();
    void docSettingClicked();
    void queryDataClicked();
    // Ends the running query at once; the results read so far stay on screen.
    void stopQueryClicked();
    void printerClicked();
    void saveAsClicked();
    void historyClicked();

private:
    void onQueryEnded(QueryOutcome outcome, int missingResults, bool asked);
    void startQuery(int index);
    void updatePrintButton();
    void setQuerying(bool querying);
    void showHeader();
    bool headerPending() const;
    void updatePending();
    void saveTestInfo();

    ReportPage::Content pageContent(bool printing) const;

    std::unique_ptr<Ui::MainUI> m_ui;
    TestSession *m_session = nullptr;
    QString m_queryPortText;
    HistoryAccess *m_history = nullptr;
    QLabel *m_historyStatusLabel = nullptr;
    SaveAsFlow *m_saveAs = nullptr;
    PrintFlow *m_print = nullptr;

    TesterPortList *m_ports = nullptr;
    // Follows CloseDataPrinter as main.ini is reloaded.
    QTimer *m_configWatch = nullptr;
    int m_printingSwitchedOff = -1; // -1 before the first look
};
