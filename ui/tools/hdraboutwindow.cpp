/*
 * Builds the about dialog as three fixed-width group boxes, each holding a read-only browser whose
 * HTML goes through LinkStyle, stacked above an OK button that closes the dialog. VersionText puts
 * together the first pane's text from translated program strings and the homepage.
 */
#include "ui/tools/hdraboutwindow.h"

#include "ui/toolkit/AK_Global.h"
#include "ui/tools/linkstyle.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QGroupBox>
#include <QIcon>
#include <QPushButton>

namespace {
constexpr int kPaneWidth = 520;

// Creates a titled box kPaneWidth pixels wide with one browser of the given height and adds it to
// the layout. It returns the browser so the caller can keep it. Links open externally and the
// context menu is off.
QTextBrowser* AddPane(QVBoxLayout* layout, QWidget* parent, const QString& title, int height, const QString& text)
{
    QGroupBox* box = new QGroupBox(title, parent);
    box->setFixedWidth(kPaneWidth);
    QVBoxLayout* inner = new QVBoxLayout(box);
    _QTextBrowser* browser = new _QTextBrowser(box);
    browser->setFixedHeight(height);
    browser->setReadOnly(true);
    browser->setContextMenuPolicy(Qt::NoContextMenu);
    browser->setOpenExternalLinks(true);
    LinkStyle::SetHtml(browser, text);
    inner->addWidget(browser);
    layout->addWidget(box);
    return browser;
}
} // namespace

QString HDRAboutWindow::VersionText(const QString& aboutText, const QString& homepage)
{
    // The fourth argument is empty, so the header reads name, edition, " - ", version, " - ",
    // followed directly by the about text.
    QString text = QStringLiteral("<H4>%1 %2 - %3%4 - ")
                       .arg(QCoreApplication::translate("Program", "VERSION_NAME LUMIVEX"),
                            QCoreApplication::translate("Program", "LUMIVEX VERSION_PRO"),
                            QStringLiteral("V1.14.02132"), QString());
    text += aboutText;
    // Case-insensitive, so any spelling of the placeholder takes the homepage; an empty homepage
    // simply removes it.
    text.replace(QStringLiteral("CODE_HOMEPAGEURL"), homepage, Qt::CaseInsensitive);
    return text;
}

HDRAboutWindow::HDRAboutWindow(QWidget* parent, const QString& homepage) : HDRInfoDialog(parent)
{
    setWindowIcon(QIcon::fromTheme(QStringLiteral("About"), QIcon()));
    setWindowTitle(tr("Über Lumivex"));

    QVBoxLayout* layout = new QVBoxLayout();
    // The panes sit in their own column inside the base dialog's main layout, top-aligned and
    // horizontally centred.
    m_pMainLayout->addLayout(layout, 0);
    layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    m_apBrowsers[0] = AddPane(layout, this, tr("About Groupbox Version"), 80,
                              VersionText(tr("LUMIVEX About copyright text & links"), homepage));
    m_apBrowsers[1] = AddPane(layout, this, tr("About Groupbox Credits"), 120, tr("About credits Liste"));
    m_apBrowsers[2] = AddPane(layout, this, tr("About Groupbox License"), 80, tr("About License Liste"));

    QHBoxLayout* buttons = new QHBoxLayout();
    layout->addLayout(buttons);
    m_pOkButton = new QPushButton(tr("OK"), this);
    m_pOkButton->setFixedSize(106, 34);
    m_pOkButton->setToolTip(_gui::HtmlToolTip(tr("About verlassen")));
    buttons->addWidget(m_pOkButton, 0, Qt::AlignRight | Qt::AlignBottom);
    connect(m_pOkButton, &QPushButton::clicked, this, &HDRAboutWindow::confirmClicked);
}

void HDRAboutWindow::confirmClicked() { close(); }

void HDRAboutWindow::done(int result) { QDialog::done(result); }

void HDRAboutWindow::showEvent(QShowEvent* event) { QDialog::showEvent(event); }
