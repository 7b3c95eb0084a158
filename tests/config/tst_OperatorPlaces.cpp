#include <memory>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "LogManager.h"
#include "OperatorPlaces.h"
#include "ReadOnlyFolder.h"
#include "TestAppDir.h"

// Operators who share one PC, each with a configuration folder of their own, as two accounts have.
class tst_OperatorPlaces : public QObject
{
    Q_OBJECT

private slots:
    void saveAsOpensOnlyWhereTheOperatorCanWrite_data();
    void saveAsOpensOnlyWhereTheOperatorCanWrite();
    void twoOperatorsKeepTheirOwnPlaces();
    void unwritableSettingsAreLogged();
};

namespace {

// A folder in one of the states a remembered folder can be in by the next Save As.
enum class State
{
    None,
    Writable,
    Gone,
    ReadOnly
};

} // namespace

void tst_OperatorPlaces::saveAsOpensOnlyWhereTheOperatorCanWrite_data()
{
    QTest::addColumn<int>("own");    // the operator's own last folder
    QTest::addColumn<int>("shared"); // main.ini's folder from before
    QTest::addColumn<QString>("offered");
    const auto row = [](const char *tag, State own, State shared, const char *offered) {
        QTest::newRow(tag) << int(own) << int(shared) << QString::fromLatin1(offered);
    };
    row("new operator, new PC: documents", State::None, State::None, "documents");
    row("own folder", State::Writable, State::Writable, "own");
    row("own folder deleted: documents, not the shared one", State::Gone, State::Writable, "documents");
    row("own folder read-only: documents", State::ReadOnly, State::None, "documents");
    row("new operator takes over the writable shared folder", State::None, State::Writable, "shared");
    row("shared folder of another user, not writable: documents", State::None, State::ReadOnly, "documents");
    row("shared folder deleted: documents", State::None, State::Gone, "documents");
}

void tst_OperatorPlaces::saveAsOpensOnlyWhereTheOperatorCanWrite()
{
    QFETCH(int, own);
    QFETCH(int, shared);
    QFETCH(QString, offered);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString documents = root.filePath(QStringLiteral("Documents"));
    QVERIFY(QDir().mkpath(documents));
    const auto folderIn = [&root](const QString &name, State state) {
        const QString folder = root.filePath(name);
        if (state == State::Writable || state == State::ReadOnly)
            QDir().mkpath(folder);
        return state == State::None ? QString() : folder;
    };
    const QString ownFolder = folderIn(QStringLiteral("own"), State(own));
    const QString sharedFolder = folderIn(QStringLiteral("shared"), State(shared));

    OperatorPlaces places(root.filePath(QStringLiteral("config/kestrel/kestrel.ini")), documents);
    if (!ownFolder.isEmpty())
        QVERIFY(places.setSaveFolder(ownFolder));
    std::unique_ptr<ReadOnlyFolder> readOnly;
    if (State(own) == State::ReadOnly || State(shared) == State::ReadOnly) {
        readOnly = std::make_unique<ReadOnlyFolder>(State(own) == State::ReadOnly ? ownFolder : sharedFolder);
        if (!readOnly->isReadOnly())
            QSKIP("cannot make a folder read-only here (as root that needs CAP_SYS_ADMIN)");
    }

    const QString expected = offered == QLatin1String("own")      ? ownFolder
                             : offered == QLatin1String("shared") ? sharedFolder
                                                                  : documents;
    QCOMPARE(places.saveFolder(sharedFolder), expected);
    // What is offered can be written: a Save As there is not refused.
    QVERIFY(OperatorPlaces::isWritableFolder(places.saveFolder(sharedFolder)));
}

void tst_OperatorPlaces::twoOperatorsKeepTheirOwnPlaces()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (const char *name : {"anna/Documents", "anna/reports", "bo/Documents", "bo/prints", "shop"})
        QVERIFY(QDir().mkpath(root.filePath(QString::fromLatin1(name))));
    const QString shared = root.filePath(QStringLiteral("shop"));
    OperatorPlaces anna(root.filePath(QStringLiteral("anna/.config/kestrel/kestrel.ini")),
                        root.filePath(QStringLiteral("anna/Documents")));
    OperatorPlaces bo(root.filePath(QStringLiteral("bo/.config/kestrel/kestrel.ini")),
                      root.filePath(QStringLiteral("bo/Documents")));

    QVERIFY(anna.setSaveFolder(root.filePath(QStringLiteral("anna/reports"))));
    QVERIFY(anna.setLastPrint(QStringLiteral("Workshop laser"), QString()));
    QVERIFY(bo.setLastPrint(QStringLiteral("Workshop laser"), root.filePath(QStringLiteral("bo/prints"))));

    // Anna's Save As opens where she saved; Bo, who never saved, starts in his documents folder,
    // not in hers and not in the PC's folder from before once he has one of his own.
    QCOMPARE(anna.saveFolder(shared), root.filePath(QStringLiteral("anna/reports")));
    QCOMPARE(bo.saveFolder(QString()), root.filePath(QStringLiteral("bo/Documents")));
    QVERIFY(bo.setSaveFolder(root.filePath(QStringLiteral("bo/Documents"))));
    QCOMPARE(bo.saveFolder(shared), root.filePath(QStringLiteral("bo/Documents")));
    // Printing: Bo's last print went to a file, Anna's to paper, so only Bo gets a file folder.
    QCOMPARE(bo.printFolder(shared), root.filePath(QStringLiteral("bo/prints")));
    QCOMPARE(anna.printFolder(shared), QString());
    QCOMPARE(anna.printer(QStringLiteral("Old printer")), QStringLiteral("Workshop laser"));
    // A third operator has nothing yet and takes over the printer and print folder of before.
    OperatorPlaces chen(root.filePath(QStringLiteral("chen/.config/kestrel/kestrel.ini")),
                        root.filePath(QStringLiteral("chen/Documents")));
    QCOMPARE(chen.printer(QStringLiteral("Old printer")), QStringLiteral("Old printer"));
    QCOMPARE(chen.printFolder(shared), shared);
    // The settings are each operator's own files.
    QVERIFY(QFile::exists(anna.settingsPath()));
    QVERIFY(QFile::exists(bo.settingsPath()));
    QVERIFY(!QFile::exists(chen.settingsPath()));
}

void tst_OperatorPlaces::unwritableSettingsAreLogged()
{
    TestAppDir app;
    QVERIFY(app.isValid());
    QVERIFY(LogManager::instance()->initialize() && LogManager::instance()->active());
    const QString config = app.path(QStringLiteral("home/.config/kestrel"));
    QVERIFY(QDir().mkpath(config));
    OperatorPlaces places(config + QStringLiteral("/kestrel.ini"), app.root());
    bool stored = true;
    {
        ReadOnlyFolder readOnly(config);
        if (!readOnly.isReadOnly()) {
            LogManager::instance()->deactive();
            LogManager::instance()->exit();
            QSKIP("cannot make a folder read-only here (as root that needs CAP_SYS_ADMIN)");
        }
        stored = places.setSaveFolder(app.root());
    }
    LogManager::instance()->deactive();
    LogManager::instance()->exit();
    QVERIFY(!stored);
    const QStringList lines =
        app.logLines(QStringLiteral("Run")).filter(QStringLiteral("OperatorPlaces Write Failed"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(config + QStringLiteral("/kestrel.ini")), qPrintable(lines.first()));
}

QTEST_GUILESS_MAIN(tst_OperatorPlaces)
#include "tst_OperatorPlaces.moc"
