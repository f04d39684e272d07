#include "app/firstpaintexit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>

#include <ctime>

namespace lumivex::startup {

namespace {

long long clockNs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Waits for the first paint of the window or of a widget in it (a window
// covered by its children gets none itself); the rest of the window paints
// in the same pass, so the report and the exit are queued behind it.
class CFirstPaintWatch : public QObject {
public:
    CFirstPaintWatch(QWidget* window, std::FILE* out) : QObject(window), m_pWindow(window), m_pOut(out) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_bSeen && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == m_pWindow) {
            m_bSeen = true;
            QCoreApplication::instance()->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    std::fprintf(m_pOut, "first paint: %lld %lld\n", clockNs(CLOCK_MONOTONIC),
                                 clockNs(CLOCK_PROCESS_CPUTIME_ID));
                    std::fflush(m_pOut);
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget* m_pWindow;
    std::FILE* m_pOut;
    bool m_bSeen = false;
};

} // namespace

bool ExitAfterFirstPaintAsked()
{
    const QByteArray value = qgetenv("LUMIVEX_EXIT_AFTER_FIRST_PAINT");
    return !value.isEmpty() && value != "0";
}

void ExitAfterFirstPaint(QWidget* window, std::FILE* out)
{
    if (!window || !out)
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(new CFirstPaintWatch(window, out));
    window->show();
}

} // namespace lumivex::startup
