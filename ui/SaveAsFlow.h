#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "DocumentFile.h"
#include "ReportPage.h"
#include "ServiceMessages.h"

class QWidget;
class TestSession;

// Save As, the same way for every document type: the dialog, one check of the chosen path, the
// writer (kestrel's own PDF, or the document helper through the service manager), and the outcome
// in one sentence on the status line and in the test's history.
class SaveAsFlow final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SaveAsFlow)

public:
    // What the dialog offers: its caption, the suggested path (last folder and name), the document
    // types and the one chosen (set by the chooser), and the check a path must pass.
    struct DialogSetup
    {
        QString caption;
        QString suggestedPath;
        QStringList filters;
        QString selectedFilter;
        // Why the path cannot be used, empty when it can; a dialog may keep itself open on it.
        std::function<QString(const QString &path)> problem;
    };
    // Returns the chosen document path, or an empty text when the operator cancelled.
    using FileChooser = std::function<QString(QWidget *parent, DialogSetup &setup)>;
    // The report as the documents show it (no print header or footer).
    using PageContent = std::function<ReportPage::Content()>;

    SaveAsFlow(TestSession *session, PageContent content, QWidget *dialogParent);
    ~SaveAsFlow() override;

    // The dialog, replaceable so that tests can answer it; none restores the file dialog.
    void setFileChooser(FileChooser chooser);

    // Asks for a path (suggesting one from the registration) and saves the report there.
    void run(const QString &registration);
    // Writes the report as a one-page PDF at docPath, with the title, header and footer of the
    // document settings. Logs the outcome line and emits documentSaved with it.
    DocumentFile::Outcome writePdf(const QString &docPath);

signals:
    // A sentence for the status line, with the document's full path as its tooltip.
    void statusChanged(const QString &text, const QString &toolTip);
    // The outcome of a document written here (the PDF), and the run-log line that says what happened.
    void documentSaved(bool saved, const QString &runLogLine);

private:
    // The one check of a path: refused paths are logged and shown; the last answer is reused for
    // the same path, so the dialog's look and the flow's are one.
    QString refusal(const QString &path);
    void showOutcome(const QString &path, const QString &problem);
    void onExportEnded(const QString &docPath, SaveOutcome outcome);

    TestSession *m_session = nullptr;
    PageContent m_content;
    QPointer<QWidget> m_dialogParent;
    FileChooser m_fileChooser;
    QString m_checkedPath;
    QString m_checkedProblem;
};
