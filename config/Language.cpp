/*
 * Maps the Basic/Language setting to an effective code, keeps that code behind a mutex so any
 * thread can read it, and puts the two translators on the application or takes them off.
 * setDefaultLocale and prepareSystemLocale each read main.ini themselves. install() first clears
 * everything through uninstall(), then records the chosen code, and loads translations only for a
 * language other than English. Each translator is held in a unique_ptr slot, and it is taken off
 * the application before the slot frees it.
 */
#include "Language.h"

#include <memory>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QMutex>
#include <QTranslator>

#include "AppPaths.h"
#include "IniFile.h"

namespace Language {

namespace {

QMutex s_lock;
// Starts as English, so code() answers "en" until install() records a choice.
QString s_code = QString::fromUtf16(english);     // guarded by s_lock
std::unique_ptr<QTranslator> s_kestrelTranslator; // GUI thread only
std::unique_ptr<QTranslator> s_qtTranslator;      // GUI thread only

void setCode(const QString &code)
{
    QMutexLocker locker(&s_lock);
    s_code = code;
}

// Loads one translation and installs it; the translator is kept only when it loaded.
bool installFrom(std::unique_ptr<QTranslator> &slot, const QString &fileName, const QString &folder)
{
    auto translator = std::make_unique<QTranslator>();
    // On a failed load the new translator is freed here, and the slot stays empty as uninstall()
    // left it.
    if (!translator->load(fileName, folder))
        return false;
    // Installed before the move: moving the unique_ptr hands over ownership, and the object the
    // application points at stays the same.
    QCoreApplication::installTranslator(translator.get());
    slot = std::move(translator);
    return true;
}

void removeInstalled(std::unique_ptr<QTranslator> &slot)
{
    // Removed before reset() so that the application never holds a pointer to a destroyed
    // translator.
    if (slot)
        QCoreApplication::removeTranslator(slot.get());
    slot.reset();
}

} // namespace

std::optional<QString> normalizedSetting(const QString &text)
{
    const QString trimmed = text.trimmed();
    for (const char16_t *known : {systemSetting, english, chinese}) {
        const QString name = QString::fromUtf16(known);
        // Returns the stored constant rather than the input, so " ZH_cn " comes back as "zh_CN".
        if (trimmed.compare(name, Qt::CaseInsensitive) == 0)
            return name;
    }
    return std::nullopt;
}

QString codeFor(const QString &setting, const QLocale &systemLocale)
{
    // An empty or unknown setting counts as "system".
    const QString name = normalizedSetting(setting).value_or(QString::fromUtf16(systemSetting));
    if (name == QStringView(english) || name == QStringView(chinese))
        return name;
    // Traditional-script locales (Taiwan, Hong Kong) also read Simplified Chinese better than English.
    return systemLocale.language() == QLocale::Chinese ? QString::fromUtf16(chinese)
                                                       : QString::fromUtf16(english);
}

QString code()
{
    QMutexLocker locker(&s_lock);
    return s_code;
}

QString translationsDir()
{
    return AppPaths::applicationDir() + QStringLiteral("/../Translations");
}

QLocale localeFor(const QString &code, const QLocale &systemLocale)
{
    const QLocale chosen(code);
    // For code "en", a system locale of en_GB is kept, so dates stay British. For de_DE the result
    // is QLocale("en").
    return systemLocale.language() == chosen.language() ? systemLocale : chosen;
}

QString setDefaultLocale(const QString &iniPath)
{
    IniFile ini;
    ini.load(iniPath); // an unreadable file reads as empty: "system"
    const QString code =
        codeFor(ini.value(QStringLiteral("Basic"), QStringLiteral("Language")), QLocale::system());
    QLocale::setDefault(localeFor(code, QLocale::system()));
    return code;
}

void prepareSystemLocale(const QString &iniPath)
{
    IniFile ini;
    ini.load(iniPath);
    const std::optional<QString> setting =
        normalizedSetting(ini.value(QStringLiteral("Basic"), QStringLiteral("Language")));
    // Only LC_TIME is set, so other categories of the environment stay as the user had them.
    if (!setting || *setting == QStringView(systemSetting))
        return;
    qputenv("LC_TIME", *setting == QStringView(chinese) ? QByteArrayLiteral("zh_CN.UTF-8")
                                                         : QByteArrayLiteral("en_US.UTF-8"));
}

void uninstall()
{
    removeInstalled(s_kestrelTranslator);
    removeInstalled(s_qtTranslator);
    setCode(QString::fromUtf16(english));
}

bool install(const QString &setting)
{
    uninstall();
    const QString chosen = codeFor(setting, QLocale::system());
    setCode(chosen);
    // The default locale was set by setDefaultLocale() before the managers' threads started;
    // changing it here would not be safe.
    if (chosen == QStringView(english))
        return true;
    // Both loads run even when the first fails, so a missing kestrel file still lets Qt's own
    // texts load. Example: kestrel_zh_CN present and qtbase_zh_CN missing gives false, yet
    // kestrel's texts are Chinese.
    const bool own = installFrom(s_kestrelTranslator, QStringLiteral("kestrel_") + chosen, translationsDir());
    const bool qt = installFrom(s_qtTranslator, QStringLiteral("qtbase_") + chosen,
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    return own && qt;
}

} // namespace Language
