// TIFF files of the kinds cameras and photo programs write, read in one
// pass into the picture the loader keeps: each opens to the picture,
// metadata and colour profile the image library gives for it, and a piece
// that fails ends the load at once, without the rest of the picture's
// memory.

#include "documentfixture.h"
#include "loaderfixture.h"

#include "document/loader/formatchecks.h"
#include "document/loader/imageloader.h"
#include "document/loader/jpegreader.h"
#include "document/loader/mappedfile.h"
#include "document/loader/tiffdecode.h"
#include "document/loader/tiffmetadata.h"
#include "document/loader/tiffpass.h"

#include <QFile>

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace loadertest;

namespace {

// (Zero is a photometric interpretation: white is zero.)
constexpr unsigned kByLayout = 0xFFFF;

struct SPassFile {
    const char* name;
    unsigned w, h, bits, samples, coding, predictor;
    unsigned rowsPerStrip; // 0: tiles of `tile`
    unsigned tile;
    bool exifAndProfile;
    unsigned orientation; // 0: none
    unsigned photometric = kByLayout; // RGB for three samples or more, else grey whose zero is black
    unsigned planar = PLANARCONFIG_CONTIG;
    unsigned extra = 0; // the fourth (grey: second) sample's meaning
    unsigned format = SAMPLEFORMAT_UINT;
    unsigned codecOption = 0; // WebP: lossless (1); LERC: the blob's added compression
    bool motorola = false; // the samples' bytes, high byte first
};

// A colour profile's bytes as a file carries them (the loader passes them
// on as they are).
QByteArray profileBytes()
{
    QByteArray p(560, '\0');
    for (int i = 0; i < p.size(); ++i)
        p[i] = char(i * 37 + 11);
    return p;
}

// Camera-like samples: a gradient with noise, so that every byte of a row
// matters and rows differ.
std::vector<unsigned char> samplesOf(const SPassFile& c)
{
    const size_t bytes = (size_t(c.w) * c.samples * c.bits + 7) / 8 * c.h;
    std::vector<unsigned char> out(bytes);
    uint32_t s = 2463534242u;
    for (size_t i = 0; i < bytes; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        out[i] = (unsigned char)((i / 7) + (s & 15));
    }
    return out;
}

bool writePassFile(const QString& file, const SPassFile& c)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), c.motorola ? "wb" : "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, c.h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, c.planar);
    const unsigned photometric = c.photometric != kByLayout ? c.photometric
                                 : c.samples >= 3 ? PHOTOMETRIC_RGB
                                                  : PHOTOMETRIC_MINISBLACK;
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, c.format);
    if ((c.samples == 4 && photometric == PHOTOMETRIC_RGB) || c.samples == 2) {
        const uint16_t extra = uint16_t(c.extra);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    } else if (c.samples == 3 && photometric == PHOTOMETRIC_MINISBLACK) {
        const uint16_t extra[2] = {uint16_t(c.extra), EXTRASAMPLE_UNSPECIFIED};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 2, extra);
    }
    if (photometric == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> red(256), green(256), blue(256);
        for (unsigned i = 0; i < 256; ++i) {
            red[i] = uint16_t(i * 257);
            green[i] = uint16_t((255 - i) * 257);
            blue[i] = uint16_t((i * 7 & 255) * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    TIFFSetField(tif, TIFFTAG_COMPRESSION, c.coding);
    if (c.predictor != PREDICTOR_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, c.predictor);
    if (c.coding == COMPRESSION_WEBP && c.codecOption)
        TIFFSetField(tif, TIFFTAG_WEBP_LOSSLESS, 1);
    if (c.coding == COMPRESSION_LERC && c.codecOption)
        TIFFSetField(tif, TIFFTAG_LERC_ADD_COMPRESSION, c.codecOption);
    if (c.coding == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB); // RGB given, YCbCr written
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 240.0);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "pass test");
    if (c.orientation)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, c.orientation);
    if (c.exifAndProfile) {
        const QByteArray profile = profileBytes();
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(profile.size()), profile.constData());
        static const char xmp[] = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
        TIFFSetField(tif, TIFFTAG_XMLPACKET, uint32_t(sizeof xmp - 1), xmp);
        TIFFSetField(tif, TIFFTAG_EXIFIFD, uint64_t(0));
    }
    // Planes apart: each plane's pieces are the page's samples of that
    // plane, one after the other.
    const unsigned planes = c.planar == PLANARCONFIG_SEPARATE ? c.samples : 1;
    // The bytes of n pixels of a plane (two 4-bit pixels a byte).
    auto bytesOf = [&](size_t n) { return (n * c.samples / planes * c.bits + 7) / 8; };
    const size_t row = bytesOf(c.w);
    const std::vector<unsigned char> all = samplesOf(c);
    bool ok = true;
    if (c.rowsPerStrip) {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip);
    } else {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, c.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, c.tile);
    }
    for (unsigned plane = 0; plane < planes && ok; ++plane) {
        std::vector<unsigned char> samples(all.begin() + ptrdiff_t(plane * row * c.h),
                                           all.begin() + ptrdiff_t((plane + 1) * row * c.h));
        if (c.rowsPerStrip) {
            const unsigned strips = (c.h + c.rowsPerStrip - 1) / c.rowsPerStrip;
            for (unsigned y = 0, s = plane * strips; y < c.h && ok; y += c.rowsPerStrip, ++s) {
                const unsigned rows = std::min(c.rowsPerStrip, c.h - y);
                std::vector<unsigned char> strip(samples.begin() + ptrdiff_t(y * row),
                                                 samples.begin() + ptrdiff_t((y + rows) * row));
                ok = TIFFWriteEncodedStrip(tif, s, strip.data(), tmsize_t(strip.size())) >= 0;
            }
        } else {
            std::vector<unsigned char> tile(c.tile * bytesOf(c.tile));
            for (unsigned ty = 0; ty < c.h && ok; ty += c.tile)
                for (unsigned tx = 0; tx < c.w && ok; tx += c.tile) {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (unsigned r = 0; r < c.tile && ty + r < c.h; ++r)
                        std::memcpy(tile.data() + r * bytesOf(c.tile),
                                    samples.data() + size_t(ty + r) * row + bytesOf(tx),
                                    bytesOf(std::min(c.tile, c.w - tx)));
                    ok = TIFFWriteTile(tif, tile.data(), tx, ty, 0, uint16_t(plane)) >= 0;
                }
        }
    }
    if (ok && c.exifAndProfile) {
        // The camera's directory after the page's, the page's entry then
        // pointed at it.
        uint64_t exif = 0;
        ok = TIFFWriteDirectory(tif) && TIFFCreateEXIFDirectory(tif) == 0 &&
             TIFFSetField(tif, EXIFTAG_EXPOSURETIME, 1.0 / 250) && TIFFSetField(tif, EXIFTAG_FNUMBER, 5.6) &&
             TIFFWriteCustomDirectory(tif, &exif) && TIFFSetDirectory(tif, 0) &&
             TIFFSetField(tif, TIFFTAG_EXIFIFD, exif) && TIFFRewriteDirectory(tif);
    }
    TIFFClose(tif);
    return ok;
}

// `page` with its 30th strip filler (0x80 bytes), written to `filler`, and
// cut short (its second half zeros), written to `cut`.
bool writeDamagedStrip30(const QString& page, const QString& filler, const QString& cut)
{
    const QByteArray bytes = readFile(page);
    TIFF* tif = TIFFOpen(QFile::encodeName(page).constData(), "r");
    if (!tif)
        return false;
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    const bool found = TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) &&
                       TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) && TIFFNumberOfStrips(tif) > 29;
    const qsizetype at = found ? qsizetype(offsets[29]) : 0, n = found ? qsizetype(counts[29]) : 0;
    TIFFClose(tif);
    if (!found)
        return false;
    QByteArray filled = bytes;
    filled.replace(at, n, QByteArray(n, char(0x80)));
    QByteArray cutShort = bytes;
    cutShort.replace(at + n / 2, n - n / 2, QByteArray(n - n / 2, '\0'));
    return writeFile(filler, filled) && writeFile(cut, cutShort);
}

// The pass's own verdict on a file, given the image library's header (a
// page whose header is not the pass's picture is left to the walk and the
// library, whose verdict the load then gives).
ETiffPass passVerdict(const QByteArray& name)
{
    FIBITMAP* header = LoadTiff(name.constData(), FIF_LOAD_NOPIXELS);
    if (!header)
        return ETiffPass::NotMine;
    FIBITMAP* pass = nullptr;
    const ETiffPass verdict = ReadTiffInOnePass(CMappedFile(name.constData()), header, &pass);
    if (pass)
        UnloadBitmap(pass);
    FreeImage_Unload(header);
    return verdict;
}

// A page the pass reads refused, the loader's memory growing by less than
// `growthMB` (not the picture's).
void expectRefusedInOnePass(const QString& file, long long growthMB)
{
    const QByteArray name = QFile::encodeName(file);
    ASSERT_TRUE(TiffReadInOnePass(CMappedFile(name.constData())));
    EXPECT_EQ(passVerdict(name), ETiffPass::Damaged) << "not refused by the pass itself";
    CPeakMemory memory;
    FIBITMAP* b = CLoadThread::LoadFile(FIF_TIFF, name.constData(), 0);
    EXPECT_FALSE(b) << "a damaged page opened";
    if (b)
        UnloadBitmap(b);
    EXPECT_LT(memory.GrowthMB(), growthMB) << "the picture's memory was taken";
}

// The process's resident bytes now.
uint64_t residentBytes()
{
    long pages = 0, inCore = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &inCore) != 2)
            inCore = 0;
        std::fclose(statm);
    }
    return uint64_t(inCore) * uint64_t(sysconf(_SC_PAGESIZE));
}

// The file loaded alone, as a series loads it (null: refused).
FIBITMAP* loadedAlone(const QString& f)
{
    CImageLoader loader;
    loader.Enqueue(f, true);
    loader.Load();
    return loader.m_vecBitmaps.empty() ? nullptr : loader.m_vecBitmaps[0];
}

