// The walk of lossless WebP pictures (their bitstream followed code by code
// without their pixels) and of lossy pictures' alpha planes against
// libwebp's own decode, and lossless WebP strips in TIFF files larger than
// the walk's scratch.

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

// The picture coded by libwebp (exactly) with the settings `set` makes.
template <class Set>
Bytes encodedWith(const SPicture& p, Set set)
{
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture))
        return {};
    config.exact = 1;
    set(config);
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

// The picture coded lossless by libwebp at a method and quality (which
// choose its transforms, colour cache and references).
Bytes encoded(const SPicture& p, int method, float quality)
{
    return encodedWith(p, [&](WebPConfig& c) {
        c.lossless = 1;
        c.method = method;
        c.quality = quality;
    });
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

// Damaged variants of `valid`, its first `kept` bytes left as they are:
// cut to each of `cuts`, a byte changed (four at random), filler (0, 0xFF,
// 0x5A) after a third of the rest.
std::vector<std::pair<std::string, Bytes>> damagedVariants(const Bytes& valid, size_t kept,
                                                           std::initializer_list<size_t> cuts, std::mt19937& random)
{
    std::vector<std::pair<std::string, Bytes>> damaged;
    const size_t n = valid.size();
    for (const size_t cut : cuts)
        damaged.push_back({"cut to " + std::to_string(cut), Bytes(valid.begin(), valid.begin() + long(cut))});
    for (int i = 0; i < 4; ++i) {
        Bytes b = valid;
        const size_t at = kept + random() % (n - kept);
        b[at] ^= (unsigned char)(1 + random() % 255);
        damaged.push_back({"byte changed at " + std::to_string(at), b});
    }
    for (const unsigned char filler : {0x00, 0xFF, 0x5A}) {
        Bytes b = valid;
        std::fill(b.begin() + long(kept + (n - kept) / 3), b.end(), filler);
        damaged.push_back({"filler " + std::to_string(filler) + " after a third", b});
    }
    return damaged;
}

// A lossless bitstream written by hand, bit by bit, the first bit of a
// prefix code first.
class CBitWriter {
public:
    void put(uint32_t v, unsigned n)
    {
        for (unsigned i = 0; i < n; ++i, ++m_bits) {
            if (m_bits % 8 == 0)
                m_bytes.push_back(0);
            if (v >> i & 1)
                m_bytes.back() |= (unsigned char)(1u << (m_bits % 8));
        }
    }
    // A code of one symbol below 256.
    void single(unsigned symbol)
    {
        put(1, 1);
        put(0, 1);
        put(1, 1);
        put(symbol, 8);
    }
    // A code of these lengths, each length in four bits.
    void code(const std::vector<uint8_t>& lengths)
    {
        static constexpr int kOrder[19] = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        put(0, 1);
        put(19 - 4, 4);
        for (const int l : kOrder)
            put(l <= 15 ? 4 : 0, 3);
        put(0, 1);
        for (const uint8_t l : lengths)
            symbol(l, 4);
    }
    // A symbol's canonical code of `length` bits.
    void symbol(uint32_t code, unsigned length)
    {
        for (unsigned i = length; i-- > 0;)
            put(code >> i & 1, 1);
    }
    // A picture of no transform and no colour cache whose groups an
    // entropy image of blocks of 4 x 4 (of no colour cache) names.
    void entropyImageOfBlocksOf4()
    {
        put(0, 1); // no transform
        put(0, 1); // no colour cache
        put(1, 1); // an entropy image of blocks of 4 x 4
        put(0, 3);
        put(0, 1);
    }
    uint64_t bits() const { return m_bits; }
    // The WebP file of a w x h picture of these bits.
    Bytes file(uint32_t w, uint32_t h) const
    {
        Bytes f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 0, 0, 0, 0, 0x2F};
        const uint32_t size = (w - 1) | (h - 1) << 14;
        for (int i = 0; i < 4; ++i)
            f.push_back((unsigned char)(size >> (8 * i)));
        f.insert(f.end(), m_bytes.begin(), m_bytes.end());
        if (f.size() % 2)
            f.push_back(0);
        for (int i = 0; i < 4; ++i) {
            f[4 + i] = (unsigned char)((f.size() - 8) >> (8 * i));
            f[16 + i] = (unsigned char)((f.size() - 20) >> (8 * i));
        }
        return f;
    }

private:
    Bytes m_bytes;
    uint64_t m_bits = 0;
};

