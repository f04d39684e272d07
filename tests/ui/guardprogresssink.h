#pragma once
// The document's progress posts forwarded onto the progress guard, as the
// program's start-up registers them (app/progresssink.h), for the suites that
// run the document's file code under a guard without the application.

#include "document/documentseams.h"
#include "ui/toolkit/hdrprogresswindow.h"

namespace uitest {

// Registers itself on construction and restores the previous sink on
// destruction.
class CGuardProgressSink : public IProgressSink {
public:
    CGuardProgressSink() : m_pPrevious(CDocumentProgress::SetSink(this)) {}
    ~CGuardProgressSink() override { CDocumentProgress::SetSink(m_pPrevious); }
    CGuardProgressSink(const CGuardProgressSink&) = delete;
    CGuardProgressSink& operator=(const CGuardProgressSink&) = delete;

    void OpenCategory(unsigned int category, bool lock) override { HDRProgressThread::OpenCategory(category, lock); }
    void SetTitle(const QString& title) override { HDRProgressThread::SetTitle(title); }
    void AddMessage(unsigned int category, const QString& text, unsigned int type, float fraction) override
    {
        HDRProgressThread::AddMessage(category, text, type, fraction);
    }
    void AddFraction(unsigned int category, float fraction) override { HDRProgressThread::AddMessage(category, fraction); }

private:
    IProgressSink* m_pPrevious;
};

} // namespace uitest
