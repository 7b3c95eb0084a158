#pragma once

#include <QString>

// Where the dialogs of the operator at the keyboard open: the folder of their last Save As, of their
// last print to a file, and their last printer. Several operators share one PC and one main.ini, so
// these live in the user's own settings (<user configuration folder>/kestrel/kestrel.ini).
//
// A folder is offered only when the user can write into it. An operator with no folder of their own
// yet starts in the folder main.ini kept from before (Basic/LastSaveFolder, LastPrintFolder) when
// they can write there, else in their documents folder.
class OperatorPlaces final
{
public:
    // settingsPath: the user's settings file; documentsFolder: where a new operator's Save As opens.
    explicit OperatorPlaces(const QString &settingsPath, const QString &documentsFolder);
    // The current user's settings file and documents folder.
    OperatorPlaces();

    // sharedFolder: main.ini's folder from before; used only while the operator has none of their own.
    QString saveFolder(const QString &sharedFolder) const;
    // Remembers the folder of a document the operator saved; false (and a run-log line) when the
    // settings file cannot be written.
    bool setSaveFolder(const QString &folder);

    // The folder for a print to a file; empty when there is none the user may write (the print
    // dialog then proposes its own).
    QString printFolder(const QString &sharedFolder) const;
    QString printer(const QString &sharedPrinter) const;
    // fileFolder is empty after a print on paper; a print to a file keeps the printer of the last
    // print on paper.
    bool setLastPrint(const QString &printer, const QString &fileFolder);

    QString settingsPath() const { return m_settingsPath; }
    static QString userSettingsPath();
    static bool isWritableFolder(const QString &folder);

private:
    QString value(const QString &key) const;
    bool contains(const QString &key) const;
    bool store(const QString &key, const QString &value);

    QString m_settingsPath;
    QString m_documentsFolder;
};
