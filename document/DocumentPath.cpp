/*
 * Decides whether a document can be written at a path and returns the first Problem found as a
 * Check. Checks run from cheap to costly: the path text first, then the encoding for the helper,
 * then the file system's name and path limits, then what the folder and any existing file say. A
 * real file is made in the folder only when Depth::TryWrite is asked.
 */
#include "DocumentPath.h"

#include <climits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "Codec.h"

namespace DocumentPath {

namespace {

// Room for the suffix of the temporary file written beside the document before it is renamed.
constexpr qsizetype temporarySuffixBytes = 8;

// Only the problem is set here. The character and bytes fields are filled only by the NotForHelper
// and TooLongForHelper returns.
Check failed(Problem problem)
{
    return {problem, QString(), 0};
}

} // namespace

QString firstUnencodable(const QString &text)
{
    for (qsizetype i = 0; i < text.size();) {
        // A high surrogate is taken with the unit after it, so a character outside the basic plane
        // is tested and returned whole. A lone high surrogate at the very end is tested by itself.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        if (Codec::toText(Codec::toBytes(character)) != character)
            return character;
        i += length;
    }
    return QString();
}

Check check(const QString &path, Writer writer, Depth depth)
{
    const QFileInfo info(path);
    if (path.isEmpty() || info.fileName().isEmpty())
        return failed(Problem::Empty);
    if (QDir::isRelativePath(path))
        return failed(Problem::NotAbsolute);
    if (writer == Writer::Helper) {
        if (const QString character = firstUnencodable(path); !character.isEmpty())
            return {Problem::NotForHelper, character, 0};
        if (const qsizetype bytes = Codec::toBytes(path).size(); bytes > maxHelperPathBytes)
            return {Problem::TooLongForHelper, QString(), bytes};
    }
    // The suffix is counted because a longer sibling name is written before the rename; e.g. a
    // 250-byte name plus 8 exceeds a NAME_MAX of 255. PATH_MAX is compared with >= below because
    // it counts the terminating zero.
    if (QFile::encodeName(info.fileName()).size() + temporarySuffixBytes > NAME_MAX)
        return failed(Problem::NameTooLong);
    if (QFile::encodeName(path).size() + temporarySuffixBytes >= PATH_MAX)
        return failed(Problem::PathTooLong);
    const QFileInfo folder(info.absolutePath());
    if (!folder.exists())
        return failed(Problem::FolderMissing);
    if (!folder.isDir())
        return failed(Problem::FolderIsFile);
    if (info.isDir())
        return failed(Problem::IsFolder);
    if (info.exists() && !info.isWritable())
        return failed(Problem::ReadOnly);
    if (depth == Depth::TryWrite) {
        // QTemporaryFile removes its file when probe goes out of scope, so a passing check leaves
        // nothing in the folder.
        QTemporaryFile probe(info.absolutePath() + QStringLiteral("/.kestrel-probe-XXXXXX"));
        if (!probe.open())
            return failed(Problem::FolderNotWritable);
    }
    return {};
}

} // namespace DocumentPath
