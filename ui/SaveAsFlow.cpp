/*
 * Runs Save As for the test report. A file dialog checks each chosen path before accepting it;
 * then either this process writes a PDF, or the session hands a page picture to a helper program
 * that produces the document. run drives the dialog loop, and refusal checks a bad path and
 * announces it once per path. Outcomes reach the status line through showOutcome, either at once
 * or later, when the session signals exportEnded. A replaceable FileChooser can stand in for the
 * dialog.
 */
#include "SaveAsFlow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

#include "AppPaths.h"
#include "ConfigManager.h"
#include "DocumentExport.h"
#include "LogManager.h"
#include "OperatorPlaces.h"
#include "PdfWriter.h"
#include "SavePath.h"
#include "TestSession.h"

namespace {

// The operator's texts of Save As keep the main window's context, where their translations are.
QString say(const char *text)
{
    return QCoreApplication::translate("MainUI", text);
}

// The file dialog that refuses, and stays open on, a path the document could not be written at.
// (A native dialog of the platform closes anyway; the flow then opens it again with the name.)
class DocPathDialog final : public QFileDialog
{
public:
    // Holds a reference to setup, so setup must outlive the dialog. In this flow it lives in run
    // for the whole exchange.
    DocPathDialog(QWidget *parent, SaveAsFlow::DialogSetup &setup)
        : QFileDialog(parent, setup.caption, setup.suggestedPath), m_setup(setup)
    {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        setNameFilters(setup.filters);
        selectNameFilter(setup.selectedFilter);
        setObjectName(QStringLiteral("saveFileDialog"));
    }

    void accept() override
    {
        // The name as typed: while the folder is still being read, selectedFiles() may give the
        // folder itself rather than the name in the field.
        QString typed = selectedFiles().value(0);
        // fileNameEdit is the name field of the widget-based dialog. A relative name is resolved
        // against the folder the dialog is showing.
        if (const auto *nameField = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            nameField && !nameField->text().isEmpty())
            typed = QDir::isAbsolutePath(nameField->text()) ? nameField->text()
                                                            : directory().absoluteFilePath(nameField->text());
        // A folder typed into the name field is opened, as the dialog always does.
        if (!typed.isEmpty() && !QFileInfo(typed).isDir() && m_setup.problem) {
            // Uses the same suffix rule as run, so a name without an extension is judged as the
            // file it will become. A non-empty answer keeps the dialog open; refusal has already
            // shown the reason.
            const QString path = SavePath::withSuffix(typed, selectedNameFilter());
            if (!m_setup.problem(path).isEmpty())
                return;
        }
        QFileDialog::accept();
    }

private:
    SaveAsFlow::DialogSetup &m_setup;
};

QString fileDialogChooser(QWidget *parent, SaveAsFlow::DialogSetup &setup)
{
    DocPathDialog dialog(parent, setup);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // The filter is written back into setup so that run adds the suffix of the type the operator
    // picked.
    setup.selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().value(0);
}

} // namespace

SaveAsFlow::SaveAsFlow(TestSession *session, PageContent content, QWidget *dialogParent)
    : QObject(dialogParent), m_session(session), m_content(std::move(content)), m_dialogParent(dialogParent),
      m_fileChooser(fileDialogChooser)
{
    // The session reports the end of a helper export later. That signal, not run, gives the final
    // status for such saves.
    connect(m_session, &TestSession::exportEnded, this, &SaveAsFlow::onExportEnded);
}

SaveAsFlow::~SaveAsFlow() = default;

void SaveAsFlow::setFileChooser(FileChooser chooser)
{
    m_fileChooser = chooser ? std::move(chooser) : FileChooser(fileDialogChooser);
}

QString SaveAsFlow::refusal(const QString &path)
{
    // Results are stored per path because the dialog's accept and the loop in run both check the
    // same path. Example: if accept refuses /x/a.pdf and logs it, and the dialog closes anyway,
    // run's check of /x/a.pdf returns the stored reason without a second log line or status.
    if (path == m_checkedPath)
        return m_checkedProblem;
    const DocumentPath::Check check = SavePath::check(path);
    const QString problem = SavePath::words(check, SavePath::Wording::Operator);
    m_checkedPath = path;
    m_checkedProblem = problem;
    if (!problem.isEmpty()) {
        LogManager::instance()->writeRunLog(
            QStringLiteral("MainUI Save As refused, Reason:%1, Doc Path:%2")
                .arg(SavePath::words(check, SavePath::Wording::RunLog), path));
        showOutcome(path, problem);
    }
    return problem;
}

