#pragma once
// For tests of the result writers: a picture with every sample different,
// and running code under a progress guard whose window never shows itself,
// as the writers run in the program, reading what it was told.

#include "guardprogresssink.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "uifixture.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTextEdit>

#include <cstdint>
#include <functional>
#include <vector>

namespace uitest {

// The save time every result of the suite states (set in main), so that two
// runs write the same bytes.
inline QDateTime TestSaveTime() { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); }

// A w x h RGB48 picture, top row first, whose samples all differ.
inline std::vector<uint16_t> Pattern(int w, int h)
{
    std::vector<uint16_t> buf(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = &buf[(size_t(y) * w + x) * 3];
            p[0] = uint16_t(0x1234 + x * 0x0101 + y * 0x2000);
            p[1] = uint16_t(0xfedc - x * 0x0311 - y * 0x0700);
            p[2] = uint16_t((x * 7919 + y * 104729) & 0xffff);
        }
    return buf;
}

struct SMessages {
    QString text;
    unsigned maxType = 0;
};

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
