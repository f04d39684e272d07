/*
 * A scoped guard keeps the presets dock's preview timer stopped while at least one helper lives.
 * The first helper stops it and the last to go restarts it with StartPreviewTimer(20), counted
 * through the shared m_uiRefCnt.
 */
#include "ui/mainwindow/presettimerstophelper.h"

#include "ui/seams/postprocessingdockseams.h"

unsigned int HDRPresetTimerStopHelper::m_uiRefCnt = 0;

namespace {
IPresetsDock* s_pPresetsDock = nullptr;
}

void HDRPresetTimerStopHelper::SetPresetsDock(IPresetsDock* dock) { s_pPresetsDock = dock; }

HDRPresetTimerStopHelper::HDRPresetTimerStopHelper()
{
    if (m_uiRefCnt == 0 && s_pPresetsDock)
        s_pPresetsDock->StopPreviewTimer();
    ++m_uiRefCnt;
}

HDRPresetTimerStopHelper::~HDRPresetTimerStopHelper()
{
    // Checking zero first stops an unmatched destruction from wrapping the unsigned count round;
    // such a call still restarts the timer.
    if (m_uiRefCnt == 0 || --m_uiRefCnt == 0) {
        if (s_pPresetsDock)
            s_pPresetsDock->StartPreviewTimer(20);
    }
}
