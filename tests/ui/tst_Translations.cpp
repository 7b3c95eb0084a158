/*
 * Checks the Simplified Chinese translation from several sides. initTestCase parses the .ts file
 * once into m_messages, and the data functions turn those messages into rows. Other tests install
 * zh_CN or en through Language into a test application tree, build real windows and collect what
 * they show on screen or give to accessibility tools. Helpers in the anonymous namespace strip
 * placeholders, mnemonics and kept Latin words, so any ASCII letter that remains counts as
 * untranslated English. cleanup calls Language::uninstall after each test, and tests that change
 * the default locale put C back.
 */
#include <cstring>
#include <memory>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCalendarWidget>
#include <QToolButton>
#include <QScopeGuard>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include "Captions.h"
#include "Codec.h"
#include "ConfigManager.h"
#include "DocSettingUI.h"
#include "HistoryCsv.h"
#include "HistoryManager.h"
#include "HistoryReader.h"
#include "HistoryStore.h"
#include "HistoryUI.h"
#include "Language.h"
#include "MainUI.h"
#include "ReportRules.h"
#include "TrendUI.h"
#include "UiTestEnvironment.h"

namespace {

// These paths are fixed at build time: the .ts source, the compiled .qm that the tests copy into
// each application tree, and the list of source files handed to lupdate.
const QString tsPath = QStringLiteral(KESTREL_SOURCE_DIR "/translations/kestrel_zh_CN.ts");
const QString builtQm = QStringLiteral(KESTREL_BINARY_DIR "/Translations/kestrel_zh_CN.qm");
const QString sourceList = QStringLiteral(KESTREL_BINARY_DIR "/translations/operator-sources.lst");

// Holds one message as readTs records it; context comes from the <name> of the enclosing context.
struct TsMessage
{
    QString context;
    QString source;
    QString comment;
    QString translation;
    // Set when the message element carries numerus="yes"; translation then holds a numerusform's
    // text.
    bool numerus = false;
    QString type; // "unfinished", "vanished", "obsolete" or empty
};

// Looks only at start elements and fills one TsMessage as its parts go by. Sets *error when the
// file can't be opened or the XML is bad, and never clears it, so callers pass an empty string and
// treat any text in it as failure.
QList<TsMessage> readTs(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QList<TsMessage> messages;
    QXmlStreamReader xml(&file);
    QString context;
    TsMessage message;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == u"name") {
            context = xml.readElementText();
        } else if (name == u"message") {
            // A new message takes the current context and starts with empty fields, so nothing
            // from the previous message carries over.
            message = TsMessage{
                context, {}, {}, {}, xml.attributes().value(QLatin1String("numerus")) == u"yes", {}};
        } else if (name == u"source") {
            message.source = xml.readElementText();
        } else if (name == u"comment") {
            message.comment = xml.readElementText();
        } else if (name == u"translation") {
            // A numerus message takes only the type attribute here. Its text is left for the
            // numerusform elements, which readElementText would otherwise consume.
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            if (!message.numerus)
                message.translation = xml.readElementText();
        } else if (name == u"numerusform") {
            message.translation = xml.readElementText();
        }
        // A message ends with its translation (and numerus forms); record it at the next message
        // or at the end of the file.
        if (name == u"translation" && !message.numerus)
            messages.append(message);
        // A numerus message is appended once per numerusform, each copy holding that form's text,
        // so a message with two forms counts twice. Both sides of the count in
        // sourcesAndTranslationAgree are made this way.
        if (name == u"numerusform")
            messages.append(message);
    }
    // Malformed XML and a file that ends early both leave an error here, after the messages read
    // up to that point.
    if (xml.hasError())
        *error = xml.errorString();
    return messages;
}

// Collects each distinct %-marker: "%1 of %2, %1 again (%n)" gives {"%1", "%2", "%n"}. Order and
// repeats are lost, so only the set of markers is compared.
QSet<QString> placeholders(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("%(\\d+|n)"));
    QSet<QString> found;
    for (const QRegularExpressionMatch &match : marker.globalMatch(text))
        found.insert(match.captured());
    return found;
}

// Latin words a Chinese operator's text may keep: names of programs, files, keys and formats,
// and the units and rating standards the workshop reads as symbols.
const QStringList keptWords = {
    QStringLiteral("CloseDataPrinter"),
    QStringLiteral("SaveDataProcess"),
    QStringLiteral("SerialPortName"),
    QStringLiteral("main.ini"),
    QStringLiteral("kestrel"),
    QStringLiteral("dialout"),
    QStringLiteral("Ctrl+H"),
    QStringLiteral("Word"),
    QStringLiteral("USB"),
    QStringLiteral("CSV"),
    QStringLiteral("csv"),
    QStringLiteral("PDF"),
    QStringLiteral("pdf"),
    QStringLiteral("docx"),
    QStringLiteral("doc"),
    QStringLiteral("UTC"),
    QStringLiteral("CCA"),
    QStringLiteral("mΩ"),
    QStringLiteral("V"),
    QStringLiteral("K"),
    // The program's folders, named as the operator finds them on disk.
    QStringLiteral("Data"),
    QStringLiteral("Config"),
};

