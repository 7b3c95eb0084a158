/*
 * Looks up the installed font families once. For each report face that is not installed, it points
 * Qt's substitution for that face at the first candidate that is installed.
 */
#include "Fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

#include "LogManager.h"

namespace Fonts {

bool install()
{
    const QStringList families = QFontDatabase::families();
    const auto installed = [&families](const QString &family) {
        return families.contains(family, Qt::CaseInsensitive);
    };
    const auto substitute = [&installed](const QString &wanted, const QStringList &candidates) {
        if (installed(wanted))
            return true;
        for (const QString &candidate : candidates) {
            if (installed(candidate)) {
                // Candidates are tried in list order, so the earlier ones are preferred; a wanted
                // face that is already installed gets no substitution.
                QFont::insertSubstitution(wanted, candidate);
                return true;
            }
        }
        LogManager::instance()->writeRunLog(
            QStringLiteral("MainUI Font substitution failed, Font:%1").arg(wanted));
        return false;
    };
    // The section texts line up numbers with spaces; a fixed-pitch Chinese face keeps them aligned
    // as SimSun's half-width Latin letters do.
    const bool chinese =
        substitute(QStringLiteral("SimSun"),
                   {QStringLiteral("WenQuanYi Micro Hei Mono"), QStringLiteral("WenQuanYi Micro Hei"),
                    QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("AR PL UMing CN")});
    const bool latin =
        substitute(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                             QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    // Both lookups run before their results are combined, so a missing Chinese face still lets the
    // Latin one be substituted, and each failure logs its own line.
    return chinese && latin;
}

} // namespace Fonts