// Every tag of every metadata model of `a` is in `b` with the same value.
void expectSameMetadata(FIBITMAP* a, FIBITMAP* b)
{
    for (int m = FIMD_COMMENTS; m <= FIMD_EXIF_RAW; ++m) {
        const auto model = FREE_IMAGE_MDMODEL(m);
        SCOPED_TRACE(m);
        EXPECT_EQ(FreeImage_GetMetadataCount(model, a), FreeImage_GetMetadataCount(model, b));
        FITAG* tag = nullptr;
        FIMETADATA* it = FreeImage_FindFirstMetadata(model, a, &tag);
        if (!it)
            continue;
        do {
            FITAG* other = nullptr;
            ASSERT_TRUE(FreeImage_GetMetadata(model, b, FreeImage_GetTagKey(tag), &other)) << FreeImage_GetTagKey(tag);
            EXPECT_EQ(FreeImage_GetTagType(tag), FreeImage_GetTagType(other));
            ASSERT_EQ(FreeImage_GetTagLength(tag), FreeImage_GetTagLength(other)) << FreeImage_GetTagKey(tag);
            EXPECT_EQ(std::memcmp(FreeImage_GetTagValue(tag), FreeImage_GetTagValue(other), FreeImage_GetTagLength(tag)),
                      0)
                << FreeImage_GetTagKey(tag);
        } while (FreeImage_FindNextMetadata(it, &tag));
        FreeImage_FindCloseMetadata(it);
    }
}

// The loader's bitmap against the image library's own load of the file:
// type, sides, pitch, every row's bytes with its padding, palette,
// transparency, resolution, metadata; the colour profile as written.
void expectAsTheLibrary(FIBITMAP* got, FIBITMAP* own, bool profile)
{
    ASSERT_EQ(FreeImage_GetImageType(got), FreeImage_GetImageType(own));
    ASSERT_EQ(FreeImage_GetBPP(got), FreeImage_GetBPP(own));
    ASSERT_EQ(FreeImage_GetWidth(got), FreeImage_GetWidth(own));
    ASSERT_EQ(FreeImage_GetHeight(got), FreeImage_GetHeight(own));
    ASSERT_EQ(FreeImage_GetPitch(got), FreeImage_GetPitch(own));
    EXPECT_EQ(FreeImage_GetRedMask(got), FreeImage_GetRedMask(own));
    for (unsigned y = 0; y < FreeImage_GetHeight(own); ++y) {
        ASSERT_EQ(std::memcmp(FreeImage_GetScanLine(got, int(y)), FreeImage_GetScanLine(own, int(y)),
                              FreeImage_GetPitch(own)),
                  0)
            << "row " << y << " (bottom-up)";
    }
    EXPECT_EQ(FreeImage_GetColorsUsed(got), FreeImage_GetColorsUsed(own));
    if (FreeImage_GetPalette(own)) {
        ASSERT_TRUE(FreeImage_GetPalette(got));
        EXPECT_EQ(std::memcmp(FreeImage_GetPalette(got), FreeImage_GetPalette(own),
                              FreeImage_GetColorsUsed(own) * sizeof(RGBQUAD)),
                  0);
    }
    EXPECT_EQ(FreeImage_IsTransparent(got), FreeImage_IsTransparent(own));
    ASSERT_EQ(FreeImage_GetTransparencyCount(got), FreeImage_GetTransparencyCount(own));
    if (const unsigned count = FreeImage_GetTransparencyCount(own); count > 0) {
        const BYTE* a = FreeImage_GetTransparencyTable(got);
        const BYTE* b = FreeImage_GetTransparencyTable(own);
        for (unsigned i = 0; i < count; ++i)
            EXPECT_EQ(a[i], b[i]) << "transparency of " << i;
    }
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(got), FreeImage_GetDotsPerMeterX(own));
    EXPECT_EQ(FreeImage_GetDotsPerMeterY(got), FreeImage_GetDotsPerMeterY(own));
    expectSameMetadata(own, got);
    expectSameMetadata(got, own);
    const FIICCPROFILE* icc = FreeImage_GetICCProfile(got);
    const QByteArray written = profile ? profileBytes() : QByteArray();
    ASSERT_EQ(qsizetype(icc ? icc->size : 0), written.size());
    if (!written.isEmpty()) {
        EXPECT_EQ(std::memcmp(icc->data, written.constData(), size_t(written.size())), 0);
    }
}

// The image library's own load of a file as the loader shows it: 16-bit
// grey whose zero is white turned around; of 16-bit unsigned grey with a
// second sample (which the library reads as 32-bit numbers) or two more
// (read as RGB), the grey alone, with the metadata and resolution.
FIBITMAP* asTheLoaderShowsIt(FIBITMAP* own, const SPassFile& c)
{
    const unsigned w = FreeImage_GetWidth(own), h = FreeImage_GetHeight(own);
    if (c.bits == 16 && c.format != SAMPLEFORMAT_INT &&
        (c.samples == 2 || (c.samples == 3 && c.photometric != kByLayout))) {
        FIBITMAP* grey = FreeImage_AllocateT(FIT_UINT16, int(w), int(h));
        for (unsigned y = 0; y < h; ++y) {
            const auto* from = reinterpret_cast<const WORD*>(FreeImage_GetScanLine(own, int(y)));
            auto* to = reinterpret_cast<WORD*>(FreeImage_GetScanLine(grey, int(y)));
            for (unsigned x = 0; x < w; ++x)
                to[x] = from[size_t(c.samples) * x];
        }
        FreeImage_CloneMetadata(grey, own);
        FreeImage_SetDotsPerMeterX(grey, FreeImage_GetDotsPerMeterX(own));
        FreeImage_SetDotsPerMeterY(grey, FreeImage_GetDotsPerMeterY(own));
        FreeImage_Unload(own);
        own = grey;
    }
    if (c.photometric == PHOTOMETRIC_MINISWHITE && c.bits == 16) {
        for (unsigned y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<WORD*>(FreeImage_GetScanLine(own, int(y)));
            for (unsigned x = 0; x < w; ++x)
                line[x] = WORD(0xFFFF - line[x]);
        }
    }
    return own;
}

} // namespace