// The text without placeholders, keyboard mnemonics ("(&S)"), kept words and code points ("U+%2").
QString withoutKept(QString text)
{
    // Markers are removed first, then mnemonics, then code points. "U+%2" loses "%2" and leaves
    // "U+", which codePoint's * still matches, so no stray U is left behind.
    static const QRegularExpression marker(QStringLiteral("%(\\d+|n)"));
    // Matches "(&S)" as a whole, or a lone & before a letter while keeping the letter: "&Save"
    // becomes "Save", so that word is still checked.
    static const QRegularExpression mnemonic(QStringLiteral("\\(&[A-Za-z]\\)|&(?=[A-Za-z])"));
    static const QRegularExpression codePoint(QStringLiteral("U\\+[0-9A-Fa-f]*"));
    text.remove(marker).remove(mnemonic).remove(codePoint);
    for (const QString &word : keptWords) {
        // A kept word is removed only where no ASCII letter touches it. "V" goes from "12.6 V" and
        // "K" from "3K", but "Word" stays in "Words" and "doc" stays in "docx". Matching is
        // case-sensitive, hence both "CSV" and "csv" in the list.
        const QString alone =
            QStringLiteral("(?<![A-Za-z])%1(?![A-Za-z])").arg(QRegularExpression::escape(word));
        text.remove(QRegularExpression(alone));
    }
    return text;
}

// True when any ASCII letter survives withoutKept. "Save %1 as PDF" leaves "Save  as " and gives
// true; "12.6 V" leaves "12.6 " and gives false.
bool hasLatinWord(const QString &text)
{
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    return withoutKept(text).contains(latin);
}

// Returns true at the first Han character; digits and punctuation alone give false.
bool hasChinese(const QString &text)
{
    for (const QChar ch : text) {
        if (ch.script() == QChar::Script_Han)
            return true;
    }
    return false;
}

