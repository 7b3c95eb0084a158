#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include "ReportRules.h"
#include "TestRecord.h"

// One kept test: everything needed to redraw its report exactly, plus where and when it was made.
// The tester's values stay the integers it sent, so a reopened test shows the same texts.
struct HistoryRecord
{
    QUuid key;
    QString workstation;
    std::int64_t testedUtcMs = 0;      // time of the query, milliseconds since 1970 UTC
    std::int32_t utcOffsetSeconds = 0; // the workstation's offset from UTC at that time
    QString portName;
    QString customer;     // of its report's header, as typed (taken with the query; Add to Report changes it)
    QString batteryModel; // likewise
    TestRecord record{};
    // How the query ended (a QueryOutcome; 0 for tests kept before outcomes were) and how many of
    // its nine results were lost on the line.
    int queryOutcome = 0;
    int missingResults = 0;
};

// The overall verdict of a test, as the history list shows it: the report's rule (ReportRules).
using HistoryResult = ReportRules::Finding;

// How a battery changed against the previous test of the same vehicle with the same battery model:
// percentage points, internal resistance in hundredths of a milliohm, measured rating.
struct BatteryChange
{
    int percent = 0;
    int resistance = 0;
    int rating = 0;
    friend bool operator==(const BatteryChange &, const BatteryChange &) = default;
};

// One line of the history list: what the table shows, without the section values.
struct HistoryRow
{
    QUuid key;
    std::int64_t testedUtcMs = 0;
    std::int32_t utcOffsetSeconds = 0;
    QString registration;
    QString customer;
    QString batteryModel;
    HistoryResult result = HistoryResult::NoResult;
    QString workstation;
    int missingResults = 0; // of the nine results of the query: lost on the line, not kept
    bool waiting = false; // in this workstation's outbox, not yet on the shared server
    bool spilled = false; // waiting in the spill file: no database has taken it yet
    std::optional<BatteryChange> change; // none: no earlier test of this battery to compare with
};

// Something that happened to a kept test after it was recorded.
enum class HistoryEventKind : int
{
    Saved = 1,
    Printed = 2,
    Reopened = 3,
    HeaderChanged = 4, // Add to Report while the test was on screen: its customer and battery model
};

struct HistoryEvent
{
    QUuid key;
    HistoryEventKind kind = HistoryEventKind::Saved;
    std::int64_t utcMs = 0;
    QString documentPath; // Saved only
    QString picturePath;  // Saved only
    QString outcome;      // Saved: what became of the request
    QString customer{};     // HeaderChanged only: the test's new header
    QString batteryModel{}; // likewise
};

namespace HistoryRules {

// True when at least one section or header value came from the tester: a section with a status,
// a date that was read (the year is 2000 plus a byte, never 0), a registration or a capacity.
bool hasTesterData(const TestRecord &record);

// "no result", "pass" or "attention" for one section (ReportRules::sectionFinding); the words of
// the export.
QString sectionResultWord(const TestRecord &record, Section section);
QString resultWord(HistoryResult result);

// The text a search looks in: registration and customer, case-folded, joined by a line feed.
QString searchText(const QString &registration, const QString &customer);
// A LIKE pattern (escape character '\') that finds `text` anywhere in a searchText.
QString containsPattern(const QString &text);

// A GLOB pattern that finds `text` anywhere in a searchText (for the SQLite trigram index).
QString containsGlob(const QString &text);

// The registration bytes as the tester sent them, without the zero padding at the end, in hex;
// and back into a fresh RegistrationNoInfo.
QString registrationHex(const RegistrationNoInfo &info);
RegistrationNoInfo registrationFromHex(const QString &hex);

} // namespace HistoryRules
