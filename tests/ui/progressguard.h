#pragma once
// Running code under a progress guard whose window never shows itself, as the
// writers run in the program, and reading what it was told.

#include "uifixture.h"
#include "ui/toolkit/hdrprogresswindow.h"

#include <QTextEdit>

#include <functional>

namespace uitest {

struct SMessages {
    QString text;
    unsigned maxType = 0;
};

// Runs f under a progress guard with category 4 open and returns its log and
// the highest message type; a prompt of the window is answered "continue".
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
        HDRProgressThread guard(5, kNeverShown);
        HDRProgressThread::OpenCategory(4, false);
        f();
        out.text = guard.GetWindow()->GetLog()->toPlainText();
        out.maxType = guard.GetWindow()->GetMaxMessageType();
    }
    _gui::SetModalHook(&UiTest::answerUnexpectedPrompt);
    return out;
}

} // namespace uitest
