/*
 * Holds the application's optional implementations in process-wide pointers behind one mutex and
 * forwards each call to whichever one is registered, falling back to a fixed default when none is.
 * The setters swap a pointer and hand back the old one. The forwarding calls read the pointer
 * under the lock and then call through it after the lock is released.
 */
#include "document/series/seriesseams.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <climits>

namespace {

QMutex g_seamMutex;
ISeriesMainWindow* g_mainWindow = nullptr;
IStatisticSink* g_statistic = nullptr;
IPreviewAreaSource* g_previewArea = nullptr;
IRealTimeModeSource* g_realTime = nullptr;

// Swaps under the lock and returns the previous pointer, so a caller can put it back later.
template <typename T> T* exchange(T*& slot, T* value)
{
    QMutexLocker lock(&g_seamMutex);
    T* previous = slot;
    slot = value;
    return previous;
}

// The lock covers only this read, not the call made through the returned pointer.
template <typename T> T* current(T* const& slot)
{
    QMutexLocker lock(&g_seamMutex);
    return slot;
}

} // namespace

ISeriesMainWindow* CSeriesSeams::SetMainWindow(ISeriesMainWindow* mainWindow)
{
    return exchange(g_mainWindow, mainWindow);
}

IStatisticSink* CSeriesSeams::SetStatisticSink(IStatisticSink* sink)
{
    return exchange(g_statistic, sink);
}

IPreviewAreaSource* CSeriesSeams::SetPreviewAreaSource(IPreviewAreaSource* source)
{
    return exchange(g_previewArea, source);
}

IRealTimeModeSource* CSeriesSeams::SetRealTimeModeSource(IRealTimeModeSource* source)
{
    return exchange(g_realTime, source);
}

void CSeriesSeams::MarkHDRStarted()
{
    if (ISeriesMainWindow* w = current(g_mainWindow))
        w->MarkHDRStarted();
}

void CSeriesSeams::RefreshCompareWindow()
{
    if (ISeriesMainWindow* w = current(g_mainWindow))
        w->RefreshCompareWindow();
}

int CSeriesSeams::SaveMode()
{
    ISeriesMainWindow* w = current(g_mainWindow);
    return w ? w->GetSaveMode() : 1;
}

void CSeriesSeams::HandleStatistic(const QString& key, long long value)
{
    // Values outside int saturate; for example, 5000000000 arrives as INT_MAX.
    if (IStatisticSink* s = current(g_statistic))
        s->HandleValue(key, int(std::clamp<long long>(value, INT_MIN, INT_MAX)));
}

QSize CSeriesSeams::PreviewAreaSize()
{
    IPreviewAreaSource* s = current(g_previewArea);
    return s ? s->GetPreviewAreaSize() : QSize();
}

bool CSeriesSeams::RealTimeMode()
{
    IRealTimeModeSource* s = current(g_realTime);
    return s && s->GetRealTimeMode();
}
