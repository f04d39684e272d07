// The walk of lossless WebP pictures (their bitstream followed code by code
// without their pixels) against libwebp's own decode, and lossless WebP
// strips in TIFF files larger than the walk's scratch.

#include "documentfixture.h"
#include "loaderfixture.h"

#include "document/loader/imageloader.h"
#include "document/loader/losslesswebp.h"
#include "document/loader/tiffdecode.h"
#include "tests/photos.h"

#include <QImage>

#include <tiffio.h>

#include <webp/decode.h>
#include <webp/encode.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A picture as RGBA bytes.
struct SPicture {
    std::string name;
    int width = 0, height = 0;
    bool alpha = false;
    Bytes rgba;
};

SPicture made(std::string name, int w, int h, bool alpha, uint32_t (*pixel)(int x, int y, std::mt19937& random))
{
    SPicture p{std::move(name), w, h, alpha, Bytes(size_t(w) * h * 4)};
    std::mt19937 random(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = pixel(x, y, random);
            unsigned char* q = &p.rgba[(size_t(y) * w + x) * 4];
            q[0] = (unsigned char)(v >> 16);
            q[1] = (unsigned char)(v >> 8);
            q[2] = (unsigned char)v;
            q[3] = alpha ? (unsigned char)(v >> 24) : 0xFF;
        }
    return p;
}

SPicture photograph(bool alpha, int w, int h)
{
    const QImage photo = QImage(testphotos::Photo(QStringLiteral("sony_dsc_rx100m4.jpg")))
                             .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGBA8888);
    SPicture p{alpha ? "photograph_alpha" : "photograph", w, h, alpha, Bytes(size_t(w) * h * 4)};
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = photo.constScanLine(y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                p.rgba[(size_t(y) * w + x) * 4 + c] =
                    c < 3 ? row[x * 4 + c] : alpha ? (unsigned char)((x * 3 + y) & 0xFF) : 0xFF;
    }
    return p;
}

// The picture coded lossless by libwebp at a method and quality (which
// choose its transforms, colour cache and references).
Bytes encoded(const SPicture& p, int method, float quality)
{
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture))
        return {};
    config.lossless = 1;
    config.method = method;
    config.quality = quality;
    config.exact = 1;
    picture.use_argb = 1;
    picture.width = p.width;
    picture.height = p.height;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    Bytes out;
    if (WebPPictureImportRGBA(&picture, p.rgba.data(), p.width * 4) && WebPEncode(&config, &picture))
        out.assign(writer.mem, writer.mem + writer.size);
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    return out;
}

bool libwebpDecodes(const Bytes& f)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return false;
    config.output.colorspace = MODE_RGBA;
    const VP8StatusCode status = WebPDecode(f.data(), f.size(), &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK;
}

constexpr uint64_t kPlenty = 256ull << 20;

} // namespace