// Each variant the one pass reads opens to the image library's picture of
// it: 8- and 16-bit RGB, RGBA and grey (zero black: 8 bits with the
// library's grey palette; zero white), 4- and 8-bit palettes, 4-bit grey,
// grey with a second sample, 32-bit float RGB,
// samples side by side or in planes apart, deflate (both tags), LZW and
// PackBits, with and without the horizontal predictor, strips whose rows do not
// divide the height, a strip larger than the pass's buffer (row by row),
// tiles over the picture's edges, odd widths (rows padded), EXIF, XMP and
// a colour profile, an orientation the library leaves as it is; Zstandard,
// LZMA and JPEG (YCbCr given as RGB, RGB, grey) too, 1-bit pages of
// CCITT codes, CMYK (as the library's RGB of it), 8-bit grey with two more
// samples, 16-bit grey with more in planes apart, WebP and LERC, and
// uncompressed pages of each kind.
TEST_F(LoaderTest, TiffReadInOnePassOpensAsTheImageLibraryReadsIt)
{
    const SPassFile cases[] = {
        {"rgb16_deflate_pred.tif", 301, 203, 16, 3, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 7, 0, true, 0},
        {"rgb16_zip_old_tag.tif", 300, 200, 16, 3, COMPRESSION_DEFLATE, PREDICTOR_NONE, 1, 0, false, 0},
        {"rgb8_deflate.tif", 301, 203, 8, 3, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, 5, 0, true, 0},
        {"rgb8_deflate_pred.tif", 302, 99, 8, 3, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 8, 0, false, 0},
        {"rgb8_packbits.tif", 303, 77, 8, 3, COMPRESSION_PACKBITS, PREDICTOR_NONE, 10, 0, false, 0},
        {"rgb16_packbits.tif", 97, 31, 16, 3, COMPRESSION_PACKBITS, PREDICTOR_NONE, 4, 0, true, 0},
        {"rgb8_orientation.tif", 120, 80, 8, 3, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, 9, 0, true, 6},
        {"rgb16_one_strip.tif", 1500, 1900, 16, 3, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 1900, 0, false,
         0},
        {"rgb16_tiles.tif", 300, 200, 16, 3, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 0, 64, true, 0},
        {"rgb8_tiles.tif", 301, 203, 8, 3, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, 0, 32, false, 0},
        {"grey8_deflate.tif", 301, 203, 8, 1, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, 5, 0, true, 0},
        {"grey8_packbits_odd.tif", 303, 77, 8, 1, COMPRESSION_PACKBITS, PREDICTOR_NONE, 10, 0, false, 0},
        {"grey8_tiles.tif", 301, 203, 8, 1, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 0, 32, false, 0},
        {"grey16_deflate_pred.tif", 301, 203, 16, 1, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 7, 0, true, 0},
        {"grey16_packbits.tif", 97, 31, 16, 1, COMPRESSION_PACKBITS, PREDICTOR_NONE, 4, 0, false, 0},
        {"grey16_zip_old_tag_tiles.tif", 300, 200, 16, 1, COMPRESSION_DEFLATE, PREDICTOR_NONE, 0, 64, true, 0},
        {"grey16_one_strip.tif", 3000, 2900, 16, 1, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 2900, 0, false,
         0},
        {"rgb16_lzw_pred.tif", 301, 203, 16, 3, COMPRESSION_LZW, PREDICTOR_HORIZONTAL, 7, 0, true, 0},
        {"rgb8_lzw_tiles.tif", 301, 203, 8, 3, COMPRESSION_LZW, PREDICTOR_NONE, 0, 32, false, 0},
        {"grey8_lzw.tif", 303, 77, 8, 1, COMPRESSION_LZW, PREDICTOR_NONE, 10, 0, false, 0},
        {"grey16_lzw_one_strip.tif", 3000, 2900, 16, 1, COMPRESSION_LZW, PREDICTOR_HORIZONTAL, 2900, 0, true, 0},
        // Alpha, taken with the colours or not: 8 bits in FreeImage's colour
        // order, 16 bits as they are; samples in planes apart put side by
        // side.
        {"rgba8_deflate_pred.tif", 301, 203, 8, 4, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 7, 0, true, 0, kByLayout,
         PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA},
        {"rgba8_taken_lzw_tiles.tif", 301, 203, 8, 4, COMPRESSION_LZW, PREDICTOR_NONE, 0, 32, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, EXTRASAMPLE_ASSOCALPHA},
        {"rgba16_lzw_pred.tif", 303, 77, 16, 4, COMPRESSION_LZW, PREDICTOR_HORIZONTAL, 10, 0, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA},
        {"rgba16_taken_tiles.tif", 300, 200, 16, 4, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 0, 64, true, 0, kByLayout,
         PLANARCONFIG_CONTIG, EXTRASAMPLE_ASSOCALPHA},
        {"rgba8_planes.tif", 301, 203, 8, 4, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, 9, 0, false, 0, kByLayout,
         PLANARCONFIG_SEPARATE, EXTRASAMPLE_UNASSALPHA},
        // Grey whose zero is white: 8 bits with the palette turned around,
        // 16 bits turned around as the loader shows them.
        {"grey8_white.tif", 303, 77, 8, 1, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, 10, 0, true, 0,
         PHOTOMETRIC_MINISWHITE},
        {"grey16_white_lzw_pred.tif", 301, 203, 16, 1, COMPRESSION_LZW, PREDICTOR_HORIZONTAL, 7, 0, true, 0,
         PHOTOMETRIC_MINISWHITE},
        {"grey16_white_tiles.tif", 300, 200, 16, 1, COMPRESSION_PACKBITS, PREDICTOR_NONE, 0, 64, false, 0,
         PHOTOMETRIC_MINISWHITE},
        // Palette indices, with the file's colours.
        {"palette8_deflate.tif", 303, 77, 8, 1, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 10, 0, true, 0,
         PHOTOMETRIC_PALETTE},
        {"palette8_lzw_tiles.tif", 301, 203, 8, 1, COMPRESSION_LZW, PREDICTOR_NONE, 0, 32, false, 0,
         PHOTOMETRIC_PALETTE},
        // RGB in planes apart: strips, a plane's strip larger than the pass's
        // buffer (row by row). (The image library reads no tiles in planes.)
        {"rgb8_planes.tif", 303, 77, 8, 3, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 10, 0, true, 0, kByLayout,
         PLANARCONFIG_SEPARATE},
        {"rgb16_planes_lzw.tif", 301, 203, 16, 3, COMPRESSION_LZW, PREDICTOR_HORIZONTAL, 7, 0, false, 0, kByLayout,
         PLANARCONFIG_SEPARATE},
        {"rgb16_planes_one_strip.tif", 3000, 2900, 16, 3, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 2900, 0,
         false, 0, kByLayout, PLANARCONFIG_SEPARATE},
        // 32-bit floating-point RGB, the floating-point predictor too.
        {"rgbf_deflate.tif", 301, 203, 32, 3, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, 7, 0, true, 0, kByLayout,
         PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_IEEEFP},
        {"rgbf_lzw_float_pred.tif", 303, 77, 32, 3, COMPRESSION_LZW, PREDICTOR_FLOATINGPOINT, 10, 0, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_IEEEFP},
        {"rgbf_tiles.tif", 300, 200, 32, 3, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, 0, 64, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_IEEEFP},
        // Float RGBA; grey of signed 16-bit, unsigned 32-bit and 64-bit
        // floating-point samples.
        {"rgbaf_lzw_tiles.tif", 300, 200, 32, 4, COMPRESSION_LZW, PREDICTOR_FLOATINGPOINT, 0, 64, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA, SAMPLEFORMAT_IEEEFP},
        {"rgbaf_planes.tif", 303, 77, 32, 4, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, 10, 0, true, 0, kByLayout,
         PLANARCONFIG_SEPARATE, EXTRASAMPLE_ASSOCALPHA, SAMPLEFORMAT_IEEEFP},
        {"grey16_signed_pred.tif", 301, 203, 16, 1, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 7, 0, true, 0,
         kByLayout, PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_INT},
        {"grey32_lzw_tiles.tif", 300, 200, 32, 1, COMPRESSION_LZW, PREDICTOR_HORIZONTAL, 0, 64, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_UINT},
        {"grey64_float_pred.tif", 303, 77, 64, 1, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT, 10, 0, true, 0,
         kByLayout, PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_IEEEFP},
        {"grey64_packbits.tif", 97, 31, 64, 1, COMPRESSION_PACKBITS, PREDICTOR_NONE, 4, 0, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_IEEEFP},
        // Grey with a second sample (alpha, taken with the grey or not, or of
        // no stated meaning): 8 bits with the library's table of
        // transparency (each grey value's second sample where it last
        // occurs: many strips on several decoders, and one strip larger than
        // the pass's buffer), 16 bits as the loader shows them, without it.
        {"grey_alpha8_deflate_pred.tif", 301, 203, 8, 2, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 7, 0, true,
         0, kByLayout, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA},
        {"grey_alpha8_lzw_taken.tif", 303, 77, 8, 2, COMPRESSION_LZW, PREDICTOR_NONE, 1, 0, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, EXTRASAMPLE_ASSOCALPHA},
        {"grey_alpha8_packbits_other.tif", 97, 31, 8, 2, COMPRESSION_PACKBITS, PREDICTOR_NONE, 4, 0, false, 0,
         kByLayout, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNSPECIFIED},
        {"grey_alpha8_white.tif", 301, 203, 8, 2, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, 10, 0, true, 0,
         PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA},
        {"grey_alpha8_one_strip.tif", 3000, 2900, 8, 2, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 2900, 0,
         false, 0, kByLayout, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA},
        {"grey_alpha16_deflate_pred.tif", 301, 203, 16, 2, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 7, 0, true,
         0, kByLayout, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA},
        {"grey_alpha16_lzw_tiles.tif", 300, 200, 16, 2, COMPRESSION_LZW, PREDICTOR_HORIZONTAL, 0, 64, true, 0,
         kByLayout, PLANARCONFIG_CONTIG, EXTRASAMPLE_ASSOCALPHA},
        {"grey_alpha16_packbits.tif", 97, 31, 16, 2, COMPRESSION_PACKBITS, PREDICTOR_NONE, 4, 0, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, EXTRASAMPLE_UNSPECIFIED},
        {"grey_alpha16_white_lzw.tif", 303, 77, 16, 2, COMPRESSION_LZW, PREDICTOR_NONE, 10, 0, true, 0,
         PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA},
        {"grey_alpha16_one_strip.tif", 2100, 2000, 16, 2, COMPRESSION_LZW, PREDICTOR_HORIZONTAL, 2000, 0, false, 0,
         kByLayout, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA},
        // 4-bit palettes and grey, two pixels a byte (odd widths: the last
        // byte's second pixel kept as the file has it), in strips and tiles.
        {"palette4_deflate_odd.tif", 303, 77, 4, 1, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, 10, 0, true, 0,
         PHOTOMETRIC_PALETTE},
        {"palette4_lzw_tiles.tif", 301, 203, 4, 1, COMPRESSION_LZW, PREDICTOR_NONE, 0, 32, false, 0,
         PHOTOMETRIC_PALETTE},
        {"grey4_packbits.tif", 97, 31, 4, 1, COMPRESSION_PACKBITS, PREDICTOR_NONE, 4, 0, false, 0},
        {"grey4_white_tiles.tif", 300, 200, 4, 1, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, 0, 64, true, 0,
         PHOTOMETRIC_MINISWHITE},
        // Tiles larger than the pass's buffer for one (25 MB each): decoded
        // whole by fewer decoders.
        {"rgb16_large_tiles.tif", 2100, 1000, 16, 3, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 0, 2048, false,
         0},
        // Signed 16-bit grey and a second sample (the library's signed
        // 32-bit numbers of the two), 16-bit grey and two more samples (its
        // grey), 32-bit floating-point grey.
        {"grey_alpha16_signed.tif", 301, 203, 16, 2, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 7, 0, true, 0,
         kByLayout, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA, SAMPLEFORMAT_INT},
        {"grey_alpha16_signed_zstd_tiles.tif", 300, 200, 16, 2, COMPRESSION_ZSTD, PREDICTOR_NONE, 0, 64, false, 0,
         kByLayout, PLANARCONFIG_CONTIG, EXTRASAMPLE_ASSOCALPHA, SAMPLEFORMAT_INT},
        {"grey16_and_two_lzw.tif", 303, 77, 16, 3, COMPRESSION_LZW, PREDICTOR_HORIZONTAL, 10, 0, true, 0,
         PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA},
        {"grey16_and_two_white_tiles.tif", 300, 200, 16, 3, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, 0, 64, false,
         0, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNSPECIFIED},
        {"greyf_float_pred.tif", 301, 203, 32, 1, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT, 7, 0, true, 0,
         kByLayout, PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_IEEEFP},
        // 1-bit pages, zero white or black, of CCITT group 3 and 4 codes,
        // and in tiles.
        {"bw_g4_white.tif", 301, 203, 1, 1, COMPRESSION_CCITTFAX4, PREDICTOR_NONE, 16, 0, true, 0,
         PHOTOMETRIC_MINISWHITE},
        {"bw_g3.tif", 303, 77, 1, 1, COMPRESSION_CCITTFAX3, PREDICTOR_NONE, 10, 0, false, 0},
        {"bw_packbits_white_tiles.tif", 300, 200, 1, 1, COMPRESSION_PACKBITS, PREDICTOR_NONE, 0, 64, false, 0,
         PHOTOMETRIC_MINISWHITE},
        // Zstandard and LZMA with and without a predictor (strips, tiles,
        // planes apart, one strip larger than the buffer); JPEG of YCbCr
        // (the codec's RGB, as the library reads it; strips, tiles, one strip
        // larger than the buffer), of RGB and of grey.
        {"rgb8_zstd.tif", 301, 203, 8, 3, COMPRESSION_ZSTD, PREDICTOR_NONE, 7, 0, true, 0},
        {"rgb16_zstd_pred.tif", 301, 203, 16, 3, COMPRESSION_ZSTD, PREDICTOR_HORIZONTAL, 5, 0, false, 0},
        {"grey8_zstd_tiles.tif", 301, 203, 8, 1, COMPRESSION_ZSTD, PREDICTOR_HORIZONTAL, 0, 32, true, 0},
        {"rgb8_zstd_planes.tif", 303, 77, 8, 3, COMPRESSION_ZSTD, PREDICTOR_NONE, 10, 0, false, 0, kByLayout,
         PLANARCONFIG_SEPARATE},
        {"grey16_zstd_one_strip.tif", 3000, 2900, 16, 1, COMPRESSION_ZSTD, PREDICTOR_HORIZONTAL, 2900, 0, false, 0},
        {"rgbaf_zstd_float_pred.tif", 303, 77, 32, 4, COMPRESSION_ZSTD, PREDICTOR_FLOATINGPOINT, 10, 0, false, 0,
         kByLayout, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA, SAMPLEFORMAT_IEEEFP},
        {"grey_alpha8_zstd.tif", 301, 203, 8, 2, COMPRESSION_ZSTD, PREDICTOR_NONE, 7, 0, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA},
        {"rgb8_lzma_pred.tif", 301, 203, 8, 3, COMPRESSION_LZMA, PREDICTOR_HORIZONTAL, 7, 0, true, 0},
        {"grey16_lzma.tif", 303, 77, 16, 1, COMPRESSION_LZMA, PREDICTOR_NONE, 10, 0, false, 0},
        {"rgba8_lzma_tiles.tif", 300, 200, 8, 4, COMPRESSION_LZMA, PREDICTOR_NONE, 0, 64, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, EXTRASAMPLE_ASSOCALPHA},
        {"grey_alpha16_lzma_pred.tif", 301, 203, 16, 2, COMPRESSION_LZMA, PREDICTOR_HORIZONTAL, 7, 0, true, 0,
         kByLayout, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA},
        {"ycbcr_jpeg.tif", 301, 203, 8, 3, COMPRESSION_JPEG, PREDICTOR_NONE, 16, 0, true, 0, PHOTOMETRIC_YCBCR},
        {"ycbcr_jpeg_tiles.tif", 300, 200, 8, 3, COMPRESSION_JPEG, PREDICTOR_NONE, 0, 64, false, 0, PHOTOMETRIC_YCBCR},
        {"ycbcr_jpeg_one_strip.tif", 3000, 2000, 8, 3, COMPRESSION_JPEG, PREDICTOR_NONE, 2000, 0, false, 0, PHOTOMETRIC_YCBCR},
        {"rgb_jpeg.tif", 303, 77, 8, 3, COMPRESSION_JPEG, PREDICTOR_NONE, 8, 0, false, 0},
        {"grey_jpeg.tif", 301, 203, 8, 1, COMPRESSION_JPEG, PREDICTOR_NONE, 32, 0, true, 0},
        // CMYK, which the library gives as RGB of the same depth (8 bits in
        // its colour order): deflate with a predictor, LZW, Zstandard, one
        // strip larger than the pass's buffer (row by row).
        {"cmyk8_deflate_pred.tif", 301, 203, 8, 4, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 7, 0, true, 0,
         PHOTOMETRIC_SEPARATED},
        {"cmyk8_lzw_odd.tif", 303, 77, 8, 4, COMPRESSION_LZW, PREDICTOR_NONE, 10, 0, false, 0, PHOTOMETRIC_SEPARATED},
        {"cmyk16_deflate_pred.tif", 301, 203, 16, 4, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 7, 0, true, 0,
         PHOTOMETRIC_SEPARATED},
        {"cmyk16_zstd_one_strip.tif", 2100, 2000, 16, 4, COMPRESSION_ZSTD, PREDICTOR_NONE, 2000, 0, false, 0,
         PHOTOMETRIC_SEPARATED},
        // 8-bit grey and two more samples (the library's table of
        // transparency of the second), 16-bit grey and one or two more in
        // planes apart (the grey plane, as the loader shows it; one plane's
        // strip larger than the pass's buffer).
        {"grey8_and_two_deflate_pred.tif", 301, 203, 8, 3, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 7, 0, true,
         0, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA},
        {"grey8_and_two_lzw.tif", 303, 77, 8, 3, COMPRESSION_LZW, PREDICTOR_NONE, 1, 0, false, 0,
         PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNSPECIFIED},
        {"grey_alpha16_planes.tif", 301, 203, 16, 2, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 7, 0, true, 0,
         kByLayout, PLANARCONFIG_SEPARATE, EXTRASAMPLE_UNASSALPHA},
        {"grey_alpha16_planes_white_lzw.tif", 303, 77, 16, 2, COMPRESSION_LZW, PREDICTOR_NONE, 10, 0, false, 0,
         PHOTOMETRIC_MINISWHITE, PLANARCONFIG_SEPARATE, EXTRASAMPLE_ASSOCALPHA},
        {"grey16_and_two_planes_zstd.tif", 301, 203, 16, 3, COMPRESSION_ZSTD, PREDICTOR_NONE, 7, 0, false, 0,
         PHOTOMETRIC_MINISBLACK, PLANARCONFIG_SEPARATE, EXTRASAMPLE_UNASSALPHA},
        {"grey_alpha16_planes_one_strip.tif", 3000, 2900, 16, 2, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 2900,
         0, false, 0, kByLayout, PLANARCONFIG_SEPARATE, EXTRASAMPLE_UNASSALPHA},
        // WebP, lossy and lossless, RGB and RGBA, strips and tiles; LERC of
        // 8- and 16-bit RGB and 16-bit grey, its blob as it is, deflated or
        // in Zstandard.
        {"rgb8_webp_lossy.tif", 301, 203, 8, 3, COMPRESSION_WEBP, PREDICTOR_NONE, 16, 0, true, 0},
        {"rgb8_webp_lossless_tiles.tif", 300, 200, 8, 3, COMPRESSION_WEBP, PREDICTOR_NONE, 0, 64, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_UINT, 1},
        {"rgba8_webp_lossless.tif", 303, 77, 8, 4, COMPRESSION_WEBP, PREDICTOR_NONE, 10, 0, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA, SAMPLEFORMAT_UINT, 1},
        {"rgba8_webp_lossy_tiles.tif", 300, 200, 8, 4, COMPRESSION_WEBP, PREDICTOR_NONE, 0, 64, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, EXTRASAMPLE_ASSOCALPHA},
        {"rgb8_lerc.tif", 301, 203, 8, 3, COMPRESSION_LERC, PREDICTOR_NONE, 7, 0, true, 0},
        {"rgb16_lerc_deflate.tif", 303, 77, 16, 3, COMPRESSION_LERC, PREDICTOR_NONE, 10, 0, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_UINT, LERC_ADD_COMPRESSION_DEFLATE},
        {"grey16_lerc_zstd_tiles.tif", 300, 200, 16, 1, COMPRESSION_LERC, PREDICTOR_NONE, 0, 64, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_UINT, LERC_ADD_COMPRESSION_ZSTD},
        // Uncompressed: RGB, grey, palette, 1-bit, float and grey with a
        // second sample, in strips, tiles and planes apart, a strip larger
        // than the pass's buffer (row by row), 16-bit samples of either byte
        // order.
        {"rgb8_none_odd.tif", 303, 77, 8, 3, COMPRESSION_NONE, PREDICTOR_NONE, 10, 0, true, 0},
        {"rgb16_none_tiles.tif", 300, 200, 16, 3, COMPRESSION_NONE, PREDICTOR_NONE, 0, 64, false, 0},
        {"rgb16_none_one_strip.tif", 1500, 1900, 16, 3, COMPRESSION_NONE, PREDICTOR_NONE, 1900, 0, false, 0},
        {"rgb16_none_motorola.tif", 301, 203, 16, 3, COMPRESSION_NONE, PREDICTOR_NONE, 7, 0, true, 0, kByLayout,
         PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_UINT, 0, true},
        {"grey16_none_motorola_tiles.tif", 300, 200, 16, 1, COMPRESSION_NONE, PREDICTOR_NONE, 0, 64, false, 0,
         kByLayout, PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_UINT, 0, true},
        {"rgba16_none_planes.tif", 303, 77, 16, 4, COMPRESSION_NONE, PREDICTOR_NONE, 10, 0, false, 0, kByLayout,
         PLANARCONFIG_SEPARATE, EXTRASAMPLE_UNASSALPHA},
        {"rgba8_none_taken.tif", 301, 203, 8, 4, COMPRESSION_NONE, PREDICTOR_NONE, 7, 0, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, EXTRASAMPLE_ASSOCALPHA},
        {"grey8_none.tif", 301, 203, 8, 1, COMPRESSION_NONE, PREDICTOR_NONE, 5, 0, true, 0},
        {"grey16_none_white.tif", 301, 203, 16, 1, COMPRESSION_NONE, PREDICTOR_NONE, 7, 0, false, 0,
         PHOTOMETRIC_MINISWHITE},
        {"palette8_none_tiles.tif", 301, 203, 8, 1, COMPRESSION_NONE, PREDICTOR_NONE, 0, 32, false, 0,
         PHOTOMETRIC_PALETTE},
        {"bw_none_white.tif", 301, 203, 1, 1, COMPRESSION_NONE, PREDICTOR_NONE, 16, 0, true, 0,
         PHOTOMETRIC_MINISWHITE},
        {"grey_alpha8_none.tif", 301, 203, 8, 2, COMPRESSION_NONE, PREDICTOR_NONE, 7, 0, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA},
        {"grey_alpha16_none.tif", 303, 77, 16, 2, COMPRESSION_NONE, PREDICTOR_NONE, 10, 0, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA},
        {"rgbf_none.tif", 303, 77, 32, 3, COMPRESSION_NONE, PREDICTOR_NONE, 10, 0, false, 0, kByLayout,
         PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_IEEEFP},
    };
    for (const SPassFile& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        ASSERT_TRUE(writePassFile(file, c));
        const QByteArray name = QFile::encodeName(file);
        ASSERT_TRUE(TiffReadInOnePass(CMappedFile(name.constData()))) << "not read in one pass";
        EXPECT_EQ(passVerdict(name), ETiffPass::Loaded) << "the image library's header is not the pass's picture's";
        FIBITMAP* own = FreeImage_Load(FIF_TIFF, name.constData(), 0);
        ASSERT_TRUE(own);
        own = asTheLoaderShowsIt(own, c);
        EXPECT_TRUE(CLoadThread::SafeToLoad(name, FIF_TIFF));
        const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
        ASSERT_TRUE(r.done);
        ASSERT_TRUE(r.bitmap);
        expectAsTheLibrary(r.bitmap, own, c.exifAndProfile);
        if (c.exifAndProfile) {
            FITAG* tag = nullptr;
            EXPECT_TRUE(FreeImage_GetMetadata(FIMD_EXIF_EXIF, r.bitmap, "FNumber", &tag)) << "camera data";
        }
        UnloadBitmap(r.bitmap);
        FreeImage_Unload(own);
    }
}

