/*
 * Drives DocSettingUI through its widgets, found by object name, in a fresh UiTestEnvironment per
 * test whose main.ini already holds a hex-encoded [Doc Setting] group. Each test checks what the
 * dialog shows, what ConfigManager holds afterwards and, where it matters, the bytes of main.ini.
 * The cases cover stored texts and layout, accepting and rejecting, and a read-only Config folder.
 * They also cover Tab order and finishing keys, and the page-fit and character checks that keep OK
 * disabled or the dialog open. Width cases are built with PaintedPage::lineWidth against
 * PageLayout limits, after Fonts::install, so they follow the page's real fonts.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include "ConfigManager.h"
#include "DocSettingUI.h"
#include "Fonts.h"
#include "MainUI.h"
#include "PageLayout.h"
#include "PaintedPage.h"
#include "ReadOnlyFolder.h"
#include "UiTestEnvironment.h"

namespace {

template <typename Widget> Widget *child(const QWidget &dialog, const char *name)
{
    // qFatal stops the whole run, so a renamed object name fails loudly instead of dereferencing
    // null.
    auto *widget = dialog.findChild<Widget *>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

QByteArray docSettingIni(const DocSetting &setting)
{
    // The values are encoded with the store's own hexEncode, as it writes them. The block goes in
    // as extraIni, so its header ends the Basic group.
    return "[Doc Setting]\r\nTitle=" + ConfigManager::hexEncode(setting.title).toLatin1() +
           "\r\nHeader=" + ConfigManager::hexEncode(setting.header).toLatin1() +
           "\r\nFooter=" + ConfigManager::hexEncode(setting.footer).toLatin1() + "\r\n";
}

} // namespace

class tst_DocSettingUI : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsStoredTexts();
    void acceptStoresAndReopensWithTwoLines();
    void rejectStoresNothing_data();
    void rejectStoresNothing();
    void unwritableSettingsAreRefusedInTheDialog();
    void tabReachesEveryControlAndTypesNoTab();
    void keyboardFinishesTheDialog_data();
    void keyboardFinishesTheDialog();
    void acceptsOnlyWhatFitsThePage_data();
    void acceptsOnlyWhatFitsThePage();
    void refusesWhatDocumentsCannotCarry_data();
    void refusesWhatDocumentsCannotCarry();
};

void tst_DocSettingUI::initTestCase()
{
    // Failing here aborts every test rather than letting width cases run against other fonts.
    QVERIFY(Fonts::install()); // the widths are measured in the fonts the page uses
}

void tst_DocSettingUI::showsStoredTexts()
{
    const DocSetting stored{QStringLiteral("检测报告"), QStringLiteral("Kestrel Garage"),
                            QStringLiteral("Thanks")};
    UiTestEnvironment env({}, docSettingIni(stored));
    QVERIFY(env.isReady());
    // Pictures must exist before the dialog is built, or the labels and button icons checked below
    // would be empty.
    env.writePictures();
    DocSettingUI dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Doc Setting"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(child<QLineEdit>(dialog, "titleEdit")->text(), stored.title);
    QCOMPARE(child<QTextEdit>(dialog, "headerEdit")->toPlainText(), stored.header);
    QCOMPARE(child<QTextEdit>(dialog, "footerEdit")->toPlainText(), stored.footer);
    // Focus starts in the title field when the dialog opens.
    QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(dialog, "titleEdit"));
    QCOMPARE(child<QTextEdit>(dialog, "headerEdit")->size(), QSize(500, 100));
    for (const char *name : {"titleLabel", "headerLabel", "footerLabel"})
        QVERIFY2(!child<QLabel>(dialog, name)->pixmap().isNull(), name);
    for (const char *name : {"acceptButton", "rejectButton"}) {
        auto *button = child<QPushButton>(dialog, name);
        QVERIFY2(!button->icon().isNull(), name);
        QCOMPARE(button->iconSize(), QSize(80, 32));
        QCOMPARE(button->focusPolicy(), Qt::StrongFocus);
    }
}

void tst_DocSettingUI::acceptStoresAndReopensWithTwoLines()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    const QString header = QStringLiteral("Kestrel Garage\n汽车维修 0571-8888");
    {
        DocSettingUI dialog;
        child<QLineEdit>(dialog, "titleEdit")->setText(QStringLiteral("Battery report"));
        child<QTextEdit>(dialog, "headerEdit")->setPlainText(header);
        child<QTextEdit>(dialog, "footerEdit")->setPlainText(QStringLiteral("Thank you"));
        QTest::mouseClick(child<QPushButton>(dialog, "acceptButton"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    QCOMPARE(ConfigManager::instance()->docSetting(),
             (DocSetting{QStringLiteral("Battery report"), header, QStringLiteral("Thank you")}));
    // main.ini on disk holds the header too, decoded back from its hex form.
    QCOMPARE(env.iniValue("Doc Setting", "Header"), header);

    // Read back from main.ini by a fresh store, then shown again with its line break.
    ConfigManager::instance()->deactive();
    // Shutting the store down and starting it again forces a fresh read of main.ini rather than a
    // value cached from the accept.
    ConfigManager::instance()->exit();
    QVERIFY(ConfigManager::instance()->initialize() && ConfigManager::instance()->active());
    DocSettingUI reopened;
    QCOMPARE(child<QTextEdit>(reopened, "headerEdit")->toPlainText(), header);
    // Two blocks prove the newline came back as a line break, not as literal text.
    QCOMPARE(child<QTextEdit>(reopened, "headerEdit")->document()->blockCount(), 2);
}

void tst_DocSettingUI::rejectStoresNothing_data()
{
    // Both ways of rejecting must leave settings untouched; close() on a shown QDialog rejects it.
    QTest::addColumn<bool>("byCloseButton");
    QTest::newRow("cancel button") << false;
    QTest::newRow("title-bar close") << true;
}

void tst_DocSettingUI::rejectStoresNothing()
{
    QFETCH(bool, byCloseButton);
    const DocSetting stored{QStringLiteral("T"), QStringLiteral("H"), QStringLiteral("F")};
    UiTestEnvironment env({}, docSettingIni(stored));
    QVERIFY(env.isReady());
    const QByteArray iniBefore = env.dir().readFile(QStringLiteral("Config/main.ini"));
    DocSettingUI dialog;
    dialog.show();
    child<QLineEdit>(dialog, "titleEdit")->setText(QStringLiteral("changed"));
    child<QTextEdit>(dialog, "headerEdit")->setPlainText(QStringLiteral("changed"));
    if (byCloseButton)
        dialog.close();
    else
        QTest::mouseClick(child<QPushButton>(dialog, "rejectButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(ConfigManager::instance()->docSetting(), stored);
    // A byte-for-byte comparison shows nothing rewrote the file, not even with identical values.
    QCOMPARE(env.dir().readFile(QStringLiteral("Config/main.ini")), iniBefore);
}

void tst_DocSettingUI::unwritableSettingsAreRefusedInTheDialog()
{
    // A user outside group dialout: main.ini and its folder are not theirs to write.
    const DocSetting stored{QStringLiteral("T"), QStringLiteral("H"), QStringLiteral("F")};
    UiTestEnvironment env({}, docSettingIni(stored));
    QVERIFY(env.isReady());
    const QByteArray iniBefore = env.dir().readFile(QStringLiteral("Config/main.ini"));
    ReadOnlyFolder readOnly(env.dir().path(QStringLiteral("Config")));
    if (!readOnly.isReadOnly())
        QSKIP("cannot make the Config folder read-only here (as root that needs CAP_SYS_ADMIN)");
    DocSettingUI dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    child<QLineEdit>(dialog, "titleEdit")->setText(QStringLiteral("Battery report"));
    QTest::mouseClick(child<QPushButton>(dialog, "acceptButton"), Qt::LeftButton);

    // Still open with the operator's text, saying why; nothing stored, not even for this run.
    QVERIFY(dialog.isVisible());
    // The dialog never finished, so result keeps the default Rejected value.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(child<QLineEdit>(dialog, "titleEdit")->text(), QStringLiteral("Battery report"));
    const QString shown = child<QLabel>(dialog, "problemLabel")->text();
    // The message must name the configuration file path, so the operator knows which file could
    // not be written.
    QVERIFY2(shown.startsWith(QStringLiteral("Not saved: this user cannot write ")) &&
                 shown.contains(ConfigManager::configFilePath()),
             qPrintable(shown));
    QCOMPARE(ConfigManager::instance()->docSetting(), stored);
    QCOMPARE(env.dir().readFile(QStringLiteral("Config/main.ini")), iniBefore);
    // The dialog is closed before runLogLines stops the log. Exactly one write failure must
    // appear, so the failed accept was attempted and logged once.
    dialog.reject();
    QCOMPARE(env.runLogLines().filter(QStringLiteral("ConfigManager Write Failed")).size(), 1);
}

void tst_DocSettingUI::tabReachesEveryControlAndTypesNoTab()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    env.writePictures();
    DocSettingUI dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Key clicks go to QApplication::focusWidget, which needs the dialog to be the active window.
    QApplication::setActiveWindow(&dialog);
    // A non-empty header makes a stray tab character visible in the final check.
    child<QTextEdit>(dialog, "headerEdit")->setPlainText(QStringLiteral("Kestrel Garage"));
    const QStringList order{QStringLiteral("titleEdit"),    QStringLiteral("headerEdit"),
                            QStringLiteral("footerEdit"),   QStringLiteral("acceptButton"),
                            QStringLiteral("rejectButton"), QStringLiteral("titleEdit")};
    QCOMPARE(QApplication::focusWidget()->objectName(), order.first());
    // Tab from titleEdit visits each control and wraps from rejectButton back to titleEdit, the
    // last entry of order.
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), order.at(i));
    }
    // Shift+Backtab walks back from index 4 to 0, the reverse of the same chain.
    for (qsizetype i = order.size() - 2; i >= 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), order.at(i));
    }
    // The page header and footer never hold a tab character typed by a Tab meant to move on.
    QCOMPARE(child<QTextEdit>(dialog, "headerEdit")->toPlainText(), QStringLiteral("Kestrel Garage"));
    QCOMPARE(child<QTextEdit>(dialog, "footerEdit")->toPlainText(), QString());
}

void tst_DocSettingUI::keyboardFinishesTheDialog_data()
{
    // From the title, 1 Tab reaches the header, 3 the OK button and 4 Cancel, following the Tab
    // order checked above.
    QTest::addColumn<int>("tabs"); // Tab presses from the title field before the key
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result"); // -1: still open
    QTest::addColumn<QString>("storedHeader");
    QTest::newRow("Return in the title saves") << 0 << int(Qt::Key_Return) << int(QDialog::Accepted) << "H";
    QTest::newRow("Enter in the title saves") << 0 << int(Qt::Key_Enter) << int(QDialog::Accepted) << "H";
    QTest::newRow("Return on Save As saves") << 3 << int(Qt::Key_Return) << int(QDialog::Accepted) << "H";
    QTest::newRow("Space on Save As saves") << 3 << int(Qt::Key_Space) << int(QDialog::Accepted) << "H";
    QTest::newRow("Return on Cancel cancels") << 4 << int(Qt::Key_Return) << int(QDialog::Rejected) << "old";
    QTest::newRow("Escape in the header cancels")
        << 1 << int(Qt::Key_Escape) << int(QDialog::Rejected) << "old";
    // Return in a multi-line field must insert a line break, not trigger the default button.
    QTest::newRow("Return in the header breaks the line") << 1 << int(Qt::Key_Return) << -1 << "old";
}

void tst_DocSettingUI::keyboardFinishesTheDialog()
{
    QFETCH(int, tabs);
    QFETCH(int, key);
    QFETCH(int, result);
    QFETCH(QString, storedHeader);
    const DocSetting stored{QStringLiteral("old"), QStringLiteral("old"), QStringLiteral("old")};
    UiTestEnvironment env({}, docSettingIni(stored));
    QVERIFY(env.isReady());
    DocSettingUI dialog;
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setActiveWindow(&dialog);
    child<QTextEdit>(dialog, "headerEdit")->setPlainText(QStringLiteral("H"));
    // With the cursor at the end, a Return appends a newline, giving "H\n" instead of splitting
    // the text.
    child<QTextEdit>(dialog, "headerEdit")->moveCursor(QTextCursor::End);
    for (int i = 0; i < tabs; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    // result -1 marks rows where the dialog must stay open and emit no finished signal.
    if (result < 0) {
        QVERIFY(dialog.isVisible());
        QCOMPARE(finished.size(), 0);
        QCOMPARE(child<QTextEdit>(dialog, "headerEdit")->toPlainText(), QStringLiteral("H\n"));
    } else {
        QCOMPARE(finished.size(), 1);
        QCOMPARE(dialog.result(), result);
    }
    // Accepting rows store the typed header "H"; all others keep "old".
    QCOMPARE(ConfigManager::instance()->docSetting().header, storedHeader);
}

namespace {

QString numbered(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines.join(QLatin1Char('\n'));
}

// The longest run of `word` that still fits a line at the given size, and one word more.
QString widest(const QString &word, int points, bool oneMore)
{
    // The line starts with one copy, even if that alone were too wide, and grows while one more
    // copy still fits. With oneMore it returns the first length over PageLayout::maxLineWidth.
    QString line = word;
    while (PaintedPage::lineWidth(line + word, points) <= PageLayout::maxLineWidth)
        line += word;
    return oneMore ? line + word : line;
}

} // namespace

void tst_DocSettingUI::acceptsOnlyWhatFitsThePage_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("footer");
    QTest::addColumn<bool>("accepted");
    // Cases sit exactly at the limits and one step past them, so off-by-one checks in the dialog
    // show up.
    const int most = PageLayout::maxHeaderFooterLines();
    const int header = PageLayout::headerFooterPoints;
    QTest::newRow("most lines") << QStringLiteral("T") << numbered(most) << numbered(most) << true;
    QTest::newRow("header one line too many")
        << QStringLiteral("T") << numbered(most + 1) << QString() << false;
    QTest::newRow("footer one line too many")
        << QStringLiteral("T") << QString() << numbered(most + 1) << false;
    // The title is measured at titlePoints and header and footer at headerFooterPoints; all three
    // at their widest must still be accepted together.
    QTest::newRow("widest lines") << widest(QStringLiteral("Report "), PageLayout::titlePoints, false)
                                  << widest(QStringLiteral("Garage "), header, false)
                                  << widest(QStringLiteral("汽车"), header, false) << true;
    QTest::newRow("header line too wide")
        << QStringLiteral("T") << QStringLiteral("ok\n") + widest(QStringLiteral("Garage "), header, true)
        << QString() << false;
    QTest::newRow("Chinese footer too wide")
        << QStringLiteral("T") << QString() << widest(QStringLiteral("汽车"), header, true) << false;
    QTest::newRow("title too wide") << widest(QStringLiteral("Report "), PageLayout::titlePoints, true)
                                    << QString() << QString() << false;
}

void tst_DocSettingUI::acceptsOnlyWhatFitsThePage()
{
    QFETCH(QString, title);
    QFETCH(QString, header);
    QFETCH(QString, footer);
    QFETCH(bool, accepted);
    const DocSetting stored{QStringLiteral("T0"), QStringLiteral("H0"), QStringLiteral("F0")};
    UiTestEnvironment env({}, docSettingIni(stored));
    QVERIFY(env.isReady());
    DocSettingUI dialog;
    dialog.show();
    child<QLineEdit>(dialog, "titleEdit")->setText(title);
    child<QTextEdit>(dialog, "headerEdit")->setPlainText(header);
    child<QTextEdit>(dialog, "footerEdit")->setPlainText(footer);
    QTest::mouseClick(child<QPushButton>(dialog, "acceptButton"), Qt::LeftButton);

    // A refused accept keeps the dialog open and shows a problem; an accepted one closes it with
    // the label left empty.
    QCOMPARE(dialog.isVisible(), !accepted);
    QCOMPARE(child<QLabel>(dialog, "problemLabel")->text().isEmpty(), accepted);
    // Refused input must leave the store at the pre-written values.
    const DocSetting expected = accepted ? DocSetting{title, header, footer} : stored;
    QCOMPARE(ConfigManager::instance()->docSetting(), expected);
    if (!accepted)
        QVERIFY(!child<QLabel>(dialog, "problemLabel")->text().isEmpty());
}

void tst_DocSettingUI::refusesWhatDocumentsCannotCarry_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem"); // empty: accepted
    const int lines = PageLayout::maxHeaderFooterLines();
    QVERIFY(lines >= 2);
    const auto linesOf = [](int count) {
        QStringList list;
        for (int i = 1; i <= count; ++i)
            list << QStringLiteral("line %1").arg(i);
        return list.join(QLatin1Char('\n'));
    };
    QTest::newRow("title with an emoji")
        << "titleEdit" << QStringLiteral("Report \U0001F600")
        << QStringLiteral("The title holds \u201c\U0001F600\u201d (U+1f600), which documents cannot carry");
    QTest::newRow("header with a Turkish letter")
        << "headerEdit" << QStringLiteral("Garage\n\u015e")
        << QStringLiteral("The header holds \u201c\u015e\u201d (U+015e), which documents cannot carry");
    QTest::newRow("footer with an accented letter")
        << "footerEdit" << QStringLiteral("Gy\u0151r")
        << QStringLiteral("The footer holds \u201c\u0151\u201d (U+0151), which documents cannot carry");
    QTest::newRow("header longer than the page holds")
        << "headerEdit" << linesOf(lines + 1)
        << QStringLiteral("The header has %1 lines; the page holds %2 with the report")
               .arg(lines + 1)
               .arg(lines);
    QTest::newRow("footer longer than the page holds")
        << "footerEdit" << linesOf(lines + 3)
        << QStringLiteral("The footer has %1 lines; the page holds %2 with the report")
               .arg(lines + 3)
               .arg(lines);
    // Exactly the limit and Chinese text must pass, with no message and OK enabled.
    QTest::newRow("header as long as the page holds") << "headerEdit" << linesOf(lines) << QString();
    QTest::newRow("Chinese footer") << "footerEdit" << QStringLiteral("\u6c7d\u8f66\u7ef4\u4fee")
                                    << QString();
    QTest::newRow("title wider than the page")
        << "titleEdit" << QString(400, QLatin1Char('t'))
        << QStringLiteral("The title is wider than the page: shorten it");
}

void tst_DocSettingUI::refusesWhatDocumentsCannotCarry()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, problem);
    const DocSetting stored{QStringLiteral("T"), QStringLiteral("H"), QStringLiteral("F")};
    UiTestEnvironment env({}, docSettingIni(stored));
    QVERIFY(env.isReady());
    DocSettingUI dialog;
    dialog.show();
    // The field column names the widget; line edits and text edits are filled through their own
    // setters.
    QWidget *edit = dialog.findChild<QWidget *>(field);
    QVERIFY(edit);
    if (auto *line = qobject_cast<QLineEdit *>(edit))
        line->setText(text);
    else
        qobject_cast<QTextEdit *>(edit)->setPlainText(text);

    auto *accept = child<QPushButton>(dialog, "acceptButton");
    // Problems show while typing: OK is disabled and the label and the field's tooltip carry the
    // same message, all empty when the text is fine.
    QCOMPARE(accept->isEnabled(), problem.isEmpty());
    QCOMPARE(child<QLabel>(dialog, "problemLabel")->text(), problem);
    QCOMPARE(edit->toolTip(), problem);
    // On a problem row the click reaches a disabled button and does nothing.
    QTest::mouseClick(accept, Qt::LeftButton);
    if (!problem.isEmpty()) {
        // Nothing stored, nothing closed; setting the text right makes OK work again.
        dialog.accept();
        QVERIFY(dialog.isVisible());
        QCOMPARE(ConfigManager::instance()->docSetting(), stored);
        if (auto *line = qobject_cast<QLineEdit *>(edit))
            line->setText(QStringLiteral("fine"));
        else
            qobject_cast<QTextEdit *>(edit)->setPlainText(QStringLiteral("fine"));
        QVERIFY(accept->isEnabled());
        QVERIFY(edit->toolTip().isEmpty());
        QTest::mouseClick(accept, Qt::LeftButton);
        // Updating text lets the shared check below verify that the corrected value was stored.
        text = QStringLiteral("fine");
    }
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const DocSetting saved = ConfigManager::instance()->docSetting();
    // The saved field matching the edited widget must hold the final text.
    QCOMPARE(field == QLatin1String("titleEdit")    ? saved.title
             : field == QLatin1String("headerEdit") ? saved.header
                                                    : saved.footer,
             text);
}

QTEST_MAIN(tst_DocSettingUI)
#include "tst_DocSettingUI.moc"