void SaveAsFlow::run(const QString &registration)
{
    const QDateTime now = QDateTime::currentDateTime();
    OperatorPlaces places;
    const QString folder = places.saveFolder(ConfigManager::instance()->lastSaveFolder());

    DialogSetup setup;
    setup.caption = say(QT_TRANSLATE_NOOP("MainUI", "Save File"));
    setup.filters = SavePath::filters();
    setup.selectedFilter = setup.filters.value(0);
    setup.suggestedPath = folder + QLatin1Char('/') + SavePath::suggestedName(registration, now);
    setup.problem = [this](const QString &path) { return refusal(path); };
    // A new Save As forgets the last check, so a path refused before is looked at afresh, since
    // the folder may have changed.
    m_checkedPath.clear();

    // Refused paths open the dialog again with the name, until one is good or the operator cancels.
    QString docPath;
    for (;;) {
        const QString chosen = m_fileChooser(m_dialogParent, setup);
        // An empty choice means the operator cancelled. Nothing is saved and the status line is
        // left as it was.
        if (chosen.isEmpty())
            return;
        // The suffix comes from the filter the chooser reported, and this full path is the one
        // checked and written.
        docPath = SavePath::withSuffix(chosen, setup.selectedFilter);
        if (refusal(docPath).isEmpty())
            break;
        setup.suggestedPath = docPath;
        // A dialog that closes on a refused path has been told once; asked again, it is looked at again.
        m_checkedPath.clear();
    }
    // Only a path that passed the check is remembered as the next starting folder.
    places.setSaveFolder(QFileInfo(docPath).absolutePath());
    // Types the window writes are built in this process and finish here; every other type goes
    // through the session's export below.
    if (SavePath::typeOfPath(docPath).writer == SavePath::Writer::Window) {
        const DocumentFile::Outcome outcome = writePdf(docPath);
        m_session->documentWritten(docPath, outcome.saved);
        return;
    }

    QPixmap page(ReportPage::pageSize);
    // The picture goes to the temp folder under a millisecond timestamp, so successive saves get
    // different files.
    QDir().mkpath(AppPaths::tempDir());
    const QString picturePath = AppPaths::tempDir() + QLatin1Char('/') +
                                now.toString(QStringLiteral("yyyyMMddhhmmsszzz")) + QStringLiteral(".png");
    ReportPage::render(page, m_content(), picturePath);
    // A false return means the session did not take the job. The operator is told to try again,
    // and no "Saving" status is shown.
    if (!m_session->requestExport(docPath, picturePath)) {
        showOutcome(docPath, say(QT_TRANSLATE_NOOP("MainUI", "kestrel is busy; try again")));
        return;
    }
    // This status is only interim; onExportEnded replaces it when the helper finishes.
    emit statusChanged(say(QT_TRANSLATE_NOOP("MainUI", "Saving %1...")).arg(QFileInfo(docPath).fileName()),
                       docPath);
}

DocumentFile::Outcome SaveAsFlow::writePdf(const QString &docPath)
{
    // The builder runs inside DocumentExport::write and reads the document settings and the report
    // content at that moment. It draws the report through the same ReportPage::draw that printing
    // uses.
    const DocumentFile::Outcome outcome = DocumentExport::write(docPath, [this] {
        const DocSetting setting = ConfigManager::instance()->docSetting();
        const ReportPage::Content report = m_content();
        DocumentExport::Built built;
        built.bytes = PdfWriter::build(
            {setting.title, setting.header, setting.footer},
            [&report](QPainter &reportPainter) { ReportPage::draw(reportPainter, report); }, &built.error);
        return built;
    });
    // The outcome line goes to the run log on success and failure alike. The operator sees only a
    // short status, and documentSaved carries both.
    LogManager::instance()->writeRunLog(outcome.runLogLine);
    showOutcome(docPath,
                outcome.saved
                    ? QString()
                    : say(QT_TRANSLATE_NOOP("MainUI", "the PDF could not be written (see the run log)")));
    emit documentSaved(outcome.saved, outcome.runLogLine);
    return outcome;
}

void SaveAsFlow::showOutcome(const QString &path, const QString &problem)
{
    const QString name = QFileInfo(path).fileName();
    // An empty problem means success. Either way, the full path goes out as the tooltip.
    if (problem.isEmpty())
        emit statusChanged(say(QT_TRANSLATE_NOOP("MainUI", "Saved %1")).arg(name), path);
    else
        emit statusChanged(say(QT_TRANSLATE_NOOP("MainUI", "Not saved: %1")).arg(problem), path);
}

void SaveAsFlow::onExportEnded(const QString &docPath, SaveOutcome outcome)
{
    switch (outcome) {
    case SaveOutcome::Saved:
        showOutcome(docPath, QString());
        return;
    case SaveOutcome::NotSaved: {
        // The helper's reason is in the run log; what the folder says now is worth telling.
        const QString problem = SavePath::problem(docPath);
        showOutcome(docPath,
                    problem.isEmpty()
                        ? say(QT_TRANSLATE_NOOP(
                              "MainUI", "the document helper could not write it (details in the Run log)"))
                        : problem);
        return;
    }
    case SaveOutcome::HelperMissing:
        showOutcome(docPath,
                    say(QT_TRANSLATE_NOOP(
                        "MainUI", "the document helper program is missing (SaveDataProcess in main.ini)")));
        return;
    case SaveOutcome::HelperNotStarted:
        showOutcome(docPath,
                    say(QT_TRANSLATE_NOOP("MainUI", "the document helper program could not be started")));
        return;
    case SaveOutcome::EndedBeforeJob:
        showOutcome(docPath,
                    say(QT_TRANSLATE_NOOP("MainUI", "the document helper ended before it took the report")));
        return;
    case SaveOutcome::EndedWithoutResult:
        showOutcome(docPath,
                    say(QT_TRANSLATE_NOOP("MainUI", "the document helper ended while writing the document")));
        return;
    case SaveOutcome::NoResultInTime:
        showOutcome(docPath, say(QT_TRANSLATE_NOOP("MainUI", "the document helper gave no answer in time")));
        return;
    }
    // Reached only for a value outside the listed outcomes, since every case returns.
    showOutcome(docPath, say(QT_TRANSLATE_NOOP(
                             "MainUI", "the export ended in an unknown way (details in the Run log)")));
}
