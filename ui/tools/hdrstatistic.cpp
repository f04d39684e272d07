/*
 * Keeps a set of integer usage counters, each either a running sum or a running maximum, and
 * persists them in an INI file in the given folder. Several program instances can share that file.
 * A write merges what this instance counted since its last write into the values currently on
 * disk. Reports arrive through HandleValue and trigger a write at once, or at most one per
 * interval through a single-shot timer in the constructing thread. All state sits behind m_Mutex,
 * and the helpers named ...Locked expect it already held. CreateText turns the counters into an
 * HTML report laid out by a fixed row table.
 */
#include "ui/tools/hdrstatistic.h"

#include "platform/safesave.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

// Sum counters accumulate reported values; Max counters keep the largest value ever reported.
enum class EKind { Sum, Max };

struct SCounterInfo {
    const char* szKey;
    int HDRStatistic::*pMember;
    EKind eKind;
};

// Each counter in the list macro expands to one entry: the member name as the INI key, a pointer
// to that member, and its kind.
#define LUMIVEX_STATISTIC_SUM(name) {#name, &HDRStatistic::name, EKind::Sum},
#define LUMIVEX_STATISTIC_MAX(name) {#name, &HDRStatistic::name, EKind::Max},
const SCounterInfo kCounters[] = {LUMIVEX_STATISTIC_COUNTERS(LUMIVEX_STATISTIC_SUM, LUMIVEX_STATISTIC_MAX)};
#undef LUMIVEX_STATISTIC_SUM
#undef LUMIVEX_STATISTIC_MAX
// The assertion fails the build if a counter is added to or removed from the list macro without
// updating this count.
constexpr int kCounterCount = int(sizeof(kCounters) / sizeof(kCounters[0]));
static_assert(kCounterCount == 66, "the statistics file holds 66 counters");

// Linear search by key; an unknown key yields nullptr, which callers treat as "ignore".
const SCounterInfo* FindCounter(const QString& key)
{
    for (const SCounterInfo& info : kCounters)
        if (key == QLatin1String(info.szKey))
            return &info;
    return nullptr;
}

// Translates in the "Statistic" context, the same context the table labels are marked with.
QString Tr(const char* text) { return QCoreApplication::translate("Statistic", text); }

// The report's version header "%1 %2 - %3%4 - ".
QString ReportHeader()
{
    return QStringLiteral("%1 %2 - %3%4 - ")
        .arg(QCoreApplication::translate("Program", "VERSION_NAME LUMIVEX"),
             QCoreApplication::translate("Program", "LUMIVEX VERSION_PRO"), QStringLiteral("V1.14.02132"), QString());
}

// Report rows: a line (label, counter), a head (label) or a gap.
enum class ERow { Line, Megapixel, Seconds, Head, Gap };
// Line rows print the counter as an integer. Megapixel and Seconds rows print it scaled with two
// decimals. Head and Gap rows use no counter, so their member pointer is null.
struct SReportRow {
    ERow eRow;
    const char* szLabel;
    int HDRStatistic::*pMember;
};

