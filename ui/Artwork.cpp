/*
 * Resolves picture files in the application's image folder. It prefers the language's subfolder
 * when the code matches a strict pattern and the file exists there, and falls back to the
 * top-level file otherwise. One process-wide language, guarded by a mutex, feeds both showOn
 * overloads. They load the picture onto a label or button and take its accessible name and tooltip
 * from Captions.
 */
#include "Artwork.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMutex>
#include <QRegularExpression>

#include "AppPaths.h"
#include "Captions.h"

namespace Artwork {

namespace {

QMutex s_lock;
QString s_language = QStringLiteral("en");

// "zh_CN", "en", "pt_BR": the code names a folder, so nothing that could leave Image/.
bool isLanguageCode(const QString &language)
{
    // Two or three lowercase letters, then optionally "_" and 2 to 8 letters or digits: "zh_CN"
    // passes, while "../x" or "en/" fail and fall back.
    static const QRegularExpression code(QStringLiteral("^[a-z]{2,3}(_[A-Za-z0-9]{2,8})?$"));
    return code.match(language).hasMatch();
}

} // namespace

QString path(const QString &fileName, const QString &language)
{
    const QString imageDir = AppPaths::imageDir();
    if (isLanguageCode(language)) {
        const QString translated = imageDir + QLatin1Char('/') + language + QLatin1Char('/') + fileName;
        // Only a regular file counts, so a folder of that name does not stop the fallback.
        if (QFileInfo(translated).isFile())
            return translated;
    }
    return imageDir + QLatin1Char('/') + fileName;
}

QPixmap picture(const QString &fileName, const QString &language)
{
    return QPixmap(path(fileName, language));
}

QString language()
{
    QMutexLocker locker(&s_lock);
    return s_language;
}

void setLanguage(const QString &language)
{
    QMutexLocker locker(&s_lock);
    s_language = language;
}

void showOn(QLabel *label, const QString &fileName)
{
    label->setPixmap(picture(fileName, language()));
    label->setAccessibleName(Captions::ofPicture(fileName));
    label->setToolTip(Captions::ofPicture(fileName));
}

void showOn(QAbstractButton *button, const QString &fileName, const QSize &iconSize)
{
    button->setIcon(QIcon(path(fileName, language())));
    button->setIconSize(iconSize);
    button->setAccessibleName(Captions::ofPicture(fileName));
    button->setToolTip(Captions::ofPicture(fileName));
}

} // namespace Artwork