// A vehicle's trend window over a history holding two of its visits, its texts all numbers and Chinese.
std::unique_ptr<TrendUI> trendWindow(TestAppDir &dir, std::unique_ptr<HistoryReader> &reader)
{
    const QString path = dir.path(QStringLiteral("Data/history.sqlite"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        HistoryStore store(QStringLiteral("trend-fixture"));
        if (store.open(HistorySetting{}, path, nullptr) != HistoryStore::OpenResult::Ready)
            return nullptr;
        for (int visit = 0; visit < 2; ++visit) {
            HistoryRecord test;
            test.key = QUuid::createUuid();
            // The two visits are 30 days apart: 86400000 ms a day times 30 is 2592000000 ms, more
            // than an int holds, hence the LL. Visit 1 lands at 1752592000000.
            test.testedUtcMs = 1750000000000 + visit * 86400000LL * 30;
            test.customer = QStringLiteral(u"张三");
            test.batteryModel = QStringLiteral(u"风帆 60");
            TestRecord &r = test.record;
            r.registrationNoInfo = makeRegistrationNoInfo();
            // Copies exactly 7 bytes, the two escaped bytes and the five digits, with no
            // terminating zero.
            std::memcpy(r.registrationNoInfo.registrationNo,
                        "\xBE\xA9"
                        "12345",
                        7);
            r.battery = makeBatteryResult();
            r.battery.status = 1;
            r.battery.voltage = 1260;
            // The charge falls from 90 at the first visit to 70 at the second, so the two visits
            // differ.
            r.battery.percent = static_cast<std::int16_t>(90 - 20 * visit);
            r.battery.measuredRating = 540;
            r.battery.resistance = 450;
            r.starter = makeStarterResult();
            r.charging3K = makeCharging3KResult();
            r.charging2K = makeCharging2KResult();
            r.avg2K = makeAvg2KResult();
            r.grounding = makeGroundingResult();
            if (!store.insertRecord(test))
                return nullptr;
        }
    }
    reader = std::make_unique<HistoryReader>(HistorySetting{}, path);
    auto trend = std::make_unique<TrendUI>(reader.get(), QStringLiteral(u"京12345"));
    QSignalSpy shown(trend.get(), &TrendUI::chartsShown);
    // Waits at most 10 s, and counts the window as ready only when chartsShown fired with true as
    // its first argument.
    if (!shown.wait(10000) || !shown.first().first().toBool())
        return nullptr;
    return trend;
}

// Every text a widget and its children show the operator.
QStringList shownTexts(const QWidget &top)
{
    QList<const QWidget *> widgets{&top};
    for (const QWidget *child : top.findChildren<QWidget *>())
        widgets.append(child);
    QStringList texts;
    const auto add = [&texts](const QWidget *widget, const char *what, const QString &text) {
        if (!text.trimmed().isEmpty())
            texts << QStringLiteral("%1.%2: %3").arg(widget->objectName(), QLatin1String(what), text);
    };
    for (const QWidget *widget : widgets) {
        // Hidden children are skipped, but the top widget never is, even before it is shown.
        if (!widget->isVisibleTo(&top) && widget != &top)
            continue;
        // Only windows contribute a title, since a child's windowTitle is not on screen.
        add(widget, "windowTitle", widget->isWindow() ? widget->windowTitle() : QString());
        add(widget, "toolTip", widget->toolTip());
        add(widget, "accessibleName", widget->accessibleName());
        add(widget, "accessibleDescription", widget->accessibleDescription());
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            add(widget, "text", label->text());
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            add(widget, "text", button->text());
        if (const auto *edit = qobject_cast<const QLineEdit *>(widget)) {
            add(widget, "placeholder", edit->placeholderText());
            // An editable field holds what the operator typed, so only a read-only field's text
            // belongs to the program.
            if (edit->isReadOnly())
                add(widget, "text", edit->text());
        }
        // The folders a file dialog lists are the file system's, not texts of the program.
        if (const auto *combo = qobject_cast<const QComboBox *>(widget);
            combo && combo->objectName() != QLatin1String("lookInCombo")) {
            for (int i = 0; i < combo->count(); ++i)
                add(widget, "item", combo->itemText(i));
        }
        // Header sections are read through the model's headerData, as the view draws them.
        if (const auto *header = qobject_cast<const QHeaderView *>(widget); header && header->model()) {
            for (int i = 0; i < header->count(); ++i)
                add(widget, "header",
                    header->model()->headerData(i, header->orientation(), Qt::DisplayRole).toString());
        }
    }
    return texts;
}

// The lines of the list that still hold a Latin word outside the kept ones.
QStringList englishLeft(const QStringList &texts)
{
    QStringList left;
    for (const QString &line : texts) {
        // section(": ", 1) keeps everything after the first ": ", so the Latin object and property
        // names are not checked, while a text with its own colon, such as "Title: %1", stays
        // whole.
        const QString text = line.section(QStringLiteral(": "), 1);
        if (hasLatinWord(text))
            left << line;
    }
    return left;
}

struct ProgramRun
{
    // finished tells a timed-out run apart, because runProgram always overwrites exitCode.
    bool finished = false;
    int exitCode = -1;
    QString output;
};

ProgramRun runProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Merges stderr into stdout so output holds the program's messages in the order they were
    // printed, for the failure message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ProgramRun run;
    // After 60 s without finishing, the process is killed and given up to 5 s more before its exit
    // code and output are read.
    run.finished = process.waitForFinished(60000);
    if (!run.finished)
        process.kill();
    process.waitForFinished(5000);
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

// Puts the built translation where kestrel looks for it in the test's application tree.
bool placeTranslation(TestAppDir &dir)
{
    QDir().mkpath(dir.path(QStringLiteral("Translations")));
    return QFile::copy(builtQm, dir.path(QStringLiteral("Translations/kestrel_zh_CN.qm")));
}

// The artwork's caption table of a language: "USB" -> "USB Port", "QueryData_1" -> "Query", ...
QHash<QString, QString> artworkCaptions(const QString &language)
{
    QFile file(QStringLiteral(KESTREL_SOURCE_DIR "/assets/captions/%1.cmake").arg(language));
    QHash<QString, QString> captions;
    if (!file.open(QIODevice::ReadOnly))
        return captions;
    static const QRegularExpression entry(QStringLiteral("^set\\(CAPTION_(\\w+) \"([^\"]*)\"\\)"),
                                          QRegularExpression::MultilineOption);
    const QString text = QString::fromUtf8(file.readAll());
    for (auto it = entry.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        captions.insert(match.captured(1), match.captured(2));
    }
    return captions;
}

// What a picture's artwork says as one line: a two-line face joined as it reads ("Query Data",
// "查询数据"), a section picture as "<section>: <result>".
QString artworkCaption(const QHash<QString, QString> &captions, const QString &fileName, bool chinese)
{
    const QString base = QFileInfo(fileName).completeBaseName();
    if (captions.contains(base))
        return captions.value(base);
    if (captions.contains(base + QStringLiteral("_1")))
        return captions.value(base + QStringLiteral("_1")) + (chinese ? QString() : QStringLiteral(" ")) +
               captions.value(base + QStringLiteral("_2"));
    const QStringList parts = base.split(QLatin1Char('-'));
    if (parts.size() == 2)
        return captions.value(QStringLiteral("SECTION_") + parts.at(0)) +
               (chinese ? QStringLiteral(u"\uff1a") : QStringLiteral(": ")) +
               captions.value(QStringLiteral("RESULT_") + parts.at(1));
    return QString();
}

// The caption of a shown text as it is read out: without its keyboard mnemonic.
QString withoutMnemonic(QString text)
{
    static const QRegularExpression cjk(QStringLiteral("\\(&[^&]\\)"));
    return text.remove(cjk).remove(QLatin1Char('&'));
}

} // namespace

class tst_Translations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void languageChoice_data();
    void languageChoice();
    void everyTextIsTranslated();
    void sourcesAndTranslationAgree();
    void translatedText_data();
    void translatedText();
    void installAndBack();
    void windowsSpeakChinese_data();
    void windowsSpeakChinese();
    void runLogStaysEnglish();
    void captionsMatchTheArtwork_data();
    void captionsMatchTheArtwork();
    void accessibleNamesAreTheCaptions_data();
    void accessibleNamesAreTheCaptions();
    void qtWidgetDatesFollowTheLanguage();

