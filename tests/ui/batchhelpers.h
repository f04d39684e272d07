#pragma once
// The photographer's whole road (tests/document/batchroad.h) for the
// interface suite: its helpers, and its fixture on the interface's start.

#include "tests/document/batchroad.h"
#include "uifixture.h"

namespace uitest {

using batchroad::BothRunners;
using batchroad::MessageReporter;
using batchroad::OneFileJob;
using batchroad::OpenAtFullSize;
using batchroad::RunOneFile;
using batchroad::RunOnThread;
using batchroad::RunnerTrace;
using batchroad::WrittenOverlapped;

// A test that opens, develops and writes photographs in a folder of its
// own, at full size; the lookup tables filled as the program's start does.
class RoadTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        static const bool tablesFilled = (MP_fillLookupTables(), true); // the program's start fills them
        (void)tablesFilled;
        ASSERT_TRUE(m_Dir.isValid());
        CDocumentSettings::SetPreviewMode(true);
    }
    void TearDown() override
    {
        CDocumentSettings::SetPreviewMode(true);
        UiTest::TearDown();
    }
    QTemporaryDir m_Dir;
};

} // namespace uitest