// What the pass takes, and what it leaves to the walk and the image library:
// pages it does not read (grey of 2 bits or of 4 with a predictor; 8-bit
// grey with a second sample in planes apart or in tiles (which the library
// does not read), signed of 8 bits or in planes apart; uncompressed grey
// with more samples in planes apart (the library reads their bytes as side
// by side); signed grey with two more samples; a fourth RGB sample that is
// not alpha, signed RGB samples, 32-bit RGB integers, grey of signed 32-bit
// samples or of 64-bit integers, grey whose zero is white beyond 16
// unsigned bits, the floating-point predictor on integers; CMYK in tiles
// (whose inks the library keeps), in planes apart, with a fifth sample, of
// 32 bits; WebP and LERC pieces larger than the pass's buffer for one).
TEST_F(LoaderTest, TiffOnePassTakesOnlyItsVariants)
{
    struct SCase {
        const char* name;
        unsigned bits, samples, photometric, planar, coding, format, predictor;
        bool pass;
        unsigned extra = EXTRASAMPLE_UNASSALPHA; // of a fourth (or second) sample
        bool tiled = false;                      // one tile of 48 x 32
        unsigned height = 30;                    // of the page, in one strip
        unsigned width = 40;
        unsigned tileSide = 0;                   // 0: 48 x 32
    };
    const SCase cases[] = {
        {"rgb8_deflate.tif", 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 1, true},
        {"rgb16_deflate.tif", 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_DEFLATE, 1, 2, true},
        {"rgb8_packbits.tif", 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_PACKBITS, 1, 1, true},
        {"none.tif", 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 1, 1, true},
        {"none_tiles.tif", 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 1, 1, true,
         EXTRASAMPLE_UNASSALPHA, true},
        {"none_grey2.tif", 2, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 1, 1, false},
        {"lzw.tif", 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 1, 1, true},
        {"grey16.tif", 16, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 1, true},
        {"grey8_packbits.tif", 8, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_PACKBITS, 1, 1, true},
        {"grey16_white.tif", 16, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 1, true},
        {"grey8_white.tif", 8, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 1, true},
        {"grey8_lzw.tif", 8, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 1, 1, true},
        {"grey_alpha.tif", 8, 2, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 1, true},
        {"grey_alpha16_lzw.tif", 16, 2, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 1, 2, true},
        {"grey_alpha16_white_other.tif", 16, 2, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, COMPRESSION_PACKBITS, 1,
         1, true, EXTRASAMPLE_UNSPECIFIED},
        {"grey_alpha16_tiles.tif", 16, 2, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 1,
         true, EXTRASAMPLE_ASSOCALPHA, true},
        {"grey_alpha8_tiles.tif", 8, 2, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 1,
         false, EXTRASAMPLE_UNASSALPHA, true},
        {"grey_alpha8_planes.tif", 8, 2, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_SEPARATE, COMPRESSION_ADOBE_DEFLATE, 1, 1,
         false},
        {"grey_alpha16_planes.tif", 16, 2, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_SEPARATE, COMPRESSION_ADOBE_DEFLATE, 1,
         1, true},
        {"grey_alpha16_signed_planes.tif", 16, 2, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_SEPARATE,
         COMPRESSION_ADOBE_DEFLATE, 2, 1, false},
        {"grey16_and_two_planes.tif", 16, 3, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_SEPARATE, COMPRESSION_LZW, 1, 2,
         true},
        {"grey_alpha16_no_format.tif", 16, 2, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE,
         0, 1, true},
        {"grey_alpha16_signed.tif", 16, 2, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 2, 1,
         true},
        {"grey_alpha8_signed.tif", 8, 2, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 2, 1,
         false},
        {"grey16_and_two.tif", 16, 3, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 1,
         true},
        {"grey16_signed_and_two.tif", 16, 3, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 2,
         1, false},
        {"grey_and_two.tif", 8, 3, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 1,
         true},
        {"grey_and_two_planes.tif", 8, 3, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_SEPARATE, COMPRESSION_ADOBE_DEFLATE, 1,
         1, false},
        {"grey_and_two_tiles.tif", 8, 3, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 1,
         false, EXTRASAMPLE_UNASSALPHA, true},
        {"cmyk8.tif", 8, 4, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 2, true},
        {"cmyk16_lzw.tif", 16, 4, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 1, 1, true},
        {"cmyk8_tiles.tif", 8, 4, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 1, false,
         EXTRASAMPLE_UNASSALPHA, true},
        {"cmyk8_planes.tif", 8, 4, PHOTOMETRIC_SEPARATED, PLANARCONFIG_SEPARATE, COMPRESSION_ADOBE_DEFLATE, 1, 1,
         false},
        {"cmyk8_and_alpha.tif", 8, 5, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 1,
         false},
        {"cmyk32.tif", 32, 4, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 1, false},
        // WebP and LERC pieces up to 16 MB (a strip of 12 MB, 40 x 100000
        // RGB; of 17.6 MB, 40 x 110000 RGBA).
        {"webp.tif", 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_WEBP, 1, 1, true},
        {"webp_rgba_tiles.tif", 8, 4, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_WEBP, 1, 1, true,
         EXTRASAMPLE_UNASSALPHA, true},
        {"webp_12MB_strip.tif", 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_WEBP, 1, 1, true,
         EXTRASAMPLE_UNASSALPHA, false, 100000},
        {"webp_17MB_strip.tif", 8, 4, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_WEBP, 1, 1, false,
         EXTRASAMPLE_UNASSALPHA, false, 110000},
        {"lerc16.tif", 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_LERC, 1, 1, true},
        {"lerc_17MB_strip.tif", 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_LERC, 1, 1, false,
         EXTRASAMPLE_UNASSALPHA, false, 80000},
        // WebP tiles of 2048 x 2048 RGB (12.6 MB) far past a picture 10 rows
        // tall, six across (75 MB): left to the walk; one for a picture of
        // 40 x 30: read.
        {"webp_row_of_tall_tiles.tif", 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_WEBP, 1, 1, false,
         EXTRASAMPLE_UNASSALPHA, true, 10, 12288, 2048},
        {"webp_one_tall_tile.tif", 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_WEBP, 1, 1, true,
         EXTRASAMPLE_UNASSALPHA, true, 30, 40, 2048},
        {"grey4.tif", 4, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 1, true},
        {"grey4_predictor.tif", 4, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 2,
         false},
        {"grey2.tif", 2, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 1, false},
        {"bw_g4.tif", 1, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, COMPRESSION_CCITTFAX4, 1, 1, true},
        {"bw_predictor.tif", 1, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 2, false},
        {"planes.tif", 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, COMPRESSION_ADOBE_DEFLATE, 1, 1, true},
        {"rgba.tif", 8, 4, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 1, true},
        {"rgba16_taken.tif", 16, 4, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 1, 2, true,
         EXTRASAMPLE_ASSOCALPHA},
        {"rgb_and_other.tif", 8, 4, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 1, false,
         EXTRASAMPLE_UNSPECIFIED},
        {"signed.tif", 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 2, 1, false},
        {"rgb32.tif", 32, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 1, false},
        {"rgbf.tif", 32, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 3, 1, true},
        {"rgbf_float_predictor.tif", 32, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 3, 3, true},
        {"rgbaf.tif", 32, 4, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 3, 1, true},
        {"grey16_signed.tif", 16, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 2, 1, true},
        {"grey16_signed_white.tif", 16, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 2, 1,
         false},
        {"grey32.tif", 32, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 1, 2, true},
        {"grey32_signed.tif", 32, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 2, 1, false},
        {"grey32_float.tif", 32, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 3, 1, true},
        {"grey32_float_white.tif", 32, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 3, 1, false},
        {"grey32_white.tif", 32, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 1, 1, false},
        {"grey64_float.tif", 64, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 3, 3, true},
        {"grey64_unsigned.tif", 64, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 1,
         false},
        {"grey16_float_predictor.tif", 16, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 2, 3,
         false},
        {"float_predictor.tif", 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 3, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
        ASSERT_TRUE(tif);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, c.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, c.planar);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, c.coding);
        if (c.format) // (0: no such entry)
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, c.format);
        if (c.tiled) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, c.tileSide ? c.tileSide : 48);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, c.tileSide ? c.tileSide : 32);
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, c.height);
        }
        if ((c.samples == 4 && c.photometric == PHOTOMETRIC_RGB) || c.samples == 2) {
            const uint16_t extra = uint16_t(c.extra);
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        } else if (c.samples == 3 && c.photometric != PHOTOMETRIC_RGB) {
            const uint16_t extra[2] = {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED};
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 2, extra);
        }
        // Written raw: the codec need not take the predictor.
        if (c.predictor != 1)
            TIFFSetField(tif, TIFFTAG_PREDICTOR, c.predictor);
        const size_t strip = size_t(c.tiled ? 48 * 32 : 40 * 30) * c.bits *
                             (c.planar == PLANARCONFIG_SEPARATE ? 1 : c.samples) / 8;
        std::vector<unsigned char> bytes(strip, 7);
        for (unsigned s = 0; s < (c.planar == PLANARCONFIG_SEPARATE ? c.samples : 1u); ++s)
            ASSERT_GE(c.tiled ? TIFFWriteRawTile(tif, s, bytes.data(), tmsize_t(bytes.size()))
                              : TIFFWriteRawStrip(tif, s, bytes.data(), tmsize_t(bytes.size())),
                      0);
        TIFFClose(tif);
        EXPECT_EQ(TiffReadInOnePass(CMappedFile(QFile::encodeName(file).constData())), c.pass);
    }
}

