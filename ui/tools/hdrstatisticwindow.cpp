/*
 * Builds the statistics dialog inside HDRInfoDialog's main layout: a top-centred, fixed 600x600
 * read-only text browser for the report and a right-aligned exit button that closes the window.
 * The report is fetched from HDRStatistic::CreateText each time the window is shown, so counts
 * added while it was hidden appear the next time it opens.
 */
#include "ui/tools/hdrstatisticwindow.h"

#include "ui/toolkit/AK_Global.h"
#include "ui/tools/hdrstatistic.h"

#include <QBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QTextBrowser>

HDRStatisticWindow::HDRStatisticWindow(QWidget* parent, HDRStatistic* statistic)
    : HDRInfoDialog(parent), m_pStatistic(statistic)
{
    setWindowIcon(QIcon::fromTheme(QStringLiteral("ProgrammSmybol"), QIcon()));
    setWindowTitle(tr("Statistic Window Title"));

    QVBoxLayout* layout = new QVBoxLayout();
    m_pMainLayout->addLayout(layout, 0);
    layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    m_pTextBrowser = new _QTextBrowser(this);
    layout->addWidget(m_pTextBrowser, 0);
    m_pTextBrowser->setReadOnly(true);
    m_pTextBrowser->setFixedSize(600, 600);
    m_pTextBrowser->setContextMenuPolicy(Qt::NoContextMenu);
    // Links in the report open in the system's web browser instead of inside the text browser.
    m_pTextBrowser->setOpenExternalLinks(true);

    QHBoxLayout* buttons = new QHBoxLayout();
    layout->addLayout(buttons);
    m_pExitButton = new QPushButton(tr("Statistic Exit"), this);
    buttons->addWidget(m_pExitButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_pExitButton->setFixedSize(106, 34);
    m_pExitButton->setToolTip(_gui::HtmlToolTip(tr("tooltip StatistikWindow verlassen")));
    connect(m_pExitButton, &QPushButton::clicked, this, &HDRStatisticWindow::exitClicked);
}

HDRStatisticWindow::~HDRStatisticWindow() = default;

HDRStatistic* HDRStatisticWindow::Statistic() const { return m_pStatistic; }

void HDRStatisticWindow::exitClicked() { close(); }

void HDRStatisticWindow::done(int result) { QDialog::done(result); }

void HDRStatisticWindow::showEvent(QShowEvent* event)
{
    // With no statistic the browser keeps whatever text it had; setHtml parses the report at once,
    // so the reference from CreateText only has to last for this call.
    if (HDRStatistic* statistic = Statistic())
        m_pTextBrowser->setHtml(statistic->CreateText());
    QDialog::showEvent(event);
}
