/*
 * Runs the packaging awk script that merges a new version's defaults into the operator's main.ini,
 * and compares its standard output byte for byte with the expected file. Each row gives the
 * defaults merged last time, the new defaults, the operator's file and the result. The test writes
 * the first three into a temporary directory and passes them to awk. Before each file a part=
 * assignment names the pass: old, new, scan, then out. The scan and out passes both read main.ini,
 * so the script sees the operator's file twice.
 */
#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The completion of an operator's main.ini with a new version's defaults, as postinst runs it
// (packaging/merge-defaults.awk under LC_ALL=C), on files of the shapes kestrel and people write.
class tst_MergeDefaults : public QObject
{
    Q_OBJECT

private slots:
    void completesTheOperatorsFile_data();
    void completesTheOperatorsFile();
};

void tst_MergeDefaults::completesTheOperatorsFile_data()
{
    QTest::addColumn<QByteArray>("previous"); // the defaults merged last time
    QTest::addColumn<QByteArray>("next");     // the new version's defaults
    QTest::addColumn<QByteArray>("ini");      // main.ini as the operators left it
    QTest::addColumn<QByteArray>("expected");

    // The two default sets differ in three ways: QueryDataTimeout goes from 10 to 25,
    // SerialPortName changes, and next adds an empty User. Driver and Port stay the same. Each row
    // exercises these kinds of key.
    const QByteArray previous = "[Basic]\nQueryDataTimeout=10\nSerialPortName=/dev/ttyUSB%1\n\n"
                                "[History]\nDriver=QSQLITE\nPort=5432\n";
    const QByteArray next = "[Basic]\nQueryDataTimeout=25\nSerialPortName=/dev/ttyACM%1\n\n"
                            "[History]\nDriver=QSQLITE\nPort=5432\nUser=\n";
    // A file equal to the previous defaults has no hand edits, so it takes every new value and
    // gains User.
    QTest::newRow("untouched file follows the new defaults") << previous << next << previous
                                                             << QByteArray("[Basic]\nQueryDataTimeout=25\n"
                                                                           "SerialPortName=/dev/ttyACM%1\n\n"
                                                                           "[History]\nDriver=QSQLITE\n"
                                                                           "Port=5432\nUser=\n");
    // A value still equal to its previous default (QueryDataTimeout=10) moves to the new default,
    // 25. Values the operator changed (the serial port, Driver=QPSQL) are kept as they are.
    QTest::newRow("operator's values stay, unchanged defaults follow")
        << previous << next
        << QByteArray("[Basic]\nQueryDataTimeout=10\nSerialPortName=/dev/ttyS%1\n\n[History]\nDriver=QPSQL\n"
                      "Port=5432\n")
        << QByteArray("[Basic]\nQueryDataTimeout=25\nSerialPortName=/dev/ttyS%1\n\n[History]\nDriver=QPSQL\n"
                      "Port=5432\nUser=\n");
    // QueryDataTimeout goes after SerialPortName, the last key in [Basic], ahead of the blank
    // line. In [History], Port and User go after Driver, ahead of the comment and the trailing
    // blank line.
    QTest::newRow("a missing key comes after the last key of its group, blank lines and comments stay")
        << previous << next
        << QByteArray(
               "; workshop PC\n[Basic]\nSerialPortName=/dev/ttyS%1\n\n[History]\nDriver=QSQLITE\n# ours\n"
               "\n")
        << QByteArray("; workshop PC\n[Basic]\nSerialPortName=/dev/ttyS%1\nQueryDataTimeout=25\n\n[History]\n"
                      "Driver=QSQLITE\nPort=5432\nUser=\n# ours\n\n");
    // The absent [History] group is written after a blank line at the end, with every key of the
    // new defaults.
    QTest::newRow("a missing group comes at the end")
        << previous << next << QByteArray("[Basic]\nQueryDataTimeout=10\nSerialPortName=/dev/ttyS%1\n")
        << QByteArray(
               "[Basic]\nQueryDataTimeout=25\nSerialPortName=/dev/ttyS%1\n\n[History]\nDriver=QSQLITE\n"
               "Port=5432\nUser=\n");
    // Group and key names match without regard to case, and spaces around = are allowed. Each line
    // keeps its own spelling, spacing and CRLF ending, and only the value is replaced. User,
    // absent from the previous defaults, keeps the operator's value, and no blank line or key is
    // added.
    QTest::newRow("Windows line ends, names in any case, spaces around =")
        << previous << next
        << QByteArray("[basic]\r\nquerydatatimeout = "
                      "10\r\nSERIALPORTNAME=/dev/ttyS%1\r\n[History]\r\nDriver=QSQLITE\r\n"
                      "Port=5432\r\nUser=kestrel\r\n")
        << QByteArray("[basic]\r\nquerydatatimeout = 25\r\nSERIALPORTNAME=/dev/ttyS%1\r\n[History]\r\n"
                      "Driver=QSQLITE\r\nPort=5432\r\nUser=kestrel\r\n");
    // Test Info and Doc Setting hold hex text, but a hand-edited file may hold GBK bytes anywhere.
    QTest::newRow("GBK bytes and unknown keys are kept as bytes")
        << previous << next
        << QByteArray(
               "[Basic]\nQueryDataTimeout=10\nSerialPortName=/dev/ttyUSB%1\nWorkstation=\xb3\xb5\xbc\xe4 3\n"
               "Old=1\n[History]\nDriver=QSQLITE\nPort=5432\nUser=\n")
        << QByteArray(
               "[Basic]\nQueryDataTimeout=25\nSerialPortName=/dev/ttyACM%1\nWorkstation=\xb3\xb5\xbc\xe4 3\n"
               "Old=1\n[History]\nDriver=QSQLITE\nPort=5432\nUser=\n");
    // An installation from a package that shipped main.ini as a conffile: no defaults were kept.
    QTest::newRow("previous defaults unknown: only missing keys are added")
        << QByteArray() << next << QByteArray("[Basic]\nQueryDataTimeout=10\n")
        << QByteArray(
               "[Basic]\nQueryDataTimeout=10\nSerialPortName=/dev/ttyACM%1\n\n[History]\nDriver=QSQLITE\n"
               "Port=5432\nUser=\n");
    // An empty file becomes a blank line followed by every group of the new defaults, each written
    // as a missing group.
    QTest::newRow("an empty file gets every default")
        << previous << next << QByteArray()
        << QByteArray(
               "\n[Basic]\nQueryDataTimeout=25\nSerialPortName=/dev/ttyACM%1\n\n[History]\nDriver=QSQLITE\n"
               "Port=5432\nUser=\n");
}

