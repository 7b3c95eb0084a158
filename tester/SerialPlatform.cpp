#include "SerialPlatform.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QString>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif
#if defined(Q_OS_LINUX)
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

void drainSerialOutput(QSerialPort &port)
{
#if defined(Q_OS_UNIX)
    const int descriptor = static_cast<int>(port.handle());
    if (descriptor < 0)
        return;
    while (tcdrain(descriptor) == -1 && errno == EINTR) {
    }
#else
    // Elsewhere the serial library's write wait already returns only once the driver took the bytes.
    Q_UNUSED(port);
#endif
}

bool serialDeviceMayExist(const QString &name)
{
#if defined(Q_OS_UNIX)
    // Opening takes a lock file first, and that costs a disk sync even for a missing device.
    return QFileInfo::exists(name);
#else
    // Device names such as \\.\COM3 are not files; only the open itself can tell.
    Q_UNUSED(name);
    return true;
#endif
}

SerialOpenProblem serialOpenProblem(const QString &name)
{
#if defined(Q_OS_UNIX)
    const QByteArray path = QFile::encodeName(name);
    struct stat status = {};
    if (::stat(path.constData(), &status) != 0)
        return errno == EACCES ? SerialOpenProblem::NoPermission : SerialOpenProblem::Missing;
    if (!S_ISCHR(status.st_mode))
        return SerialOpenProblem::NotSerial;
    const int descriptor = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        switch (errno) {
        case EACCES:
        case EPERM:
            return SerialOpenProblem::NoPermission;
        case EBUSY:
            return SerialOpenProblem::Busy;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return SerialOpenProblem::Missing;
        default:
            return SerialOpenProblem::Unknown;
        }
    }
    const bool terminal = ::isatty(descriptor) == 1;
    ::close(descriptor);
    // A terminal that opens here was refused by the library's lock: another program has it.
    return terminal ? SerialOpenProblem::Busy : SerialOpenProblem::NotSerial;
#else
    Q_UNUSED(name);
    return SerialOpenProblem::Unknown;
#endif
}

void requestLowLatency(QSerialPort &port)
{
#if defined(Q_OS_LINUX)
    // The flag is one an ordinary user may set; ftdi_sio and others then use a 1 ms latency timer.
    const int descriptor = static_cast<int>(port.handle());
    serial_struct settings = {};
    if (descriptor < 0 || ::ioctl(descriptor, TIOCGSERIAL, &settings) != 0)
        return;
    if (settings.flags & ASYNC_LOW_LATENCY)
        return;
    settings.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(descriptor, TIOCSSERIAL, &settings);
#else
    Q_UNUSED(port);
#endif
}
