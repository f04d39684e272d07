// The camera data of two photographs read at the same time, as the batch's
// decoder reads the next series' photograph while the series before picks
// its master's: each keeps its own texts.

#include "documentfixture.h"

#include <FreeImage.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

void SetAscii(FIBITMAP* b, FREE_IMAGE_MDMODEL model, const char* key, WORD id, const std::string& text)
{
    FITAG* t = FreeImage_CreateTag();
    FreeImage_SetTagKey(t, key);
    FreeImage_SetTagID(t, id);
    FreeImage_SetTagType(t, FIDT_ASCII);
    FreeImage_SetTagCount(t, DWORD(text.size() + 1));
    FreeImage_SetTagLength(t, DWORD(text.size() + 1));
    FreeImage_SetTagValue(t, text.c_str());
    FreeImage_SetMetadata(model, b, key, t);
    FreeImage_DeleteTag(t);
}

// A bitmap whose camera model is `model`, with a few more
// tags of every model the tables show.
FIBITMAP* Photograph(const std::string& model)
{
    FIBITMAP* b = FreeImage_Allocate(4, 4, 24);
    SetAscii(b, FIMD_EXIF_MAIN, "Make", 0x010F, model + " maker");
    SetAscii(b, FIMD_EXIF_MAIN, "Model", 0x0110, model);
    SetAscii(b, FIMD_EXIF_MAIN, "Artist", 0x013B, model + " artist");
    SetAscii(b, FIMD_EXIF_GPS, "GPSLatitudeRef", 0x0001, model.substr(0, 1));
    SetAscii(b, FIMD_COMMENTS, "Comment", 0, model + " comment");
    return b;
}

} // namespace

TEST(ExposureMetadataThreads, TwoPhotographsReadAtOnceKeepTheirOwnTexts)
{
    // Texts of different lengths (within the 511 characters the library
    // prints of a text): a text shared between the two reads shows as the
    // other's model or a mix of both.
    const std::string models[2] = {std::string(400, 'N'), std::string(40, 'S')};
    FIBITMAP* bitmaps[2] = {Photograph(models[0]), Photograph(models[1])};
    std::atomic<int> wrong{0};
    std::atomic<bool> go{false};
    auto read = [&](int k) {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < 3000 && wrong.load() == 0; ++i) {
            CExposure e;
            e.ParseExif(bitmaps[k]);
            if (e.m_strCameraModel != QString::fromStdString(models[k]) ||
                !e.m_mapMetadataTables.value(FIMD_COMMENTS).contains(QString::fromStdString(models[k] + " comment")))
                ++wrong;
        }
    };
    std::thread a(read, 0), b(read, 1);
    go.store(true);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    FreeImage_Unload(bitmaps[0]);
    FreeImage_Unload(bitmaps[1]);
}
