// testersim: a simulated battery tester on a pseudo-terminal, for tests, benchmarks and people.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include "PtyDevice.h"
#include "Scenario.h"
#include "Simulator.h"

namespace {

// Set only by onSignal and handed to the simulator through setStopFlag, so a long paced send or
// sleep ends soon after SIGTERM or SIGINT arrives.
volatile std::sig_atomic_t stopRequested = 0;
// A self-pipe: the handler writes one byte to the write end [1], and the read end [0] wakes the Qt
// event loop through a QSocketNotifier, because a signal handler may not call into Qt.
int signalPipe[2] = {-1, -1};

// Does only async-signal-safe work, setting the flag and writing one byte; the result of the write
// is deliberately ignored.
void onSignal(int)
{
    stopRequested = 1;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

// Exit code 2 means bad arguments, scenario or mode; 1 means a failed pipe or device open;
// otherwise it is whatever the event loop returns.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("testersim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated battery tester on a pseudo-terminal."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("link"),
                                 QStringLiteral("Path of the device link to create."));
    const QCommandLineOption scenarioOption(QStringLiteral("scenario"), QStringLiteral("JSON scenario file."),
                                            QStringLiteral("file"));
    const QCommandLineOption noPacingOption(QStringLiteral("no-pacing"),
                                            QStringLiteral("Send replies at once instead of at 9600 baud."));
    const QCommandLineOption modeOption(QStringLiteral("mode"),
                                        QStringLiteral("scenario, garbage or endless."),
                                        QStringLiteral("mode"), QStringLiteral("scenario"));
    const QCommandLineOption silentAfterOption(QStringLiteral("silent-after"),
                                               QStringLiteral("Answer only the first N requests."),
                                               QStringLiteral("N"));
    const QCommandLineOption vanishAfterOption(QStringLiteral("vanish-after"),
                                               QStringLiteral("Close the device after N requests."),
                                               QStringLiteral("N"));
    const QCommandLineOption converterLatencyOption(
        QStringLiteral("converter-latency"),
        QStringLiteral("Behind a USB-serial converter with this latency timer in ms (0: none)."), QStringLiteral("ms"),
        QStringLiteral("0"));
    const QCommandLineOption converterPacketOption(QStringLiteral("converter-packet"),
                                                   QStringLiteral("The converter's packet size in bytes."),
                                                   QStringLiteral("bytes"), QStringLiteral("62"));
    parser.addOptions({scenarioOption, noPacingOption, modeOption, silentAfterOption, vanishAfterOption,
                       converterLatencyOption, converterPacketOption});
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        std::fputs("testersim: give exactly one link path\n", stderr);
        return 2;
    }

    // The built-in vehicle scenario is used unless --scenario names a file; an unreadable or
    // invalid file ends the program with code 2 instead of falling back.
    Scenario scenario = Scenario::defaultVehicle();
    if (parser.isSet(scenarioOption)) {
        QFile file(parser.value(scenarioOption));
        QString error;
        std::optional<Scenario> loaded;
        if (file.open(QIODevice::ReadOnly))
            loaded = Scenario::fromJson(file.readAll(), &error);
        else
            error = file.errorString();
        if (!loaded) {
            std::fprintf(stderr, "testersim: scenario %s: %s\n", qPrintable(file.fileName()),
                         qPrintable(error));
            return 2;
        }
        scenario = *loaded;
    }
    // --silent-after replaces whatever the scenario carries; text that is not a number becomes 0
    // through toInt.
    if (parser.isSet(silentAfterOption)) {
        scenario.setSilentAfter(parser.value(silentAfterOption).toInt());
    }

    // Only the three names "scenario", "garbage" and "endless" are accepted, and "scenario" is the
    // default value of the option.
    Simulator::Mode mode = Simulator::Mode::Scenario;
    const QString modeName = parser.value(modeOption);
    if (modeName == QLatin1String("garbage")) {
        mode = Simulator::Mode::Garbage;
    } else if (modeName == QLatin1String("endless")) {
        mode = Simulator::Mode::Endless;
    } else if (modeName != QLatin1String("scenario")) {
        std::fputs("testersim: unknown mode\n", stderr);
        return 2;
    }

    // The pipe exists before the handlers are installed, so the handler never writes to descriptor
    // -1.
    if (::pipe(signalPipe) != 0) {
        std::perror("testersim: pipe");
        return 1;
    }
    // sa_flags stays 0, so there is no SA_RESTART: a nanosleep or clock_nanosleep in the simulator
    // returns early with EINTR, and its loop then sees the stop flag.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A byte on the pipe quits the event loop, which leads to the device close after exec.
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    PtyDevice device;
    QString error;
    if (!device.open(positional.first(), &error)) {
        std::fprintf(stderr, "testersim: %s\n", qPrintable(error));
        return 1;
    }

    Simulator simulator(device, scenario);
    simulator.setPacing(!parser.isSet(noPacingOption));
    simulator.setMode(mode);
    // Without --vanish-after the value is empty and toInt gives 0, which setVanishAfter takes as
    // never.
    simulator.setVanishAfter(parser.value(vanishAfterOption).toInt());
    bool latencyOk = false;
    bool packetOk = false;
    const int latency = parser.value(converterLatencyOption).toInt(&latencyOk);
    const int packet = parser.value(converterPacketOption).toInt(&packetOk);
    // Both converter values must parse and lie in range: latency 0 to 1000 ms, packet 1 to 4096
    // bytes.
    if (!latencyOk || latency < 0 || latency > 1000 || !packetOk || packet < 1 || packet > 4096) {
        std::fputs("testersim: converter latency 0 to 1000 ms, packet 1 to 4096 bytes\n", stderr);
        return 2;
    }
    simulator.setConverter(latency, packet);
    simulator.setStopFlag(&stopRequested);
    simulator.start();

    // The link path goes to stdout only once the device is open and the simulator is listening, so
    // a caller can wait for this line before connecting.
    std::printf("%s\n", qPrintable(positional.first()));
    std::fflush(stdout);

    const int code = app.exec();
    device.close();
    return code;
}