// Valid lossless pictures of every kind the encoder makes (a photograph,
// flat, few colours with a palette, noise, with and without alpha, odd and
// tiny sizes, at methods and qualities that choose other transforms, colour
// caches and references) hold; a few hundred damaged variants of them
// (cut short, a byte changed, filler after a part of the bitstream, the
// chunk's size changed) are failed by the walk exactly where libwebp's
// whole decode fails them.
TEST(LosslessWebpWalk, FailsExactlyWhereLibwebpsDecodeFails)
{
    std::vector<SPicture> pictures;
    pictures.push_back(photograph(false, 640, 360));
    pictures.push_back(photograph(true, 333, 187));
    pictures.push_back(made("flat", 300, 200, false, [](int, int, std::mt19937&) { return 0xFF336699u; }));
    pictures.push_back(made("flat_alpha", 97, 61, true, [](int, int, std::mt19937&) { return 0x80336699u; }));
    pictures.push_back(made("two_colours", 129, 77, false,
                            [](int x, int y, std::mt19937&) { return ((x / 3 + y / 5) & 1) ? 0xFFFFFFFFu : 0xFF000000u; }));
    pictures.push_back(made("eleven_colours", 211, 95, true, [](int x, int y, std::mt19937&) {
        return 0x40000000u * uint32_t((x + y) % 3) + 0x00151515u * uint32_t((x * 7 + y * 3) % 11);
    }));
    pictures.push_back(made("palette_200", 256, 256, false, [](int x, int y, std::mt19937&) {
        return 0xFF000000u | 0x00010203u * uint32_t((x / 4 * 13 + y / 4 * 7) % 200);
    }));
    pictures.push_back(made("gradient", 1023, 511, false, [](int x, int y, std::mt19937&) {
        return 0xFF000000u | uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t((x + y) & 0xFF);
    }));
    pictures.push_back(made("noise_alpha", 150, 150, true,
                            [](int, int, std::mt19937& r) { return uint32_t(r()); }));
    pictures.push_back(made("one_pixel", 1, 1, false, [](int, int, std::mt19937&) { return 0xFF102030u; }));
    pictures.push_back(made("one_column", 1, 300, true, [](int, int y, std::mt19937&) { return 0x01020304u * uint32_t(y); }));
    pictures.push_back(made("one_row", 413, 1, false, [](int x, int, std::mt19937&) { return 0xFF000000u | uint32_t(x * 77); }));
    const struct {
        int method;
        float quality;
    } settings[] = {{0, 0}, {1, 50}, {4, 75}, {6, 100}};

    std::mt19937 random(2024);
    int variants = 0, failedByLibwebp = 0;
    for (const SPicture& p : pictures)
        for (const auto& s : settings) {
            const Bytes valid = encoded(p, s.method, s.quality);
            const std::string name = p.name + " m" + std::to_string(s.method) + " q" + std::to_string(int(s.quality));
            ASSERT_GT(valid.size(), 20u) << name;
            ASSERT_TRUE(libwebpDecodes(valid)) << name;
            EXPECT_EQ(LosslessWebpHolds(valid.data(), valid.size(), kPlenty, uint32_t(p.width), uint32_t(p.height)),
                      ELosslessWebp::Hold)
                << name;
            // Of another size than the piece's; or tables beyond the walk's
            // memory: left unread, never failed for that.
            EXPECT_EQ(LosslessWebpHolds(valid.data(), valid.size(), kPlenty, uint32_t(p.width) + 1, uint32_t(p.height)),
                      ELosslessWebp::Fail)
                << name;
            EXPECT_EQ(LosslessWebpHolds(valid.data(), valid.size(), 64), ELosslessWebp::Unread) << name;
            // Damaged variants, each judged as libwebp judges it.
            std::vector<std::pair<std::string, Bytes>> damaged;
            const size_t n = valid.size();
            for (const size_t cut : {size_t(21), n / 8, n / 2, n - 2, n - 1})
                damaged.push_back({"cut to " + std::to_string(cut), Bytes(valid.begin(), valid.begin() + cut)});
            for (int i = 0; i < 4; ++i) {
                Bytes b = valid;
                const size_t at = 21 + random() % (n - 21);
                b[at] ^= (unsigned char)(1 + random() % 255);
                damaged.push_back({"byte changed at " + std::to_string(at), b});
            }
            for (const unsigned char filler : {0x00, 0xFF, 0x5A}) {
                Bytes b = valid;
                const size_t from = 21 + (n - 21) / 3;
                std::fill(b.begin() + from, b.end(), filler);
                damaged.push_back({"filler " + std::to_string(filler) + " after a third", b});
            }
            {
                // The chunk declared shorter: the bitstream reads on to the data's end.
                Bytes b = valid;
                b[16] = (unsigned char)(b[16] - 1);
                damaged.push_back({"chunk a byte shorter", b});
                Bytes c = valid;
                c.push_back(0);
                c.push_back(0);
                c[4] = (unsigned char)(c[4] + 2);
                damaged.push_back({"two bytes after the chunk", c});
            }
            for (const auto& [what, bytes] : damaged) {
                const bool decodes = libwebpDecodes(bytes);
                failedByLibwebp += !decodes;
                ++variants;
                const ELosslessWebp walked = LosslessWebpHolds(bytes.data(), bytes.size(), kPlenty);
                EXPECT_NE(walked, ELosslessWebp::Unread) << name << ", " << what;
                EXPECT_EQ(walked == ELosslessWebp::Hold, decodes) << name << ", " << what;
            }
        }
    // Most damage is what the decode fails (the cross-check is not of valid files only).
    EXPECT_GT(failedByLibwebp, variants / 2);
}

using namespace loadertest;