// The report follows this order exactly. Two consecutive Gap rows put an empty line between
// sections.
const SReportRow kReport[] = {
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Programmstarts"), &HDRStatistic::m_iProgramStarted},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Head, QT_TRANSLATE_NOOP("Statistic", "Laden & Speichern"), nullptr},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Einzelbilder eingeladen"), &HDRStatistic::m_iSingleImagesLoaded},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Ergebnisbilder gespeichert"), &HDRStatistic::m_iImagesSaved},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Bestehende Projekte eingeladen"), &HDRStatistic::m_iProjectsLoaded},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Neue Projekte angelegt"), &HDRStatistic::m_iProjectsSaved},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Megapixel, QT_TRANSLATE_NOOP("Statistic", "Größte geladene Bilddatei (in Megapixel)"), &HDRStatistic::m_iLargestImageLoaded},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "An Externe Programme übertragene Bilddateien"), &HDRStatistic::m_iImagesExported},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Vom Plugin importierte Bilddateien"), &HDRStatistic::m_iImagesFromPlugin},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Gesicherte Wiederherstellungspunkte"), &HDRStatistic::m_iUndoSaved},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Geladene Wiederherstellungspunkte"), &HDRStatistic::m_iUndoLoaded},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Einzelbilder per Drag & Drop geladen"), &HDRStatistic::m_iDragDropLoadImage},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Projekte per Drag & Drop geladen"), &HDRStatistic::m_iDragDropLoadProject},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Ordner per Drag & Drop geladen"), &HDRStatistic::m_iDragDropLoadFolder},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Head, QT_TRANSLATE_NOOP("Statistic", "Post-Processing & Voreinstellungen"), nullptr},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Seconds, QT_TRANSLATE_NOOP("Statistic", "Aufwendigste Berechnung (in Sekunden)"), &HDRStatistic::m_iHighestPPCalcTime},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Echtzeit Animationsmodus"), &HDRStatistic::m_iAnimModeUsed},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Voreinstellungen erzeugt"), &HDRStatistic::m_iPresetCreated},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Voreinstellungen gelöscht"), &HDRStatistic::m_iPresetDeleted},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Voreinstellungen importiert"), &HDRStatistic::m_iPresetsImported},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Voreinstellungen exportiert"), &HDRStatistic::m_iPresetsExported},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Voreinstellungen umbenannt"), &HDRStatistic::m_iPresetRenamed},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Preset-Combiner"), &HDRStatistic::m_iPresetCombinerOpened},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Head, QT_TRANSLATE_NOOP("Statistic", "Modulnutzung"), nullptr},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Bilddaten-Browser geöffnet"), &HDRStatistic::m_iImageBrowserOpened},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Stapelverarbeitung geöffnet"), &HDRStatistic::m_iBatchProcessingOpened},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Panoramaviewer geöffnet"), &HDRStatistic::m_iPanoramaViewerOpened},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "EXIF-Informationen geöffnet"), &HDRStatistic::m_iExifViewed},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Grenzpixelanzeige angesehen"), &HDRStatistic::m_iBorderPixelViewed},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Einstellungen geöffnet"), &HDRStatistic::m_iOptionsOpened},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Hilfe geöffnet"), &HDRStatistic::m_iHelpOpened},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Homepage aufgerufen"), &HDRStatistic::m_iHomepageOpened},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Updatepage aufgerufen"), &HDRStatistic::m_iUpdatepageOpened},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "About Fenster angezeigt"), &HDRStatistic::m_iAboutOpened},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Fenster zurückgesetzt"), &HDRStatistic::m_iWindowsResetted},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Head, QT_TRANSLATE_NOOP("Statistic", "Zusatzfunktionen"), nullptr},
    {ERow::Gap, nullptr, nullptr},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Belichtungsreihe horizontal gespiegelt"), &HDRStatistic::m_iHMirrorClicked},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Belichtungsreihe vertikal gespiegelt"), &HDRStatistic::m_iVMirrorClicked},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Belichtungsreihe nach links rotiert"), &HDRStatistic::m_iRotateLeftClicked},
    {ERow::Line, QT_TRANSLATE_NOOP("Statistic", "Belichtungsreihe nach rechts rotiert"), &HDRStatistic::m_iRotateRightClicked},
};

} // namespace

HDRStatistic::HDRStatistic(QString folder)
{
    SetIniPath(std::move(folder));
    // The timer has no parent and belongs to the constructing thread; the destructor deletes it.
    // Being single-shot, it fires once per request.
    m_pTimer = new QTimer();
    m_pTimer->setSingleShot(true);
    QObject::connect(m_pTimer, &QTimer::timeout, [this] { TimerFired(); });
    // Loading first and then writing at once creates or updates the file right away and starts
    // m_LastWrite, so later reports are throttled from construction on.
    FromSettings();
    ToSettings();
}

HDRStatistic::~HDRStatistic()
{
    // Any write still waiting for the timer is done now, before the timer goes away.
    Flush();
    delete m_pTimer;
}

// The new instance becomes the series statistic sink.
HDRStatistic* HDRStatistic::CreateOwned(QObject* owner, const QString& folder)
{
    HDRStatistic* statistic = new HDRStatistic(folder);
    CSeriesSeams::SetStatisticSink(statistic);
    // With an owner, the instance is deleted when the owner is destroyed; with a null owner the
    // caller keeps it.
    if (owner)
        QObject::connect(owner, &QObject::destroyed, [statistic] {
            // Clearing the sink returns the one registered at that moment. If that was another
            // sink, it is put back, so only this instance's own registration is removed.
            IStatisticSink* previous = CSeriesSeams::SetStatisticSink(nullptr);
            if (previous != statistic) // another sink registered meanwhile stays
                CSeriesSeams::SetStatisticSink(previous);
            delete statistic;
        });
    return statistic;
}

