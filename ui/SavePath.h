#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "DocumentPath.h"

// The document path of a Save As: the types offered, the name suggested, the suffix added, and
// the checks that make sure the document is written exactly where the operator chose.
namespace SavePath {

// Who writes a document type: the helper (which receives its path as 255 GBK bytes at most), or
// the window itself, whose paths only the file system limits.
enum class Writer
{
    Helper,
    Window,
};

struct DocumentType
{
    QString filter; // "Word document (*.docx)"
    QString suffix; // "docx"
    Writer writer = Writer::Helper;
};

// Every type kestrel writes, in the order the dialog offers them; the first is the default.
QList<DocumentType> documentTypes();
QStringList filters();
// The type of a dialog filter, or of a path's suffix; the default type when neither matches.
DocumentType typeOfFilter(const QString &filter);
DocumentType typeOfPath(const QString &path);
// True when the path's file name ends in the suffix of one of the types.
bool hasDocumentSuffix(const QString &path);
// The path with the filter's suffix added when its name carries none of the document suffixes.
QString withSuffix(const QString &path, const QString &filter);

// "<registration>_<yyyy-MM-dd>", characters unsafe in file names replaced by "_"; the time stamp
// yyyyMMddhhmmsszzz when there is no registration.
QString suggestedName(const QString &registration, const QDateTime &now);

// Who reads a text: the operator (in the chosen language) or the run log (always English).
enum class Wording
{
    Operator,
    RunLog,
};

// Why a document cannot be written at this path (DocumentPath's rule), as the end of "Not saved: ...";
// empty when it can. The helper's limits hold only for the types it writes (by the path's suffix);
// every type must suit the file system (the folder must exist and take a new file).
QString problem(const QString &path, Wording wording = Wording::Operator);
// The same in two steps, so that one look at the path can be told to the operator and the run log.
DocumentPath::Check check(const QString &path);
QString words(const DocumentPath::Check &check, Wording wording);

} // namespace SavePath
