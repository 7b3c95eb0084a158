/*
 * Checks the path before calling build, so a bad path never costs a build. failureLine is tested
 * before the byte count, so its own line wins. save() checks the path once more before writing.
 */
#include "DocumentExport.h"

namespace DocumentExport {

DocumentFile::Outcome write(const QString &docPath, const std::function<Built()> &build)
{
    const DocumentFile::Outcome checked = DocumentFile::checkPath(docPath);
    if (!checked.saved)
        return checked;
    const Built built = build();
    if (!built.failureLine.isEmpty())
        return DocumentFile::failure(built.failureLine);
    if (built.bytes.isEmpty())
        return DocumentFile::failure(
            QStringLiteral("SaveDataToDoc Error, Build Document Failed, Reason:%1, Doc Path:%2")
                .arg(built.error, docPath));
    return DocumentFile::save(docPath, built.bytes);
}

} // namespace DocumentExport