void HDRStatistic::SetIniPath(QString folder) { m_strIniPath = std::move(folder); }

const QStringList& HDRStatistic::CounterKeys()
{
    // Built once on first call, in table order, from the same keys used in the INI file.
    static const QStringList keys = [] {
        QStringList list;
        for (const SCounterInfo& info : kCounters)
            list << QLatin1String(info.szKey);
        return list;
    }();
    return keys;
}

int HDRStatistic::Value(const QString& key) const
{
    QMutexLocker lock(&m_Mutex);
    const SCounterInfo* info = FindCounter(key);
    // An unknown key reads as 0.
    return info ? this->*(info->pMember) : 0;
}

void HDRStatistic::FromSettings()
{
    QMutexLocker lock(&m_Mutex);
    if (!QFileInfo(IniFile()).isFile())
        return; // missing, or no file (a named pipe would wait for a writer)
    QSettings ini(IniFile(), QSettings::IniFormat);
    for (int i = 0; i < kCounterCount; ++i) {
        const SCounterInfo& info = kCounters[i];
        const QString key = QLatin1String(info.szKey);
        if (ini.contains(key)) {
            this->*(info.pMember) = ini.value(key).toInt(); // not an integer: 0
            // The loaded value already holds everything counted so far, so nothing of it is left
            // to add at the next write.
            m_llUnwritten[i] = 0;
        }
    }
}

void HDRStatistic::ToSettings()
{
    QMutexLocker lock(&m_Mutex);
    WriteLocked();
}

void HDRStatistic::WriteLocked()
{
    // Written whole or not at all; a file that cannot be written stays
    // pending for the next write. The file as it is now (another instance
    // may have written it since): its sums get what was counted here since
    // the last write, its extremes the larger value; a counter it lacks
    // takes this instance's.
    int merged[kCounterCount];
    // The lambda merges and writes every counter. For example, suppose a sum reads 10 on disk
    // because another instance wrote it, this instance counted 3 since its last write, and its
    // member holds 8; then 13 is written. A max reading 500 on disk with a member of 800 writes
    // 800. A failed write leaves m_bWritePending set.
    m_bWritePending = !lumivex::platform::WriteSettings(IniFile(), [this, &merged](QSettings& ini) {
        for (int i = 0; i < kCounterCount; ++i) {
            const SCounterInfo& info = kCounters[i];
            const QString key = QLatin1String(info.szKey);
            long long value = this->*(info.pMember);
            if (ini.contains(key)) {
                const long long stored = ini.value(key).toInt(); // not an integer: 0
                value = info.eKind == EKind::Sum ? stored + m_llUnwritten[i] : std::max<long long>(stored, value);
            }
            // The merge runs in 64 bits and is clamped to the int range before storing.
            merged[i] = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
        }
        ini.setValue(QStringLiteral("Title"), QStringLiteral("This values are generated for support and debug purposes."));
        ini.setValue(QStringLiteral("VERSION_FAMILY"), QStringLiteral("Lumivex"));
        ini.setValue(QStringLiteral("VERSION"), 300);
        ini.setValue(QStringLiteral("VERSION_MAJOR"), 1);
        ini.setValue(QStringLiteral("VERSION_MINOR"), 14);
        ini.setValue(QStringLiteral("VERSION_BUILD"), 2132);
        for (int i = 0; i < kCounterCount; ++i)
            ini.setValue(QLatin1String(kCounters[i].szKey), merged[i]);
        return true;
    });
    // Only after a successful write do the members take the merged values and the unwritten deltas
    // reset, so a failed write keeps its deltas for the next try.
    if (!m_bWritePending) {
        for (int i = 0; i < kCounterCount; ++i) {
            this->*(kCounters[i].pMember) = merged[i];
            m_llUnwritten[i] = 0;
        }
    }
    // The write time restarts even when the write failed, so a failing file is retried at most
    // once per interval.
    m_LastWrite.start();
}

