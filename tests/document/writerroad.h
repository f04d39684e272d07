#pragma once
// For tests of the result writers without a window: a picture with every
// sample different, a fixed save time, and the writers' progress posts kept
// as the program's progress window would show them.

#include "document/documentseams.h"
#include "document/files/resultimagewriter.h"
#include "engine/MP_calc.h"
#include "tests/support/documentfakes.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace writerroad {

// The save time every result of a writer test states, so that two runs
// write the same bytes.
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

// Runs f with the document's progress posts kept: their texts, one a line,
// and the highest message type.
inline SMessages UnderGuard(const std::function<void()>& f)
{
    SMessages out;
    CProgressRecorder progress;
    f();
    for (const CProgressRecorder::SEntry& e : progress.Entries())
        if (e.kind == CProgressRecorder::eMessage) {
            out.text += e.text + QLatin1Char('\n');
            out.maxType = std::max(out.maxType, e.type);
        }
    return out;
}

// A writer test's start: the engine as the program starts it, a folder of
// its own for the files it writes, the program's display gamma and the
// fixed save time.
class WriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MP_ResetSettingsToInitial();
        MP_UI_SetIdealThreadCount(4);
        ASSERT_TRUE(m_Dir.isValid());
        MP_UI_SetHDRGammaValue(2.2f);
        ResultImageWriter::SetSaveTimeForTesting(TestSaveTime());
    }
    void TearDown() override
    {
        ResultImageWriter::SetSaveTimeForTesting(QDateTime());
        MP_ResetSettingsToInitial();
        MP_UI_SetIdealThreadCount(4);
    }
    QString path(const QString& name) const { return m_Dir.filePath(name); }
    QTemporaryDir m_Dir;
};

} // namespace writerroad
