/*
 * Keeps the process-wide registrations the document reads through: four settings sources behind
 * one recursive mutex, and a progress sink and a pixmap hand-off each behind a shared mutex. Each
 * setter swaps its pointer under an exclusive lock and returns the old one. Readers and posts take
 * the lock and fall back when nothing is registered: defaults, a kept preview flag, no message, or
 * a direct QPixmap conversion. KeptPixels wraps an engine image block in a QImage whose cleanup
 * gives the block back.
 */
#include "document/documentseams.h"

#include "engine/core/imageblocks.h"

#include <climits>

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace {

// Settings sources are registered on the GUI thread at start-up; the lock
// keeps a late registration and a reading worker apart.
std::recursive_mutex g_settingsMutex;
IRawDevelopmentSource* g_rawSource = nullptr;
ISigmoidSource* g_sigmoidSource = nullptr;
IPreviewModeSource* g_previewSource = nullptr;
IDisplayGammaSource* g_gammaSource = nullptr;
// The preview flag used while no preview source is registered. SetPreviewMode writes it, and
// PreviewMode and Snapshot read it.
bool g_previewModeFallback = false;

// Posts hold the lock shared, so a sink is never removed under a post.
std::shared_mutex g_progressMutex;
IProgressSink* g_progressSink = nullptr;

std::shared_mutex g_pixmapMutex;
IPixmapHandOff* g_pixmapHandOff = nullptr;

// Swaps one settings slot under the settings lock and hands back the previous pointer, so the
// caller can restore it later.
template <typename T> T* exchange(T*& slot, T* value)
{
    std::lock_guard<std::recursive_mutex> lock(g_settingsMutex);
    T* previous = slot;
    slot = value;
    return previous;
}

} // namespace

IRawDevelopmentSource* CDocumentSettings::SetRawDevelopmentSource(IRawDevelopmentSource* source)
{
    return exchange(g_rawSource, source);
}

ISigmoidSource* CDocumentSettings::SetSigmoidSource(ISigmoidSource* source)
{
    return exchange(g_sigmoidSource, source);
}

IPreviewModeSource* CDocumentSettings::SetPreviewModeSource(IPreviewModeSource* source)
{
    return exchange(g_previewSource, source);
}

IDisplayGammaSource* CDocumentSettings::SetDisplayGammaSource(IDisplayGammaSource* source)
{
    return exchange(g_gammaSource, source);
}

// All sources are read within one lock hold, so a registration cannot land between two fields. A
// missing source leaves that field at its SDocumentSettings default.
SDocumentSettings CDocumentSettings::Snapshot()
{
    std::lock_guard<std::recursive_mutex> lock(g_settingsMutex);
    SDocumentSettings s;
    if (g_rawSource)
        s.raw = g_rawSource->GetRawDevelopmentSettings();
    if (g_sigmoidSource)
        s.fSigmoid = g_sigmoidSource->GetSigmoidValue();
    s.bPreviewMode = g_previewSource ? g_previewSource->GetPreviewMode() : g_previewModeFallback;
    if (g_gammaSource)
        s.bHDRGammaDisplay = g_gammaSource->GetHDRGammaDisplay();
    return s;
}

SRawDevelopmentSettings CDocumentSettings::RawDevelopment()
{
    std::lock_guard<std::recursive_mutex> lock(g_settingsMutex);
    return g_rawSource ? g_rawSource->GetRawDevelopmentSettings() : SRawDevelopmentSettings();
}

bool CDocumentSettings::PreviewMode()
{
    std::lock_guard<std::recursive_mutex> lock(g_settingsMutex);
    return g_previewSource ? g_previewSource->GetPreviewMode() : g_previewModeFallback;
}

// With a source registered, the fallback is left untouched. Removing the source later therefore
// brings back the last fallback value, not the source's value.
void CDocumentSettings::SetPreviewMode(bool preview)
{
    std::lock_guard<std::recursive_mutex> lock(g_settingsMutex);
    if (g_previewSource)
        g_previewSource->SetPreviewMode(preview);
    else
        g_previewModeFallback = preview;
}

bool CDocumentSettings::HDRGammaDisplay()
{
    std::lock_guard<std::recursive_mutex> lock(g_settingsMutex);
    return g_gammaSource ? g_gammaSource->GetHDRGammaDisplay() : false;
}

// The exclusive lock waits for posts already holding the shared lock. Once this returns, no thread
// is still inside the old sink.
IProgressSink* CDocumentProgress::SetSink(IProgressSink* sink)
{
    std::unique_lock<std::shared_mutex> lock(g_progressMutex);
    IProgressSink* previous = g_progressSink;
    g_progressSink = sink;
    return previous;
}

void CDocumentProgress::OpenCategory(unsigned int category, bool lockCategory)
{
    std::shared_lock<std::shared_mutex> lock(g_progressMutex);
    if (g_progressSink)
        g_progressSink->OpenCategory(category, lockCategory);
}

void CDocumentProgress::SetTitle(const QString& title)
{
    std::shared_lock<std::shared_mutex> lock(g_progressMutex);
    if (g_progressSink)
        g_progressSink->SetTitle(title);
}

void CDocumentProgress::AddMessage(unsigned int category, const QString& text, unsigned int type, float fraction)
{
    std::shared_lock<std::shared_mutex> lock(g_progressMutex);
    if (g_progressSink)
        g_progressSink->AddMessage(category, text, type, fraction);
}

void CDocumentProgress::AddFraction(unsigned int category, float fraction)
{
    std::shared_lock<std::shared_mutex> lock(g_progressMutex);
    if (g_progressSink)
        g_progressSink->AddFraction(category, fraction);
}

IPixmapHandOff* CPixmapHandOff::SetHandOff(IPixmapHandOff* handOff)
{
    std::unique_lock<std::shared_mutex> lock(g_pixmapMutex);
    IPixmapHandOff* previous = g_pixmapHandOff;
    g_pixmapHandOff = handOff;
    return previous;
}

// The shared lock is held across the hand-off's call, so SetHandOff waits until that call has
// returned.
QPixmap CPixmapHandOff::ToPixmap(QImage image)
{
    std::shared_lock<std::shared_mutex> lock(g_pixmapMutex);
    if (g_pixmapHandOff)
        return g_pixmapHandOff->ToPixmap(std::move(image));
    return QPixmap::fromImage(std::move(image));
}

namespace {

// QImage calls this with the block as its cleanup info when the last image sharing the pixels is
// destroyed.
void giveBackPixels(void* block) { MP_GiveImageBlock(block); }

} // namespace

QImage CPixmapHandOff::KeptPixels(unsigned int width, unsigned int height, QImage::Format format)
{
    // The stride is width * 4 bytes and must fit an int, hence INT_MAX / 4. A width of 600,000,000
    // exceeds 536,870,911 and gives a null image. Only 32-bit formats match that stride.
    if (width == 0 || height == 0 || width > unsigned(INT_MAX / 4) || height > unsigned(INT_MAX) ||
        QImage::toPixelFormat(format).bitsPerPixel() != 32)
        return QImage();
    // The byte count is computed in size_t: 6000 x 4000 x 4 = 96,000,000 bytes.
    void* block = MP_TakeImageBlock(size_t(width) * height * 4);
    if (!block)
        return QImage();
    QImage image(static_cast<uchar*>(block), int(width), int(height), qsizetype(width) * 4, format, &giveBackPixels,
                 block);
    // The block is given back here because a null image does not hand it to the cleanup function.
    if (image.isNull())
        MP_GiveImageBlock(block);
    return image;
}