void HDRStatistic::HandleValue(const QString& key, int value)
{
    QMutexLocker lock(&m_Mutex);
    if (const SCounterInfo* info = FindCounter(key)) {
        int& counter = this->*(info->pMember);
        if (info->eKind == EKind::Sum) {
            // Summed in 64 bits and saturated: a file value near the limit
            // never overflows.
            const long long sum = static_cast<long long>(counter) + value;
            // The delta records the change that actually landed after clamping. For example, a
            // counter at INT_MAX - 1 that gets +5 ends at INT_MAX and adds only 1 to the delta.
            // Negative values are accepted and lower a sum.
            const int before = counter;
            counter = static_cast<int>(std::clamp<long long>(sum, INT_MIN, INT_MAX));
            m_llUnwritten[info - kCounters] += static_cast<long long>(counter) - before;
        } else if (value > counter) {
            counter = value;
        }
    }
    // A write is scheduled even when the key was unknown.
    ScheduleWriteLocked();
}

void HDRStatistic::ScheduleWriteLocked()
{
    // If nothing has been written yet, or a full interval has passed, the write happens at once on
    // the caller's thread.
    if (!m_LastWrite.isValid() || m_LastWrite.elapsed() >= kWriteIntervalMs) {
        WriteLocked();
        return;
    }
    m_bWritePending = true;
    // Only one timer request is outstanding at a time; later reports just keep m_bWritePending set
    // and are written by the same timer shot.
    if (m_bTimerRequested)
        return;
    m_bTimerRequested = true;
    // The delay is whatever remains of the interval, never negative.
    const int delay = int(std::max<qint64>(0, kWriteIntervalMs - m_LastWrite.elapsed()));
    // The timer lives in the constructing thread; a batch-thread report asks it there.
    QMetaObject::invokeMethod(
        m_pTimer, [this, delay] { m_pTimer->start(delay); }, Qt::AutoConnection);
}

void HDRStatistic::TimerFired()
{
    QMutexLocker lock(&m_Mutex);
    // The flag is cleared first so that a report arriving after this shot can request a new timer.
    m_bTimerRequested = false;
    if (m_bWritePending)
        WriteLocked();
}

void HDRStatistic::Flush()
{
    QMutexLocker lock(&m_Mutex);
    // Only writes when something is pending, so a flush with nothing new leaves the file alone.
    if (m_bWritePending)
        WriteLocked();
}

bool HDRStatistic::IsWritePending() const
{
    QMutexLocker lock(&m_Mutex);
    return m_bWritePending;
}

// The returned reference points at m_strText, which the next call rebuilds. The lock covers only
// the building of the text, not the caller's later reads.
const QString& HDRStatistic::CreateText()
{
    QMutexLocker lock(&m_Mutex);
    m_strText.clear();
    m_strText += QStringLiteral("<center>");
    m_strText += QStringLiteral("<font size=\"5\">");
    m_strText += ReportHeader() + Tr(QT_TRANSLATE_NOOP("Statistic", "Statistik")) + QStringLiteral("<br/><br/>");
    m_strText += QStringLiteral("</font>");
    m_strText += QStringLiteral("<font size=\"4\">");
    // Each table row adds one piece of HTML; every row except a Head ends in one line break.
    for (const SReportRow& row : kReport) {
        switch (row.eRow) {
        case ERow::Gap:
            m_strText += QStringLiteral("<br/>");
            break;
        case ERow::Head:
            m_strText += QStringLiteral("<b>") + Tr(row.szLabel) + QStringLiteral("</b><br/>");
            break;
        case ERow::Line:
            m_strText += Tr(row.szLabel) + QStringLiteral(": %1").arg(this->*(row.pMember)) + QStringLiteral("<br/>");
            break;
        // The counter is a pixel count shown in millions, padded to six characters. For example,
        // 24000000 prints as " 24.00".
        case ERow::Megapixel:
            m_strText += Tr(row.szLabel) +
                         QString::asprintf(": %6.2f", double(float(this->*(row.pMember)) / 1000000.0f)) +
                         QStringLiteral("<br/>");
            break;
        // The counter is in milliseconds shown as seconds. For example, 12340 prints as "12.34".
        case ERow::Seconds:
            m_strText += Tr(row.szLabel) +
                         QString::asprintf(": %.2f", double(float(this->*(row.pMember)) / 1000.0f)) +
                         QStringLiteral("<br/>");
            break;
        }
    }
    m_strText += QStringLiteral("</font>");
    m_strText += QStringLiteral("</center>");
    return m_strText;
}
