/*
 * Qt Test cases for the history record rules, where each `_data` slot fills a table of named rows
 * and its partner slot runs once per row, fetching the columns, building a TestRecord or
 * HistoryRecord and comparing one HistoryRules, ReportRules, HistoryMessages or HistoryCsv call
 * with the expected value. The cases cover which tester records are kept, how results are worded,
 * LIKE pattern escaping, the hex round trip of registration bytes, message round trips, refusal of
 * damaged messages and CSV formula guarding. QTEST_GUILESS_MAIN runs every slot without a GUI, and
 * the moc output is included at the end because the class is declared in this file.
 */
#include <QTest>

#include "Codec.h"
#include "HistoryCsv.h"
#include "HistoryMessages.h"
#include "HistoryRecord.h"

// The rules that decide what is kept and how a kept test is summed up.
class tst_HistoryRecord : public QObject
{
    Q_OBJECT

private slots:
    void testerDataDecidesRecording_data();
    void testerDataDecidesRecording();
    void overallResult_data();
    void overallResult();
    void likePatternTakesTextLiterally_data();
    void likePatternTakesTextLiterally();
    void registrationBytesSurviveHex_data();
    void registrationBytesSurviveHex();
    void messagesCarryEveryField_data();
    void messagesCarryEveryField();
    void unreadableMessagesAreRefused();
    void csvCellsNeverStartAFormula_data();
    void csvCellsNeverStartAFormula();
};

// The change column picks one case of the switch below; row 0 leaves the record untouched.
void tst_HistoryRecord::testerDataDecidesRecording_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("recorded");
    QTest::newRow("nothing came") << 0 << false;
    QTest::newRow("values without a status") << 1 << false;
    QTest::newRow("a section status") << 2 << true;
    QTest::newRow("a date") << 3 << true;
    QTest::newRow("a registration") << 4 << true;
    QTest::newRow("a capacity") << 5 << true;
    QTest::newRow("negative status byte") << 6 << true;
}

void tst_HistoryRecord::testerDataDecidesRecording()
{
    QFETCH(int, change);
    QFETCH(bool, recorded);
    // Brace initialisation zeroes every field, so each case changes exactly one thing and the
    // expected value is tied to that change alone.
    TestRecord record{};
    switch (change) {
    // Expected false: non-zero readings with every status still zero must not count as tester
    // data.
    case 1: // a query cut short: values read, status never copied
        record.battery.voltage = 1250;
        record.charging2K.highVoltage = 1400;
        break;
    case 2:
        record.avg2K.status = 3;
        break;
    case 3:
        record.testDate.year = 1999;
        break;
    case 4:
        record.registrationNoInfo.registrationNo[0] = 'A';
        break;
    case 5:
        record.capacityInfo.capacity = 600;
        break;
    case 6:
        // A status of -1 is non-zero and must count, so a check written as status greater than
        // zero would fail this row.
        record.grounding.status = -1;
        break;
    default:
        break;
    }
    QCOMPARE(HistoryRules::hasTesterData(record), recorded);
}

// Each row gives battery status and voltage, avg2K status and voltage, then the expected overall
// word and the battery section word.
void tst_HistoryRecord::overallResult_data()
{
    QTest::addColumn<int>("batteryStatus");
    QTest::addColumn<int>("batteryVoltage");
    QTest::addColumn<int>("avg2KStatus");
    QTest::addColumn<int>("avg2KVoltage");
    QTest::addColumn<QString>("overall");
    QTest::addColumn<QString>("batteryWord");
    QTest::newRow("no section") << 0 << 0 << 0 << 0 << "no result"
                                << "no result";
    QTest::newRow("good, in limits") << 1 << 1250 << 0 << 0 << "pass"
                                     << "pass";
    // Same good status as the row above, but 1199 is expected to be marked while 1250 is not, so
    // the voltage alone moves the verdict to attention.
    QTest::newRow("good, marked value") << 1 << 1199 << 0 << 0 << "attention"
                                        << "attention";
    QTest::newRow("bad picture") << 2 << 1250 << 0 << 0 << "attention"
                                 << "attention";
    QTest::newRow("replace picture") << 4 << 1250 << 0 << 0 << "attention"
                                     << "attention";
    // Status 3 is expected to give no verdict for either the section or the whole test, even with
    // an in-limits voltage.
    QTest::newRow("status 3 shows values, no verdict") << 3 << 1250 << 0 << 0 << "no result"
                                                       << "no result";
    // Overall reads attention while the battery word stays pass, so a section word depends only on
    // its own section.
    QTest::newRow("other section marked") << 1 << 1250 << 1 << 50 << "attention"
                                          << "pass";
    // Avg2K voltage 50 was marked in the row above, yet with status 3 it no longer affects the
    // overall pass.
    QTest::newRow("avg2K status 3 hides its value") << 1 << 1250 << 3 << 50 << "pass"
                                                    << "pass";
}

