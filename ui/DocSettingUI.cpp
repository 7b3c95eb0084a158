/*
 * A dialog that edits the document title, header and footer kept by ConfigManager. The fields are
 * filled from the stored setting, then check runs on every edit. check records the first problem
 * (an unencodable character or text too wide or too long for the page) and disables Save while one
 * exists. accept saves through ConfigManager and keeps the dialog open with an explanation if the
 * save fails.
 */
#include "DocSettingUI.h"

#include <utility>

#include <QDir>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>

#include "Artwork.h"
#include "Captions.h"
#include "ConfigManager.h"
#include "DocSetting.h"
#include "DocumentPath.h"
#include "PageLayout.h"
#include "PaintedPage.h"
#include "SavePath.h"
#include "ui_DocSettingUI.h"

namespace {

// Resolved in the picture language current when the dialog is built; unlike Artwork::showOn this
// sets no captions, so they are set separately below.
QString imagePath(const QString &fileName)
{
    return Artwork::path(fileName, Artwork::language());
}

constexpr QSize buttonIconSize(80, 32);

} // namespace

DocSettingUI::DocSettingUI(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::DocSettingUI>())
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    m_ui->setupUi(this);

    m_ui->titleLabel->setPixmap(QPixmap(imagePath(QStringLiteral("Title.png"))));
    m_ui->headerLabel->setPixmap(QPixmap(imagePath(QStringLiteral("Header.png"))));
    m_ui->footerLabel->setPixmap(QPixmap(imagePath(QStringLiteral("Footer.png"))));
    m_ui->acceptButton->setIcon(QIcon(imagePath(QStringLiteral("SaveAs.png"))));
    m_ui->acceptButton->setIconSize(buttonIconSize);
    m_ui->rejectButton->setIcon(QIcon(imagePath(QStringLiteral("Cancel.png"))));
    m_ui->rejectButton->setIconSize(buttonIconSize);

    // The fields are filled before the textChanged signals are connected, so no check runs during
    // filling; one explicit check follows the connections.
    const DocSetting setting = ConfigManager::instance()->docSetting();
    m_ui->titleEdit->setText(setting.title);
    m_ui->headerEdit->setPlainText(setting.header);
    m_ui->footerEdit->setPlainText(setting.footer);
    m_ui->titleEdit->setFocus();

    // Every control is read out by the caption its picture shows.
    const std::pair<QWidget *, const char *> captioned[] = {
        {m_ui->titleLabel, "Title.png"},    {m_ui->titleEdit, "Title.png"},
        {m_ui->headerLabel, "Header.png"},  {m_ui->headerEdit, "Header.png"},
        {m_ui->footerLabel, "Footer.png"},  {m_ui->footerEdit, "Footer.png"},
        {m_ui->acceptButton, "SaveAs.png"}, {m_ui->rejectButton, "Cancel.png"},
    };
    // Each edit shares its label's caption, so a screen reader names the field by the same text
    // the picture shows.
    for (const auto &[widget, picture] : captioned)
        widget->setAccessibleName(Captions::ofPicture(QString::fromLatin1(picture)));
    // Only the buttons get caption tooltips; check uses the fields' tooltips for their problems.
    m_ui->acceptButton->setToolTip(m_ui->acceptButton->accessibleName());
    m_ui->rejectButton->setToolTip(m_ui->rejectButton->accessibleName());
    // Return anywhere but in the header and footer (which hold line breaks) saves; Escape cancels.
    m_ui->acceptButton->setDefault(true);
    connect(m_ui->titleEdit, &QLineEdit::textChanged, this, &DocSettingUI::check);
    connect(m_ui->headerEdit, &QTextEdit::textChanged, this, &DocSettingUI::check);
    connect(m_ui->footerEdit, &QTextEdit::textChanged, this, &DocSettingUI::check);
    // Runs once at open, so a stored setting that no longer fits is flagged at once and Save
    // starts disabled.
    check();

    connect(m_ui->acceptButton, &QPushButton::clicked, this, &DocSettingUI::accept);
    connect(m_ui->rejectButton, &QPushButton::clicked, this, &DocSettingUI::reject);
}

