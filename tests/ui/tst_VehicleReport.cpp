#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "Codec.h"
#include "HistoryTestKit.h"
#include "HistoryTrend.h"
#include "VehicleReport.h"

// The vehicle report as its reader sees it: every visit's date and values in the text of the PDF,
// on as many A4 pages as its table needs, the Chinese included, every font embedded.
class tst_VehicleReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyVisitIsInTheText_data();
    void everyVisitIsInTheText();

private:
    QString run(const QString &program, const QStringList &arguments);
    QString m_pdftotext;
    QString m_pdffonts;
    QTemporaryDir m_dir;
};

void tst_VehicleReport::initTestCase()
{
    Codec::install();
    QVERIFY(m_dir.isValid());
    m_pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    m_pdffonts = QStandardPaths::findExecutable(QStringLiteral("pdffonts"));
    if (m_pdftotext.isEmpty() || m_pdffonts.isEmpty())
        QSKIP("needs poppler-utils (pdftotext, pdffonts)");
}

QString tst_VehicleReport::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

void tst_VehicleReport::everyVisitIsInTheText_data()
{
    QTest::addColumn<int>("visits");
    QTest::addColumn<int>("pages");
    QTest::newRow("one visit") << 1 << 1;
    QTest::newRow("a page full") << 22 << 1;
    QTest::newRow("the table goes on") << 23 << 2;
    QTest::newRow("three hundred visits") << 300 << 6;
}

void tst_VehicleReport::everyVisitIsInTheText()
{
    QFETCH(int, visits);
    QFETCH(int, pages);
    const QString registration = QString::fromUtf8("\u4EACA5K308");
    const QString customer = QString::fromUtf8("\u5F20\u4E09\u6C7D\u4FEE");
    VehicleReport::Content content;
    content.registration = registration;
    content.texts = {QString::fromUtf8("\u84C4\u7535\u6C60\u62A5\u544A"),
                     QStringLiteral("Kestrel Garage\nBay 2"), QStringLiteral("Thank you for your visit")};
    for (int visit = 0; visit < visits; ++visit) {
        // A new battery half way, every fifth visit one to look at, every seventh without battery values.
        const QString model =
            visit < visits / 2 ? QStringLiteral("6-QW-60") : QString::fromUtf8("\u98CE\u5E06 75");
        const int percent = visit % 7 == 6 ? -1 : 95 - visit % 50;
        content.tests << HistoryTestKit::makeVisit(registration, model, percent, visit % 5 == 4,
                                                   1750000000000 + visit * 86400000LL * 3 + visit * 60000,
                                                   customer);
    }
    QCOMPARE(VehicleReport::pageCount(content), pages);
    QString error;
    const QByteArray bytes = VehicleReport::pdf(content, &error);
    QVERIFY2(!bytes.isEmpty(), qPrintable(error));
    const QString path = m_dir.filePath(QStringLiteral("vehicle-%1.pdf").arg(visits));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    const QString text = run(m_pdftotext, {QStringLiteral("-layout"), path, QStringLiteral("-")});
    QVERIFY(!text.isEmpty());
    QCOMPARE(text.count(QLatin1Char('\f')), pages);
    // The document settings on every page, the vehicle and its customer in Chinese on the first.
    QCOMPARE(text.count(QStringLiteral("Thank you for your visit")), pages);
    QCOMPARE(text.count(QStringLiteral("Kestrel Garage")), pages);
    QVERIFY2(text.contains(QString::fromUtf8("\u84C4\u7535\u6C60\u62A5\u544A")), qPrintable(text.left(2000)));
    QVERIFY(text.contains(registration));
    QVERIFY(text.contains(customer));
    // Each visit's line, whatever the spacing pdftotext puts between the cells.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.simplified();
    const QList<std::optional<BatteryChange>> changes = HistoryTrend::changes(content.tests);
    for (int visit = 0; visit < visits; ++visit) {
        QStringList cells = VehicleReport::tableRow(content.tests.at(visit), changes.at(visit));
        cells.removeAll(QString());
        const QString wanted = cells.join(QLatin1Char(' ')).simplified();
        QVERIFY2(lines.contains(wanted),
                 qPrintable(QStringLiteral("visit %1 missing: %2").arg(visit).arg(wanted)));
    }

    // Every font is in the file: the printout and any other PC show the same letters.
    const QString fonts = run(m_pdffonts, {path});
    const QStringList fontLines = fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    QVERIFY2(!fontLines.isEmpty(), qPrintable(fonts));
    for (const QString &line : fontLines) {
        // name type encoding emb sub uni object ID: the "emb" column of each font is "yes".
        const QStringList columns =
            line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        QVERIFY2(columns.size() >= 7 && columns.at(columns.size() - 5) == QLatin1String("yes"),
                 qPrintable(fonts));
    }
}

QTEST_MAIN(tst_VehicleReport)
#include "tst_VehicleReport.moc"
