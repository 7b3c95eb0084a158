#pragma once

#include <QByteArray>
#include <QList>

// A message as the bytes a receiver records.
template <typename M> QByteArray bytesOf(const M &message)
{
    return QByteArray(reinterpret_cast<const char *>(&message), sizeof(M));
}

// The nine result messages of tests/data/vehicle.json (the simulator's built-in vehicle), in query
// order, written out by hand.
QList<QByteArray> vehicleResults();
