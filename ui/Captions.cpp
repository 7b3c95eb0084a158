/*
 * Maps picture file names to captions in the current translation. A fixed table of named pictures
 * is tried first; then names of the form "<section>-<verdict>" are parsed into a section and
 * verdict text. It also strips keyboard mnemonics from menu-style texts. QT_TRANSLATE_NOOP only
 * marks the English for the translation tools; each call translates in context "MainUI" at lookup
 * time.
 */
#include "Captions.h"

#include <utility>

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace Captions {

// The texts keep the context of the main window, where they were first translated.
QString ofPicture(const QString &fileName)
{
    static const std::pair<const char *, const char *> captions[] = {
        {"USB.png", QT_TRANSLATE_NOOP("MainUI", "USB Port")},
        {"Customer.png", QT_TRANSLATE_NOOP("MainUI", "Customer")},
        {"BatteryModel.png", QT_TRANSLATE_NOOP("MainUI", "Battery Model")},
        {"Date.png", QT_TRANSLATE_NOOP("MainUI", "Test Date")},
        {"RegistrationNo.png", QT_TRANSLATE_NOOP("MainUI", "Reg. No.")},
        {"Capacity.png", QT_TRANSLATE_NOOP("MainUI", "Capacity")},
        {"AddReport.png", QT_TRANSLATE_NOOP("MainUI", "Add to Report")},
        {"DocHeader.png", QT_TRANSLATE_NOOP("MainUI", "Doc Settings")},
        {"QueryData.png", QT_TRANSLATE_NOOP("MainUI", "Query Data")},
        {"Printer.png", QT_TRANSLATE_NOOP("MainUI", "Print")},
        {"SaveAs.png", QT_TRANSLATE_NOOP("MainUI", "Save As")},
        {"History.png", QT_TRANSLATE_NOOP("MainUI", "History")},
        {"Title.png", QT_TRANSLATE_NOOP("MainUI", "Title")},
        {"Header.png", QT_TRANSLATE_NOOP("MainUI", "Header")},
        {"Footer.png", QT_TRANSLATE_NOOP("MainUI", "Footer")},
        {"Cancel.png", QT_TRANSLATE_NOOP("MainUI", "Cancel")},
    };
    for (const auto &[name, caption] : captions) {
        if (fileName == QLatin1String(name))
            return QCoreApplication::translate("MainUI", caption);
    }
    // Section pictures "<section>-<result>.png": the section and its verdict.
    static const char *const sections[] = {
        QT_TRANSLATE_NOOP("MainUI", "Battery"),     QT_TRANSLATE_NOOP("MainUI", "Grounding"),
        QT_TRANSLATE_NOOP("MainUI", "Starter"),     QT_TRANSLATE_NOOP("MainUI", "Charging 3K"),
        QT_TRANSLATE_NOOP("MainUI", "Charging 2K"), QT_TRANSLATE_NOOP("MainUI", "Average 2K"),
    };
    static const char *const verdicts[] = {
        QT_TRANSLATE_NOOP("MainUI", "no result"), QT_TRANSLATE_NOOP("MainUI", "pass"),
        QT_TRANSLATE_NOOP("MainUI", "attention"), QT_TRANSLATE_NOOP("MainUI", "result 3"),
        QT_TRANSLATE_NOOP("MainUI", "replace"),
    };
    // Example: "4-2.png" gives base name "4-2" and parts ["4","2"], so section index 3 "Charging
    // 3K" and verdict 2 "attention", which yields "Charging 3K: attention".
    const QStringList parts = QFileInfo(fileName).completeBaseName().split(QLatin1Char('-'));
    // Section numbers in file names start at 1. A missing or non-numeric first part gives toInt 0
    // and so -1, which is rejected below.
    const int section = parts.value(0).toInt() - 1;
    bool isNumber = false;
    const int verdict = parts.value(1).toInt(&isNumber);
    // "7-1.png", "1-x.png" or "1-2-3.png" all return the file name unchanged.
    if (parts.size() != 2 || section < 0 || section >= 6 || !isNumber)
        return fileName;
    // Verdicts outside 0 to 4 are still shown, as "result 9" for "1-9.png".
    const QString verdictText = verdict >= 0 && verdict < 5
                                    ? QCoreApplication::translate("MainUI", verdicts[verdict])
                                    : QCoreApplication::translate("MainUI", "result %1").arg(verdict);
    return QCoreApplication::translate("MainUI", "%1: %2")
        .arg(QCoreApplication::translate("MainUI", sections[section]), verdictText);
}

QString withoutMnemonic(QString text)
{
    // The order matters: the whole CJK "(&S)" goes first, and "&&" is parked as \x01 so the
    // single-& removal cannot eat it. Example: "Save && &Quit" becomes "Save & Quit".
    static const QRegularExpression cjkMnemonic(QStringLiteral("\\(&[^&]\\)"));
    text.remove(cjkMnemonic);
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

} // namespace Captions
