/*
 * Lists the three document types a Save As offers, maps a dialog filter or a path's suffix back to
 * one of them (the first type when nothing matches), completes and suggests file names, and turns
 * DocumentPath's verdict on a path into a sentence. The two Word types go to the helper and the
 * PDF to the window, and that choice also decides which limits the path check applies. check() and
 * words() are the two halves of problem(): call check() once and words() once per reader, so the
 * operator and the run log are told about the same look at the path.
 */
#include "SavePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "DocumentPath.h"

namespace SavePath {

namespace {

// The "MainUI" context must match the one given to QT_TRANSLATE_NOOP below, which only marks the
// text for extraction; the lookup happens here, at run time.
QString translated(const char *text)
{
    return QCoreApplication::translate("MainUI", text);
}

} // namespace

QList<DocumentType> documentTypes()
{
    // Built on each call so the filter texts follow the current language; the order is the
    // dialog's, and the fallbacks below return the first entry, the .doc type.
    return {
        {translated(QT_TRANSLATE_NOOP("MainUI", "Word 97-2003 document (*.doc)")), QStringLiteral("doc"),
         Writer::Helper},
        {translated(QT_TRANSLATE_NOOP("MainUI", "Word document (*.docx)")), QStringLiteral("docx"),
         Writer::Helper},
        {translated(QT_TRANSLATE_NOOP("MainUI", "PDF document (*.pdf)")), QStringLiteral("pdf"),
         Writer::Window},
    };
}

QStringList filters()
{
    QStringList list;
    for (const DocumentType &type : documentTypes())
        list << type.filter;
    return list;
}

DocumentType typeOfFilter(const QString &filter)
{
    const QList<DocumentType> types = documentTypes();
    for (const DocumentType &type : types) {
        if (type.filter == filter)
            return type;
    }
    // An unknown or empty filter gives the first type, so withSuffix() then adds "doc".
    return types.first();
}

DocumentType typeOfPath(const QString &path)
{
    // QFileInfo::suffix() is the text after the last dot of the file name, so "r.v1.PDF" gives
    // "PDF", which matches "pdf" regardless of case; "report" gives an empty suffix and the first
    // (helper) type, so the helper's limits are checked.
    const QString suffix = QFileInfo(path).suffix();
    const QList<DocumentType> types = documentTypes();
    for (const DocumentType &type : types) {
        if (suffix.compare(type.suffix, Qt::CaseInsensitive) == 0)
            return type;
    }
    return types.first();
}

bool hasDocumentSuffix(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    for (const DocumentType &type : documentTypes()) {
        if (suffix.compare(type.suffix, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString withSuffix(const QString &path, const QString &filter)
{
    // Empty and folder paths are left for the check to judge, and a name that already ends in any
    // document suffix keeps it even when another filter is chosen: "a.pdf" under the Word filter
    // stays "a.pdf" and is written as a PDF. "C:/r/abc" under "Word document (*.docx)" becomes
    // "C:/r/abc.docx"; "a.txt" under the default filter becomes "a.txt.doc".
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')) || hasDocumentSuffix(path))
        return path;
    return path + QLatin1Char('.') + typeOfFilter(filter).suffix;
}

QString suggestedName(const QString &registration, const QDateTime &now)
{
    // Without a registration the stamp runs to the millisecond, so two suggestions made a moment
    // apart still differ.
    QString name = registration.trimmed();
    if (name.isEmpty())
        return now.toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    // Unsafe on one of the platforms kestrel runs on, or a control character.
    static const QString unsafe = QStringLiteral("\\/:*?\"<>|");
    // Each UTF-16 unit is replaced in place; spaces are kept. "AB/12" becomes "AB_12" followed by
    // "_" and the date.
    for (QChar &character : name) {
        if (unsafe.contains(character) || character.unicode() < 0x20 || character.unicode() == 0x7f)
            character = QLatin1Char('_');
    }
    return name + QLatin1Char('_') + now.toString(QStringLiteral("yyyy-MM-dd"));
}

DocumentPath::Check check(const QString &path)
{
    // Only the helper's types get the helper's limits; the PDF type is checked as written by the
    // window's own writer, with depth TryWrite.
    const DocumentPath::Writer writer = typeOfPath(path).writer == Writer::Helper
                                            ? DocumentPath::Writer::Helper
                                            : DocumentPath::Writer::Kestrel;
    return DocumentPath::check(path, writer, DocumentPath::Depth::TryWrite);
}

QString problem(const QString &path, Wording wording)
{
    // Looks at the path and words the result in one call; for two wordings of one look, use
    // check() and words() instead.
    return words(check(path), wording);
}

QString words(const DocumentPath::Check &check, Wording wording)
{
    // The run log keeps the English source; the operator reads the chosen language.
    const auto say = [wording](const char *text) {
        // The run log gets the English source text untranslated.
        return wording == Wording::RunLog ? QString::fromUtf8(text) : translated(text);
    };
    switch (check.problem) {
    case DocumentPath::Problem::None:
        return QString();
    case DocumentPath::Problem::Empty:
        return say(QT_TRANSLATE_NOOP("MainUI", "the file name is empty"));
    case DocumentPath::Problem::NotAbsolute:
        return say(QT_TRANSLATE_NOOP("MainUI", "the path does not start at a drive or root folder"));
    case DocumentPath::Problem::NotForHelper:
        // The character is shown, followed by its code point as at least four lowercase hex digits
        // with leading zeros (a code point of 0xE9 is shown as U+00e9); an empty character gives
        // 0.
        return say(QT_TRANSLATE_NOOP("MainUI", "the path holds \u201c%1\u201d (U+%2), which the document "
                                               "helper cannot take (a PDF can)"))
            .arg(check.character)
            .arg(check.character.toUcs4().value(0), 4, 16, QLatin1Char('0'));
    case DocumentPath::Problem::TooLongForHelper:
        return say(QT_TRANSLATE_NOOP("MainUI", "the path is %1 bytes long; the document helper takes at "
                                               "most %2 (a PDF has no such limit)"))
            .arg(check.bytes)
            .arg(DocumentPath::maxHelperPathBytes);
    case DocumentPath::Problem::NameTooLong:
    case DocumentPath::Problem::PathTooLong:
        // Both length problems share one sentence for the operator.
        return say(QT_TRANSLATE_NOOP("MainUI", "the file name is too long for the file system"));
    case DocumentPath::Problem::FolderMissing:
        return say(QT_TRANSLATE_NOOP("MainUI", "the folder does not exist"));
    case DocumentPath::Problem::FolderIsFile:
        return say(QT_TRANSLATE_NOOP("MainUI", "the folder is a file"));
    case DocumentPath::Problem::IsFolder:
        return say(QT_TRANSLATE_NOOP("MainUI", "a folder of that name is there"));
    case DocumentPath::Problem::ReadOnly:
        return say(QT_TRANSLATE_NOOP("MainUI", "the document there is read-only"));
    case DocumentPath::Problem::FolderNotWritable:
        // Breaks to the shared sentence after the switch, which also answers any value not listed
        // here.
        break;
    }
    return say(QT_TRANSLATE_NOOP("MainUI", "the folder cannot be written"));
}

} // namespace SavePath
