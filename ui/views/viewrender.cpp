/*
 * Runs view work through the engine guard and turns ARGB buffers into pixmaps. While a run is
 * deferred, CViewRenderGate only replaces the stored work.
 */
#include "ui/views/viewrender.h"

#include "document/kernelrunner.h"
#include "ui/seams/viewhost.h"
#include "ui/toolkit/hdrpixmapcreator.h"

bool CViewRenderGate::Run(std::function<void()> work)
{
    m_Work = std::move(work);
    if (m_bPending)
        return false;
    // The QPointer lets the deferred callback skip the work once the owner is gone.
    QPointer<QObject> owner = m_pOwner;
    CViewRenderGate* self = this;
    const bool ran = CEngineGuard::RunOrDefer([owner, self] {
        if (!owner)
            return;
        self->m_bPending = false;
        std::function<void()> w = std::move(self->m_Work);
        self->m_Work = nullptr;
        if (w)
            w();
    });
    if (!ran)
        m_bPending = true;
    return ran;
}

QPixmap ViewPixmap(const unsigned int* argb, int width, int height)
{
    if (!argb || width <= 0 || height <= 0)
        return QPixmap();
    QImage image(reinterpret_cast<const uchar*>(argb), width, height, static_cast<qsizetype>(width) * 4,
                 QImage::Format_ARGB32);
    HDRPixmapCreator creator(&image);
    return creator.m_Pixmap;
}
