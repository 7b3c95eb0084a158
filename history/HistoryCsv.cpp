/*
 * Builds CSV rows for the history. headerFields gives the translated column names, and
 * recordFields turns one HistoryRecord into the matching values. line then escapes any field list
 * and joins it into one UTF-8 row ended by CRLF. Each field passes through defused and then
 * quoted, so text a spreadsheet would run as a formula gets an apostrophe before any CSV quoting.
 * Values keep one fixed form in every language: a dot decimal and two places.
 */
#include "HistoryCsv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>

#include "ReportRules.h"

namespace HistoryCsv {

namespace {

QString hundredths(int value)
{
    // Values are whole hundredths; e.g. 1234 gives 12.34 and -5 gives -0.05. The 'f' format always
    // writes a dot, whatever the locale.
    return QString::number(value / 100.0, 'f', 2);
}

// A spreadsheet takes a cell that starts with one of these as a formula (a tab and a carriage
// return too, after some programs trim them). Such a text cell gets a leading apostrophe, which
// spreadsheets show as text; a plain number (a value column) is left a number.
QString defused(const QString &field)
{
    // Static, so the pattern is compiled once. It takes an optional sign, digits and an optional
    // fraction; e.g. -12.50 matches, while -1e3 and -.5 do not.
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9]+(\\.[0-9]+)?$"));
    if (field.isEmpty())
        return field;
    const QChar first = field.front();
    const bool formulaLike = first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-') ||
                             first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r');
    // A field that starts with - or + but is a plain number, such as -0.05, stays a number. A
    // field like =SUM(A1) gains the apostrophe.
    if (!formulaLike || number.match(field).hasMatch())
        return field;
    return QLatin1Char('\'') + field;
}

QString quoted(const QString &input)
{
    // Defusing comes first, so the apostrophe ends up inside any quotes; e.g. =a,b becomes '=a,b
    // wrapped in double quotes.
    const QString field = defused(input);
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) &&
        !field.contains(QLatin1Char('\n')) && !field.contains(QLatin1Char('\r')))
        return field;
    QString text = field;
    // Each double quote inside the field is doubled, the CSV escape, before the whole field is
    // wrapped in quotes.
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QByteArray byteOrderMark()
{
    return QByteArrayLiteral("\xEF\xBB\xBF");
}

QStringList headerFields()
{
    // Column names in the chosen language; the values below them keep one form in every language.
    static const char *const names[] = {
        QT_TRANSLATE_NOOP("HistoryCsv", "Date and time"),
        QT_TRANSLATE_NOOP("HistoryCsv", "UTC offset"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Workstation"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Port"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Registration"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Customer"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Battery model"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Tester date"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Capacity"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Overall result"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Battery result"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Battery voltage (V)"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Measured rating"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Internal resistance (mOhm)"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Battery percent"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Grounding result"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Grounding resistance (mOhm)"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Starter result"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Cranking voltage (V)"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Charging 3K result"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Charging 3K high (V)"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Charging 3K low (V)"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Charging 2K result"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Charging 2K high (V)"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Charging 2K low (V)"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Avg 2K result"),
        QT_TRANSLATE_NOOP("HistoryCsv", "Avg 2K voltage (V)"),
    };
    // QT_TRANSLATE_NOOP only marks the names for extraction. The translation happens here at each
    // call, in whatever language is loaded then.
    QStringList fields;
    for (const char *name : names)
        fields << QCoreApplication::translate("HistoryCsv", name);
    return fields;
}

QStringList recordFields(const HistoryRecord &history)
{
    using namespace TestRecordRules;
    using namespace ReportRules;
    const TestRecord &r = history.record;
    // The stored UTC milliseconds are shown at the record's own offset, not the machine's; e.g. an
    // offset of 3600 shows 10:00 UTC as 11:00.
    const QDateTime time =
        QDateTime::fromMSecsSinceEpoch(history.testedUtcMs, Qt::OffsetFromUTC, history.utcOffsetSeconds);
    // Values of a section without values stay empty, as the report shows none.
    const auto shown = [](Section section, std::int16_t status, const QStringList &values) {
        // A section without values keeps its column count with empty strings. Every row thus has
        // the 27 fields of headerFields: 10 common ones, then 5, 2, 2, 3, 3 and 2 for the
        // sections.
        return valuesMissing(section, status) ? QStringList(values.size(), QString()) : values;
    };
    // For an OffsetFromUTC time, timeZoneAbbreviation gives the offset as UTC+hh:mm, which fills
    // the UTC offset column.
    QStringList fields{time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                       time.timeZoneAbbreviation(),
                       history.workstation,
                       history.portName,
                       registrationText(r.registrationNoInfo),
                       history.customer,
                       history.batteryModel,
                       dateText(r.testDate),
                       capacityText(r.capacityInfo, r.battery),
                       HistoryRules::resultWord(ReportRules::overallFinding(r))};
    fields << HistoryRules::sectionResultWord(r, Section::Battery)
           << shown(Section::Battery, r.battery.status,
                    {hundredths(r.battery.voltage), ratingText(r.battery), hundredths(r.battery.resistance),
                     // As the report shows it: the tester's two bytes as an unsigned number.
                     QString::number(static_cast<std::uint16_t>(r.battery.percent))});
    fields << HistoryRules::sectionResultWord(r, Section::Grounding)
           << shown(Section::Grounding, r.grounding.status, {hundredths(r.grounding.resistance)});
    fields << HistoryRules::sectionResultWord(r, Section::Starter)
           << shown(Section::Starter, r.starter.status, {hundredths(r.starter.crankingVoltage)});
    fields << HistoryRules::sectionResultWord(r, Section::Charging3K)
           << shown(Section::Charging3K, r.charging3K.status,
                    {hundredths(r.charging3K.highVoltage), hundredths(r.charging3K.lowVoltage)});
    fields << HistoryRules::sectionResultWord(r, Section::Charging2K)
           << shown(Section::Charging2K, r.charging2K.status,
                    {hundredths(r.charging2K.highVoltage), hundredths(r.charging2K.lowVoltage)});
    fields << HistoryRules::sectionResultWord(r, Section::Avg2K)
           << shown(Section::Avg2K, r.avg2K.status, {hundredths(r.avg2K.voltage)});
    return fields;
}

QByteArray line(const QStringList &fields)
{
    QStringList quotedFields;
    quotedFields.reserve(fields.size());
    for (const QString &field : fields)
        quotedFields << quoted(field);
    // A newline or carriage return inside a field is already enclosed in quotes at this point, so
    // the CRLF added here is the only row end.
    return quotedFields.join(QLatin1Char(',')).toUtf8() + QByteArrayLiteral("\r\n");
}

} // namespace HistoryCsv
