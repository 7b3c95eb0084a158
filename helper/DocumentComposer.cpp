/*
 * Turns a SaveData request into a document file. compose first refuses a doc path that reached its
 * field limit. It then hands DocumentExport::write a builder that reads and checks the PNG picture
 * and builds the bytes with the DOCX or Word binary writer, chosen by the file name's ending. Each
 * failure ends as one run-log line in Codec bytes, returned with the saved flag in Outcome.
 */
#include "DocumentComposer.h"

#include <QFile>
#include <QFileInfo>

#include "Codec.h"
#include "DocumentContent.h"
#include "DocumentExport.h"
#include "DocumentFile.h"
#include "DocxWriter.h"
#include "HelperProtocol.h"
#include "PngHeader.h"
#include "RunLogLine.h"
#include "WordBinaryWriter.h"

namespace {

using Outcome = DocumentComposer::Outcome;
using HelperProtocol::GetSaveDataResponse;

// kestrel cuts each path to its field less one byte; a path that fills the field may have lost its
// end, and writing to the shortened path would put the document somewhere the operator never chose.
constexpr qsizetype docPathLimit = sizeof(GetSaveDataResponse::docPath) - 1;
constexpr qsizetype picturePathLimit = sizeof(GetSaveDataResponse::picturePath) - 1;

Outcome failure(QByteArray line)
{
    return {false, std::move(line)};
}

QByteArray gbk(const QString &text)
{
    return Codec::toBytes(text);
}

struct Picture
{
    QByteArray bytes;
    PngHeader header;
};

Outcome readPicture(const QString &path, Picture &picture)
{
    const QByteArray shownPath = gbk(path);
    if (path.isEmpty())
        return failure(RunLogLine::format("SaveDataToDoc Error, Picture Path Empty"));
    // The length is measured in Codec bytes, the form the path arrived in, not in QString
    // characters. A path of exactly the limit is already refused.
    if (shownPath.size() >= picturePathLimit)
        return failure(RunLogLine::format("SaveDataToDoc Error, Picture Path Too Long, Picture Path:%s",
                                          shownPath.constData()));
    const QFileInfo info(path);
    if (!info.exists())
        return failure(RunLogLine::format("SaveDataToDoc Error, Picture Missing, Picture Path:%s",
                                          shownPath.constData()));
    QFile file(path);
    // A folder at the path exists but gives no bytes, so it is reported as unreadable rather than
    // missing.
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        return failure(RunLogLine::format("SaveDataToDoc Error, Picture Unreadable, Picture Path:%s",
                                          shownPath.constData()));
    // The size is checked before readAll, so an oversized file is never loaded into memory.
    if (file.size() > DocumentComposer::maxPictureBytes)
        return failure(
            RunLogLine::format("SaveDataToDoc Error, Picture Too Large, Size:%lld, Picture Path:%s",
                               static_cast<long long>(file.size()), shownPath.constData()));
    picture.bytes = file.readAll();
    // A read error can leave readAll short without saying so, so the device's error state is
    // checked instead of the length.
    if (file.error() != QFileDevice::NoError)
        return failure(RunLogLine::format("SaveDataToDoc Error, Picture Unreadable, Picture Path:%s",
                                          shownPath.constData()));
    // Only this header parse decides the format. Its width and height become the document's pixel
    // size.
    picture.header = PngHeader::read(picture.bytes);
    switch (picture.header.status) {
    case PngHeader::Status::Valid:
        return {true, {}};
    case PngHeader::Status::Truncated:
        return failure(RunLogLine::format("SaveDataToDoc Error, Picture Truncated, Picture Path:%s",
                                          shownPath.constData()));
    case PngHeader::Status::NotPng:
        // NotPng leaves the switch to reach the shared failure below, as does any status not
        // handled above.
        break;
    }
    return failure(
        RunLogLine::format("SaveDataToDoc Error, Picture Not PNG, Picture Path:%s", shownPath.constData()));
}

QByteArray buildDocument(const QString &docPath, const DocumentContent &content, QString *error)
{
    // Any name not ending in .docx, including one with no extension, gets the Word binary format.
    if (DocumentComposer::isDocx(docPath))
        return DocxWriter::build(content, error);
    return WordBinaryWriter::build(content, error);
}

} // namespace

bool DocumentComposer::isDocx(const QString &docPath)
{
    // Only the file name is looked at, not the folders; e.g. REPORT.DOCX matches, while
    // report.docx.bak does not.
    return QFileInfo(docPath).fileName().endsWith(QStringLiteral(".docx"), Qt::CaseInsensitive);
}

DocumentComposer::Outcome DocumentComposer::compose(const SaveData &data)
{
    const QByteArray shownPath = gbk(data.docPath);
    const char *docPath = shownPath.constData();

    // The field's limit first: a path that filled it may have lost its end.
    if (shownPath.size() >= docPathLimit)
        return failure(RunLogLine::format("SaveDataToDoc Error, Doc Path Too Long, Doc Path:%s", docPath));
    // The builder runs inside DocumentExport::write, after the path check above. A picture failure
    // returns no bytes and no error, only the picture's run-log line turned back into text.
    const DocumentFile::Outcome saved = DocumentExport::write(data.docPath, [&data] {
        Picture picture;
        const Outcome pictureOutcome = readPicture(data.picturePath, picture);
        if (!pictureOutcome.saved)
            return DocumentExport::Built{{}, {}, Codec::toText(pictureOutcome.runLogLine)};
        DocumentContent content;
        content.title = data.title;
        content.header = data.header;
        content.footer = data.footer;
        content.png = picture.bytes;
        content.pixelWidth = picture.header.width;
        content.pixelHeight = picture.header.height;
        DocumentExport::Built built;
        built.bytes = buildDocument(data.docPath, content, &built.error);
        return built;
    });
    // DocumentExport reports its line as a QString; it is encoded back to Codec bytes for the
    // caller.
    return {saved.saved, gbk(saved.runLogLine)};
}