// A piece that fails ends the load as damaged, with about the memory of the
// pieces before it: pages of about 620 MB (16-bit RGB of 12000 x 9000, and
// the other variants the pass reads: RGBA, grey whose zero is white, RGB in
// planes apart, float RGB and RGBA, signed 16-bit, 32-bit, float 32- and
// 64-bit grey, 8- and 16-bit grey with alpha (signed too; 16 bits in planes
// apart), 8-bit grey with two more samples, 8- and 16-bit CMYK, 4- and
// 1-bit grey; deflate, and 8-bit RGB and RGBA in WebP, 16-bit RGB in LERC)
// in strips of 1.1 MB whose 30th strip is cut short, or filler. The whole
// 16-bit RGB page opens.
TEST_F(LoaderTest, TiffOnePassStopsAtTheFirstPieceThatFails)
{
    struct SVariant {
        const char* name;
        unsigned bits, samples, photometric, planar, extra, format;
        unsigned coding = COMPRESSION_ADOBE_DEFLATE;
        bool lossless = false; // WebP
    };
    const SVariant variants[] = {
        {"rgb16", 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_UINT},
        {"rgba16", 16, 4, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA, SAMPLEFORMAT_UINT},
        {"rgba8_taken", 8, 4, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, EXTRASAMPLE_ASSOCALPHA, SAMPLEFORMAT_UINT},
        {"grey16_white", 16, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_UINT},
        {"rgb16_planes", 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, 0, SAMPLEFORMAT_UINT},
        {"rgbf", 32, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_IEEEFP},
        {"rgbaf", 32, 4, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA, SAMPLEFORMAT_IEEEFP},
        {"grey16_signed", 16, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_INT},
        {"grey32", 32, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_UINT},
        {"grey64_float", 64, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_IEEEFP},
        {"grey_alpha8", 8, 2, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA, SAMPLEFORMAT_UINT},
        {"grey_alpha16", 16, 2, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, EXTRASAMPLE_ASSOCALPHA,
         SAMPLEFORMAT_UINT},
        {"grey_alpha16_signed", 16, 2, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA,
         SAMPLEFORMAT_INT},
        {"grey32_float", 32, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_IEEEFP},
        {"grey4", 4, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_UINT},
        {"bw", 1, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_UINT},
        {"grey_alpha16_planes", 16, 2, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_SEPARATE, EXTRASAMPLE_UNASSALPHA,
         SAMPLEFORMAT_UINT},
        {"grey8_and_two", 8, 3, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA,
         SAMPLEFORMAT_UINT},
        {"cmyk8", 8, 4, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_UINT},
        {"cmyk16", 16, 4, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_UINT},
        {"rgb8_webp", 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_UINT, COMPRESSION_WEBP},
        {"rgba8_webp_lossless", 8, 4, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA, SAMPLEFORMAT_UINT,
         COMPRESSION_WEBP, true},
        {"rgb16_lerc", 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 0, SAMPLEFORMAT_UINT, COMPRESSION_LERC},
    };
    const unsigned w = 12000;
    for (const SVariant& v : variants) {
        SCOPED_TRACE(v.name);
        // (4-bit grey: within the loader's bound on pixels.)
        const size_t pixelBits = size_t(v.bits) * v.samples;
        const unsigned h = unsigned(std::min<size_t>(size_t(9000) * 48 / pixelBits, 44000));
        const unsigned planes = v.planar == PLANARCONFIG_SEPARATE ? v.samples : 1;
        const size_t row = size_t(w) * pixelBits / 8 / planes;
        // Strips of 16 rows of 16-bit RGB's bytes (a strip's first half of
        // coded bytes gives less than its rows).
        const unsigned rows = unsigned(size_t(w) * 6 * 16 / row);
        // A strip's rows as the TIFF library codes them (flat, so the file
        // is small).
        const QString flatFile = path(QString("%1_flat.tif").arg(v.name));
        {
            TIFF* tif = TIFFOpen(QFile::encodeName(flatFile).constData(), "w");
            ASSERT_TRUE(tif);
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, v.bits);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, v.samples);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, v.photometric);
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, v.planar);
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, v.format);
            if (v.extra) {
                const uint16_t extra[2] = {uint16_t(v.extra), EXTRASAMPLE_UNSPECIFIED};
                TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, v.photometric == PHOTOMETRIC_RGB ? 1 : v.samples - 1, extra);
            }
            TIFFSetField(tif, TIFFTAG_COMPRESSION, v.coding);
            if (v.lossless)
                TIFFSetField(tif, TIFFTAG_WEBP_LOSSLESS, 1);
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
            std::vector<unsigned char> strip(row * rows, 100);
            const unsigned strips = (h + rows - 1) / rows;
            for (unsigned s = 0; s < strips * planes; ++s)
                ASSERT_GE(TIFFWriteEncodedStrip(tif, s, strip.data(),
                                                tmsize_t(std::min<size_t>(rows, h - s % strips * rows) * row)),
                          0);
            TIFFClose(tif);
        }
        ASSERT_TRUE(writeDamagedStrip30(flatFile, path("strip30_filler.tif"), path("strip30_cut.tif")));

        for (const char* name : {"strip30_filler.tif", "strip30_cut.tif"}) {
            SCOPED_TRACE(name);
            expectRefusedInOnePass(path(name), 150);
        }
        if (v.photometric == PHOTOMETRIC_RGB && v.bits == 16 && v.samples == 3 && planes == 1) {
            CPeakMemory memory;
            const SLoadResult r = loadWithin(flatFile, std::chrono::seconds(60));
            ASSERT_TRUE(r.done);
            ASSERT_TRUE(r.bitmap);
            EXPECT_GT(memory.GrowthMB(), 500);
            const WORD* last = reinterpret_cast<const WORD*>(FreeImage_GetScanLine(r.bitmap, 0)) + 3 * (w - 1);
            EXPECT_EQ(last[2], (100 << 8) | 100);
            UnloadBitmap(r.bitmap);
        }
        QFile::remove(flatFile);
    }
}

