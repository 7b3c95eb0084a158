#pragma once

#include <QString>

// Whether a document can be written at a path, for every writer and both programs: the one rule
// behind the Save As dialog's refusals and the writers' own last look before writing. The reason is
// a value; the window words it for the operator, the writers for the run log.
namespace DocumentPath {

// Who writes the document: the helper, which receives its path in a 256-byte GBK field, or kestrel
// itself (PDF), whose paths only the file system limits.
enum class Writer
{
    Helper,
    Kestrel,
};

// The longest path, in GBK bytes, that reaches the helper whole: its field ends with a zero.
inline constexpr int maxHelperPathBytes = 255;

enum class Problem
{
    None,
    Empty,            // no file name
    NotAbsolute,      // does not start at a drive or root folder
    NotForHelper,     // a character GBK lacks (see `character`)
    TooLongForHelper, // more than maxHelperPathBytes GBK bytes (see `bytes`)
    NameTooLong,      // the file name, with the temporary file's suffix, is too long for the file system
    PathTooLong,      // the whole path is
    FolderMissing,
    FolderIsFile,
    IsFolder,          // a folder of that name is there
    ReadOnly,          // the document there is read-only
    FolderNotWritable, // a new file could not be made there (only looked at when asked)
};

struct Check
{
    Problem problem = Problem::None;
    QString character;   // NotForHelper: the first one GBK lacks
    qsizetype bytes = 0; // TooLongForHelper: the path's length in GBK bytes
};

enum class Depth
{
    Quick,    // what the path and its folder say
    TryWrite, // also makes (and removes) a file in the folder: permissions do not tell everything
};

Check check(const QString &path, Writer writer, Depth depth = Depth::Quick);

// The first character of the text that GBK cannot hold (a surrogate pair as one), or an empty text.
QString firstUnencodable(const QString &text);

} // namespace DocumentPath
