/*
 * Checks which Save As paths SavePath::problem accepts or refuses for each document type. Each
 * data row names a file, optionally under a created subfolder, and can ask for the whole path to
 * be padded to an exact GBK byte length. The row also gives the exact refusal text expected, or an
 * empty string for an accepted path. The rows compare the Word formats with PDF at the same
 * character, the same length and the same depth, so each limit shows up for one writer only.
 */
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "Codec.h"
#include "SavePath.h"

// Which Save As paths each document type takes: the helper's field limits .doc and .docx, only
// the file system limits the PDF that kestrel writes itself.
class tst_SavePath final : public QObject
{
    Q_OBJECT

private slots:
    void limitsFollowTheWriter_data();
    void limitsFollowTheWriter();
};

void tst_SavePath::limitsFollowTheWriter_data()
{
    QTest::addColumn<QString>("subFolder"); // made below the test's folder
    QTest::addColumn<QString>("name");      // padded with "x" up to pathBytes when that is set
    QTest::addColumn<int>("pathBytes");     // GBK bytes of the whole path; 0 leaves the name as it is
    QTest::addColumn<QString>("problem");   // the start of the refusal; empty when accepted

    // Both Word rows expect a refusal that names the character and its code point, while the PDF
    // row with the same name expects no refusal.
    const QString helperCharacter = QStringLiteral("the path holds \u201c\U0001F600\u201d (U+1f600), which "
                                                   "the document helper cannot take (a PDF can)");
    QTest::newRow("pdf, character outside GBK")
        << QString() << QStringLiteral("r\U0001F600.pdf") << 0 << QString();
    QTest::newRow("docx, character outside GBK")
        << QString() << QStringLiteral("r\U0001F600.docx") << 0 << helperCharacter;
    QTest::newRow("doc, character outside GBK")
        << QString() << QStringLiteral("r\U0001F600.doc") << 0 << helperCharacter;
    // The 255-byte rows sit exactly at the helper's limit and the 256-byte rows one byte past it,
    // so the boundary is checked from both sides.
    QTest::newRow("docx, 255 bytes fill the helper's field")
        << QString() << QStringLiteral(".docx") << 255 << QString();
    QTest::newRow("doc, 255 bytes fill the helper's field")
        << QString() << QStringLiteral(".doc") << 255 << QString();
    QTest::newRow("docx, 256 bytes")
        << QString() << QStringLiteral(".docx") << 256
        << QStringLiteral("the path is 256 bytes long; the document helper takes at most 255 (a PDF has no "
                          "such limit)");
    QTest::newRow("pdf, 256 bytes") << QString() << QStringLiteral(".pdf") << 256 << QString();
    // Two nested folders of 200 characters each let the whole path reach 600 bytes without any
    // single folder name being long.
    const QString deep = QString(200, QLatin1Char('d')) + QLatin1Char('/') + QString(200, QLatin1Char('e'));
    QTest::newRow("pdf, 600 bytes in deep folders") << deep << QStringLiteral(".pdf") << 600 << QString();
    QTest::newRow("docx, 600 bytes in deep folders")
        << deep << QStringLiteral(".docx") << 600
        << QStringLiteral("the path is 600 bytes long; the document helper takes at most 255 (a PDF has no "
                          "such limit)");
    // With pathBytes 0 the name is used unpadded: 250 'n' plus ".pdf" make a 254-character file
    // name.
    QTest::newRow("pdf, file name longer than the file system takes")
        << QString() << QString(250, QLatin1Char('n')) + QStringLiteral(".pdf") << 0
        << QStringLiteral("the file name is too long for the file system");
    // No subfolder is made for this row, so "missing" does not exist under the temporary folder.
    QTest::newRow("pdf, folder missing") << QString() << QStringLiteral("missing/report.pdf") << 0
                                         << QStringLiteral("the folder does not exist");
}

void tst_SavePath::limitsFollowTheWriter()
{
    QFETCH(QString, subFolder);
    QFETCH(QString, name);
    QFETCH(int, pathBytes);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString folder = dir.path();
    if (!subFolder.isEmpty()) {
        folder += QLatin1Char('/') + subFolder;
        QVERIFY(QDir().mkpath(folder));
    }
    QString path = folder + QLatin1Char('/') + name;
    // Worked example: if folder + "/" + ".docx" comes to 40 GBK bytes and pathBytes is 256, then
    // missing is 216 and 216 'x' go before ".docx". Each ASCII 'x' adds one byte, which the
    // QCOMPARE then confirms at exactly 256.
    if (pathBytes > 0) {
        const qsizetype missing = pathBytes - Codec::toBytes(path).size();
        // Padding can only lengthen the path, so a row whose unpadded path already reaches
        // pathBytes fails here instead of testing a wrong length.
        QVERIFY(missing > 0);
        path = folder + QLatin1Char('/') + QString(missing, QLatin1Char('x')) + name;
        QCOMPARE(Codec::toBytes(path).size(), qsizetype(pathBytes));
    }
    // The expected English phrases, such as "the folder does not exist", are the ones
    // runLogStaysEnglish finds in the run log.
    QCOMPARE(SavePath::problem(path, SavePath::Wording::RunLog), problem);
}

QTEST_GUILESS_MAIN(tst_SavePath)
#include "tst_SavePath.moc"
