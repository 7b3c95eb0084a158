/*
 * Helpers that turn a kept test into what the history list, search and export need: whether the
 * tester sent anything, translated verdict words, case-folded search text with LIKE and GLOB
 * patterns that find a substring in it, and registration bytes as hex and back. None keeps state.
 */
#include "HistoryRecord.h"

#include <algorithm>
#include <cstring>

#include <QCoreApplication>

namespace HistoryRules {

namespace {

constexpr Section allSections[] = {Section::Battery,    Section::Grounding,  Section::Starter,
                                   Section::Charging3K, Section::Charging2K, Section::Avg2K};

} // namespace

bool hasTesterData(const TestRecord &record)
{
    for (Section section : allSections) {
        if (ReportRules::sectionStatus(record, section) != 0)
            return true;
    }
    // With no section status, a read date, registration or capacity still counts as tester data.
    return record.testDate.year != 0 || record.registrationNoInfo.registrationNo[0] != 0 ||
           record.capacityInfo.capacity != 0;
}

QString sectionResultWord(const TestRecord &record, Section section)
{
    return resultWord(ReportRules::sectionFinding(record, section));
}

QString resultWord(HistoryResult result)
{
    switch (result) {
    // The History window and the CSV export show the word in the chosen language.
    case HistoryResult::Pass:
        return QCoreApplication::translate("HistoryRules", "pass");
    case HistoryResult::Attention:
        return QCoreApplication::translate("HistoryRules", "attention");
    case HistoryResult::NoResult:
        break;
    }
    // NoResult, and any value outside the enum, falls through to "no result".
    return QCoreApplication::translate("HistoryRules", "no result");
}

QString searchText(const QString &registration, const QString &customer)
{
    return registration.toCaseFolded() + QLatin1Char('\n') + customer.toCaseFolded();
}

QString containsPattern(const QString &text)
{
    QString pattern;
    pattern.reserve(text.size() + 4);
    pattern += QLatin1Char('%');
    for (QChar ch : text.toCaseFolded()) {
        // The LIKE wildcards and the escape character itself get a backslash, so "5%" becomes
        // "%5\%%" and matches only a literal percent sign.
        if (ch == QLatin1Char('%') || ch == QLatin1Char('_') || ch == QLatin1Char('\\'))
            pattern += QLatin1Char('\\');
        pattern += ch;
    }
    pattern += QLatin1Char('%');
    return pattern;
}

QString containsGlob(const QString &text)
{
    QString pattern = QStringLiteral("*");
    for (QChar ch : text.toCaseFolded()) {
        // GLOB has no escape character, so a wildcard becomes a one-character set: "a*" gives
        // "*a[*]*".
        if (ch == QLatin1Char('*') || ch == QLatin1Char('?') || ch == QLatin1Char('['))
            pattern += QLatin1Char('[') + ch + QLatin1Char(']');
        else
            pattern += ch;
    }
    return pattern + QLatin1Char('*');
}

QString registrationHex(const RegistrationNoInfo &info)
{
    qsizetype length = sizeof(info.registrationNo);
    // Only trailing zero bytes are dropped; an all-zero field gives an empty string.
    while (length > 0 && info.registrationNo[length - 1] == 0)
        --length;
    return QString::fromLatin1(QByteArray(info.registrationNo, length).toHex());
}

RegistrationNoInfo registrationFromHex(const QString &hex)
{
    RegistrationNoInfo info = makeRegistrationNoInfo();
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    // Copies at most the field's size; shorter input leaves the rest as makeRegistrationNoInfo set
    // it.
    std::memcpy(info.registrationNo, bytes.constData(),
                std::min<std::size_t>(bytes.size(), sizeof(info.registrationNo)));
    return info;
}

} // namespace HistoryRules
