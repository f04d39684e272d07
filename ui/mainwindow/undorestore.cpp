#include "ui/mainwindow/undorestore.h"

#include "document/documentseams.h"
#include "document/series/takeover.h"
#include "engine/MP_calc.h"
#include "engine/core/settings.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/mainwindow/switchscope.h"
#include "ui/views/hdrtimelinedockwidget.h"

#include <QAction>
#include <QBackingStore>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <cstring>
#include <utility>

namespace {

// What a shown window shows now, taken from its backing store once the
// updates it has pending are drawn: no widget is drawn again for it (a grab
// draws every one, and lays out the docks never shown yet). Its pixels are a
// kept block, whose pages the next still finds. A window without such a
// picture in its backing store is grabbed.
QPixmap shownPicture(QWidget* window)
{
    QBackingStore* store = window->isVisible() ? window->backingStore() : nullptr;
    if (store) {
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
        const QPaintDevice* device = store->paintDevice();
        const qreal ratio = window->devicePixelRatioF();
        const QSize size = (QSizeF(window->size()) * ratio).toSize();
        if (device && device->devType() == QInternal::Image && store->size() == window->size()) {
            const QImage* shown = static_cast<const QImage*>(device);
            if (qFuzzyCompare(shown->devicePixelRatio(), ratio) && shown->width() >= size.width() &&
                shown->height() >= size.height() && shown->depth() == 32) {
                QImage still = CPixmapHandOff::KeptPixels(unsigned(size.width()), unsigned(size.height()),
                                                          shown->format());
                if (!still.isNull()) {
                    const size_t row = size_t(size.width()) * 4;
                    for (int y = 0; y < size.height(); ++y)
                        std::memcpy(still.scanLine(y), shown->constScanLine(y), row);
                    still.setDevicePixelRatio(ratio);
                    return QPixmap::fromImage(std::move(still), Qt::NoFormatConversion);
                }
            }
        }
    }
    return window->grab();
}

// A still of the window over all of it while it lives: the window goes on
// showing the picture it shows now, not the start page the restore passes.
// Nothing under it is drawn meanwhile (set once polished: the style sheet's
// polish would take it back).
class CStill {
public:
    explicit CStill(QWidget& window) : m_Label(&window)
    {
        m_Label.ensurePolished();
        m_Label.setAttribute(Qt::WA_OpaquePaintEvent, true);
        m_Label.setPixmap(shownPicture(&window));
        m_Label.setGeometry(window.rect());
        m_Label.raise();
        m_Label.show();
    }

private:
    QLabel m_Label;
};

} // namespace

CUndoRestore::CUndoRestore(HDRMainWindow& window, QString pointProject)
    : m_Window(window), m_sPointProject(std::move(pointProject))
{
}

void CUndoRestore::Run()
{
    // The work belongs to the project it belonged to before, not the point's.
    const QString projectPath = m_Window.m_sProjectPath;
    CloseAndOpen();
    m_Window.m_sProjectPath = projectPath;
    Show();
}

void CUndoRestore::CloseAndOpen()
{
    HDRMainWindow& w = m_Window;
    HDRTimelineDockWidget* timeline = w.m_pTimelineDock;
    // Kept: the window's picture and title, the closed document's working
    // memory, the presets' thumbnails the point makes the same (its picture,
    // presets and settings unchanged), the timeline's entries (also where the
    // point fails to open and its half-opened project is closed again), the
    // undo level and the timeline's last entry.
    const CStill still(w);
    const HDRMainWindow::CRestoring restoring(w);
    const CSwitchScope ask(MP_UI_GetAskForSaveProjectMode, MP_UI_SetAskForSaveProjectMode, 0);
    const CSwitchScope compression(MP_UI_GetBufferCompressionMode, MP_UI_SetBufferCompressionMode, 1);
    const IPresetsDock::CPreviewsHeld previews(w.m_pPresetsDock);
    const HDRTimelineDockWidget::CEntriesKept entries(timeline);
    const TakeOver::CKeptFilesHeld files;
    const int level = w.m_iUndoLevel;
    const int lastIndex = timeline ? timeline->m_iLastIndex : level;

    // Closed: the document.
    w.newProject();
    // Opened: the point's project.
    w.openProject(m_sPointProject);

    if (timeline)
        timeline->m_iLastIndex = lastIndex;
    w.m_iUndoLevel = level;
}

void CUndoRestore::Show()
{
    HDRMainWindow& w = m_Window;
    if (w.getUndoAct)
        w.getUndoAct->setEnabled(true);
    // The restored state differs from the saved project: closing asks.
    if (w.saveProjectAct)
        w.saveProjectAct->setEnabled(w.m_pExposureSeries != nullptr);
    w.count("m_iUndoLoaded");
    w.updateWindowTitle();
    if (w.m_pTimelineDock)
        w.m_pTimelineDock->SetTitle();
}
