/*
 * Unit checks for the message builders and reply readers in TestRecord.h. Each fresh result
 * message must carry its byte size and id with an all-zero body. The readers must pull big-endian
 * words, sign-extended bytes, dates and registration text out of raw tester replies at fixed
 * offsets. Each data function builds replies from hex, and its test compares the success flag and
 * the value written, including what is left when a reply is too short.
 */
#include <QTest>

#include <cstring>

#include "Codec.h"
#include "TestRecord.h"

using namespace TestRecordRules;

class tst_TestRecord : public QObject
{
    Q_OBJECT

private slots:
    void freshMessages();
    void be16_data();
    void be16();
    void signedByte_data();
    void signedByte();
    void date_data();
    void date();
    void registration_data();
    void registration();
};

void tst_TestRecord::freshMessages()
{
    struct Case
    {
        std::uint32_t size;
        std::uint32_t id;
        MessageHeader header;
    };
    // Expected header size and id per message. BatteryResult's 20 is the 8-byte header plus 12
    // payload bytes, which are checked to be zero just below.
    const Case cases[] = {
        {20, 16, makeBatteryResult().header},    {12, 17, makeGroundingResult().header},
        {14, 18, makeStarterResult().header},    {14, 19, makeCharging3KResult().header},
        {14, 20, makeCharging2KResult().header}, {12, 21, makeAvg2KResult().header},
        {14, 22, makeTestDate().header},         {25, 23, makeRegistrationNoInfo().header},
        {10, 24, makeCapacityInfo().header},
    };
    for (const Case &c : cases) {
        QCOMPARE(c.header.size, c.size);
        QCOMPARE(c.header.id, c.id);
    }
    const BatteryResult battery = makeBatteryResult();
    // Skip the 8-byte header; a fresh message's body must be all zero.
    const QByteArray payload(reinterpret_cast<const char *>(&battery) + 8, sizeof(battery) - 8);
    QCOMPARE(payload, QByteArray(12, '\0'));

    const TestRecord record{};
    // A value-initialised TestRecord is 135 bytes, every one of them zero.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&record), sizeof(record)), QByteArray(135, '\0'));
}

void tst_TestRecord::be16_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    // Reply bytes 4 and 5 are 0x04 then 0xee, so the value is read as 0x04ee.
    QTest::newRow("high byte first") << QByteArray::fromHex("aa05010104eea3") << true << 0x04ee;
    QTest::newRow("0xffff stays unsigned") << QByteArray::fromHex("aa050101ffff00") << true << 0xffff;
    // On failure the value must still come out 0, as it started.
    QTest::newRow("one data byte is too short") << QByteArray::fromHex("aa04010104b4") << false << 0;
    QTest::newRow("header only") << QByteArray::fromHex("aa020101ae") << false << 0;
}

void tst_TestRecord::be16()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(int, value);
    // The field takes bytes 4-5; in a 6-byte reply byte 5 is the checksum, not data.
    std::uint16_t read = 0;
    QCOMPARE(readBe16(reply, replyDataOffset, read), ok);
    QCOMPARE(int(read), value);
}

void tst_TestRecord::signedByte_data()
{
    QTest::addColumn<char>("byte");
    QTest::addColumn<int>("value");
    QTest::newRow("zero") << char(0x00) << 0;
    QTest::newRow("largest positive") << char(0x7f) << 127;
    QTest::newRow("0x80 is -128") << char(0x80) << -128;
    QTest::newRow("0xff is -1 (0xffff)") << char(0xff) << -1;
}

void tst_TestRecord::signedByte()
{
    QFETCH(char, byte);
    QFETCH(int, value);
    // The data byte sits at offset 4, followed by a checksum byte.
    const QByteArray reply = QByteArray::fromHex("aa040105") + QByteArray(1, byte) + QByteArray(1, '\0');
    std::int16_t read = 0;
    QVERIFY(readSignedByte(reply, replyDataOffset, read));
    QCOMPARE(int(read), value);
    // Sign extension means 0xff becomes -1, whose 16-bit pattern is 0xffff.
    QCOMPARE(static_cast<std::uint16_t>(read), static_cast<std::uint16_t>(value & 0xffff));
    // Three bytes end before the data offset, so the read fails.
    QVERIFY(!readSignedByte(QByteArray::fromHex("aa0201"), replyDataOffset, read));
}

void tst_TestRecord::date_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    // Day, month and year sit at bytes 4, 5 and 6. The year byte is a signed offset from 2000, so
    // 0x0e gives 2014.
    QTest::newRow("07-03-2014") << QByteArray::fromHex("aa00000007030e00") << true
                                << QStringLiteral("07-03-2014");
    QTest::newRow("year byte 0xff is 1999")
        << QByteArray::fromHex("aa0000001f0cff00") << true << QStringLiteral("31-12-1999");
    // 0x80 is -128 as a signed byte, and 2000 - 128 = 1872.
    QTest::newRow("year byte 0x80 is 1872")
        << QByteArray::fromHex("aa00000001018000") << true << QStringLiteral("01-01-1872");
    QTest::newRow("year byte 0 is 2000")
        << QByteArray::fromHex("aa00000001010000") << true << QStringLiteral("01-01-2000");
    // With seven bytes, byte 6 is the checksum, so the read fails and the zeroed date from
    // makeTestDate stays as it was.
    QTest::newRow("checksum where the year would be")
        << QByteArray::fromHex("aa0000000703c0") << false << QStringLiteral("00-00-0000");
}

void tst_TestRecord::date()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    TestDate date = makeTestDate();
    QCOMPARE(readDate(reply, date), ok);
    QCOMPARE(QString::asprintf("%02d-%02d-%04d", date.day, date.month, date.year), text);
}

void tst_TestRecord::registration_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("16 characters, no zero")
        << QByteArray("ABCDEFGHIJKLMNOP") << QStringLiteral("ABCDEFGHIJKLMNOP");
    // Text starts at reply byte 4, so its sixth character is byte 9, and the text ends at the
    // first zero.
    QTest::newRow("zero at reply byte 9") << QByteArray("ABCDE\0GHIJKLMNOP", 16) << QStringLiteral("ABCDE");
    QTest::newRow("all zero") << QByteArray(16, '\0') << QString();
    const QByteArray gbk = Codec::toBytes(u"沪A5K308");
    QTest::newRow("GBK text") << gbk + QByteArray(16 - gbk.size(), '\0') << QStringLiteral("沪A5K308");
}

void tst_TestRecord::registration()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    // The GBK row needs a converter that this platform may lack.
    if (!Codec::isGbk() && QByteArray(QTest::currentDataTag()) == "GBK text")
        QSKIP("No GBK converter on this platform");
    // The reply is four header bytes, 16 text bytes, then one closing byte.
    const QByteArray reply = QByteArray::fromHex("aa130801") + text + QByteArray(1, '\x55');
    RegistrationNoInfo info = makeRegistrationNoInfo();
    QVERIFY(readRegistrationNo(reply, info));
    // The terminator field after the text must be zero even when all 16 bytes are text.
    QCOMPARE(info.terminator, '\0');
    QCOMPARE(registrationText(info), expected);

    RegistrationNoInfo untouched = makeRegistrationNoInfo();
    // Twenty bytes lack the closing byte, so the read fails and the fresh info stays empty.
    QVERIFY(!readRegistrationNo(reply.left(20), untouched));
    QCOMPARE(registrationText(untouched), QString());
}

QTEST_GUILESS_MAIN(tst_TestRecord)
#include "tst_TestRecord.moc"