private:
    // initTestCase fills this once; everyTextIsTranslated, sourcesAndTranslationAgree and
    // translatedText_data read it. QtTest runs initTestCase before the data functions of the other
    // tests, so their rows see it filled.
    QList<TsMessage> m_messages;
};

void tst_Translations::initTestCase()
{
    // The tests never follow the machine's language: each says which one it wants.
    QLocale::setDefault(QLocale::c());
    // The whole run fails early if the .ts can't be read, holds 100 messages or fewer, or the .qm
    // was not built.
    QString error;
    m_messages = readTs(tsPath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(m_messages.size() > 100);
    QVERIFY2(QFile::exists(builtQm), qPrintable(builtQm));
}

void tst_Translations::cleanup()
{
    // QtTest calls this after each test function and after each of its data rows.
    Language::uninstall();
}

void tst_Translations::languageChoice_data()
{
    // The rows expect that "system", an empty setting or an unknown one follows the system locale.
    // Any Chinese locale, zh_SG and zh_TW included, gives zh_CN, and any other gives en. An
    // explicit en or zh_CN wins over the system; the setting is trimmed and matched without case,
    // and a bare "zh" counts as unknown.
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("systemLocale");
    QTest::addColumn<QString>("expected");

    QTest::newRow("system, C") << "system"
                               << "C"
                               << "en";
    QTest::newRow("system, English") << "system"
                                     << "en_US"
                                     << "en";
    QTest::newRow("system, German") << "system"
                                    << "de_DE"
                                    << "en";
    QTest::newRow("system, mainland China") << "system"
                                            << "zh_CN"
                                            << "zh_CN";
    QTest::newRow("system, Singapore Chinese") << "system"
                                               << "zh_SG"
                                               << "zh_CN";
    QTest::newRow("system, Taiwan") << "system"
                                    << "zh_TW"
                                    << "zh_CN";
    QTest::newRow("en on a Chinese system") << "en"
                                            << "zh_CN"
                                            << "en";
    QTest::newRow("zh_CN on an English system") << "zh_CN"
                                                << "en_US"
                                                << "zh_CN";
    QTest::newRow("zh_CN on C") << "zh_CN"
                                << "C"
                                << "zh_CN";
    QTest::newRow("case and blanks") << " Zh_Cn "
                                     << "en_US"
                                     << "zh_CN";
    QTest::newRow("garbage follows the system, English") << "klingon"
                                                         << "en_GB"
                                                         << "en";
    QTest::newRow("garbage follows the system, Chinese") << "zh"
                                                         << "zh_CN"
                                                         << "zh_CN";
    QTest::newRow("empty follows the system") << ""
                                              << "zh_CN"
                                              << "zh_CN";
}

void tst_Translations::languageChoice()
{
    QFETCH(QString, setting);
    QFETCH(QString, systemLocale);
    QFETCH(QString, expected);
    QCOMPARE(Language::codeFor(setting, QLocale(systemLocale)), expected);
}

void tst_Translations::everyTextIsTranslated()
{
    QStringList unfinished;
    for (const TsMessage &message : std::as_const(m_messages)) {
        // A message counts as unfinished when it has any type (unfinished, vanished or obsolete)
        // or an empty translation.
        if (!message.type.isEmpty() || message.translation.isEmpty())
            unfinished << message.context + QStringLiteral("::") + message.source + QStringLiteral(" (") +
                              message.type + QLatin1Char(')');
    }
    QVERIFY2(unfinished.isEmpty(), qPrintable(unfinished.join(QLatin1Char('\n'))));
}

void tst_Translations::sourcesAndTranslationAgree()
{
    // lupdate run over the sources on a copy of the translation: a text added or changed in the
    // code shows as unfinished, one removed from the code as a message fewer.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("kestrel_zh_CN.ts"));
    QVERIFY(QFile::copy(tsPath, copy));
    // Makes the copy writable by its owner, whatever permissions it took from the source tree,
    // because lupdate rewrites it in place.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    // -no-obsolete drops texts the code no longer has, so they show up as a smaller count.
    // -locations none keeps file positions out, and "@" reads the source files from
    // operator-sources.lst.
    const ProgramRun run =
        runProgram(QStringLiteral(LUPDATE_PROGRAM),
                   {QStringLiteral("-no-obsolete"), QStringLiteral("-locations"), QStringLiteral("none"),
                    QLatin1Char('@') + sourceList, QStringLiteral("-ts"), copy});
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
    QString error;
    const QList<TsMessage> updated = readTs(copy, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList unfinished;
    for (const TsMessage &message : updated) {
        if (!message.type.isEmpty())
            unfinished << message.context + QStringLiteral("::") + message.source;
    }
    QVERIFY2(unfinished.isEmpty(), qPrintable(QStringLiteral("not translated:\n") + unfinished.join(u'\n')));
    // Both counts come from readTs, so numerus messages are counted the same way on each side.
    QCOMPARE(updated.size(), m_messages.size());
}

void tst_Translations::translatedText_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<bool>("numerus");
    for (const TsMessage &message : std::as_const(m_messages)) {
        // Adds one row per message, tagged with its context and the first 60 characters of its
        // source.
        const QString tag = message.context + QStringLiteral("::") + message.source.left(60);
        QTest::newRow(qPrintable(tag))
            << message.context << message.source << message.comment << message.numerus;
    }
}

void tst_Translations::translatedText()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, comment);
    QFETCH(bool, numerus);

    // Each row builds its own application tree and installs zh_CN into it.
    TestAppDir dir;
    QVERIFY(placeTranslation(dir));
    QVERIFY(Language::install(QStringLiteral("zh_CN")));
    const QByteArray contextBytes = context.toUtf8();
    const QByteArray sourceBytes = source.toUtf8();
    const QByteArray commentBytes = comment.toUtf8();
    // The comment is passed as disambiguation only when present. A numerus text is asked for n =
    // 2, any other with -1. The byte arrays hold the UTF-8 buffers that translate() reads.
    const QString chinese =
        QCoreApplication::translate(contextBytes.constData(), sourceBytes.constData(),
                                    comment.isEmpty() ? nullptr : commentBytes.constData(), numerus ? 2 : -1);

    QVERIFY(!chinese.trimmed().isEmpty());
    // Every value the code fills in still has its place; a count (%n) is filled in by translate().
    QSet<QString> expected = placeholders(source);
    // Example: for "Deleted %n record(s) of %1" the expected set starts as {"%n", "%1"}.
    // translate() fills %n with 2, so the result must contain '2' and its markers must be exactly
    // {"%1"}.
    if (numerus) {
        QVERIFY2(expected.remove(QStringLiteral("%n")), "a count text counts");
        QVERIFY2(chinese.contains(QLatin1Char('2')), qPrintable(chinese));
    }
    QCOMPARE(placeholders(chinese), expected);
    // Different from the English unless the English holds nothing but values, units and names.
    if (hasLatinWord(source)) {
        QVERIFY2(chinese != source, qPrintable(chinese));
        QVERIFY2(hasChinese(chinese), qPrintable(chinese));
    }
    QVERIFY2(!hasLatinWord(chinese), qPrintable(chinese));
    // Texts reach the run log's neighbours, main.ini and documents as GBK: each must survive it.
    QCOMPARE(Codec::toText(Codec::toBytes(chinese)), chinese);
}

