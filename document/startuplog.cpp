/*
 * Appends notes to startup.log under one process-wide mutex, opening the file afresh for each
 * note. A per-thread counter silences NoteLeftOutOfResult while any CLeftOutNotesQuiet lives on
 * that thread.
 */
#include "document/startuplog.h"

#include "platform/userpaths.h"

#include <QFile>

#include <mutex>

void NoteInStartupLog(const QString& line)
{
    try {
        static std::mutex mutex;
        const std::lock_guard<std::mutex> lock(mutex);
        QFile log(lumivex::platform::userSettingsFolder() + QStringLiteral("startup.log"));
        if (log.open(QIODevice::WriteOnly | QIODevice::Append))
            log.write(line.toUtf8() + '\n');
    } catch (...) {
        // Short of memory: the note is lost.
    }
}

namespace {
// A count rather than a flag, so quiet scopes can nest.
thread_local int t_quietLeftOutNotes = 0;
}

CLeftOutNotesQuiet::CLeftOutNotesQuiet() { ++t_quietLeftOutNotes; }
CLeftOutNotesQuiet::~CLeftOutNotesQuiet() { --t_quietLeftOutNotes; }

void NoteLeftOutOfResult(const QString& block, const QString& why, const QString& result)
{
    if (t_quietLeftOutNotes > 0)
        return;
    NoteInStartupLog(QStringLiteral("Master: its %1 %2; left out of the %3").arg(block, why, result));
}
