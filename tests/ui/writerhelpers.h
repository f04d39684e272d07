#pragma once
// For tests of the result writers: a picture with every sample different,
// and running code under a progress guard whose window never shows itself,
// as the writers run in the program, reading what it was told.

#include "guardprogresssink.h"
#include "tests/document/writerroad.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "uifixture.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTextEdit>

#include <cstdint>
#include <functional>
#include <vector>

namespace uitest {

using writerroad::Pattern;
using writerroad::SMessages;
using writerroad::TestSaveTime;

// Runs f under a progress guard with category 4 open and returns its log and
// the highest message type; a prompt of the window is answered "continue".
// The document's progress posts (the writer's) reach the guard meanwhile, as
// in the program.
inline SMessages UnderGuard(const std::function<void()>& f)
{
    constexpr unsigned kNeverShown = 3600 * 1000;
    SMessages out;
    _gui::SetModalHook([](QWidget* prompt) {
        if (auto* window = qobject_cast<HDRProgressWindow*>(prompt))
            window->GetContinueButton()->click();
        return 0;
    });
    {
        CGuardProgressSink sink;
        HDRProgressThread guard(5, kNeverShown);
        HDRProgressThread::OpenCategory(4, false);
        f();
        out.text = guard.GetWindow()->GetLog()->toPlainText();
        out.maxType = guard.GetWindow()->GetMaxMessageType();
    }
    _gui::SetModalHook(&UiTest::answerUnexpectedPrompt);
    return out;
}

// A writer test's start: a folder of its own for the files it writes, and
// the program's display gamma.
class WriterTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        MP_UI_SetHDRGammaValue(2.2f);
    }
    QString path(const QString& name) const { return m_Dir.filePath(name); }
    QTemporaryDir m_Dir;
};

} // namespace uitest
