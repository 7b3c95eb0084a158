#pragma once

class QSerialPort;
class QString;

// The few serial-port steps that differ between platforms, kept in one place.

// Waits until the operating system has passed every written byte to the device.
void drainSerialOutput(QSerialPort &port);

// False when the device name certainly names nothing, so the (slow) locked open need not be tried.
bool serialDeviceMayExist(const QString &name);

// What the device says about a failed open, looked at after the serial library refused it.
enum class SerialOpenProblem
{
    Unknown,
    Missing,
    Busy,
    NoPermission,
    NotSerial,
};
SerialOpenProblem serialOpenProblem(const QString &name);

// Asks the driver to hand received bytes over at once instead of after its latency timer (USB-serial
// converters wait up to 16 ms or more by default). Ignored where the driver refuses (a pseudo-terminal).
void requestLowLatency(QSerialPort &port);