DocSettingUI::~DocSettingUI() = default;

void DocSettingUI::check()
{
    struct Field
    {
        QWidget *widget;
        QString text;
        QString name;
        bool title;
    };
    // Listed in display order; m_problem keeps the first problem found, so a title problem is
    // shown before a header or footer one.
    const Field fields[] = {
        {m_ui->titleEdit, m_ui->titleEdit->text(), tr("title"), true},
        {m_ui->headerEdit, m_ui->headerEdit->toPlainText(), tr("header"), false},
        {m_ui->footerEdit, m_ui->footerEdit->toPlainText(), tr("footer"), false},
    };
    m_problem.clear();
    for (const Field &field : fields) {
        QString problem;
        // At most one problem per field: an unencodable character is reported in place of any
        // layout problem. The code point is lowercase hex padded to four digits, for example
        // U+00e9.
        const QString character = DocumentPath::firstUnencodable(field.text);
        if (!character.isEmpty())
            problem = tr("The %1 holds \u201c%2\u201d (U+%3), which documents cannot carry")
                          .arg(field.name, character)
                          .arg(character.toUcs4().value(0), 4, 16, QLatin1Char('0'));
        else
            problem = layoutProblem(field.name, field.text, field.title);
        field.widget->setToolTip(problem);
        field.widget->setAccessibleDescription(problem);
        // The style is set only when it changes, since setting a style sheet restyles the widget
        // and this runs on every keystroke.
        const QString style = problem.isEmpty() ? QString() : QStringLiteral("border: 2px solid #c00000;");
        if (field.widget->styleSheet() != style)
            field.widget->setStyleSheet(style);
        if (m_problem.isEmpty())
            m_problem = problem;
    }
    m_ui->problemLabel->setText(m_problem);
    m_ui->acceptButton->setEnabled(m_problem.isEmpty());
}

void DocSettingUI::accept()
{
    // Refuses to close while a problem stands, whichever path calls accept.
    if (!m_problem.isEmpty())
        return;
    DocSetting setting;
    setting.title = m_ui->titleEdit->text();
    setting.header = m_ui->headerEdit->toPlainText();
    setting.footer = m_ui->footerEdit->toPlainText();
    // On failure the dialog stays open with the texts intact, and the problem label is replaced by
    // the save error until the next edit runs check.
    if (!ConfigManager::instance()->setDocSetting(setting)) {
        // The texts stay in the dialog: the operator may copy them or ask for the right to save.
        m_ui->problemLabel->setText(
            tr("Not saved: this user cannot write %1. Settings can be changed by members of group dialout; "
               "the run log says why.")
                .arg(QDir::toNativeSeparators(ConfigManager::configFilePath())));
        return;
    }
    QDialog::accept();
}

// A title is one line measured at title size. Header and footer are checked first by line count,
// then each line at header size. Example: with a limit of 3 and 4 lines, the message reads "has 4
// lines; the page holds 3".
QString DocSettingUI::layoutProblem(const QString &name, const QString &text, bool title)
{
    if (title) {
        if (PaintedPage::lineWidth(text, PageLayout::titlePoints) > PageLayout::maxLineWidth)
            return tr("The %1 is wider than the page: shorten it").arg(name);
        return QString();
    }
    const int most = PageLayout::maxHeaderFooterLines();
    const int count = PageLayout::lineCount(text);
    if (count > most)
        return tr("The %1 has %2 lines; the page holds %3 with the report").arg(name).arg(count).arg(most);
    const QStringList lines = PageLayout::lines(text);
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (PaintedPage::lineWidth(lines.at(i), PageLayout::headerFooterPoints) > PageLayout::maxLineWidth)
            return tr("The %1 line %2 is wider than the page: break it into two lines").arg(name).arg(i + 1);
    return QString();
}

void DocSettingUI::reject()
{
    QDialog::reject();
}
