// The window's figures: drawing the report page of a full record (printed form and saved PNG),
// building the main window with its port search over 100 absent devices, and the resident memory
// of a started window.
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QTest>

#include "Fonts.h"
#include "MainUI.h"
#include "UiTestEnvironment.h"

namespace {

// Offscreen unless the caller chose a platform: the figures should not depend on a display.
inline void useOffscreenPlatform()
{
    // Must run before the QApplication is built, since Qt picks its platform plugin then; a
    // platform the caller already set in QT_QPA_PLATFORM is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The built artwork, so the pictures are decoded at their real sizes.
inline int copyArtwork(UiTestEnvironment &env)
{
    const QDir artwork(QStringLiteral(KESTREL_BINARY_DIR "/Image"));
    int copied = 0;
    // Only regular PNG files are taken. QFile::copy does not overwrite an existing target, so a
    // picture already in Image/ counts as not copied and the printed number can be lower than the
    // folder's count.
    for (const QString &name : artwork.entryList({QStringLiteral("*.png")}, QDir::Files))
        copied +=
            QFile::copy(artwork.filePath(name), env.dir().path(QStringLiteral("Image/") + name)) ? 1 : 0;
    return copied;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // An empty list yields 0 instead of indexing past its end. With the odd run counts used here
    // the middle element is the true median: for 31 runs it is index 15.
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Resident set size of this process in KiB (Linux), 0 where unknown.
inline long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // Reads a line such as "VmRSS:   123456 kB". After the six-character label, trimming leaves
    // "123456 kB", and the first space-separated field is the KiB figure. If no such line is
    // found, as on a system without this file format, the result is 0.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

constexpr int renderRuns = 31;
constexpr int constructionRuns = 15;

// The receiver gets the struct's address and its byte size, so every message fed here is passed as
// its raw bytes.
template <typename Message> void post(MainUI &window, const Message &message)
{
    window.postMessage(&message, sizeof(message));
}

void feedFullRecord(MainUI &window)
{
    // Sets fixed values for every result the report shows, so each render in the loop draws the
    // same full record.
    auto date = makeTestDate();
    date.year = 2026;
    date.month = 3;
    date.day = 7;
    post(window, date);
    auto battery = makeBatteryResult();
    battery.status = 1;
    battery.voltage = 1199;
    battery.measuredRating = 640;
    battery.resistance = 458;
    battery.percent = 92;
    post(window, battery);
    auto grounding = makeGroundingResult();
    grounding.status = 2;
    grounding.resistance = 3001;
    post(window, grounding);
    auto starter = makeStarterResult();
    starter.status = 1;
    starter.crankingVoltage = 1043;
    post(window, starter);
    auto charging3K = makeCharging3KResult();
    charging3K.status = 1;
    charging3K.highVoltage = 1462;
    charging3K.lowVoltage = 1388;
    post(window, charging3K);
    auto charging2K = makeCharging2KResult();
    charging2K.status = 2;
    charging2K.highVoltage = 1341;
    charging2K.lowVoltage = 1286;
    post(window, charging2K);
    auto avg2K = makeAvg2KResult();
    avg2K.status = 1;
    avg2K.voltage = 12;
    post(window, avg2K);
    auto capacity = makeCapacityInfo();
    capacity.capacity = 700;
    post(window, capacity);
    // Delivers pending posted events of type QEvent::User at once, so nothing these messages
    // queued is left to run inside the timed renders.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::User);
}

void benchRenderReport(UiTestEnvironment &env)
{
    MainUI window;
    feedFullRecord(window);
    std::vector<double> printed;
    std::vector<double> saved;
    const QString savePath = env.dir().path(QStringLiteral("Temp/bench.png"));
    for (int run = 0; run < renderRuns; ++run) {
        // A fresh pixmap for each run keeps a run from drawing over an earlier page, and its
        // allocation happens before the timer starts.
        QPixmap page(ReportPage::pageSize);
        QElapsedTimer timer;
        timer.start();
        // An empty path is the print form, with no file written. The call with savePath below
        // measures the same drawing plus the PNG save.
        window.renderReport(page, QString());
        printed.push_back(double(timer.nsecsElapsed()) / 1e6);

        QPixmap savedPage(ReportPage::pageSize);
        timer.restart();
        window.renderReport(savedPage, savePath);
        saved.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf(
        "renderReport, full record, print form (no file): median %.2f ms over %d runs (limit 30 ms)\n",
        median(printed), renderRuns);
    std::printf("renderReport, full record, saved as PNG: median %.2f ms over %d runs\n", median(saved),
                renderRuns);
}

void benchConstruction()
{
    std::vector<double> times;
    for (int run = 0; run < constructionRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        // The window is destroyed at the end of each pass, after the time was taken, so only its
        // construction is measured and its destruction is not.
        MainUI window;
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("MainUI construction with port search over 100 absent devices: median %.2f ms over %d runs "
                "(limit 300 ms)\n",
                median(times), constructionRuns);
}

} // namespace

int main(int argc, char *argv[])
{
    useOffscreenPlatform();
    QApplication app(argc, argv);
    Fonts::install();
    // SerialPortName points into the temporary tree, where none of the 100 devices exists.
    UiTestEnvironment env;
    if (!env.isReady()) {
        std::fprintf(stderr, "could not start the run log and the configuration store\n");
        return 1;
    }
    const int pictures = copyArtwork(env);
    std::printf("(%d artwork pictures in Image/)\n", pictures);
    // Read before any window exists, so the two printed figures show what one shown window adds.
    const long before = residentKiB();

    MainUI window;
    window.show();
    // A window that was never exposed is only reported. The run continues, so the memory figure
    // may then cover a window that was not drawn.
    if (!QTest::qWaitForWindowExposed(&window))
        std::fprintf(stderr, "the window was not exposed\n");
    // Handles the events queued by showing the window before the second memory reading.
    QCoreApplication::processEvents();
    std::printf("resident memory: %ld KiB before the window, %ld KiB with the started window shown\n", before,
                residentKiB());

    benchRenderReport(env);
    benchConstruction();
    // Returns 0 whatever the figures are; the limits in the printed lines are for the reader only.
    return 0;
}