void tst_Translations::installAndBack()
{
    TestAppDir dir;
    QVERIFY(placeTranslation(dir));
    QVERIFY(Language::install(QStringLiteral("zh_CN")));
    QCOMPARE(Language::code(), QStringLiteral("zh_CN"));
    QCOMPARE(QCoreApplication::translate("MainUI", "Query Data"), QStringLiteral("查询数据"));
    // Qt's own texts, from the Debian package's qtbase translation.
    {
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    }
    // The tester's date reads year first in Chinese.
    TestDate date = makeTestDate();
    date.year = 2026;
    date.month = 3;
    date.day = 7;
    QCOMPARE(ReportRules::dateText(date), QStringLiteral("2026-03-07"));

    // Switching back to en in the same process must bring back both kestrel's English text and the
    // day-first date.
    QVERIFY(Language::install(QStringLiteral("en")));
    QCOMPARE(Language::code(), QStringLiteral("en"));
    QCOMPARE(QCoreApplication::translate("MainUI", "Query Data"), QStringLiteral("Query Data"));
    QCOMPARE(ReportRules::dateText(date), QStringLiteral("07-03-2026"));
    {
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        // The English Cancel may carry a mnemonic '&', which is removed before comparing.
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text().remove(u'&'), QStringLiteral("Cancel"));
    }

    // Without kestrel's own file the texts stay English, and install says it was incomplete.
    QVERIFY(QFile::remove(dir.path(QStringLiteral("Translations/kestrel_zh_CN.qm"))));
    QVERIFY(!Language::install(QStringLiteral("zh_CN")));
    QCOMPARE(QCoreApplication::translate("MainUI", "Query Data"), QStringLiteral("Query Data"));
}

void tst_Translations::windowsSpeakChinese_data()
{
    // Row values are matched by prefix, substring or suffix, not equality, so "main, printing off"
    // takes the main window branch and "doc settings, refused" the dialog branch.
    QTest::addColumn<QString>("window");
    QTest::newRow("main window") << "main";
    QTest::newRow("main window, printing off") << "main, printing off";
    QTest::newRow("history window") << "history";
    QTest::newRow("trend window") << "trend";
    QTest::newRow("document settings") << "doc settings";
    QTest::newRow("document settings, refused title") << "doc settings, refused";
    QTest::newRow("Qt file dialog") << "file dialog";
}

