#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "HistoryRecord.h"
#include "MessageHeader.h"

// Messages from the main window to the history manager: the message header, then the test or the
// event as UTF-8 JSON. Texts reach the history exactly as typed, whatever their script or length
// (fixed 8-bit fields cut them and turned what GBK lacks into "?").
namespace HistoryMessages {

// A query has ended: the test as the window shows it (MSG_HISTORY_RECORD).
QByteArray recordMessage(const HistoryRecord &record);
// Something happened to the test with this key (MSG_HISTORY_EVENT).
QByteArray eventMessage(const HistoryEvent &event);

// The item of a message of `length` bytes (the header's size); nothing when it cannot be read. The
// workstation is the receiver's own.
std::optional<HistoryRecord> record(const MessageHeader *message, const QString &workstation);
std::optional<HistoryEvent> event(const MessageHeader *message);

} // namespace HistoryMessages
