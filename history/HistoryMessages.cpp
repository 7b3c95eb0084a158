/*
 * Turns a test or an event into a message and back. Each message is a MessageHeader whose size
 * counts the header plus the payload, followed by the item's fields as compact UTF-8 JSON. The
 * member names are the shared constants below, so the writing side and the reading side cannot
 * drift apart. The readers return nothing when the header is short, the JSON is not an object or
 * the key is no UUID. Any other member that is absent reads as QJsonValue's default: empty text or
 * zero.
 */
#include "HistoryMessages.h"

#include <cstring>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The names of the JSON members, written once for both directions.
const QString keyName = QStringLiteral("key");
const QString testedName = QStringLiteral("testedUtcMs");
const QString offsetName = QStringLiteral("utcOffsetSeconds");
const QString portName = QStringLiteral("portName");
const QString customerName = QStringLiteral("customer");
const QString batteryModelName = QStringLiteral("batteryModel");
const QString outcomeName = QStringLiteral("queryOutcome");
const QString missingName = QStringLiteral("missingResults");
const QString valuesName = QStringLiteral("values"); // the tester's record, its bytes as sent
const QString kindName = QStringLiteral("kind");
const QString timeName = QStringLiteral("utcMs");
const QString documentName = QStringLiteral("documentPath");
const QString pictureName = QStringLiteral("picturePath");
const QString eventOutcomeName = QStringLiteral("outcome");
const QString newCustomerName = QStringLiteral("newCustomer");
const QString newBatteryModelName = QStringLiteral("newBatteryModel");

// The header's bytes are copied as they lie in memory, so the receiver must read them with the
// same struct layout. For example, a 120-byte JSON payload gives a size of sizeof(MessageHeader) +
// 120.
QByteArray message(std::uint32_t id, const QJsonObject &object)
{
    const QByteArray payload = QJsonDocument(object).toJson(QJsonDocument::Compact);
    MessageHeader header;
    header.size = static_cast<std::uint32_t>(sizeof(MessageHeader) + payload.size());
    header.id = id;
    return QByteArray(reinterpret_cast<const char *>(&header), sizeof(header)) + payload;
}

// The payload is taken as the size in the header says, so `message` must point at that many
// readable bytes. A size below the header's is refused first: the unsigned subtraction below would
// otherwise wrap to a huge length.
std::optional<QJsonObject> payloadOf(const MessageHeader *message)
{
    if (!message || message->size < sizeof(MessageHeader))
        return std::nullopt;
    const QByteArray payload(reinterpret_cast<const char *>(message) + sizeof(MessageHeader),
                             static_cast<qsizetype>(message->size - sizeof(MessageHeader)));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString keyText(const QUuid &key)
{
    // The readers' QUuid::fromString takes this form back, so a key survives the round trip
    // unchanged.
    return key.toString(QUuid::WithoutBraces);
}

} // namespace

namespace HistoryMessages {

QByteArray recordMessage(const HistoryRecord &record)
{
    // The tester's record travels as its raw bytes. Hex keeps every byte value inside a JSON
    // string, at the cost of twice the length.
    const QByteArray values(reinterpret_cast<const char *>(&record.record), sizeof(TestRecord));
    return message(MSG_HISTORY_RECORD, {{keyName, keyText(record.key)},
                                        {testedName, static_cast<qint64>(record.testedUtcMs)},
                                        {offsetName, record.utcOffsetSeconds},
                                        {portName, record.portName},
                                        {customerName, record.customer},
                                        {batteryModelName, record.batteryModel},
                                        {outcomeName, record.queryOutcome},
                                        {missingName, record.missingResults},
                                        {valuesName, QString::fromLatin1(values.toHex())}});
}

QByteArray eventMessage(const HistoryEvent &event)
{
    return message(MSG_HISTORY_EVENT, {{keyName, keyText(event.key)},
                                       {kindName, static_cast<int>(event.kind)},
                                       {timeName, static_cast<qint64>(event.utcMs)},
                                       {documentName, event.documentPath},
                                       {pictureName, event.picturePath},
                                       {eventOutcomeName, event.outcome},
                                       {newCustomerName, event.customer},
                                       {newBatteryModelName, event.batteryModel}});
}

std::optional<HistoryRecord> record(const MessageHeader *message, const QString &workstation)
{
    const std::optional<QJsonObject> object = payloadOf(message);
    if (!object)
        return std::nullopt;
    // A missing or damaged values member decodes to the wrong length. The size check below then
    // drops the whole record rather than keeping a half-filled TestRecord.
    const QByteArray values = QByteArray::fromHex(object->value(valuesName).toString().toLatin1());
    HistoryRecord record;
    record.key = QUuid::fromString(object->value(keyName).toString());
    if (record.key.isNull() || values.size() != qsizetype(sizeof(TestRecord)))
        return std::nullopt;
    // The sender's workstation is not in the message; every record is stamped with the receiving
    // manager's own.
    record.workstation = workstation;
    // An absent or non-numeric time reads as 0, not as a failure.
    record.testedUtcMs = object->value(testedName).toInteger();
    record.utcOffsetSeconds = object->value(offsetName).toInt();
    record.portName = object->value(portName).toString();
    record.customer = object->value(customerName).toString();
    record.batteryModel = object->value(batteryModelName).toString();
    record.queryOutcome = object->value(outcomeName).toInt();
    record.missingResults = object->value(missingName).toInt();
    // Copying is done only after the length check has proved that exactly sizeof(TestRecord) bytes
    // are there.
    std::memcpy(&record.record, values.constData(), sizeof(TestRecord));
    return record;
}

std::optional<HistoryEvent> event(const MessageHeader *message)
{
    const std::optional<QJsonObject> object = payloadOf(message);
    if (!object)
        return std::nullopt;
    HistoryEvent event;
    // As with a record, only the key decides whether the event is kept at all. Its other members
    // may be absent and then read as empty or zero.
    event.key = QUuid::fromString(object->value(keyName).toString());
    if (event.key.isNull())
        return std::nullopt;
    event.kind = static_cast<HistoryEventKind>(object->value(kindName).toInt());
    event.utcMs = object->value(timeName).toInteger();
    event.documentPath = object->value(documentName).toString();
    event.picturePath = object->value(pictureName).toString();
    event.outcome = object->value(eventOutcomeName).toString();
    event.customer = object->value(newCustomerName).toString();
    event.batteryModel = object->value(newBatteryModelName).toString();
    return event;
}

} // namespace HistoryMessages
