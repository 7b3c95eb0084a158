#include <QTest>

#include <cstdlib>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileSystemModel>
#include <QTemporaryDir>

#include "Language.h"

// Qt's file dialog lists files with their dates in the system locale, which Qt reads once, as the
// application object is made. With Language=zh_CN those dates are Chinese on an English system:
// main.ini is read before the application object exists. This program sets that up in main().
class tst_LanguageStartup : public QObject
{
    Q_OBJECT

private slots:
    void fileDialogDatesFollowTheLanguage();
};

void tst_LanguageStartup::fileDialogDatesFollowTheLanguage()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("report.docx")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QDateTime modified(QDate(2026, 12, 13), QTime(9, 11));
    QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();

    // The model behind Qt's file dialog, as the dialog uses it.
    QFileSystemModel model;
    model.setRootPath(folder.path());
    QTRY_VERIFY(model.index(file.fileName()).isValid());
    const QModelIndex date = model.index(file.fileName()).siblingAtColumn(3);
    QTRY_VERIFY(!model.data(date).toString().isEmpty());
    QCOMPARE(model.data(date).toString(),
             QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat));
}

int main(int argc, char *argv[])
{
    // The machine's own locale is English (C in CI); LC_ALL would override any choice.
    qunsetenv("LC_ALL");
    qputenv("LC_TIME", "C");
    QTemporaryDir config;
    if (!config.isValid())
        return 1;
    const QString ini = config.filePath(QStringLiteral("main.ini"));
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly) || file.write("[Basic]\r\nLanguage=zh_CN\r\n") < 0)
        return 1;
    file.close();
    Language::prepareSystemLocale(ini);
    QApplication application(argc, argv);
    tst_LanguageStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_LanguageStartup.moc"