// The green code of an entropy image: literals 0 (code 0) and 1 (code 10)
// and the length prefix of 3073..4096 (code 11, 10 extra bits).
const std::vector<uint8_t>& entropyGreen()
{
    static const std::vector<uint8_t> lengths = [] {
        std::vector<uint8_t> l(280);
        l[0] = 1;
        l[1] = 2;
        l[279] = 2;
        return l;
    }();
    return lengths;
}

// A picture of w x h whose entropy image (blocks of 4 x 4) names group 1
// on the block (0, 0) and group 0 on every other (or, `alternate`, group 1
// on every even block): written as two literals, then copies of 4096
// pixels one (or two) pixels back. Group 0 is `zeroGroup`'s
// codes, group 1 a literal of no bits; the picture's bits are `pixels`'.
Bytes entropyPicture(uint32_t w, uint32_t h, void (*zeroGroup)(CBitWriter&), void (*pixels)(CBitWriter&),
                     uint64_t cutToBits = ~uint64_t(0), bool alternate = false)
{
    CBitWriter b;
    b.entropyImageOfBlocksOf4();
    b.code(entropyGreen());
    b.single(0);
    b.single(0);
    b.single(0);
    // Distance code 2 (one pixel back), or 6 (two: prefix 4, extra bit 1).
    b.single(alternate ? 4 : 1);
    const uint64_t blocks = uint64_t((w + 3) / 4) * ((h + 3) / 4);
    b.symbol(2, 2); // green 1: group 1
    b.symbol(0, 1); // green 0
    for (uint64_t left = blocks - 2; left > 0 && b.bits() < cutToBits;) {
        const uint32_t length = uint32_t(std::min<uint64_t>(left, 4096));
        EXPECT_GE(length, 3073u);
        b.symbol(3, 2);
        b.put(length - 3073, 10);
        if (alternate)
            b.put(1, 1);
        left -= length;
    }
    if (b.bits() < cutToBits) {
        zeroGroup(b);
        for (int c = 0; c < 5; ++c)
            b.single(0);
        pixels(b);
    }
    return b.file(w, h);
}

// Group 0: literals of no bits.
void literalsOfNoBits(CBitWriter& b)
{
    for (int c = 0; c < 5; ++c)
        b.single(0);
}

void noPixels(CBitWriter&) {}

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
            // memory: told apart, never failed for that.
            EXPECT_EQ(LosslessWebpHolds(valid.data(), valid.size(), kPlenty, uint32_t(p.width) + 1, uint32_t(p.height)),
                      ELosslessWebp::Fail)
                << name;
            EXPECT_EQ(LosslessWebpHolds(valid.data(), valid.size(), 64), ELosslessWebp::Beyond) << name;
            // Damaged variants, each judged as libwebp judges it.
            const size_t n = valid.size();
            std::vector<std::pair<std::string, Bytes>> damaged =
                damagedVariants(valid, 21, {size_t(21), n / 8, n / 2, n - 2, n - 1}, random);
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

namespace {

// Group 0: copies of `kLength` (1..4) pixels at distance code `kDistance`
// + 1 (1..4), in no bits.
template <unsigned kLength, unsigned kDistance>
void zeroBitCopies(CBitWriter& b)
{
    std::vector<uint8_t> green(280);
    green[255 + kLength] = 1;
    b.code(green);
    for (int c = 0; c < 3; ++c)
        b.single(0);
    b.single(kDistance);
}

// Group 0: literals of green 0 or 1 in a bit each.
void literalsOfABit(CBitWriter& b)
{
    std::vector<uint8_t> green(280);
    green[0] = green[1] = 1;
    b.code(green);
    for (int c = 0; c < 4; ++c)
        b.single(0);
}

} // namespace

