#pragma once
// Stand-ins for the main window's tests: usage counters that keep what they
// were told, and the pieces of a modal hook that records every prompt.

#include "ui/seams/postprocessingdockseams.h"
#include "ui/seams/tooldockseams.h"
#include "ui/seams/viewdockseams.h"
#include "ui/toolkit/hdrprogresswindow.h"

#include <QLatin1Char>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTextEdit>

namespace uitest {

// Adds up every counted value by its key.
class RecordingCounters : public IUsageCounters {
public:
    void HandleValue(const QString& key, int value) override { values[key] += value; }
    QMap<QString, int> values;
};

// When `prompt` is the progress window: records its log in `seen` as
// "progress: <log>", confirms it and says so.
inline bool ConfirmProgress(QWidget* prompt, QStringList& seen)
{
    auto* progress = qobject_cast<HDRProgressWindow*>(prompt);
    if (!progress)
        return false;
    seen << QStringLiteral("progress: ") + progress->GetLog()->toPlainText();
    progress->GetContinueButton()->click();
    return true;
}

// A message box as it is recorded: "<text>|<informative text>".
inline QString PromptText(const QMessageBox* box) { return box->text() + QLatin1Char('|') + box->informativeText(); }

// Whether any recorded prompt contains `text`.
inline bool AnySaw(const QStringList& seen, const QString& text)
{
    for (const QString& s : seen)
        if (s.contains(text))
            return true;
    return false;
}

} // namespace uitest