void tst_HistoryRecord::overallResult()
{
    QFETCH(int, batteryStatus);
    QFETCH(int, batteryVoltage);
    QFETCH(int, avg2KStatus);
    QFETCH(int, avg2KVoltage);
    QFETCH(QString, overall);
    QFETCH(QString, batteryWord);
    TestRecord record{};
    record.battery.status = static_cast<std::int16_t>(batteryStatus);
    record.battery.voltage = static_cast<std::uint16_t>(batteryVoltage);
    // Percent is fixed for every row so that only the table columns change the outcome.
    record.battery.percent = 80;
    record.avg2K.status = static_cast<std::int16_t>(avg2KStatus);
    record.avg2K.voltage = static_cast<std::uint16_t>(avg2KVoltage);
    // overallFinding computes the finding from the whole record and resultWord turns it into the
    // text compared here.
    QCOMPARE(HistoryRules::resultWord(ReportRules::overallFinding(record)), overall);
    QCOMPARE(HistoryRules::sectionResultWord(record, Section::Battery), batteryWord);
}

// Expected pattern: the text lowercased, each percent sign, underscore and backslash preceded by a
// backslash, then wrapped in percent signs.
void tst_HistoryRecord::likePatternTakesTextLiterally_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("plain, folded") << "Ab1"
                                   << "%ab1%";
    QTest::newRow("percent") << "50%"
                             << "%50\\%%";
    QTest::newRow("underscore") << "a_b"
                                << "%a\\_b%";
    // In the source "x\\y" is x, one backslash, y; the pattern doubles that backslash.
    QTest::newRow("backslash") << "x\\y"
                               << "%x\\\\y%";
    // Single and double quotes are left as they are apart from case folding.
    QTest::newRow("quotes untouched") << "O'B\""
                                      << "%o'b\"%";
    // A character with no case passes through unchanged.
    QTest::newRow("chinese") << QString::fromUtf8("\u4EAC") << QString::fromUtf8("%\u4EAC%");
}

void tst_HistoryRecord::likePatternTakesTextLiterally()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QCOMPARE(HistoryRules::containsPattern(text), pattern);
}

// Every row is exactly 16 bytes, the width copied into registrationNo below.
void tst_HistoryRecord::registrationBytesSurviveHex_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray(16, '\0');
    QTest::newRow("short") << QByteArray("AK308").leftJustified(16, '\0');
    QTest::newRow("full, no zero") << QByteArray("ABCDEFGHIJKLMNOP");
    // The explicit length keeps the embedded zeros; the bytes after the first zero and the
    // trailing 0xFF must survive, so the encoding cannot stop at the first zero byte.
    QTest::newRow("bytes after a zero") << QByteArray("AB\0CD\0\0\0\0\0\0\0\0\0\0\xFF", 16);
    QTest::newRow("gbk") << QByteArray("\xBE\xA9"
                                       "A5K308")
                                .leftJustified(16, '\0');
}

void tst_HistoryRecord::registrationBytesSurviveHex()
{
    QFETCH(QByteArray, bytes);
    // The struct starts from makeRegistrationNoInfo, and the whole struct is compared at the end,
    // so every field must come back, not only the registration bytes.
    RegistrationNoInfo info = makeRegistrationNoInfo();
    std::memcpy(info.registrationNo, bytes.constData(), 16);
    const RegistrationNoInfo back = HistoryRules::registrationFromHex(HistoryRules::registrationHex(info));
    QVERIFY(std::memcmp(&back, &info, sizeof(info)) == 0);
}

// Each string would be cut or changed by an 8-bit or short fixed field: characters outside GBK, an
// emoji needing two UTF-16 units, long text, many CJK characters, and empty.
void tst_HistoryRecord::messagesCarryEveryField_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("Latin with accents") << QString::fromUtf8("Zo\u00EB M\u00FCller");
    QTest::newRow("outside GBK") << QString::fromUtf8("\u0141\u00F3d\u017A Motors \U0001F697");
    QTest::newRow("1,000 characters") << QString(1000, QLatin1Char('x'));
    QTest::newRow("200 Chinese characters") << QString(200, QChar(0x5F20));
    QTest::newRow("empty") << QString();
}