// Copies whose codes take no bits are passed a run of blocks at once: the
// walk fails them exactly where libwebp's decode does (a first copy before
// the pixels it copies, the last past the picture's end), at every length
// and distance code of no extra bits and picture widths that end rows
// within a copy.
TEST(LosslessWebpWalk, CopiesOfNoBitsFailWhereLibwebpsDecodeFails)
{
    using TGroup = void (*)(CBitWriter&);
    const struct {
        const char* name;
        TGroup group;
    } groups[] = {
        {"length 1, distance code 1", zeroBitCopies<1, 0>}, {"length 1, distance code 2", zeroBitCopies<1, 1>},
        {"length 2, distance code 2", zeroBitCopies<2, 1>}, {"length 3, distance code 2", zeroBitCopies<3, 1>},
        {"length 3, distance code 3", zeroBitCopies<3, 2>}, {"length 4, distance code 2", zeroBitCopies<4, 1>},
        {"length 4, distance code 4", zeroBitCopies<4, 3>}, {"length 2, distance code 4", zeroBitCopies<2, 3>},
    };
    int held = 0, failed = 0;
    for (const auto& g : groups)
        for (const auto& [w, h] : {std::pair{256u, 256u}, std::pair{255u, 253u}, std::pair{253u, 254u}}) {
            const Bytes f = entropyPicture(w, h, g.group, noPixels);
            const bool decodes = libwebpDecodes(f);
            held += decodes;
            failed += !decodes;
            EXPECT_EQ(LosslessWebpHolds(f.data(), f.size(), kPlenty), decodes ? ELosslessWebp::Hold : ELosslessWebp::Fail)
                << g.name << ", " << w << " x " << h;
        }
    // Both verdicts are met.
    EXPECT_GT(held, 0);
    EXPECT_GT(failed, 0);
}

// A picture's entropy image was decoded whole with its values (4 bytes a
// block: 64 MiB for a 16383 x 16383 picture of blocks of 4 x 4), so that a
// piece whose entropy image exceeded the walk's share kept its header's
// judgement: 35 KB of a valid header and a cut entropy image passed (the
// image library then took 1.6 GB and 8.5 CPU-s for a picture of it). It is now decoded into a window of 2^20 values (for the groups it
// names, then a row at a time beside the walk), within the share of one of
// eight walkers: a 16383 x 16383 picture of no bits holds, the same cut
// within its entropy image fails (as libwebp fails it); a 16383 x 2048
// picture of two million blocks alternating between a group of no bits and
// one of a bit a pixel holds exactly where libwebp decodes it (the groups
// read past the window's first turn); in a TIFF strip the cut picture is
// refused within a few megabytes.
TEST_F(LoaderTest, LosslessWebpPicturesOfAHugeEntropyImageAreWalkedWithinAWindowOfIt)
{
    constexpr uint64_t kShare = kTiffWalkScratch / 8;
    const Bytes whole = entropyPicture(16383, 16383, literalsOfNoBits, noPixels);
    EXPECT_EQ(LosslessWebpHolds(whole.data(), whole.size(), kShare, 16383, 16383), ELosslessWebp::Hold);
    // Cut after 20,000 bits, 32 KB of zeros after it (read as literals of
    // a bit: the file above the TIFF coding's floor).
    Bytes cut = entropyPicture(16383, 16383, literalsOfNoBits, noPixels, 20000);
    cut.insert(cut.end(), 32768, 0);
    for (int i = 0; i < 4; ++i) {
        cut[4 + i] = (unsigned char)((cut.size() - 8) >> (8 * i));
        cut[16 + i] = (unsigned char)((cut.size() - 20) >> (8 * i));
    }
    ASSERT_FALSE(libwebpDecodes(cut));
    EXPECT_EQ(LosslessWebpHolds(cut.data(), cut.size(), kShare, 16383, 16383), ELosslessWebp::Fail);
    // Too little memory even for the window: told, not failed.
    EXPECT_EQ(LosslessWebpHolds(cut.data(), cut.size(), 1u << 20, 16383, 16383), ELosslessWebp::Beyond);

    // Each group 0 block's pixels in a bit each (all of them, or fewer).
    static uint64_t pixelBits = 0;
    const uint32_t w = 16383, h = 2048;
    uint64_t needed = 0;
    for (uint32_t by = 0; by < h / 4; ++by)
        for (uint32_t bx = 0; bx < (w + 3) / 4; ++bx)
            if ((uint64_t(by) * ((w + 3) / 4) + bx) % 2 == 1)
                needed += uint64_t(std::min(4u, w - bx * 4)) * 4;
    const auto someBits = [](CBitWriter& b) {
        for (uint64_t i = 0; i < pixelBits; ++i)
            b.put(uint32_t(i * 2654435761u >> 31) & 1, 1);
    };
    for (const uint64_t fewer : {uint64_t(0), uint64_t(1), uint64_t(64), uint64_t(200), needed / 2}) {
        pixelBits = needed - fewer;
        const Bytes f = entropyPicture(w, h, literalsOfABit, someBits, ~uint64_t(0), true);
        const bool decodes = libwebpDecodes(f);
        if (fewer == 0 || fewer == needed / 2) {
            EXPECT_EQ(decodes, fewer == 0);
        }
        EXPECT_EQ(LosslessWebpHolds(f.data(), f.size(), kShare, w, h), decodes ? ELosslessWebp::Hold : ELosslessWebp::Fail)
            << fewer << " bits fewer";
    }

    if (!TIFFIsCODECConfigured(COMPRESSION_WEBP))
        GTEST_SKIP() << "no WebP codec";
    const QString file = path("webp_cut_entropy_image.tif");
    TIFF* tif = webpStripTiff(file, 16383, 16383, false, true);
    ASSERT_TRUE(tif);
    ASSERT_GT(TIFFWriteRawStrip(tif, 0, const_cast<unsigned char*>(cut.data()), tmsize_t(cut.size())), 0);
    TIFFClose(tif);
    CPeakMemory memory;
    EXPECT_FALSE(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_TIFF));
    EXPECT_LT(memory.GrowthMB(), 30);
}

