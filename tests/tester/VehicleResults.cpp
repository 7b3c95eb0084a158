/*
 * Builds the nine result messages of the built-in vehicle. Each message starts from its make
 * function's defaults, and only the fields this vehicle reports are overwritten. The messages are
 * then turned into raw bytes in query order.
 */
#include "VehicleResults.h"

#include <cstring>

#include "Codec.h"
#include "TestRecord.h"

QList<QByteArray> vehicleResults()
{
    TestDate date = makeTestDate();
    date.year = 2026;
    date.month = 3;
    date.day = 7;
    BatteryResult battery = makeBatteryResult();
    battery.status = 1;
    battery.voltage = 1262;
    battery.measuredRating = 640;
    battery.ratingStandard = 0;
    battery.resistance = 458;
    battery.percent = 92;
    GroundingResult grounding = makeGroundingResult();
    grounding.status = 1;
    grounding.resistance = 125;
    StarterResult starter = makeStarterResult();
    starter.status = 1;
    starter.extraValue = 180;
    starter.crankingVoltage = 1043;
    Avg2KResult avg2K = makeAvg2KResult();
    avg2K.status = 1;
    avg2K.voltage = 12;
    Charging3KResult charging3K = makeCharging3KResult();
    charging3K.status = 1;
    charging3K.highVoltage = 1462;
    charging3K.lowVoltage = 1388;
    Charging2KResult charging2K = makeCharging2KResult();
    charging2K.status = 2;
    charging2K.highVoltage = 1341;
    charging2K.lowVoltage = 1286;
    RegistrationNoInfo registration = makeRegistrationNoInfo();
    // The plate is encoded with Codec and copied without a terminator of its own, so it relies on
    // the rest of registrationNo staying as makeRegistrationNoInfo left it; plate.size() must not
    // exceed the field.
    const QByteArray plate = Codec::toBytes(u"沪A5K308");
    std::memcpy(registration.registrationNo, plate.constData(), size_t(plate.size()));
    CapacityInfo capacity = makeCapacityInfo();
    capacity.capacity = 700;
    // The order of this list is the query order that comparisons with a receiver's recording
    // depend on.
    return {bytesOf(date),       bytesOf(battery),    bytesOf(grounding),    bytesOf(starter), bytesOf(avg2K),
            bytesOf(charging3K), bytesOf(charging2K), bytesOf(registration), bytesOf(capacity)};
}