void tst_MergeDefaults::completesTheOperatorsFile()
{
    QFETCH(QByteArray, previous);
    QFETCH(QByteArray, next);
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, expected);
    // The directory and the three files in it are removed when dir goes out of scope at the end of
    // each row.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The lambda returns false on a failed open or a short write, so a broken setup fails here and
    // not as a puzzling output mismatch.
    const auto write = [&dir](const char *name, const QByteArray &bytes) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write("previous.ini", previous) && write("next.ini", next) && write("main.ini", ini));

    QProcess awk;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The inserted LC_ALL overrides the runner's locale, so the script handles each line as bytes
    // whatever machine runs the test.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    awk.setProcessEnvironment(environment);
    // The merged file is read from awk's standard output, not from main.ini.
    awk.start(QStringLiteral("awk"),
              {QStringLiteral("-f"), QStringLiteral(KESTREL_SOURCE_DIR "/packaging/merge-defaults.awk"),
               QStringLiteral("part=old"), dir.filePath(QStringLiteral("previous.ini")),
               QStringLiteral("part=new"), dir.filePath(QStringLiteral("next.ini")),
               QStringLiteral("part=scan"), dir.filePath(QStringLiteral("main.ini")),
               QStringLiteral("part=out"), dir.filePath(QStringLiteral("main.ini"))});
    // waitForFinished gives up after ten seconds. A timeout or failed start fails the row with the
    // process error text.
    QVERIFY2(awk.waitForFinished(10000), qPrintable(awk.errorString()));
    // A crash or a nonzero exit fails the row with whatever awk wrote to standard error.
    QVERIFY2(awk.exitStatus() == QProcess::NormalExit && awk.exitCode() == 0,
             awk.readAllStandardError().constData());
    QCOMPARE(awk.readAllStandardOutput(), expected);
}

QTEST_GUILESS_MAIN(tst_MergeDefaults)
#include "tst_MergeDefaults.moc"