// 16-bit grey with a second sample opens as its grey, whether or not the
// directory states the samples' format (without it the image library reads
// the two samples' bytes as 8-bit RGBA: the photograph opened as coloured
// noise), in either byte order, zero white turned around; uncompressed, in
// deflate strips and in LZW tiles (the one pass); in strips of planes apart
// (uncompressed: the image library's read, its bytes those of the samples
// side by side; compressed: the one pass, which keeps the grey plane).
TEST_F(LoaderTest, TiffSixteenBitGreyWithASecondSampleOpensAsItsGrey)
{
    struct SCase {
        const char* name;
        unsigned coding;
        bool tiled, bigEndian, formatStated;
        unsigned photometric;
        bool planesApart = false;
    };
    const SCase cases[] = {
        {"none.tif", COMPRESSION_NONE, false, false, true, PHOTOMETRIC_MINISBLACK},
        {"none_no_format.tif", COMPRESSION_NONE, false, false, false, PHOTOMETRIC_MINISBLACK},
        {"none_no_format_big.tif", COMPRESSION_NONE, false, true, false, PHOTOMETRIC_MINISWHITE},
        {"deflate.tif", COMPRESSION_ADOBE_DEFLATE, false, true, true, PHOTOMETRIC_MINISBLACK},
        {"deflate_no_format.tif", COMPRESSION_ADOBE_DEFLATE, false, false, false, PHOTOMETRIC_MINISBLACK},
        {"deflate_no_format_white_big.tif", COMPRESSION_ADOBE_DEFLATE, false, true, false, PHOTOMETRIC_MINISWHITE},
        {"lzw_tiles_no_format.tif", COMPRESSION_LZW, true, false, false, PHOTOMETRIC_MINISBLACK},
        {"lzw_tiles_white.tif", COMPRESSION_LZW, true, false, true, PHOTOMETRIC_MINISWHITE},
        {"planes_none_no_format_white_big.tif", COMPRESSION_NONE, false, true, false, PHOTOMETRIC_MINISWHITE, true},
        {"planes_deflate_no_format.tif", COMPRESSION_ADOBE_DEFLATE, false, false, false, PHOTOMETRIC_MINISBLACK, true},
        {"planes_lzw_no_format_big.tif", COMPRESSION_LZW, false, true, false, PHOTOMETRIC_MINISBLACK, true},
        {"planes_packbits_white.tif", COMPRESSION_PACKBITS, false, false, true, PHOTOMETRIC_MINISWHITE, true},
    };
    const unsigned w = 37, h = 21;
    auto grey = [](unsigned x, unsigned y) { return uint16_t(0x1234 + 0x0101 * x + 0x0F03 * y); };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), c.bigEndian ? "wb" : "wl");
        ASSERT_TRUE(tif);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 2);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, c.planesApart ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, c.coding);
        if (c.formatStated)
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        const unsigned side = c.tiled ? 16 : w, rows = c.tiled ? 16 : 4;
        std::vector<uint16_t> piece(size_t(side) * rows * 2);
        // Each piece's samples, the alpha 0xA55A; (x0, y0) its first pixel.
        auto fill = [&](unsigned x0, unsigned y0) {
            for (unsigned r = 0; r < rows; ++r)
                for (unsigned i = 0; i < side; ++i) {
                    piece[2 * (size_t(r) * side + i)] = grey(x0 + i, y0 + r);
                    piece[2 * (size_t(r) * side + i) + 1] = 0xA55A;
                }
        };
        if (c.tiled) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, side);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, rows);
            for (unsigned y = 0; y < h; y += rows)
                for (unsigned x = 0; x < w; x += side) {
                    fill(x, y);
                    ASSERT_GE(TIFFWriteTile(tif, piece.data(), x, y, 0, 0), 0);
                }
        } else if (c.planesApart) {
            // The grey plane's strips, then the alpha's.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
            const unsigned strips = (h + rows - 1) / rows;
            std::vector<uint16_t> plane(size_t(w) * rows);
            for (unsigned s = 0; s < 2 * strips; ++s) {
                const unsigned y = s % strips * rows;
                fill(0, y);
                for (size_t i = 0; i < plane.size(); ++i)
                    plane[i] = piece[2 * i + s / strips];
                ASSERT_GE(TIFFWriteEncodedStrip(tif, s, plane.data(), tmsize_t(std::min(rows, h - y) * w * 2)), 0);
            }
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
            for (unsigned y = 0, s = 0; y < h; y += rows, ++s) {
                fill(0, y);
                ASSERT_GE(TIFFWriteEncodedStrip(tif, s, piece.data(), tmsize_t(std::min(rows, h - y) * w * 4)), 0);
            }
        }
        TIFFClose(tif);
        const QByteArray name = QFile::encodeName(file);
        EXPECT_EQ(TiffReadInOnePass(CMappedFile(name.constData())), c.coding != COMPRESSION_NONE || !c.planesApart);
        const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
        ASSERT_TRUE(r.done);
        ASSERT_TRUE(r.bitmap);
        ASSERT_EQ(FreeImage_GetImageType(r.bitmap), FIT_UINT16);
        ASSERT_EQ(FreeImage_GetWidth(r.bitmap), w);
        ASSERT_EQ(FreeImage_GetHeight(r.bitmap), h);
        const bool turned = c.photometric == PHOTOMETRIC_MINISWHITE;
        for (unsigned y = 0; y < h; ++y) {
            const auto* line = reinterpret_cast<const uint16_t*>(FreeImage_GetScanLine(r.bitmap, int(h - 1 - y)));
            for (unsigned x = 0; x < w; ++x)
                ASSERT_EQ(line[x], turned ? 0xFFFF - grey(x, y) : grey(x, y)) << x << ", " << y;
        }
        UnloadBitmap(r.bitmap);
    }
}

