// The PDF kestrel writes itself: from Save As (the path chosen) until the complete file is on
// disk, for a full record with the built artwork and a six-line header and footer. Each run
// writes a new file; the figure is the median of the runs, printed with the quartiles.
// `bench_pdf <path>` also keeps the last PDF at <path> (the README's page comes from there).
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "ConfigManager.h"
#include "Fonts.h"
#include "MainUI.h"
#include "UiTestEnvironment.h"

namespace {

// Copies each PNG of the build tree's Image folder into the environment's Image folder and returns
// how many copies succeeded, so 0 means the artwork target was not built and main stops with exit
// code 1.
int copyArtwork(UiTestEnvironment &env)
{
    const QDir artwork(QStringLiteral(KESTREL_BINARY_DIR "/Image"));
    int copied = 0;
    for (const QString &name : artwork.entryList({QStringLiteral("*.png")}, QDir::Files))
        copied +=
            QFile::copy(artwork.filePath(name), env.dir().path(QStringLiteral("Image/") + name)) ? 1 : 0;
    return copied;
}

// Sets the status on this copy of the message and posts its raw bytes to the window, so one call
// feeds one measured result into the record.
template <typename Message> void post(MainUI &window, Message message, int status)
{
    message.status = std::int16_t(status);
    window.postMessage(&message, sizeof(message));
}

// Timed saves; the loop makes one more, the warm-up, which is not counted.
constexpr int runs = 31;

} // namespace

int main(int argc, char *argv[])
{
    // A platform the caller set is kept; otherwise offscreen lets the benchmark run without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (!Fonts::install())
        std::fprintf(stderr, "report fonts missing: install fonts-wqy-microhei and fonts-liberation2\n");
    UiTestEnvironment env;
    if (!env.isReady())
        return 1;
    if (copyArtwork(env) == 0) {
        std::fprintf(stderr, "no artwork in %s/Image: build the kestrel_artwork target first\n",
                     KESTREL_BINARY_DIR);
        return 1;
    }
    ConfigManager::instance()->setDocSetting(
        {QStringLiteral("Battery Test Report 蓄电池测试报告"),
         QStringLiteral("Kestrel Garage\n汽车维修\nTel 0571-8888\nHangzhou\nOpen 8-18\nwww.example.com"),
         QStringLiteral("Thank you\nfor your visit\n谢谢\nline 4\nline 5\nline 6")});

    MainUI window;
    BatteryResult battery = makeBatteryResult();
    battery.voltage = 1199;
    battery.measuredRating = 640;
    battery.ratingStandard = 1;
    battery.resistance = 458;
    battery.percent = 40;
    post(window, battery, 4);
    GroundingResult grounding = makeGroundingResult();
    grounding.resistance = 3001;
    post(window, grounding, 2);
    StarterResult starter = makeStarterResult();
    starter.crankingVoltage = 1043;
    post(window, starter, 1);
    Charging3KResult charging3K = makeCharging3KResult();
    charging3K.highVoltage = 1400;
    charging3K.lowVoltage = 1331;
    post(window, charging3K, 3);
    Charging2KResult charging2K = makeCharging2KResult();
    charging2K.highVoltage = 1400;
    charging2K.lowVoltage = 1300;
    post(window, charging2K, 1);
    Avg2KResult avg2K = makeAvg2KResult();
    avg2K.voltage = 1262;
    post(window, avg2K, 2);
    // Delivers the pending posted events of type QEvent::User now, so the six results are in the
    // window before the first save and no timed run pays for them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::User);

    QString docPath;
    // Replaces the save dialog: each run gets the path set just before it, so the time covers only
    // writing the PDF.
    window.setSaveFileChooser([&docPath](QWidget *, MainUI::SaveDialogSetup &) { return docPath; });
    std::vector<double> times;
    qint64 bytes = 0;
    // i runs from 0 to runs, that is 32 saves to separate files; run 0 is dropped, leaving 31
    // times.
    for (int i = 0; i <= runs; ++i) {
        docPath = env.dir().path(QStringLiteral("report-%1.pdf").arg(i));
        QElapsedTimer clock;
        clock.start();
        window.saveAsClicked();
        const double ms = clock.nsecsElapsed() / 1e6;
        if (!QFileInfo(docPath).isFile()) {
            std::fprintf(stderr, "no PDF written at %s\n", qPrintable(docPath));
            return 1;
        }
        bytes = QFileInfo(docPath).size();
        if (i > 0) // the first run loads fonts and plug-ins
            times.push_back(ms);
    }
    // QFile::copy does not overwrite an existing file, so the old one at the given path is removed
    // first.
    if (argc > 1) {
        QFile::remove(QString::fromLocal8Bit(argv[1]));
        QFile::copy(docPath, QString::fromLocal8Bit(argv[1]));
    }
    // With 31 sorted times the median is index 15 and the quartiles are indices 7 and 23; bytes is
    // the size of the last file.
    std::sort(times.begin(), times.end());
    std::printf(
        "PDF from Save As to the file on disk: median %.2f ms (quartiles %.2f / %.2f, %d runs), %lld bytes\n",
        times[times.size() / 2], times[times.size() / 4], times[3 * times.size() / 4], runs,
        static_cast<long long>(bytes));
    return 0;
}
