// The memory of batch runs in one session: a run leaves every block it took
// with the engine's kept image blocks, the chain's result among them, so the
// session's next run finds its pages there and takes no new memory; both
// write the same bytes; the engine's release of its working memory (a
// document closing) still frees every kept block.

#include "engine/core/imageblocks.h"
#include "engine/core/startup.h"
#include "tests/document/batchroad.h"

#include <QFile>

#include <FreeImage.h>

#include <cstdint>

namespace {

// The pool's memory while a run's box is done: its blocks handed out and
// those kept.
class PoolAtBoxDone : public batchroad::MessageReporter {
public:
    void BoxDone(quint32) override { m_Bytes = MP_TakenImageBlockBytes() + MP_KeptImageBlockBytes(); }
    size_t m_Bytes = 0;
};

// A photograph of 1200 x 900 pixels (its 16-bit image is 6.5 MB, above the
// size from which blocks are kept): gradients and a little texture.
QString WritePhotograph(const QString& path)
{
    constexpr int w = 1200, h = 900;
    FIBITMAP* b = FreeImage_Allocate(w, h, 24);
    if (!b)
        return QString();
    uint32_t seed = 7u;
    for (int y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(b, y);
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[3 * x + FI_RGBA_RED] = BYTE((x * 255) / w);
            row[3 * x + FI_RGBA_GREEN] = BYTE((y * 255) / h);
            row[3 * x + FI_RGBA_BLUE] = BYTE(96 + (seed >> 27));
        }
    }
    const bool ok = FreeImage_Save(FIF_PNG, b, QFile::encodeName(path).constData(), 0);
    FreeImage_Unload(b);
    return ok ? path : QString();
}

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class BatchMemoryTest : public batchroad::RoadTest {
protected:
    void TearDown() override
    {
        MP_UI_ReleaseWorkingMemory();
        batchroad::RoadTest::TearDown();
    }
};

TEST_F(BatchMemoryTest, ASecondRunOfTheSessionTakesNoNewMemoryAndWritesTheSameBytes)
{
    if (!MP_ImageBlockPagesMove())
        GTEST_SKIP() << "pages cannot be moved here: the pool does not keep blocks beside new memory";
    const QString photo = WritePhotograph(m_Dir.filePath(QStringLiteral("IMG_0001.png")));
    ASSERT_FALSE(photo.isEmpty());
    auto chain = std::make_shared<CPostProcessing>();
    chain->SetSettingsPath(QStringLiteral(LUMIVEX_APP_DIR) + "/settings/lumivexpp_v3_01_natuerlich.ini");
    chain->FromSettings();
    ASSERT_FALSE(chain->m_vecOperators.isEmpty());

    for (const QString& ext : batchroad::BothRunners(QStringLiteral(".tiff"))) {
        SCOPED_TRACE(batchroad::RunnerTrace(ext));
        // The session as after a document closed: nothing kept.
        MP_UI_ReleaseWorkingMemory();
        ASSERT_EQ(MP_KeptImageBlockBytes(), 0u);
        const size_t takenBefore = MP_TakenImageBlockBytes();

        PoolAtBoxDone first;
        const QString firstFile = batchroad::RunOneFile(photo, chain, ext, m_Dir.filePath(QStringLiteral("first")), first);
        ASSERT_FALSE(firstFile.isEmpty()) << first.Texts(2).join(" | ").toStdString();
        // Every block the run took is kept, none held: the result's too.
        EXPECT_EQ(MP_TakenImageBlockBytes(), takenBefore);
        const size_t kept = MP_KeptImageBlockBytes();
        EXPECT_GE(kept, first.m_Bytes);
        EXPECT_GE(kept, size_t(1200) * 900 * 6);

        PoolAtBoxDone second;
        const QString secondFile = batchroad::RunOneFile(photo, chain, ext, m_Dir.filePath(QStringLiteral("second")), second);
        ASSERT_FALSE(secondFile.isEmpty()) << second.Texts(2).join(" | ").toStdString();
        // The second run worked in the first one's memory: nothing new.
        EXPECT_LE(second.m_Bytes, kept);
        EXPECT_EQ(MP_KeptImageBlockBytes(), kept);
        EXPECT_EQ(MP_TakenImageBlockBytes(), takenBefore);
        const QByteArray written = Bytes(firstFile);
        EXPECT_FALSE(written.isEmpty());
        EXPECT_TRUE(written == Bytes(secondFile));

        // The engine's release (a document closing) frees what was kept.
        MP_UI_ReleaseWorkingMemory();
        EXPECT_EQ(MP_KeptImageBlockBytes(), 0u);
        EXPECT_EQ(MP_TakenImageBlockBytes(), takenBefore);
    }
}

} // namespace