// What the window hands the history manager is the test as typed: no 8-bit field cuts or replaces
// a character.
void tst_HistoryRecord::messagesCarryEveryField()
{
    QFETCH(QString, text);
    HistoryRecord record;
    record.key = QUuid::createUuid();
    // A millisecond timestamp beyond 32 bits and a negative offset check width and sign.
    record.testedUtcMs = 1733800000123;
    record.utcOffsetSeconds = -5 * 3600;
    record.portName = QStringLiteral("/dev/ttyUSB3");
    record.customer = text;
    record.batteryModel = text + QStringLiteral("-60");
    record.queryOutcome = 2;
    record.missingResults = 3;
    record.record.capacityInfo = makeCapacityInfo();
    record.record.capacityInfo.capacity = 650;
    const QByteArray message = HistoryMessages::recordMessage(record);
    // The message begins with a MessageHeader whose size must equal the whole byte array.
    const auto *header = reinterpret_cast<const MessageHeader *>(message.constData());
    QCOMPARE(header->id, std::uint32_t(MSG_HISTORY_RECORD));
    QCOMPARE(qsizetype(header->size), message.size());
    // The workstation is not read from the message; the receiver passes it in, and it must appear
    // on the result.
    const std::optional<HistoryRecord> back = HistoryMessages::record(header, QStringLiteral("bay-1"));
    QVERIFY(back);
    QCOMPARE(back->key, record.key);
    QCOMPARE(back->workstation, QStringLiteral("bay-1"));
    QCOMPARE(back->testedUtcMs, record.testedUtcMs);
    QCOMPARE(back->utcOffsetSeconds, record.utcOffsetSeconds);
    QCOMPARE(back->portName, record.portName);
    QCOMPARE(back->customer, record.customer);
    QCOMPARE(back->batteryModel, record.batteryModel);
    QCOMPARE(back->queryOutcome, record.queryOutcome);
    QCOMPARE(back->missingResults, record.missingResults);
    // The tester record is compared byte for byte.
    QVERIFY(std::memcmp(&back->record, &record.record, sizeof(TestRecord)) == 0);

    // The document path embeds the test text, so event paths get the same character checks.
    const HistoryEvent event{record.key,
                             HistoryEventKind::Saved,
                             42,
                             QStringLiteral("/") + text + QStringLiteral("/a.pdf"),
                             QStringLiteral("/t/a.png"),
                             QStringLiteral("requested")};
    const QByteArray eventMessage = HistoryMessages::eventMessage(event);
    const std::optional<HistoryEvent> eventBack =
        HistoryMessages::event(reinterpret_cast<const MessageHeader *>(eventMessage.constData()));
    QVERIFY(eventBack);
    QCOMPARE(eventBack->key, event.key);
    QCOMPARE(eventBack->kind, event.kind);
    QCOMPARE(eventBack->utcMs, event.utcMs);
    QCOMPARE(eventBack->documentPath, event.documentPath);
    QCOMPARE(eventBack->picturePath, event.picturePath);
    QCOMPARE(eventBack->outcome, event.outcome);
}

// A message that is not what it says is refused, never half read.
void tst_HistoryRecord::unreadableMessagesAreRefused()
{
    HistoryRecord record;
    record.key = QUuid::createUuid();
    QByteArray message = HistoryMessages::recordMessage(record);
    // Five bytes are dropped and the header size patched to match, so the size field alone cannot
    // reveal the cut; the decoder must notice the short body.
    QByteArray cut = message.left(message.size() - 5);
    reinterpret_cast<MessageHeader *>(cut.data())->size = static_cast<std::uint32_t>(cut.size());
    QVERIFY(!HistoryMessages::record(reinterpret_cast<const MessageHeader *>(cut.constData()), QString()));
    // A default HistoryRecord has a null key and is expected to be refused.
    QByteArray noKey = HistoryMessages::recordMessage(HistoryRecord{});
    QVERIFY(!HistoryMessages::record(reinterpret_cast<const MessageHeader *>(noKey.constData()), QString()));
    // The undamaged message is accepted, showing the refusals above come from the damage.
    QVERIFY(HistoryMessages::record(reinterpret_cast<const MessageHeader *>(message.constData()), QString()));
}

// The expected bytes are one written line for that cell, ending in CR LF.
void tst_HistoryRecord::csvCellsNeverStartAFormula_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QByteArray>("written");
    // A leading equals sign gets an apostrophe; the cell also holds quotes, so it is wrapped in
    // quotes with each inner quote doubled.
    QTest::newRow("equals") << "=HYPERLINK(\"x\")" << QByteArray("\"'=HYPERLINK(\"\"x\"\")\"\r\n");
    QTest::newRow("plus") << "+1+2" << QByteArray("'+1+2\r\n");
    QTest::newRow("minus") << "-3+cmd" << QByteArray("'-3+cmd\r\n");
    QTest::newRow("at") << "@SUM(A1)" << QByteArray("'@SUM(A1)\r\n");
    QTest::newRow("tab") << "\t=1" << QByteArray("'\t=1\r\n");
    // A carriage return forces quoting, and the apostrophe sits inside the quotes.
    QTest::newRow("carriage return") << "\r=1" << QByteArray("\"'\r=1\"\r\n");
    // A leading minus is kept bare when the whole cell is a number.
    QTest::newRow("a negative number stays a number") << "-12.50" << QByteArray("-12.50\r\n");
    QTest::newRow("a number stays a number") << "65535" << QByteArray("65535\r\n");
    // Non-ASCII text is written as UTF-8 without a prefix.
    QTest::newRow("plain text") << QString::fromUtf8("\u5F20\u4E09") << QString::fromUtf8("\u5F20\u4E09\r\n").toUtf8();
    QTest::newRow("a sign inside the text") << "A=1" << QByteArray("A=1\r\n");
}

void tst_HistoryRecord::csvCellsNeverStartAFormula()
{
    QFETCH(QString, cell);
    QFETCH(QByteArray, written);
    // line takes a list of cells; each row passes a single cell.
    QCOMPARE(HistoryCsv::line({cell}), written);
}

QTEST_GUILESS_MAIN(tst_HistoryRecord)
#include "tst_HistoryRecord.moc"
