// HDRMainWindow: hand-off of the result to another program (family programs
// and the external editor of the options), the web animation and the
// depth-map export.

#include "ui/mainwindow/hdrmainwindow.h"

#include "document/series/exposureseries.h"
#include "document/files/resulthandoff.h"
#include "platform/launcher.h"
#include "platform/userpaths.h"
#include "ui/mainwindow/resultexports.h"
#include "ui/options/optionswindow.h"
#include "ui/toolkit/hdrdialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Each scanned program appends one entry to each of three parallel lists, so index i names the
// same program in all three. The lists are appended to and never cleared, so a second call would
// duplicate every entry.
void HDRMainWindow::LoadAllVorlixSeriesIniInformation()
{
    for (const SFamilyProgram& program : ResultHandOff::ScanFamily(lumivex::platform::familyFolder())) {
        m_slVorlixDisplayNames.append(program.strDisplayName);
        m_slVorlixApplications.append(program.strApplication);
        m_slVorlixExecutables.append(program.strExecutable);
    }
}

void HDRMainWindow::LoadSelectedVorlixVersionFromIni()
{
    if (!m_pVorlixComboBox)
        return;
    QStringList items;
    for (int i = 0; i < m_pVorlixComboBox->count(); ++i)
        items << m_pVorlixComboBox->itemText(i);
    // The combo box's texts and its current index are handed over, and the index that comes back
    // is selected.
    const int index =
        ResultHandOff::RestoreSelection(ResultHandOff::SelectionIniFile(), items, m_pVorlixComboBox->currentIndex());
    m_pVorlixComboBox->setCurrentIndex(index);
}

void HDRMainWindow::SaveSelectedVorlixVersionToIni()
{
    if (!m_pVorlixComboBox)
        return;
    // The selection is stored against the display-name list, not the combo box's texts, together
    // with the box's current index.
    ResultHandOff::StoreSelection(ResultHandOff::SelectionIniFile(), m_slVorlixDisplayNames,
                                  m_pVorlixComboBox->currentIndex());
}

void HDRMainWindow::SelectedVorlixComboBoxChanged(int) { SaveSelectedVorlixVersionToIni(); }

void HDRMainWindow::sendResultImageToVorlix()
{
    if (!m_pVorlixComboBox)
        return;
    const int index = m_pVorlixComboBox->currentIndex();
    // An empty box (index -1) or an index past the application list does nothing.
    if (index < 0 || index >= m_slVorlixApplications.size())
        return;
    saveResultImageAndSendTo(m_slVorlixApplications[index]);
}

void HDRMainWindow::sendResultImageTo()
{
    QString external;
    // The options' external index is cast to EExternals unchecked. Without an options window an
    // empty application name goes on.
    if (m_pOptionsWindow)
        external = m_pOptionsWindow->GetExternal(IOptionsWindow::EExternals(m_pOptionsWindow->GetExternalIndex()));
    saveResultImageAndSendTo(external);
}

void HDRMainWindow::saveResultImageAndSendTo(QString application)
{
    // The name is the merged file name at quality 100, or "MyImage" when the series gives none or
    // there is no series.
    QString name = GetMergedFilename(100);
    if (name.isEmpty())
        name = tr("MyImage");

    // The private hand-off folder; a link or a foreign folder in its place is refused.
    const QString folder = ResultHandOff::HandOffFolder();
    if (!ResultHandOff::PrepareFolder(folder)) {
        // Without a private temporary folder the message names the folder it
        // would be in (it named none).
        const QString shown =
            folder.isEmpty() ? ResultHandOff::HandOffFolderIn(lumivex::platform::privateTempCandidate()) : folder;
        HDRMessageBox box(this, QMessageBox::Warning, tr("Warnung"),
                          tr("Der Übergabeordner kann nicht sicher benutzt werden: %1").arg(shown), QString(),
                          tr("Ok"));
        box.exec();
        return;
    }
    const QString path = ResultHandOff::HandOffPath(folder, name);
    // Both tests are needed: QFileInfo::exists follows a link and is false for a dangling one, but
    // isSymLink still catches it.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
        QFile::remove(path);

    // A failed write neither counts nor starts the program.
    if (!saveResultImage(path, true))
        return;
    // The export counter grows only after the write succeeded.
    count("m_iImagesExported", 1);
    // Both the program and the file are handed over in native separators.
    startExternalProgram(QDir::toNativeSeparators(application), QStringList() << QDir::toNativeSeparators(path));
}

void HDRMainWindow::startExternalProgram(QString application, QStringList arguments)
{
    // Native separators from the hand-off are turned back into slashes before the lookup, so a
    // Windows-style name is compared in slash form.
    application.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A family identifier starts the program its INI file names; the options'
    // entries are executables themselves.
    const int family = m_slVorlixApplications.indexOf(application);
    // QStringList::value gives an empty executable if the executable list is shorter than the
    // application list.
    const QString executable = family >= 0 ? m_slVorlixExecutables.value(family) : application;
    if (lumivex::platform::Launcher::Start(executable, arguments))
        return;
    // The warning names the application in its slash form, not the executable that was tried.
    HDRMessageBox box(this, QMessageBox::Warning, tr("Warnung"),
                      application + QStringLiteral(": ") + tr("App konnte nicht gestartet werden."), QString(),
                      tr("Ok"));
    box.exec();
}

void HDRMainWindow::CalcWebAnim(bool, int, int quality, int, int, int, int, int, QString author, QString title)
{
    // Of all the parameters, only quality, author and title are used. The callback reads the
    // working HDR buffer each time the export calls it, not when the export is built.
    CWebAnimExport animation(
        *this, [this](int* width, int* height) { return GetActualHDRBuffer(width, height); }, m_sHomepageURL);
    animation.Run(quality, author, title);
}

void HDRMainWindow::SaveDepthMap()
{
    SDepthMap map;
    // Without a series the map keeps its defaults.
    if (m_pExposureSeries) {
        map.iWidth = m_pExposureSeries->m_iDepthMapWidth;
        map.iHeight = m_pExposureSeries->m_iDepthMapHeight;
        map.pBuffer = m_pExposureSeries->m_pDepthMap;
    }
    CDepthMapExport exporter(*this);
    // The flag passed on says whether a series with at least one exposure exists.
    exporter.Run(m_pExposureSeries != nullptr && !m_pExposureSeries->m_vExposures.isEmpty(), map);
}