void tst_Translations::windowsSpeakChinese()
{
    QFETCH(QString, window);
    const bool printingOff = window.contains(QLatin1String("printing off"));
    // Only the "printing off" row passes CloseDataPrinter=1 to the environment.
    UiTestEnvironment env(printingOff ? QStringList{QStringLiteral("CloseDataPrinter=1")} : QStringList{});
    QVERIFY(env.isReady());
    env.writePictures();
    QVERIFY(placeTranslation(env.dir()));
    QVERIFY(Language::install(QStringLiteral("zh_CN")));

    QStringList texts;
    if (window.startsWith(QLatin1String("main"))) {
        MainUI main;
        main.searchPortsAtStart(); // with no service manager to ask, no tester is found
        QVERIFY(!main.isSearchingPorts());
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        texts = shownTexts(main);
        QVERIFY2(!main.statusText().isEmpty(), "the status line says why no tester is listed");
    } else if (window == QLatin1String("history")) {
        // The History window needs the manager running and Ready first. The window lives in its
        // own block, so it is destroyed before the manager is deactivated, exited and destroyed,
        // in that order.
        HistoryManager *history = HistoryManager::instance();
        QVERIFY(history->initialize());
        QVERIFY(history->active());
        QTRY_COMPARE(history->state(), HistoryManager::State::Ready);
        {
            HistoryUI historyWindow(ConfigManager::instance()->historySetting());
            historyWindow.show();
            QVERIFY(QTest::qWaitForWindowExposed(&historyWindow));
            const auto *status = historyWindow.findChild<QLabel *>(QStringLiteral("statusLabel"));
            if (status)
                QTRY_VERIFY(!status->text().isEmpty());
            texts = shownTexts(historyWindow);
        }
        history->deactive();
        history->exit();
        HistoryManager::destroyInstance();
        // The exported file speaks the same language as the window.
        texts << QStringLiteral("csv: ") + HistoryCsv::headerFields().join(QLatin1Char(','));
    } else if (window == QLatin1String("trend")) {
        // reader is declared before trend, so it is destroyed after the window that holds its
        // pointer.
        std::unique_ptr<HistoryReader> reader;
        std::unique_ptr<TrendUI> trend = trendWindow(env.dir(), reader);
        QVERIFY(trend);
        trend->show();
        QVERIFY(QTest::qWaitForWindowExposed(trend.get()));
        texts = shownTexts(*trend);
        // trendWindow wrote two visits, hence the shown texts must count "2 次检测".
        QVERIFY2(texts.join(u'\n').contains(QStringLiteral(u"2 次检测")), qPrintable(texts.join(u'\n')));
    } else if (window.startsWith(QLatin1String("doc settings"))) {
        DocSettingUI dialog;
        // The refused row puts U+1F600 into the title, a character the tst_SavePath rows treat as
        // outside GBK. It then expects some shown text to name the title field, 标题.
        if (window.endsWith(QLatin1String("refused")))
            dialog.findChild<QLineEdit *>(QStringLiteral("titleEdit"))
                ->setText(QStringLiteral(u"报告 \U0001F600"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        texts = shownTexts(dialog);
        if (window.endsWith(QLatin1String("refused")))
            QVERIFY2(texts.join(u'\n').contains(QStringLiteral(u"标题")), qPrintable(texts.join(u'\n')));
    } else {
        // DontUseNativeDialog makes Qt build the dialog from its own widgets, so shownTexts can
        // walk them and their Chinese comes from Qt's translation.
        QFileDialog dialog(nullptr, QCoreApplication::translate("MainUI", "Save File"), env.dir().root());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        texts = shownTexts(dialog);
    }
    // An empty list would pass englishLeft trivially, so at least one text must have been
    // collected.
    QVERIFY(!texts.isEmpty());
    const QStringList left = englishLeft(texts);
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("English left:\n") + left.join(QLatin1Char('\n'))));
}

void tst_Translations::runLogStaysEnglish()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    env.writePictures();
    QVERIFY(placeTranslation(env.dir()));
    QVERIFY(Language::install(QStringLiteral("zh_CN")));
    const QString missingFolder = env.dir().path(QStringLiteral("nowhere/report.pdf"));
    {
        MainUI main;
        int offered = 0;
        // The chooser returns the path in a missing folder on its first call and an empty string
        // on any later call.
        main.setSaveFileChooser(
            [&](QWidget *, MainUI::SaveDialogSetup &) { return offered++ == 0 ? missingFolder : QString(); });
        main.saveAsClicked();
        // The operator sees the refusal in Chinese, while the run log must carry the English
        // reason followed by the path.
        QCOMPARE(main.statusText(), QStringLiteral("未保存：文件夹不存在"));
    }
    const QStringList lines = env.runLogLines();
    const QString expected =
        QStringLiteral("MainUI Save As refused, Reason:the folder does not exist, Doc Path:") + missingFolder;
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                         [&](const QString &line) { return line.endsWith(expected); }),
             qPrintable(lines.join(QLatin1Char('\n'))));
    // Every line of the run log is checked for Han characters, not only the refusal line.
    for (const QString &line : lines)
        QVERIFY2(!hasChinese(line), qPrintable(line));
}

