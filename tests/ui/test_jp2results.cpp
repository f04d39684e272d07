// JPEG 2000 results encoded by OpenJPEG on several threads are the very
// files the image library writes on one: byte for byte, whatever the size.

#include "uifixture.h"
#include "writerhelpers.h"

#include "document/files/jp2encoder.h"

#include <FreeImage.h>

#include <QByteArray>

#include <cstring>
#include <vector>

namespace {

// A w x h RGB16 bitmap of the pattern, top row first as FreeImage stores it
// bottom-up; smooth where `smooth`, as photographs are.
FIBITMAP* Bitmap(int w, int h, bool smooth)
{
    FIBITMAP* dib = FreeImage_AllocateT(FIT_RGB16, w, h, 48);
    if (!dib)
        return nullptr;
    const std::vector<uint16_t> pattern = uitest::Pattern(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(dib, h - 1 - y));
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = smooth ? uint16_t(x * 301 + y * 211 + c * 9000 + (x * y) % 97)
                                        : pattern[(size_t(y) * w + x) * 3 + c];
    }
    return dib;
}

QByteArray LibraryFile(FIBITMAP* dib)
{
    FIMEMORY* memory = FreeImage_OpenMemory();
    QByteArray file;
    if (FreeImage_SaveToMemory(FIF_JP2, dib, memory, 0)) {
        BYTE* bytes = nullptr;
        DWORD size = 0;
        FreeImage_AcquireMemory(memory, &bytes, &size);
        file = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size));
    }
    FreeImage_CloseMemory(memory);
    return file;
}

} // namespace

TEST(Jp2ResultTest, ThreadedFileIsTheLibrarysFile)
{
    struct SCase {
        int w, h;
        bool smooth;
        int threads;
    } cases[] = {{32, 32, false, 4}, {33, 47, true, 4}, {301, 207, false, 8}, {640, 96, true, 3},
                 {640, 96, true, 1}, {1030, 70, false, 4}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.smooth ? " smooth" : " pattern") << " on "
                                        << c.threads);
        FIBITMAP* dib = Bitmap(c.w, c.h, c.smooth);
        ASSERT_TRUE(dib);
        QByteArray ours;
        ASSERT_TRUE(Jp2Encoder::Encodes(dib, 0));
        ASSERT_TRUE(Jp2Encoder::EncodeRgb16(dib, 0, c.threads, ours));
        const QByteArray theirs = LibraryFile(dib);
        FreeImage_Unload(dib);
        ASSERT_FALSE(theirs.isEmpty());
        EXPECT_EQ(ours.size(), theirs.size());
        EXPECT_TRUE(ours == theirs);
    }
    // Save flags of another rate, and other bitmaps, stay with the library.
    FIBITMAP* dib = Bitmap(40, 40, true);
    EXPECT_FALSE(Jp2Encoder::Encodes(dib, 8));
    FreeImage_Unload(dib);
    FIBITMAP* bits8 = FreeImage_Allocate(40, 40, 24);
    EXPECT_FALSE(Jp2Encoder::Encodes(bits8, 0));
    FreeImage_Unload(bits8);
}
