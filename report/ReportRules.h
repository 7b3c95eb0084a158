#pragma once

#include <cstdint>

#include <QString>

#include "TestRecord.h"

// The rules of the report over the tester's values: the limits that mark a value, the verdict of
// each section and its picture, the header texts, and what a section and a whole test ask of the
// workshop. The window, the page, the documents and the history all read them here.
namespace ReportRules {

// A section's verdict, from the tester's status. The numbers are those of the result pictures
// ("<section>-<verdict>.png").
enum class Verdict : int
{
    NoResult = 0,
    Pass = 1,
    Attention = 2,
    Replace = 4, // the battery only
};

Verdict verdict(Section section, std::int16_t status);
// The status of one section of the record.
std::int16_t sectionStatus(const TestRecord &record, Section section);
Verdict sectionVerdict(const TestRecord &record, Section section);
// The result picture of a verdict, e.g. "1-0.png".
QString picture(Section section, Verdict verdict);

// A section's values are missing when its status is 0, and for avg2K also when it is 3.
bool valuesMissing(Section section, std::int16_t status);

// Limits, compared on the stored integers: true when the value is marked.
bool isBatteryVoltageMarked(std::uint16_t voltage);            // < 1200
bool isBatteryPercentMarked(std::int16_t percent);             // < 45
bool isGroundingResistanceMarked(std::uint16_t resistance);    // < 5 or > 3000
bool isStarterCrankingVoltageMarked(std::uint16_t voltage);    // < 960
bool isCharging3KHighVoltageMarked(std::uint16_t highVoltage); // > 1500
bool isCharging3KLowVoltageMarked(std::uint16_t lowVoltage);   // < 1330
bool isCharging2KHighVoltageMarked(std::uint16_t highVoltage); // < 1350
bool isCharging2KLowVoltageMarked(std::uint16_t lowVoltage);   // < 1250
bool isAvg2KVoltageMarked(std::uint16_t voltage);              // >= 50
// Whether a section shows a value outside its limits (only sections whose values are shown).
bool anyValueMarked(const TestRecord &record, Section section);

// What a section or a whole test asks of the workshop, as the history list and its export say.
enum class Finding : int
{
    NoResult = 0,
    Pass = 1,
    Attention = 2,
};
// Attention when the verdict asks for it (attention, replace) or a shown value is marked; pass for
// a passing verdict; otherwise no result.
Finding sectionFinding(const TestRecord &record, Section section);
// Attention when any section asks for it; pass when some section passes and none asks; else none.
Finding overallFinding(const TestRecord &record);

// Header texts.
// "CCA", "EN", "DIN", "IEC", "SAE" for 0 to 4; every other index (negative ones too) is "CCA".
QString ratingStandardName(std::int16_t ratingStandard);
// Mean of the two charging voltages in volts, in floating point (an odd sum keeps its half).
double chargingMeanVolts(std::uint16_t highVoltage, std::uint16_t lowVoltage);
// "%1-%2-%3": day and month two digits, year four digits, zero-filled ("07-03-2014"); in the
// chosen language's order (Chinese: "2014-03-07").
QString dateText(const TestDate &date);
// "%1 %2": capacity, then the rating-standard name of the battery result ("600 DIN").
QString capacityText(const CapacityInfo &capacity, const BatteryResult &battery);
// "%1 %2": measured rating, then its rating-standard name.
QString ratingText(const BatteryResult &battery);

} // namespace ReportRules
