/*
 * Keeps one zero-interval timer per owner, found again by its object name, whose timeouts each ask
 * TakeOver::PackAhead::Step for one more pass over the picture of the series that the getter
 * returns at that moment. The ideal thread count, kept at least 1, goes to Step as its third
 * argument. While a dialog waits, the timer retries after kIdleRetryMs. It stops once the series
 * is gone or Step returns false.
 */
#include "ui/mainwindow/packaheadwhenidle.h"

#include "document/series/exposureseries.h"
#include "document/series/takeover.h"
#include "ui/toolkit/idletime.h"

#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>

void PackPictureWhenIdle(QObject* owner, std::function<const CExposureSeries*()> series, const QString& folder)
{
    static const QString kName = QStringLiteral("packAheadWhenIdle");
    // Looking among direct children only, by name, makes a second call reuse the same timer rather
    // than start a second one.
    QTimer* timer = owner->findChild<QTimer*>(kName, Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(owner);
        timer->setObjectName(kName);
    }
    // Dropping every earlier timeout connection replaces the old getter and folder, so each
    // timeout runs only the newest lambda.
    QObject::disconnect(timer, &QTimer::timeout, nullptr, nullptr);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, series = std::move(series), folder] {
        // The timer is restarted with the retry delay, not stopped, so packing resumes once the
        // dialog no longer blocks idle work.
        if (IdleTime::WorkBesideDialogsWaits()) {
            timer->start(IdleTime::kIdleRetryMs);
            return;
        }
        // The getter is called on every pass, so a series closed or replaced since the start is
        // seen here.
        const CExposureSeries* s = series();
        if (!s || !TakeOver::PackAhead::Step(*s, folder, size_t(std::max(1, QThread::idealThreadCount())))) {
            timer->stop();
            return;
        }
        // After a retry the interval is still the retry delay; this brings it back to zero, and an
        // interval already at zero is left as it is.
        if (timer->interval() != 0)
            timer->start(0);
    });
    timer->start(0); // a zero timer: when no event is waiting
}
