#pragma once

#include <optional>

#include <QLocale>
#include <QString>

// The language of the operator's texts: main.ini Basic/Language holds "system" (the default), "en"
// or "zh_CN". It is chosen once at start-up, when the translations are installed, and holds for the
// life of the process, so every caption, picture and document of one run speaks the same language.
// The run log stays English whatever is chosen.
namespace Language {

inline constexpr char16_t systemSetting[] = u"system";
inline constexpr char16_t english[] = u"en";
inline constexpr char16_t chinese[] = u"zh_CN";

// The setting in its written form ("system", "en" or "zh_CN"), case and surrounding blanks
// ignored; nothing for any other text.
std::optional<QString> normalizedSetting(const QString &text);

// The language a valid setting means on a system of the given locale: "zh_CN" or "en". "system"
// gives "zh_CN" for every Chinese locale and "en" for all others.
QString codeFor(const QString &setting, const QLocale &systemLocale);

// The effective language code of this process: "en" before install() and for English, "zh_CN"
// for Simplified Chinese. Picture and text lookups ask this.
QString code();

// The folder kestrel's own translations are read from: <bin>/../Translations.
QString translationsDir();

// Installs kestrel's and Qt's own translations for the setting (see normalizedSetting) on the
// running application, after removing any installed earlier; nothing for English. Returns whether
// every file needed was loaded (a missing file leaves those texts English). GUI thread.
bool install(const QString &setting);

// The locale of a language code: the system's when it speaks that language already, else the
// language's own ("zh_CN" gives Chinese, China).
QLocale localeFor(const QString &code, const QLocale &systemLocale);

// Makes the language main.ini at iniPath chooses (Basic/Language, "system" when missing or
// unreadable) the default locale, so that Qt's dialogs and the dates they show speak it. The
// default locale may change only while no other thread runs: call before any manager starts.
// Returns the language code.
QString setDefaultLocale(const QString &iniPath);

// Qt reads the system locale once, when the application object is made, and its file dialog shows
// dates in that locale whatever the default one is. Call before the application object exists: when
// main.ini at iniPath chooses a language explicitly, the environment's time format (LC_TIME) is set
// to it; "system", a missing key or an unreadable file leave the environment alone. (LC_ALL, when
// set, still wins over it, as it does for every program.)
void prepareSystemLocale(const QString &iniPath);

// Takes the installed translations off again and goes back to "en"; called before the application
// object goes, so no translator outlives it. GUI thread.
void uninstall();

} // namespace Language