void tst_Translations::captionsMatchTheArtwork_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("picture");
    // Sixteen named pictures plus six sections times the results 0, 1, 2 and 4 make 40 pictures,
    // so 80 rows over the two languages.
    QStringList pictures{QStringLiteral("USB.png"),
                         QStringLiteral("Customer.png"),
                         QStringLiteral("BatteryModel.png"),
                         QStringLiteral("Date.png"),
                         QStringLiteral("RegistrationNo.png"),
                         QStringLiteral("Capacity.png"),
                         QStringLiteral("Title.png"),
                         QStringLiteral("Header.png"),
                         QStringLiteral("Footer.png"),
                         QStringLiteral("AddReport.png"),
                         QStringLiteral("DocHeader.png"),
                         QStringLiteral("QueryData.png"),
                         QStringLiteral("Printer.png"),
                         QStringLiteral("SaveAs.png"),
                         QStringLiteral("History.png"),
                         QStringLiteral("Cancel.png")};
    for (int section = 1; section <= 6; ++section) {
        for (int result : {0, 1, 2, 4})
            pictures << QStringLiteral("%1-%2.png").arg(section).arg(result);
    }
    for (const char *language : {"en", "zh_CN"}) {
        for (const QString &picture : pictures)
            QTest::addRow("%s %s", language, qPrintable(picture)) << QString::fromLatin1(language) << picture;
    }
}

// One table of captions: what the artwork draws is what screen readers and tooltips say.
void tst_Translations::captionsMatchTheArtwork()
{
    QFETCH(QString, language);
    QFETCH(QString, picture);
    // Any language other than "en" is joined the Chinese way in artworkCaption.
    const bool chinese = language != QLatin1String("en");
    const QString drawn = artworkCaption(artworkCaptions(language), picture, chinese);
    QVERIFY2(!drawn.isEmpty(), qPrintable(picture));
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    QVERIFY(placeTranslation(env.dir()));
    QVERIFY(Language::install(language));
    // The artwork writes results in capitals in English; read out, case does not matter.
    QCOMPARE(Captions::ofPicture(picture).toCaseFolded(), drawn.toCaseFolded());
}

void tst_Translations::accessibleNamesAreTheCaptions_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("window");
    for (const char *language : {"en", "zh_CN"}) {
        for (const char *window : {"main", "doc settings", "history", "trend"})
            QTest::addRow("%s %s", language, window)
                << QString::fromLatin1(language) << QString::fromLatin1(window);
    }
}

