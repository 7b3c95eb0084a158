/*
 * Builds fresh result messages and pulls fields out of raw tester reply frames: big-endian pairs,
 * sign-extended single bytes, the three-byte date and the sixteen-byte registration text. Every
 * read goes through hasDataBytes, so no field is taken from the frame header or the trailing
 * checksum.
 */
#include "TestRecord.h"

#include <cstring>

#include "Codec.h"

BatteryResult makeBatteryResult()
{
    return makeMessage<BatteryResult>(MSG_BATTERY_RESULT);
}
GroundingResult makeGroundingResult()
{
    return makeMessage<GroundingResult>(MSG_GROUNDING_RESULT);
}
StarterResult makeStarterResult()
{
    return makeMessage<StarterResult>(MSG_STARTER_RESULT);
}
Charging3KResult makeCharging3KResult()
{
    return makeMessage<Charging3KResult>(MSG_CHARGING3K_RESULT);
}
Charging2KResult makeCharging2KResult()
{
    return makeMessage<Charging2KResult>(MSG_CHARGING2K_RESULT);
}
Avg2KResult makeAvg2KResult()
{
    return makeMessage<Avg2KResult>(MSG_AVG2K_RESULT);
}
TestDate makeTestDate()
{
    return makeMessage<TestDate>(MSG_TEST_DATE);
}
RegistrationNoInfo makeRegistrationNoInfo()
{
    return makeMessage<RegistrationNoInfo>(MSG_REGISTRATION_NO_INFO);
}
CapacityInfo makeCapacityInfo()
{
    return makeMessage<CapacityInfo>(MSG_CAPACITY_INFO);
}

namespace TestRecordRules {

namespace {

// Data bytes run from byte 4 up to, not including, the checksum that ends every reply.
bool hasDataBytes(QByteArrayView reply, qsizetype at, qsizetype count)
{
    // With 4 header bytes, 3 data bytes and a checksum (size 8), at = 4 and count = 3 pass (7 >=
    // 7), while count = 4 fails; any `at` below 4 is refused whatever the size.
    return at >= replyDataOffset && reply.size() - 1 >= at + count;
}

} // namespace

bool readBe16(QByteArrayView reply, qsizetype at, std::uint16_t &value)
{
    if (!hasDataBytes(reply, at, 2))
        return false;
    const auto high = static_cast<unsigned char>(reply[at]);
    const auto low = static_cast<unsigned char>(reply[at + 1]);
    // Bytes 0x01 0x2C give 256 + 44 = 300.
    value = static_cast<std::uint16_t>((high << 8) | low);
    return true;
}

bool readSignedByte(QByteArrayView reply, qsizetype at, std::int16_t &value)
{
    if (!hasDataBytes(reply, at, 1))
        return false;
    // Going through std::int8_t sign-extends, so byte 0xFF becomes -1, not 255.
    value = static_cast<std::int8_t>(reply[at]);
    return true;
}

std::uint16_t yearFromByte(std::int8_t yearByte)
{
    // Byte 0x18 gives 2024; byte 0x80 (-128) gives 1872.
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(yearByte) + 2000);
}

bool readDate(QByteArrayView reply, TestDate &date)
{
    std::int16_t day = 0;
    std::int16_t month = 0;
    std::int16_t year = 0;
    // All three bytes are checked before `date` is touched, so a short reply leaves it unchanged.
    if (!readSignedByte(reply, replyDataOffset, day) || !readSignedByte(reply, replyDataOffset + 1, month) ||
        !readSignedByte(reply, replyDataOffset + 2, year))
        return false;
    date.day = day;
    date.month = month;
    date.year = yearFromByte(static_cast<std::int8_t>(year));
    return true;
}

bool readRegistrationNo(QByteArrayView reply, RegistrationNoInfo &info)
{
    constexpr qsizetype length = sizeof(info.registrationNo);
    if (!hasDataBytes(reply, replyDataOffset, length))
        return false;
    // Exactly 16 bytes are copied, zeros inside included; the terminator after them caps any text
    // read at 16 bytes.
    std::memcpy(info.registrationNo, reply.data() + replyDataOffset, length);
    info.terminator = 0;
    return true;
}

QString registrationText(const RegistrationNoInfo &info)
{
    return Codec::fromField(info.registrationNo, sizeof(info.registrationNo));
}

} // namespace TestRecordRules