// A file another program cuts short while it loads (a copy still being
// written over, a download restarted) is refused, or opened with its whole
// picture, whatever the moment: the loader reads it through a mapping of the
// file, whose pages past the new end are gone, and the process ended with
// SIGBUS where the image library alone reads short and goes on. 4000 x 3000
// 16-bit grey noise in strips, cut to 64 KB as the loader's memory grows by
// 0 to 60 MB: in deflate (the one pass; zeros in place of the pages gone
// fail to inflate), in PackBits (the one pass; zeros decode as black rows)
// and uncompressed with a colour profile (FreeImage reads the pixels through
// the mapping; zeros are black rows). Loaded beside it, a file that stays
// whole opens with its picture every time.
TEST_F(LoaderTest, TiffCutShortWhileItLoadsIsRefusedOrOpenedWithoutEndingTheProgram)
{
    const unsigned w = 4000, h = 3000;
    const auto writeNoise = [&](const QString& file, unsigned coding, bool profile) {
        TIFF* tif = openGreyTiff(file, w, h, 16, coding);
        if (!tif)
            return false;
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        if (profile) {
            const QByteArray icc = profileBytes();
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.constData());
        }
        std::vector<uint16_t> row(w);
        uint32_t seed = 1;
        bool ok = true;
        for (unsigned y = 0; y < h && ok; ++y) {
            for (uint16_t& v : row) {
                seed = seed * 1103515245u + 12345u;
                v = uint16_t(seed >> 8);
            }
            ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
        }
        TIFFClose(tif);
        return ok;
    };
    struct SVariant {
        const char* name;
        unsigned coding;
        bool profile;
    };
    const SVariant variants[] = {{"deflate", COMPRESSION_ADOBE_DEFLATE, false},
                                 {"packbits", COMPRESSION_PACKBITS, false},
                                 {"none", COMPRESSION_NONE, true}};
    std::vector<QByteArray> bytes;
    for (const SVariant& v : variants) {
        const QString whole = path(QStringLiteral("noise_whole_%1.tif").arg(v.name));
        ASSERT_TRUE(writeNoise(whole, v.coding, v.profile)) << v.name;
        bytes.push_back(readFile(whole));
        ASSERT_GT(bytes.back().size(), 20 << 20);
    }
    const QString beside = path(QStringLiteral("noise_beside.tif"));
    ASSERT_TRUE(writeNoise(beside, COMPRESSION_ADOBE_DEFLATE, false));
    const QString file = path(QStringLiteral("noise_cut.tif"));
    const QByteArray name = QFile::encodeName(file);
    EXPECT_TRUE(inChildWithin(std::chrono::seconds(240), [&] {
        // Each variant's picture, and the one beside, as they open whole.
        std::vector<FIBITMAP*> pictures;
        for (size_t v = 0; v < bytes.size(); ++v) {
            if (!writeFile(file, bytes[v]))
                return false;
            pictures.push_back(loadedAlone(file));
            if (!pictures.back())
                return false;
        }
        FIBITMAP* besidePicture = loadedAlone(beside);
        if (!besidePicture)
            return false;
        bool fine = true;
        unsigned step = 0;
        for (uint64_t grown = 0; grown <= (60u << 20) && fine; grown += 2u << 20, ++step) {
            const size_t v = step % bytes.size();
            if (!writeFile(file, bytes[v]))
                return false;
            const uint64_t before = residentBytes();
            std::atomic<bool> done{false};
            FIBITMAP* loaded = nullptr;
            FIBITMAP* besideLoaded = nullptr;
            std::thread load([&] {
                CImageLoader loader;
                loader.Enqueue(file, true);
                loader.Enqueue(beside, true);
                loader.Load();
                loaded = loader.m_vecBitmaps.size() > 0 ? loader.m_vecBitmaps[0] : nullptr;
                besideLoaded = loader.m_vecBitmaps.size() > 1 ? loader.m_vecBitmaps[1] : nullptr;
                done = true;
            });
            while (!done && residentBytes() < before + grown)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const bool cut = truncate(name.constData(), 65536) == 0;
            load.join();
            if (loaded && !samePicture(loaded, pictures[v])) {
                std::printf("%s cut at +%llu MB: opened with another picture\n", variants[v].name,
                            (unsigned long long)(grown >> 20));
                fine = false;
            }
            if (!samePicture(besideLoaded, besidePicture)) {
                std::printf("%s cut at +%llu MB: the file beside it did not open with its picture\n",
                            variants[v].name, (unsigned long long)(grown >> 20));
                fine = false;
            }
            if (loaded)
                UnloadBitmap(loaded);
            if (besideLoaded)
                UnloadBitmap(besideLoaded);
            fine = fine && cut;
        }
        for (FIBITMAP* p : pictures)
            UnloadBitmap(p);
        UnloadBitmap(besidePicture);
        return fine;
    })) << "a load ended the process, opened another picture or took over four minutes";
}

namespace {

// An 8-bit grey little-endian TIFF of w x h noise in strips of `rows` rows,
// coded in deflate or PackBits or left uncompressed, its directory and strip tables before the
// strips: a file cut short keeps its directory.
QByteArray stripsAfterTheirDirectory(unsigned w, unsigned h, unsigned rows, unsigned coding,
                                     uint32_t seed = 2463534242u)
{
    const unsigned strips = (h + rows - 1) / rows;
    std::vector<QByteArray> coded;
    uint32_t s = seed;
    for (unsigned i = 0; i < strips; ++i) {
        QByteArray raw(qsizetype(w) * std::min(rows, h - i * rows), '\0');
        for (char& b : raw) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            b = char(s);
        }
        if (coding == COMPRESSION_ADOBE_DEFLATE || coding == COMPRESSION_NONE) {
            coded.push_back(coding == COMPRESSION_NONE ? raw : zlibOf(raw));
            continue;
        }
        QByteArray runs; // literal runs of up to 128 bytes
        for (qsizetype at = 0; at < raw.size(); at += 128) {
            const QByteArray run = raw.mid(at, 128);
            runs += char(run.size() - 1) + run;
        }
        coded.push_back(runs);
    }
    constexpr unsigned kEntries = 9;
    const quint32 offsets = 8 + 2 + 12 * kEntries + 4, counts = offsets + 4 * strips;
    quint32 at = counts + 4 * strips;
    const quint32 e[kEntries][4] = {{256, 4, 1, w},      {257, 4, 1, h},      {258, 3, 1, 8},
                                    {259, 3, 1, coding}, {262, 3, 1, 1},      {273, 4, strips, offsets},
                                    {277, 3, 1, 1},      {278, 4, 1, rows},   {279, 4, strips, counts}};
    QByteArray f("II*\0", 4);
    putLe(f, 8, 4);
    putLe(f, kEntries, 2);
    for (const auto& x : e) {
        putLe(f, x[0], 2);
        putLe(f, x[1], 2);
        putLe(f, x[2], 4);
        putLe(f, x[3], 4); // (a short's value in the entry's first two bytes, little-endian)
    }
    putLe(f, 0, 4);
    for (const QByteArray& c : coded) {
        putLe(f, at, 4);
        at += quint32(c.size());
    }
    for (const QByteArray& c : coded)
        putLe(f, quint32(c.size()), 4);
    for (const QByteArray& c : coded)
        f += c;
    return f;
}

} // namespace

// A file cut short after the loader mapped it, before its pieces are read:
// the one pass and the walk of its pieces read on over the pages that are
// gone to their verdict, the process goes on, and the mapping tells that
// the file changed. (A file that stays whole is read by both, unchanged.)
TEST_F(LoaderTest, TiffCutShortAfterItWasMappedIsReadOnWithoutEndingTheProgram)
{
    struct SCase {
        const char* name;
        unsigned coding;
        bool onePass; // else the walk of its pieces
    };
    const SCase cases[] = {{"deflate, one pass", COMPRESSION_ADOBE_DEFLATE, true},
                           {"deflate, walk", COMPRESSION_ADOBE_DEFLATE, false},
                           {"packbits, one pass", COMPRESSION_PACKBITS, true},
                           {"packbits, walk", COMPRESSION_PACKBITS, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("cut_mapped.tif"));
        ASSERT_TRUE(writeFile(file, stripsAfterTheirDirectory(1024, 1024, 16, c.coding)));
        const QByteArray name = QFile::encodeName(file);
        FIBITMAP* header = LoadTiff(name.constData(), FIF_LOAD_NOPIXELS);
        ASSERT_TRUE(header);
        const auto read = [&](const CMappedFile& f) {
            if (!c.onePass)
                return TiffPiecesDecode(f);
            FIBITMAP* dib = nullptr;
            const ETiffPass pass = ReadTiffInOnePass(f, header, &dib);
            if (dib)
                UnloadBitmap(dib);
            return pass == ETiffPass::Loaded;
        };
        {
            CMappedFilesWatch watch;
            {
                const CMappedFile whole(name.constData());
                ASSERT_TRUE(TiffReadInOnePass(whole));
                EXPECT_TRUE(read(whole));
                EXPECT_FALSE(whole.Changed());
            }
            EXPECT_FALSE(watch.Changed());
        }
        // The mapping found changed, and the watch over it once it is let
        // go (the load then refuses the file whatever the verdict: zeros are
        // valid PackBits runs, and deflate streams that fail).
        EXPECT_TRUE(inChildWithin(std::chrono::seconds(60), [&] {
            CMappedFilesWatch watch;
            bool changed = false, verdict = false;
            {
                const CMappedFile f(name.constData());
                if (truncate(name.constData(), 65536) != 0)
                    return false;
                verdict = read(f);
                changed = f.Changed();
            }
            return changed && watch.Changed() && !(verdict && c.coding == COMPRESSION_ADOBE_DEFLATE);
        })) << "the read ended the process or did not find the file changed";
        FreeImage_Unload(header);
    }
}

