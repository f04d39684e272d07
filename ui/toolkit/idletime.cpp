#include "ui/toolkit/idletime.h"

#include "document/kernelrunner.h"
#include "ui/toolkit/hdrprogresswindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QThread>

namespace IdleTime {

bool WorkWaits()
{
    return CEngineGuard::IsBusy() || HDRProgressThread::AnyStanding() || QThread::currentThread()->loopLevel() > 1 ||
           QApplication::activeModalWidget() || QApplication::activePopupWidget() ||
           QGuiApplication::mouseButtons() != Qt::NoButton;
}

} // namespace IdleTime
