/*
 * Keeps the registered presets host and post-processing session in file-level pointers. The
 * session is held by a QPointer, so Session() turns null once that object is destroyed. Without a
 * host, Series() answers null and CountUsage does nothing.
 */
#include "ui/seams/presetsseams.h"

#include "document/postprocessing/postprocessingsession.h"

#include <QPointer>

namespace {
IPresetsHost* s_pHost = nullptr;
QPointer<CPostProcessingSession> s_pSession; // null once it has gone
}

namespace PresetsSeams {

void SetHost(IPresetsHost* host) { s_pHost = host; }

IPresetsHost* Host() { return s_pHost; }

void SetSession(CPostProcessingSession* session) { s_pSession = session; }

CPostProcessingSession* Session() { return s_pSession.data(); }

CExposureSeries* Series() { return s_pHost ? s_pHost->Series() : nullptr; }

void CountUsage(const char* key)
{
    if (s_pHost)
        s_pHost->HandleValue(QLatin1String(key), 1);
}

} // namespace PresetsSeams