// A file another program writes over in place while it loads (an editor
// saving over it, a copy written into it): the mapping's pages then show
// the new bytes from wherever the read has come to, and a picture made of
// both files' rows is neither's. Two 6000 x 4000 8-bit grey files of noise
// of the same layout (literal PackBits runs, read in one pass; uncompressed,
// read by the image library), the second written over the first as the
// loader's memory grows by 0 to 22 MB: each load is refused, or opens with
// the first file's picture or the second's.
TEST_F(LoaderTest, TiffWrittenOverInPlaceWhileItLoadsOpensAsOneOfTheTwoFilesOrIsRefused)
{
    const unsigned w = 6000, h = 4000;
    const unsigned codings[] = {COMPRESSION_PACKBITS, COMPRESSION_NONE};
    const QString file = path(QStringLiteral("written_over.tif"));
    const QByteArray name = QFile::encodeName(file);
    for (const unsigned coding : codings) {
        SCOPED_TRACE(coding);
        const QByteArray first = stripsAfterTheirDirectory(w, h, 16, coding, 1u);
        const QByteArray second = stripsAfterTheirDirectory(w, h, 16, coding, 7u);
        ASSERT_EQ(first.size(), second.size());
        EXPECT_TRUE(inChildWithin(std::chrono::seconds(240), [&] {
            FIBITMAP* pictures[2] = {};
            for (int i = 0; i < 2; ++i) {
                if (!writeFile(file, i == 0 ? first : second))
                    return false;
                pictures[i] = loadedAlone(file);
                if (!pictures[i])
                    return false;
            }
            bool fine = !samePicture(pictures[0], pictures[1]);
            for (uint64_t grown = 0; grown <= (22u << 20) && fine; grown += 1u << 20) {
                if (!writeFile(file, first))
                    return false;
                const uint64_t before = residentBytes();
                std::atomic<bool> done{false};
                FIBITMAP* loaded = nullptr;
                std::thread load([&] {
                    loaded = loadedAlone(file);
                    done = true;
                });
                while (!done && residentBytes() < before + grown)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                // Written over in place: the same bytes' places, no cut.
                const int fd = open(name.constData(), O_WRONLY);
                const bool written = fd >= 0 && pwrite(fd, second.constData(), size_t(second.size()), 0) ==
                                                    ssize_t(second.size());
                if (fd >= 0)
                    close(fd);
                load.join();
                if (loaded && !samePicture(loaded, pictures[0]) && !samePicture(loaded, pictures[1])) {
                    std::printf("coding %u written over at +%llu MB: opened with a picture of neither file\n", coding,
                                (unsigned long long)(grown >> 20));
                    fine = false;
                }
                if (loaded)
                    UnloadBitmap(loaded);
                fine = fine && written;
            }
            UnloadBitmap(pictures[0]);
            UnloadBitmap(pictures[1]);
            return fine;
        })) << "a load opened with a picture of neither file, ended the process or took over four minutes";
    }
}

namespace {

// The loader's picture of `file` is the image library's.
void expectOpensAsTheLibrary(const QString& file)
{
    FIBITMAP* own = FreeImage_Load(FIF_TIFF, QFile::encodeName(file).constData(), 0);
    ASSERT_TRUE(own);
    const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
    ASSERT_TRUE(r.done);
    ASSERT_TRUE(r.bitmap);
    expectAsTheLibrary(r.bitmap, own, false);
    UnloadBitmap(r.bitmap);
    FreeImage_Unload(own);
}

} // namespace

// A YCbCr JPEG page of any orientation but the first opens as the image
// library turns it (its RGBA reader flips the rows or the columns), not as
// the pass would read it: such a page is left to the image library.
TEST_F(LoaderTest, TiffYcbcrJpegPagesTurnedByTheirOrientationOpenAsTheImageLibraryTurnsThem)
{
    for (unsigned orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const SPassFile c = {"ycbcr_jpeg_turned.tif", 301, 203, 8, 3, COMPRESSION_JPEG, PREDICTOR_NONE, 16, 0, false,
                             orientation, PHOTOMETRIC_YCBCR};
        const QString file = path(c.name);
        ASSERT_TRUE(writePassFile(file, c));
        EXPECT_EQ(TiffReadInOnePass(CMappedFile(QFile::encodeName(file).constData())), orientation == 1);
        expectOpensAsTheLibrary(file);
    }
}

// A Zstandard, LZMA or JPEG page whose 30th strip is cut short or filler
// is refused without the picture's memory: 8000 x 6000 pages (144 MB of
// 8-bit RGB or YCbCr) in strips of 64 rows. Each whole page opens, and a
// JPEG page whose strip is cut short too, as the image library opens it.
TEST_F(LoaderTest, TiffZstandardLzmaAndJpegPagesEndAtTheirFirstDamagedStrip)
{
    struct SCase {
        const char* name;
        unsigned coding, photometric;
    };
    const SCase cases[] = {
        {"zstd", COMPRESSION_ZSTD, PHOTOMETRIC_RGB},
        {"lzma", COMPRESSION_LZMA, PHOTOMETRIC_RGB},
        {"jpeg_ycbcr", COMPRESSION_JPEG, PHOTOMETRIC_YCBCR},
        {"jpeg_rgb", COMPRESSION_JPEG, PHOTOMETRIC_RGB},
    };
    const unsigned w = 8000, h = 6000, rows = 64;
    const size_t row = size_t(w) * 3;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString wholeFile = path(QString("%1_whole.tif").arg(c.name));
        {
            TIFF* tif = TIFFOpen(QFile::encodeName(wholeFile).constData(), "w");
            ASSERT_TRUE(tif);
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.photometric);
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(tif, TIFFTAG_COMPRESSION, c.coding);
            if (c.photometric == PHOTOMETRIC_YCBCR)
                TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
            // Rows of a gradient (small coded, not flat).
            std::vector<unsigned char> strip(row * rows);
            for (size_t i = 0; i < strip.size(); ++i)
                strip[i] = (unsigned char)(i / 3 % w / 40 + i % 3 * 50);
            const unsigned strips = (h + rows - 1) / rows;
            for (unsigned s = 0; s < strips; ++s)
                ASSERT_GE(TIFFWriteEncodedStrip(tif, s, strip.data(), tmsize_t(std::min(rows, h - s * rows) * row)),
                          0);
            TIFFClose(tif);
        }
        ASSERT_TRUE(writeDamagedStrip30(wholeFile, path("strip30_filler.tif"), path("strip30_cut.tif")));
        for (const char* name : {"strip30_filler.tif", "strip30_cut.tif"}) {
            SCOPED_TRACE(name);
            // (libjpeg takes a JPEG stream cut short with a warning and
            // fills its rows, in the image library too: such a page opens
            // to the library's picture.)
            if (c.coding == COMPRESSION_JPEG && std::strcmp(name, "strip30_cut.tif") == 0) {
                expectOpensAsTheLibrary(path(name));
                continue;
            }
            expectRefusedInOnePass(path(name), 72);
        }
        expectOpensAsTheLibrary(wholeFile);
        QFile::remove(wholeFile);
    }
}

// An uncompressed page, read in one pass from the mapped file, opens only
// with every strip whole: a strip shorter than its rows (by half, by a
// byte; the last one) is refused as before; the whole page opens to the
// image library's picture. RGB of 8 and 16 bits, 301 x 203 in strips of 10
// rows.
TEST_F(LoaderTest, TiffUncompressedPagesOpenOnlyWithEveryStripWhole)
{
    struct SCase {
        const char* name;
        unsigned bits;
        int strip;         // the strip written short; -1: none
        unsigned shortBy;  // bytes
    };
    const SCase cases[] = {
        {"rgb8_whole.tif", 8, -1, 0},          {"rgb16_whole.tif", 16, -1, 0},
        {"rgb8_strip5_half.tif", 8, 5, 4000},  {"rgb16_strip5_half.tif", 16, 5, 9000},
        {"rgb8_strip5_byte.tif", 8, 5, 1},     {"rgb8_last_short.tif", 8, 20, 1000},
    };
    const unsigned w = 301, h = 203, rows = 10;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
        ASSERT_TRUE(tif);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
        const size_t row = size_t(w) * 3 * c.bits / 8;
        const unsigned strips = (h + rows - 1) / rows;
        std::vector<unsigned char> bytes(row * rows);
        for (unsigned s = 0; s < strips; ++s) {
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = (unsigned char)(i * 7 + s * 13);
            size_t n = row * std::min(rows, h - s * rows);
            if (int(s) == c.strip)
                n -= c.shortBy;
            ASSERT_GE(TIFFWriteRawStrip(tif, s, bytes.data(), tmsize_t(n)), 0);
        }
        TIFFClose(tif);
        const QByteArray name = QFile::encodeName(file);
        EXPECT_TRUE(TiffReadInOnePass(CMappedFile(name.constData())));
        if (c.strip < 0) {
            expectOpensAsTheLibrary(file);
            continue;
        }
        const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
        ASSERT_TRUE(r.done);
        EXPECT_FALSE(r.bitmap) << "a page short of its rows opened";
        if (r.bitmap)
            UnloadBitmap(r.bitmap);
    }
}

// A page read in one pass holds no more of the file than the pieces being
// decoded: a file's later pages, and the first page's pieces once in the
// picture, take none of the load's memory. The memory grows by about the
// picture, not by the picture and the file, for a first page of 1000 x 1000
// 16-bit RGB in deflate strips before two pages of 3000 x 2000 (uncompressed,
// 36 MB each), and for one uncompressed page of 3000 x 2000; each opens to
// the image library's picture.
TEST_F(LoaderTest, TiffPageReadInOnePassHoldsNotTheWholeFileBesideItsPicture)
{
    struct SPage {
        unsigned w, h, coding;
    };
    struct SCase {
        const char* name;
        std::vector<SPage> pages;
        long long pictureMB;
    };
    const SCase cases[] = {
        {"three_pages.tif", {{1000, 1000, COMPRESSION_ADOBE_DEFLATE}, {3000, 2000, COMPRESSION_NONE},
                             {3000, 2000, COMPRESSION_NONE}}, 6},
        {"one_uncompressed_page.tif", {{3000, 2000, COMPRESSION_NONE}}, 36},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
        ASSERT_TRUE(tif);
        for (const SPage& page : c.pages) {
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.w);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.h);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(tif, TIFFTAG_COMPRESSION, page.coding);
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
            std::vector<uint16_t> row(size_t(page.w) * 3);
            for (unsigned y = 0; y < page.h; ++y) {
                for (size_t i = 0; i < row.size(); ++i)
                    row[i] = uint16_t(i * 31 + y * 977 + (i * y) % 13);
                ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
            }
            ASSERT_TRUE(TIFFWriteDirectory(tif));
        }
        TIFFClose(tif);
        const QByteArray name = QFile::encodeName(file);
        ASSERT_TRUE(TiffReadInOnePass(CMappedFile(name.constData())));
        FIBITMAP* own = FreeImage_Load(FIF_TIFF, name.constData(), 0);
        ASSERT_TRUE(own);
        SLoadResult r;
        long long growth = 0;
        {
            CPeakMemory memory;
            r = loadWithin(file, std::chrono::seconds(60));
            growth = memory.GrowthMB();
        }
        ASSERT_TRUE(r.done);
        ASSERT_TRUE(r.bitmap);
        EXPECT_LT(growth, c.pictureMB + 25) << "the file's pages were held beside the picture";
        expectAsTheLibrary(r.bitmap, own, false);
        UnloadBitmap(r.bitmap);
        FreeImage_Unload(own);
        QFile::remove(file);
    }
}