namespace {

// A TIFF of one lossless WebP strip of w x h pixels (RGB, or RGBA where
// `alpha`) whose coded bytes are `coded` (libwebp's fastest lossless
// coding: the TIFF library's own takes minutes for such a strip).
bool writeWebpStrip(const QString& file, unsigned w, unsigned h, bool alpha, const Bytes& coded)
{
    TIFF* tif = webpStripTiff(file, w, h, alpha, true);
    if (!tif)
        return false;
    const bool written =
        TIFFWriteRawStrip(tif, 0, const_cast<unsigned char*>(coded.data()), tmsize_t(coded.size())) > 0;
    TIFFClose(tif);
    return written;
}

// The strip's sample at (x, y), channel c.
unsigned char sampleAt(unsigned x, unsigned y, unsigned c)
{
    switch (c) {
    case 0:
        return (unsigned char)(x / 3);
    case 1:
        return (unsigned char)(y / 2 + (x % 7 == 0 ? 40 : 0));
    case 2:
        return (unsigned char)((x ^ y) & 0x3F);
    default:
        return (unsigned char)(255 - (y & 0x1F));
    }
}

} // namespace

// A lossless WebP strip larger than the walk's scratch was judged by its
// header only (libwebp holds a lossless picture whole in ARGB whatever it
// is asked for, and the TIFF library's codec decodes a whole strip), so
// that a valid header and filler after it passed the check and cost the
// picture's memory in the image library's decode. Its bitstream is now
// followed code by code without its pixels: 6000 x 4000 strips (RGB and
// RGBA) open with their pixels; the same with their coded bytes filler
// after a tenth (their sizes as they were) are refused; the check stays
// well within the scratch's memory either way.
TEST_F(LoaderTest, LosslessWebpStripsLargerThanTheScratchAreWalkedWithoutTheirPixels)
{
    if (!TIFFIsCODECConfigured(COMPRESSION_WEBP))
        GTEST_SKIP() << "no WebP codec";
    const unsigned w = 6000, h = 4000;
    ASSERT_GT(uint64_t(w) * h * 3, kTiffWalkScratch);
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "RGBA" : "RGB");
        SPicture picture{"strip", int(w), int(h), alpha, Bytes(size_t(w) * h * 4)};
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                for (unsigned c = 0; c < 4; ++c)
                    picture.rgba[(size_t(y) * w + x) * 4 + c] = c < 3 || alpha ? sampleAt(x, y, c) : 0xFF;
        Bytes coded = encoded(picture, 0, 0);
        ASSERT_GT(coded.size(), 1000u);
        const QString whole = path(alpha ? "webp_lossless_alpha.tif" : "webp_lossless.tif");
        ASSERT_TRUE(writeWebpStrip(whole, w, h, alpha, coded));
        std::fill(coded.begin() + coded.size() / 10, coded.end(), 0x80);
        // (Filler in a lossless bitstream is often read as codes of pixels
        // like any other bits, and is then data that hold the picture.)
        ASSERT_FALSE(libwebpDecodes(coded)) << "filler libwebp decodes";
        const QString damaged = path(alpha ? "webp_lossless_alpha_filler.tif" : "webp_lossless_filler.tif");
        ASSERT_TRUE(writeWebpStrip(damaged, w, h, alpha, coded));
        for (const auto& [file, loads] : {std::pair{whole, true}, std::pair{damaged, false}}) {
            SCOPED_TRACE(file.toStdString());
            CPeakMemory memory;
            EXPECT_EQ(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_TIFF), loads);
            EXPECT_LT(memory.GrowthMB(), 50);
        }
        const SLoadResult r = loadWithin(whole, std::chrono::seconds(120));
        ASSERT_TRUE(r.done);
        ASSERT_TRUE(r.bitmap);
        ASSERT_EQ(FreeImage_GetWidth(r.bitmap), w);
        ASSERT_EQ(FreeImage_GetHeight(r.bitmap), h);
        for (const unsigned y : {0u, 1999u, h - 1})
            for (const unsigned x : {0u, 7u, 4321u, w - 1}) {
                RGBQUAD q{};
                ASSERT_TRUE(FreeImage_GetPixelColor(r.bitmap, x, h - 1 - y, &q));
                EXPECT_EQ(q.rgbRed, sampleAt(x, y, 0)) << x << "," << y;
                EXPECT_EQ(q.rgbGreen, sampleAt(x, y, 1)) << x << "," << y;
                EXPECT_EQ(q.rgbBlue, sampleAt(x, y, 2)) << x << "," << y;
                if (alpha) {
                    EXPECT_EQ(q.rgbReserved, sampleAt(x, y, 3)) << x << "," << y;
                }
            }
        FreeImage_Unload(r.bitmap);
    }
}