// Walks the accessibility tree: every control that takes focus is read out by the caption the
// operator sees for it (the picture's, or the text on or beside it).
void tst_Translations::accessibleNamesAreTheCaptions()
{
    QFETCH(QString, language);
    QFETCH(QString, window);
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    env.writePictures();
    QVERIFY(placeTranslation(env.dir()));
    QVERIFY(Language::install(language));
    const QHash<QString, QString> artwork = artworkCaptions(language);
    const bool chinese = language != QLatin1String("en");
    // Gives a picture's caption from this language's artwork table.
    const auto drawn = [&](const char *picture) {
        return artworkCaption(artwork, QString::fromLatin1(picture), chinese);
    };

    std::unique_ptr<HistoryReader> reader; // of the trend window, which it outlives
    std::unique_ptr<QWidget> top;
    QHash<QString, QString> expected; // object name -> caption
    if (window == QLatin1String("main")) {
        top = std::make_unique<MainUI>();
        expected = {{QStringLiteral("usbComboBox"), drawn("USB.png")},
                    {QStringLiteral("customerEdit"), drawn("Customer.png")},
                    {QStringLiteral("batteryModelEdit"), drawn("BatteryModel.png")},
                    {QStringLiteral("addReportButton"), drawn("AddReport.png")},
                    {QStringLiteral("docSettingButton"), drawn("DocHeader.png")},
                    {QStringLiteral("queryDataButton"), drawn("QueryData.png")},
                    {QStringLiteral("printerButton"), drawn("Printer.png")},
                    {QStringLiteral("saveAsButton"), drawn("SaveAs.png")},
                    {QStringLiteral("historyButton"), drawn("History.png")}};
        // The Stop button has no picture, so its caption is its own text without the mnemonic.
        auto *stop = top->findChild<QPushButton *>(QStringLiteral("stopQueryButton"));
        QVERIFY(stop);
        expected.insert(stop->objectName(), withoutMnemonic(stop->text()));
    } else if (window == QLatin1String("doc settings")) {
        top = std::make_unique<DocSettingUI>();
        expected = {{QStringLiteral("titleEdit"), drawn("Title.png")},
                    {QStringLiteral("headerEdit"), drawn("Header.png")},
                    {QStringLiteral("footerEdit"), drawn("Footer.png")},
                    {QStringLiteral("acceptButton"), drawn("SaveAs.png")},
                    {QStringLiteral("rejectButton"), drawn("Cancel.png")}};
    } else if (window == QLatin1String("trend")) {
        top = trendWindow(env.dir(), reader);
        QVERIFY(top);
        const auto shown = [&](const char *name) {
            const QObject *object = top->findChild<QObject *>(QString::fromLatin1(name));
            return object ? withoutMnemonic(object->property("text").toString()) : QString();
        };
        // The visits table is read out as the translated "Tests of %1", filled with the
        // registration that trendWindow opens.
        expected = {{QStringLiteral("visitsTable"),
                     QCoreApplication::translate("TrendUI", "Tests of %1").arg(QStringLiteral(u"京12345"))},
                    {QStringLiteral("openButton"), shown("openButton")},
                    {QStringLiteral("saveReportButton"), shown("saveReportButton")},
                    {QStringLiteral("printButton"), shown("printButton")}};
    } else {
        top = std::make_unique<HistoryUI>(HistorySetting{});
        const auto shown = [&](const char *name) {
            const QObject *object = top->findChild<QObject *>(QString::fromLatin1(name));
            return object ? withoutMnemonic(object->property("text").toString()) : QString();
        };
        // In the History window several controls are named by what sits beside them: the search
        // field by searchLabel, both date edits by the check box and toLabel, and the table by the
        // window title.
        expected = {{QStringLiteral("searchEdit"), shown("searchLabel")},
                    {QStringLiteral("dateRangeCheckBox"), shown("dateRangeCheckBox")},
                    {QStringLiteral("fromDateEdit"), shown("dateRangeCheckBox")},
                    {QStringLiteral("toDateEdit"), shown("toLabel")},
                    {QStringLiteral("followUpCheckBox"), shown("followUpCheckBox")},
                    {QStringLiteral("historyTableView"), top->windowTitle()},
                    {QStringLiteral("openButton"), shown("openButton")},
                    {QStringLiteral("trendButton"), shown("trendButton")},
                    {QStringLiteral("deleteButton"), shown("deleteButton")},
                    {QStringLiteral("exportButton"), shown("exportButton")}};
    }
    top->show();
    QVERIFY(QTest::qWaitForWindowExposed(top.get()));

    QStringList named;
    // Breadth-first walk: a node's children are queued before the node is checked, so every
    // accessible descendant of the window is visited; a null interface fails the test.
    QList<QAccessibleInterface *> pending{QAccessible::queryAccessibleInterface(top.get())};
    while (!pending.isEmpty()) {
        QAccessibleInterface *node = pending.takeFirst();
        QVERIFY(node);
        for (int i = 0; i < node->childCount(); ++i)
            pending << node->child(i);
        auto *widget = qobject_cast<QWidget *>(node->object());
        // Only focusable widgets with a known caption are compared; the window itself and nodes
        // without a widget are passed over.
        if (!widget || widget == top.get() || !(widget->focusPolicy() & Qt::TabFocus) ||
            !expected.contains(widget->objectName()))
            continue;
        // The match is exact, so a leftover mnemonic or extra words in the accessible name fail
        // it.
        QCOMPARE(node->text(QAccessible::Name), expected.value(widget->objectName()));
        named << widget->objectName();
    }
    // Every control of the window that takes focus is among them, the hidden Stop too.
    for (const QWidget *widget : top->findChildren<QWidget *>()) {
        // Qt's inner widgets are left out: names starting with "qt_", children of spin boxes and
        // combo boxes, and widgets hidden under the window.
        if ((widget->focusPolicy() & Qt::TabFocus) &&
            !widget->objectName().startsWith(QLatin1String("qt_")) && widget->parentWidget() &&
            !qobject_cast<QAbstractSpinBox *>(widget->parentWidget()) &&
            !qobject_cast<QComboBox *>(widget->parentWidget()) && widget->isVisibleTo(top.get()))
            QVERIFY2(expected.contains(widget->objectName()),
                     qPrintable(QStringLiteral("no caption known for ") + widget->objectName()));
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const auto *widget = top->findChild<QWidget *>(it.key());
        QVERIFY2(widget, qPrintable(it.key()));
        QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
        // A visible control must have been met in the tree; a hidden one is checked through its
        // accessibleName instead.
        if (widget->isVisibleTo(top.get()))
            QVERIFY2(named.contains(it.key()), qPrintable(it.key() + QStringLiteral(" not in the tree")));
        else
            QCOMPARE(widget->accessibleName(), it.value());
    }
}

// Qt's own widgets (the History window's calendar pop-ups, message boxes) take month and day
// names from the default locale, which follows the setting from the start.
void tst_Translations::qtWidgetDatesFollowTheLanguage()
{
    // main.ini is written with CRLF line ends under [Basic]; setDefaultLocale reads it and returns
    // the chosen code.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile ini(dir.filePath(QStringLiteral("main.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Basic]\r\nLanguage=zh_CN\r\n");
    ini.close();

    QCOMPARE(Language::setDefaultLocale(ini.fileName()), QStringLiteral("zh_CN"));
    // The guard puts the C locale back when the function returns, even after a failed check, so
    // later tests keep the default that initTestCase set.
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    QCOMPARE(QLocale().language(), QLocale::Chinese);
    QCalendarWidget calendar;
    // A December date gives the month button a month name to check.
    calendar.setSelectedDate(QDate(2026, 12, 13));
    calendar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&calendar));
    // qt_calendar_monthbutton is the tool button in which QCalendarWidget shows the month.
    const auto *month = calendar.findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
    QVERIFY(month);
    QVERIFY2(hasChinese(month->text()) && !hasLatinWord(month->text()), qPrintable(month->text()));
    // Besides the calendar's month name, the locale's short date format must be free of Latin
    // letters.
    const QString shortDate = QLocale().toString(QDate(2026, 12, 13), QLocale::ShortFormat);
    QVERIFY2(!hasLatinWord(shortDate), qPrintable(shortDate));
}

QTEST_MAIN(tst_Translations)
#include "tst_Translations.moc"