namespace {

// The picture coded lossy by libwebp with its alpha plane stored
// (`alphaCompression` 0) or coded lossless (1), filtered by `filter`.
Bytes lossyWithAlpha(const SPicture& p, int alphaCompression, int filter, int alphaQuality)
{
    return encodedWith(p, [&](WebPConfig& c) {
        c.quality = 60;
        c.alpha_compression = alphaCompression;
        c.alpha_filtering = filter;
        c.alpha_quality = alphaQuality;
    });
}

uint32_t le32At(const Bytes& f, size_t at)
{
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

// The offset of an extended file's ALPH chunk (0 for none).
size_t alphaChunk(const Bytes& f)
{
    for (size_t at = 12; at + 8 <= f.size(); at += 8 + ((le32At(f, at + 4) + 1) & ~1u))
        if (std::equal(f.begin() + long(at), f.begin() + long(at) + 4, "ALPH"))
            return at;
    return 0;
}

// The file with its ALPH chunk's data replaced by `data` (the chunk's and
// the container's sizes set to it).
Bytes withAlphaData(const Bytes& f, size_t at, const Bytes& data)
{
    const size_t end = at + 8 + ((le32At(f, at + 4) + 1) & ~1u);
    Bytes out(f.begin(), f.begin() + long(at) + 4);
    for (int i = 0; i < 4; ++i)
        out.push_back((unsigned char)(data.size() >> (8 * i)));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1)
        out.push_back(0);
    out.insert(out.end(), f.begin() + long(end), f.end());
    for (int i = 0; i < 4; ++i)
        out[4 + i] = (unsigned char)((out.size() - 8) >> (8 * i));
    return out;
}

} // namespace

