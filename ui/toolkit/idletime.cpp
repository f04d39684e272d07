/*
 * Answers whether idle work should hold off. WorkBesideDialogsWaits checks for a busy engine, a
 * standing progress thread, a popup or a held mouse button; WorkWaits adds nested event loops and
 * modal widgets.
 */
#include "ui/toolkit/idletime.h"

#include "document/kernelrunner.h"
#include "ui/toolkit/hdrprogresswindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QThread>

namespace IdleTime {

bool WorkBesideDialogsWaits()
{
    return CEngineGuard::IsBusy() || HDRProgressThread::AnyStanding() || QApplication::activePopupWidget() ||
           QGuiApplication::mouseButtons() != Qt::NoButton;
}

bool WorkWaits()
{
    return WorkBesideDialogsWaits() || QThread::currentThread()->loopLevel() > 1 ||
           QApplication::activeModalWidget();
}

} // namespace IdleTime
