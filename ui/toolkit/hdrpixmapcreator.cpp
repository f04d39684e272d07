/*
 * Converts a QImage to a QPixmap. Create hands the creator to the registered pixmap host when
 * there is one. Otherwise it converts only on the GUI thread and leaves a null pixmap elsewhere.
 * Convert moves the image out when m_bTakeImage is set.
 */
#include "ui/toolkit/hdrpixmapcreator.h"

#include "ui/toolkit/toolkitseams.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

void HDRPixmapCreator::Create(QImage* image)
{
    m_pImage = image;
    if (IPixmapCreatorHost* host = ToolkitSeams::PixmapCreatorHost()) {
        host->CreatePixmapThreadSafe(this);
        return;
    }
    // No main window to hand off to: only the GUI thread may make a pixmap.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        m_Pixmap = Convert();
    else
        m_Pixmap = QPixmap();
}

QPixmap HDRPixmapCreator::Convert() const
{
    if (!m_pImage)
        return QPixmap();
    return m_bTakeImage ? QPixmap::fromImage(std::move(*m_pImage)) : QPixmap::fromImage(*m_pImage);
}

QPixmap CGuiPixmapHandOff::ToPixmap(QImage image)
{
    HDRPixmapCreator creator;
    // The image is this call's own by-value parameter, so letting the conversion take it costs the
    // caller nothing.
    creator.m_bTakeImage = true;
    creator.Create(&image);
    return creator.m_Pixmap;
}