// A lossy picture's alpha plane (libwebp decodes it whole, into a plane of
// the picture's size, so one larger than the scratch is walked instead of
// decoded): its header byte, a stored plane's length and a lossless plane's
// image stream are judged as libwebp judges them. Planes libwebp writes
// (stored, and lossless with every filter and with quantised levels) hold;
// damaged ones (cut, a byte changed, filler after a third, the header's
// reserved bits, compression or pre-processing out of range) fail the walk
// exactly where they fail libwebp's decode of the picture (a plane cut by
// its last byte excepted: see below).
TEST(WebpAlphaWalk, FailsExactlyWhereLibwebpsDecodeFails)
{
    std::vector<SPicture> pictures;
    pictures.push_back(photograph(true, 333, 187));
    pictures.push_back(made("flat_alpha", 97, 61, true, [](int, int, std::mt19937&) { return 0x80336699u; }));
    pictures.push_back(made("eleven_levels", 211, 95, true, [](int x, int y, std::mt19937&) {
        return 0x15000000u * uint32_t((x + y) % 11) + 0x00336699u;
    }));
    pictures.push_back(made("noise_alpha", 150, 150, true, [](int, int, std::mt19937& r) { return uint32_t(r()); }));
    pictures.push_back(made("one_column", 1, 300, true, [](int, int y, std::mt19937&) { return 0x01020304u * uint32_t(y); }));
    const struct {
        int compression, filter, quality;
    } settings[] = {{0, 0, 100}, {1, 0, 100}, {1, 1, 100}, {1, 2, 100}, {1, 1, 40}};

    std::mt19937 random(77);
    int variants = 0, failedByLibwebp = 0;
    for (const SPicture& p : pictures)
        for (const auto& s : settings) {
            const std::string name = p.name + " c" + std::to_string(s.compression) + " f" + std::to_string(s.filter) +
                                     " q" + std::to_string(s.quality);
            const Bytes valid = lossyWithAlpha(p, s.compression, s.filter, s.quality);
            const size_t at = alphaChunk(valid);
            ASSERT_GT(at, 0u) << name;
            ASSERT_TRUE(libwebpDecodes(valid)) << name;
            const Bytes alpha(valid.begin() + long(at) + 8, valid.begin() + long(at) + 8 + le32At(valid, at + 4));
            const uint32_t w = uint32_t(p.width), h = uint32_t(p.height);
            EXPECT_EQ(WebpAlphaHolds(alpha.data(), alpha.size(), kPlenty, w, h), ELosslessWebp::Hold) << name;
            const size_t n = alpha.size();
            std::vector<std::pair<std::string, Bytes>> damaged =
                damagedVariants(alpha, 1, {size_t(1), size_t(2), n / 2, n - 1}, random);
            for (const unsigned char header : {0x40, 0x80, 0x02, 0x03, 0x20, 0x30, 0x0C}) {
                Bytes b = alpha;
                b[0] = (unsigned char)((b[0] & ~(header & 0xC0 ? 0 : header & 0x30 ? 0x30 : header & 3 ? 3 : 0)) | header);
                damaged.push_back({"header byte " + std::to_string(b[0]), b});
            }
            for (const auto& [what, bytes] : damaged) {
                const bool decodes = libwebpDecodes(withAlphaData(valid, at, bytes));
                failedByLibwebp += !decodes;
                ++variants;
                const bool holds = WebpAlphaHolds(bytes.data(), bytes.size(), kPlenty, w, h) == ELosslessWebp::Hold;
                // libwebp's decode of a plane of byte-sized indices reads
                // its last code on past the data as zeros; the walk fails a
                // plane cut inside that code (never one libwebp fails).
                if (holds || what.rfind("cut to " + std::to_string(n - 1), 0) != 0)
                    EXPECT_EQ(holds, decodes) << name << ", " << what;
                else
                    EXPECT_FALSE(holds) << name << ", " << what;
            }
        }
    EXPECT_GT(failedByLibwebp, variants / 3);
}

namespace {

// A w x h picture whose entropy image (blocks of 4 x 4) names `groups`
// groups, group i on block i, the blocks after them the last group's
// (copies of 3073..4096 blocks one back, the rest literals); each group a
// literal of red 0 or 1 in a bit, its other codes of no bits (or, `wide`,
// green, red and blue of 256 literals in 8 bits each). Its pixels are
// `pixelBits` bits, then `zeros` bytes of zeros.
Bytes manyGroupsPicture(uint32_t w, uint32_t h, uint32_t groups, uint64_t pixelBits, size_t zeros = 0,
                        bool wide = false)
{
    CBitWriter b;
    b.entropyImageOfBlocksOf4();
    // Green: the length prefix of 3073..4096 in a bit (code 0), literals in
    // nine (codes 256 + value); red: literals in eight.
    std::vector<uint8_t> green(280, 9);
    std::fill(green.begin() + 256, green.end(), 0);
    green[279] = 1;
    b.code(green);
    const std::vector<uint8_t> eightBits(256, 8);
    b.code(eightBits);
    b.single(0);
    b.single(0);
    b.single(1); // distance code 2: one pixel back
    const auto block = [&](uint32_t g) {
        b.symbol(256 + (g & 0xFF), 9);
        b.symbol(g >> 8, 8);
    };
    uint64_t left = uint64_t((w + 3) / 4) * ((h + 3) / 4);
    EXPECT_LE(groups, left);
    for (uint32_t g = 0; g < groups; ++g, --left)
        block(g);
    for (; left >= 3073; left -= std::min<uint64_t>(left, 4096)) {
        b.symbol(0, 1);
        b.put(uint32_t(std::min<uint64_t>(left, 4096) - 3073), 10);
    }
    for (; left > 0; --left)
        block(groups - 1);
    std::vector<uint8_t> wideGreen(eightBits);
    wideGreen.resize(280);
    for (uint32_t g = 0; g < groups; ++g) {
        if (wide) {
            b.code(wideGreen);
            b.code(eightBits);
            b.code(eightBits);
        } else {
            b.single(0);
            b.put(1, 1); // red: two symbols, 0 and 1
            b.put(1, 1);
            b.put(1, 1);
            b.put(0, 8);
            b.put(1, 8);
            b.single(0);
        }
        b.single(0);
        b.single(0);
    }
    for (uint64_t i = 0; i < pixelBits; ++i)
        b.put(uint32_t(i * 2654435761u >> 31) & 1, 1);
    for (size_t i = 0; i < zeros; ++i)
        b.put(0, 8);
    return b.file(w, h);
}

// The smallest memory (to 1 KB) the walk of `f` needs not to answer
// Beyond.
uint64_t leastMemoryWalked(const Bytes& f)
{
    uint64_t beyond = 64, enough = kPlenty;
    while (enough - beyond > 1024) {
        const uint64_t mid = beyond + (enough - beyond) / 2;
        (LosslessWebpHolds(f.data(), f.size(), mid) == ELosslessWebp::Beyond ? beyond : enough) = mid;
    }
    return enough;
}

} // namespace

// Thousands of groups each of a literal in a bit take a few bytes each in
// the file, but the walk's table of a literal's red, blue and alpha codes
// together 4 KB each: the groups past what the walk's memory holds read
// their codes in turn. 5,679 such groups over a 1024 x 1024 picture (23 MB
// of such tables) hold exactly where libwebp decodes them, within a TIFF
// walker's share of the scratch; pictures of libwebp's own encoder, walked
// with the least memory that holds their codes (few or none of such tables
// left room), hold, and their damaged variants are judged as libwebp
// judges them. One group more and libwebp sets aside more than 64 MB for the
// groups' tables (11,816 bytes each): refused, though libwebp decodes it.
TEST(LosslessWebpWalk, LiteralGroupsPastTheMemoryOfTheirTablesAreReadInTurn)
{
    const uint64_t needed = 1024 * 1024;
    for (const uint64_t fewer : {uint64_t(0), uint64_t(1), uint64_t(9), uint64_t(64), needed / 2}) {
        const Bytes f = manyGroupsPicture(1024, 1024, 5679, needed - fewer);
        const bool decodes = libwebpDecodes(f);
        if (fewer == 0 || fewer == needed / 2) {
            EXPECT_EQ(decodes, fewer == 0);
        }
        EXPECT_EQ(LosslessWebpHolds(f.data(), f.size(), kTiffWalkScratch / 8, 1024, 1024),
                  decodes ? ELosslessWebp::Hold : ELosslessWebp::Fail)
            << fewer << " bits fewer";
    }
    const Bytes over = manyGroupsPicture(1024, 1024, 5680, needed);
    ASSERT_TRUE(libwebpDecodes(over));
    EXPECT_EQ(LosslessWebpHolds(over.data(), over.size(), kPlenty, 1024, 1024), ELosslessWebp::Fail);

    std::mt19937 random(90);
    std::vector<SPicture> pictures;
    pictures.push_back(photograph(true, 400, 225));
    pictures.push_back(made("noise_alpha", 300, 300, true, [](int x, int y, std::mt19937& r) {
        return uint32_t(r()) & (0x0F0F0F0Fu << ((x / 16 + y / 16) % 4));
    }));
    for (const SPicture& p : pictures) {
        const Bytes valid = encoded(p, 6, 100);
        ASSERT_TRUE(libwebpDecodes(valid)) << p.name;
        const uint64_t least = leastMemoryWalked(valid);
        EXPECT_EQ(LosslessWebpHolds(valid.data(), valid.size(), least), ELosslessWebp::Hold) << p.name;
        const size_t n = valid.size();
        for (const auto& [what, bytes] : damagedVariants(valid, 21, {n / 4, n / 2, n - 2}, random)) {
            const ELosslessWebp walked = LosslessWebpHolds(bytes.data(), bytes.size(), least);
            if (walked != ELosslessWebp::Beyond) {
                EXPECT_EQ(walked == ELosslessWebp::Hold, libwebpDecodes(bytes)) << p.name << ", " << what;
            }
        }
    }
}

// 16383 x 16383 pictures of tens of thousands of groups, their pixels
// filler: 65,536 groups of a literal in a bit, then 64 KB of zeros (700
// KB), or 20,000 groups of 256 literals in each of green, red and blue
// (8 MB). The walk held only a share of the groups' tables, the file went
// to the image library, and libwebp took seconds and hundreds of megabytes
// before it failed (the first 15 CPU seconds and 1.2 GB in all). Now
// refused within a few megabytes; a valid picture of as many groups as
// the bound holds opens.
TEST_F(LoaderTest, LosslessWebpPicturesOfTensOfThousandsOfGroupsAreRefusedBeforeTheirTables)
{
    const struct {
        const char* name;
        uint32_t groups;
        bool wide;
    } cases[] = {{"a_bit_each", 65536, false}, {"wide", 20000, true}};
    for (const auto& c : cases) {
        const Bytes f = manyGroupsPicture(16383, 16383, c.groups, 0, 65536, c.wide);
        EXPECT_EQ(LosslessWebpHolds(f.data(), f.size(), kTiffWalkScratch, 16383, 16383), ELosslessWebp::Fail) << c.name;
        const QString file = path(QString::fromLatin1(c.name) + ".webp");
        ASSERT_TRUE(writeFile(file, QByteArray(reinterpret_cast<const char*>(f.data()), qsizetype(f.size()))));
        CPeakMemory memory;
        EXPECT_FALSE(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_WEBP)) << c.name;
        EXPECT_LT(memory.GrowthMB(), 30) << c.name;
    }

    // Its valid twin of as many groups as libwebp's tables hold within the
    // bound opens to libwebp's own pixels.
    const Bytes valid = manyGroupsPicture(1024, 1024, 5679, 1024 * 1024);
    int w = 0, h = 0;
    uint8_t* const rgba = WebPDecodeRGBA(valid.data(), valid.size(), &w, &h);
    ASSERT_TRUE(rgba);
    const QString file = path("many_groups_valid.webp");
    ASSERT_TRUE(writeFile(file, QByteArray(reinterpret_cast<const char*>(valid.data()), qsizetype(valid.size()))));
    const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
    ASSERT_TRUE(r.done);
    ASSERT_TRUE(r.bitmap);
    ASSERT_EQ(FreeImage_GetWidth(r.bitmap), 1024u);
    ASSERT_EQ(FreeImage_GetHeight(r.bitmap), 1024u);
    int differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            RGBQUAD q{};
            FreeImage_GetPixelColor(r.bitmap, unsigned(x), unsigned(h - 1 - y), &q);
            const uint8_t* e = rgba + (size_t(y) * w + x) * 4;
            differ += q.rgbRed != e[0] || q.rgbGreen != e[1] || q.rgbBlue != e[2];
        }
    EXPECT_EQ(differ, 0);
    WebPFree(rgba);
    FreeImage_Unload(r.bitmap);
}
