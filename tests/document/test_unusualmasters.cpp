// Valid photographs unlike the usual camera JPEG, as scanners, other editors
// and cameras write them: TIFF files compressed, tiled, in separate planes,
// grey with alpha, 16-bit in Motorola order, BigTIFF, half floats, several
// pages, each with one kind of metadata only; JPEG files progressive, grey,
// CMYK, with restart markers, every chroma subsampling, a colour profile in
// several segments, a huge XMP packet or comment; PNG files grey, palette,
// interlaced, with alpha and text; odd sizes. Each goes the photographer's
// whole road: open (colours and orientation as the file shows them, its
// metadata read), HDR stage, every result format with the photograph as
// master, and the batch.

#include "batchroad.h"
#include "tests/document/exifwriter.h"
#include "tests/document/testbitmaps.h"

#include "document/documentseams.h"
#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "document/files/batchjob.h"
#include "document/files/resultimagewriter.h"
#include "document/loader/imageloader.h"
#include "document/postprocessing/postprocessing.h"
#include "engine/MP_calc.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <FreeImage.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

// ---- the scene every master shows ----

// A picture in 0..1 whose three channels differ (red above green above
// blue), brighter to the right and darker to the bottom: a swapped channel,
// a mirror or a picture upside down shows in the channel and quadrant means.
float Scene(int x, int y, int w, int h, int c)
{
    // Positions run from 0 to 1 across and down, and a side of a single pixel takes the middle
    // value, 0.5. At the top right corner (fx 1, fy 0) the base is 0.8, which gives red 0.8, green
    // 0.56 and blue 0.32. On the left edge the base is 0.2 on every row, so the right half is
    // brighter than the left, and the top is brighter than the bottom everywhere except that edge.
    const float fx = w > 1 ? float(x) / float(w - 1) : 0.5f, fy = h > 1 ? float(y) / float(h - 1) : 0.5f;
    const float base = 0.2f + 0.6f * fx * (1.0f - 0.5f * fy);
    return base * (c == 0 ? 1.0f : (c == 1 ? 0.7f : 0.4f));
}
// A grey master takes the scene's red channel, so its levels span the same 0.2 to 0.8 as red.
float Grey(int x, int y, int w, int h) { return Scene(x, y, w, h, 0); }

// Means of the three channels and of the left/right and top/bottom halves
// (green), all in 0..1.
struct SLook {
    std::array<double, 3> channel{};
    double left = 0, right = 0, top = 0, bottom = 0;
};

// `sample(x, y, c)` gives one channel of one pixel in 0..1. The channel means are taken over every
// pixel, while the four half means use only the green channel.
template <typename F> SLook LookOf(int w, int h, F sample)
{
    SLook l;
    double n = 0, nl = 0, nr = 0, nt = 0, nb = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c)
                l.channel[size_t(c)] += sample(x, y, c);
            const double g = sample(x, y, 1);
            n += 1;
            // With an odd width the middle column belongs to neither half. For w 5, left is x 0 to
            // 1 and right is x 3 to 4, and x 2 is skipped. With w 1 both halves stay empty; the
            // same holds for top and bottom when h is 1.
            if (x < w / 2) {
                l.left += g;
                nl += 1;
            } else if (x >= (w + 1) / 2) {
                l.right += g;
                nr += 1;
            }
            if (y < h / 2) {
                l.top += g;
                nt += 1;
            } else if (y >= (h + 1) / 2) {
                l.bottom += g;
                nb += 1;
            }
        }
    for (double& c : l.channel)
        c /= n;
    // An empty half gets a mean of 0 instead of a division by zero. For a one-pixel-wide or
    // one-pixel-high picture both sides are then equal, and ExpectLook finds no slope to check.
    l.left = nl ? l.left / nl : 0;
    l.right = nr ? l.right / nr : 0;
    l.top = nt ? l.top / nt : 0;
    l.bottom = nb ? l.bottom / nb : 0;
    return l;
}

SLook SceneLook(int w, int h, bool grey)
{
    // For a grey master all three channels take Grey, so their expected means are equal.
    return LookOf(w, h, [&](int x, int y, int c) { return double(grey ? Grey(x, y, w, h) : Scene(x, y, w, h, c)); });
}

// ---- masters made with FreeImage ----

FIBITMAP* Rgb8(int w, int h, int bpp = 24)
{
    FIBITMAP* b = FreeImage_Allocate(w, h, bpp);
    for (int y = 0; y < h; ++y) {
        // FreeImage keeps scanlines bottom-up, so scene row y goes into scanline h-1-y. Without
        // this every master would be stored upside down, and the top/bottom check would fail for
        // the wrong reason.
        BYTE* line = FreeImage_GetScanLine(b, h - 1 - y);
        for (int x = 0; x < w; ++x) {
            // Each pixel takes bpp/8 bytes, 3 or 4. The FI_RGBA_* indexes place each channel at
            // its byte within the pixel in FreeImage's layout, and each 0..1 value is rounded to
            // 0..255.
            BYTE* px = line + x * (bpp / 8);
            px[FI_RGBA_RED] = BYTE(Scene(x, y, w, h, 0) * 255.0f + 0.5f);
            px[FI_RGBA_GREEN] = BYTE(Scene(x, y, w, h, 1) * 255.0f + 0.5f);
            px[FI_RGBA_BLUE] = BYTE(Scene(x, y, w, h, 2) * 255.0f + 0.5f);
            // With 32 bits, alpha alternates by column: 128 on even columns, 255 on odd ones.
            if (bpp == 32)
                px[FI_RGBA_ALPHA] = BYTE(x % 2 ? 255 : 128);
        }
    }
    return b;
}

FIBITMAP* Grey8(int w, int h)
{
    // The grey level is rounded to 0..255, so 0.56 becomes 143.
    return GreyBitmap(w, h, [&](int x, int y) { return BYTE(Grey(x, y, w, h) * 255.0f + 0.5f); });
}

// A palette picture of the scene (6 x 6 x 6 colours), entry 0 transparent.
FIBITMAP* Palette(int w, int h, bool transparent)
{
    FIBITMAP* b = FreeImage_Allocate(w, h, 8);
    RGBQUAD* pal = FreeImage_GetPalette(b);
    // Entry i holds red level i/36, green (i/6)%6 and blue i%6, each level multiplied by 51 so
    // that level 5 gives 255. Entries 216 to 255 keep whatever the allocation gave them.
    for (int i = 0; i < 216; ++i) {
        pal[i].rgbRed = BYTE((i / 36) * 51);
        pal[i].rgbGreen = BYTE(((i / 6) % 6) * 51);
        pal[i].rgbBlue = BYTE((i % 6) * 51);
    }
    // Despite the comment above, the table makes entry 215 (levels 5, 5, 5) fully transparent;
    // every other entry stays opaque.
    if (transparent) {
        BYTE table[256];
        std::memset(table, 255, sizeof table);
        table[215] = 0;
        FreeImage_SetTransparencyTable(b, table, 256);
    }
    // q rounds a 0..1 value to a level from 0 to 5. The pixel with red 0.8, green 0.56 and blue
    // 0.32 gets levels 4, 3 and 2, which is index 4*36 + 3*6 + 2 = 164.
    auto q = [](float v) { return std::min(5, int(v * 5.0f + 0.5f)); };
    for (int y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(b, h - 1 - y);
        for (int x = 0; x < w; ++x)
            line[x] = BYTE(q(Scene(x, y, w, h, 0)) * 36 + q(Scene(x, y, w, h, 1)) * 6 + q(Scene(x, y, w, h, 2)));
    }
    return b;
}

FIBITMAP* Grey16(int w, int h)
{
    // The grey level is scaled to the full 16-bit range, 0..65535.
    return Grey16Bitmap(w, h, [&](int x, int y) { return WORD(Grey(x, y, w, h) * 65535.0f + 0.5f); });
}

FIBITMAP* Rgb16(int w, int h, bool alpha)
{
    return Rgb16Bitmap(w, h, alpha, [&](int x, int y, int c) {
        // Channels 0 to 2 come from the scene. A fourth channel, alpha, is 30000 on even columns
        // and 65535 on odd ones.
        return c < 3 ? WORD(Scene(x, y, w, h, c) * 65535.0f + 0.5f) : WORD(x % 2 ? 65535 : 30000);
    });
}

FIBITMAP* Floats(int w, int h, FREE_IMAGE_TYPE type)
{
    FIBITMAP* b = FreeImage_AllocateT(type, w, h);
    // FIT_FLOAT holds one grey channel, FIT_RGBF three, and FIT_RGBAF four. The values stay in
    // 0..1 without scaling, and the fourth channel is always 1.0.
    const int n = type == FIT_RGBAF ? 4 : type == FIT_RGBF ? 3 : 1;
    for (int y = 0; y < h; ++y) {
        // This uses the same bottom-up scanline order as Rgb8; each pixel takes n floats.
        auto* line = reinterpret_cast<float*>(FreeImage_GetScanLine(b, h - 1 - y));
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < std::min(n, 3); ++c)
                line[x * n + c] = n == 1 ? Grey(x, y, w, h) : Scene(x, y, w, h, c);
            if (n == 4)
                line[x * n + 3] = 1.0f;
        }
    }
    return b;
}

FIBITMAP* Cmyk(int w, int h)
{
    // The 32-bit bitmap holds ink rather than light. C, M and Y are 255 minus the scene's rounded
    // R, G and B, so red 0.8 becomes 204 and cyan 51. K is 0. The TIFF_CMYK save flag makes
    // FreeImage store these bytes as CMYK.
    FIBITMAP* b = FreeImage_Allocate(w, h, 32);
    for (int y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(b, h - 1 - y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                line[x * 4 + c] = c == 3 ? 0 : BYTE(255 - int(Scene(x, y, w, h, c) * 255.0f + 0.5f));
    }
    return b;
}

QByteArray Bytes(FREE_IMAGE_FORMAT fif, FIBITMAP* b, int flags)
{
    // The bitmap is encoded into a memory stream and unloaded in every case, so the caller hands
    // it over. A null bitmap or a failed save gives an empty array, which Write then reports with
    // the master's name.
    QByteArray out;
    FIMEMORY* m = FreeImage_OpenMemory();
    if (b && FreeImage_SaveToMemory(fif, b, m, flags)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        // The acquired pointer belongs to the stream, so the bytes are copied into `out` before
        // CloseMemory releases the stream.
        FreeImage_AcquireMemory(m, &data, &size);
        out = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    }
    FreeImage_CloseMemory(m);
    FreeImage_Unload(b);
    return out;
}

// A TIFF file of several pages as FreeImage writes it: the pictures in order.
QByteArray Pages(std::vector<FIBITMAP*> pages, int flags)
{
    // FreeImage's multi-page writer works on a path, so the pages go through a file in a temporary
    // folder. That folder and its file are removed when `dir` goes out of scope, after the bytes
    // have been read.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("pages.tif"));
    FIMULTIBITMAP* m = FreeImage_OpenMultiBitmap(FIF_TIFF, path.constData(), TRUE, FALSE, FALSE, 0);
    // Each page is unloaded right after it is appended, even when the file could not be opened, so
    // the caller hands over every bitmap in the vector.
    for (FIBITMAP* b : pages) {
        if (m)
            FreeImage_AppendPage(m, b);
        FreeImage_Unload(b);
    }
    // The pages reach the disk only when the multi-bitmap is closed, and the compression flags are
    // applied there. A failed open or close gives an empty array.
    if (!m || !FreeImage_CloseMultiBitmap(m, flags))
        return QByteArray();
    QFile f(QString::fromLocal8Bit(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A plain dark picture unlike the scene (for pages after the first).
FIBITMAP* Plain(int w, int h, BYTE level)
{
    FIBITMAP* b = FreeImage_Allocate(w, h, 24);
    for (int y = 0; y < h; ++y)
        std::memset(FreeImage_GetScanLine(b, y), level, size_t(w) * 3);
    return b;
}

// ---- metadata of one kind each ----

void SetTag(FIBITMAP* b, FREE_IMAGE_MDMODEL model, const char* key, FREE_IMAGE_MDTYPE type, const void* value,
            DWORD count, WORD id = 0)
{
    // The table gives bytes per element, indexed by the tag's FreeImage type. The tag length is
    // count times that width; a text of 14 bytes counted with its NUL, for example, gets length 14
    // times the ASCII width.
    static const int widths[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
    FITAG* t = FreeImage_CreateTag();
    FreeImage_SetTagKey(t, key);
    FreeImage_SetTagID(t, id);
    FreeImage_SetTagType(t, type);
    FreeImage_SetTagCount(t, count);
    FreeImage_SetTagLength(t, count * DWORD(widths[type]));
    FreeImage_SetTagValue(t, value);
    FreeImage_SetMetadata(model, b, key, t);
    FreeImage_DeleteTag(t);
}
void SetText(FIBITMAP* b, FREE_IMAGE_MDMODEL model, const char* key, const QByteArray& text, WORD id = 0)
{
    // The count includes the terminating NUL. "Scanner Maker" (13 letters) therefore gets count
    // 14, and the stored text keeps its end.
    SetTag(b, model, key, FIDT_ASCII, text.constData(), DWORD(text.size() + 1), id);
}

// An sRGB-like profile of `size` bytes (at least 132): a header and one
// tag, padded.
QByteArray IccProfile(int size)
{
    QByteArray p(size, '\0');
    // `word` writes v big-endian at byte `at`, the order ICC headers use: 0x01020304 becomes 01 02
    // 03 04.
    auto word = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[at + i] = char(v >> (24 - 8 * i));
    };
    // The first word holds the profile's own size, so a reader can compare it with the bytes it
    // received.
    word(0, uint32_t(size));
    std::memcpy(p.data() + 4, "none", 4);
    word(8, 0x02100000);
    std::memcpy(p.data() + 12, "mntr", 4);
    std::memcpy(p.data() + 16, "RGB ", 4);
    std::memcpy(p.data() + 20, "XYZ ", 4);
    std::memcpy(p.data() + 36, "acsp", 4);
    static const unsigned char d50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
    std::memcpy(p.data() + 68, d50, 12);
    // There is one tag at offset 128: "desc", with its data at 144 and length size-144. The bytes
    // from 144 on are letters cycling a to z, so each size gives distinct content that can be
    // compared byte for byte.
    word(128, 1);
    std::memcpy(p.data() + 132, "desc", 4);
    word(136, 144);
    word(140, uint32_t(size - 144));
    for (int i = 144; i < size; ++i)
        p[i] = char('a' + i % 26);
    return p;
}

// Exif and Gps as tags (TIFF, PNG); ExifRaw and GpsRaw as the camera block a
// JPEG file holds.
enum class EMeta { None, Icc, Xmp, Iptc, Exif, Gps, Comment, ExifRaw, GpsRaw };

void AddMeta(FIBITMAP* b, EMeta m)
{
    // Each case attaches a single kind of metadata to the bitmap; None leaves it as it is.
    switch (m) {
    case EMeta::None:
        break;
    case EMeta::Icc: {
        // A 3000-byte profile fits in one JPEG segment and in any TIFF or PNG chunk.
        const QByteArray icc = IccProfile(3000);
        FreeImage_CreateICCProfile(b, const_cast<char*>(icc.constData()), long(icc.size()));
        break;
    }
    case EMeta::Xmp:
        // An XMP packet with an empty RDF body: present, but carrying no properties.
        SetText(b, FIMD_XMP, "XMLPacket",
                "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta><?xpacket end='w'?>");
        break;
    case EMeta::Iptc:
        // The IPTC tags carry their record/dataset ids as tag ids, alongside their names.
        SetText(b, FIMD_IPTC, "By-line", "Scanner Operator", 0x0250);
        SetText(b, FIMD_IPTC, "Caption-Abstract", "A scanned slide", 0x0278);
        break;
    case EMeta::Exif: {
        // Make and Model go into the main EXIF model; exposure 1/250 s and ISO 200 go into the
        // EXIF sub-directory model.
        SetText(b, FIMD_EXIF_MAIN, "Make", "Scanner Maker", 0x010F);
        SetText(b, FIMD_EXIF_MAIN, "Model", "Film Scanner 9", 0x0110);
        const DWORD exposure[2] = {1, 250};
        SetTag(b, FIMD_EXIF_EXIF, "ExposureTime", FIDT_RATIONAL, exposure, 1, 0x829A);
        const WORD iso = 200;
        SetTag(b, FIMD_EXIF_EXIF, "ISOSpeedRatings", FIDT_SHORT, &iso, 1, 0x8827);
        break;
    }
    case EMeta::Gps: {
        SetText(b, FIMD_EXIF_GPS, "GPSLatitudeRef", "N", 0x0001);
        // Each rational is a numerator and denominator pair, so six numbers make a count of 3:
        // 47/1, 30/1 and 0/1 degrees, minutes and seconds.
        const DWORD lat[6] = {47, 1, 30, 1, 0, 1};
        SetTag(b, FIMD_EXIF_GPS, "GPSLatitude", FIDT_RATIONAL, lat, 3, 0x0002);
        SetText(b, FIMD_EXIF_GPS, "GPSLongitudeRef", "E", 0x0003);
        const DWORD lon[6] = {8, 1, 15, 1, 0, 1};
        SetTag(b, FIMD_EXIF_GPS, "GPSLongitude", FIDT_RATIONAL, lon, 3, 0x0004);
        break;
    }
    case EMeta::Comment:
        SetText(b, FIMD_COMMENTS, "Comment", "Scanned at 4000 dpi");
        break;
    case EMeta::ExifRaw:
        // This is the same camera data as the Exif case, attached as one raw block of the kind a
        // JPEG file holds instead of as separate tags.
        attachExifRaw(b, exifRawBlock({ExifEntry::ascii(0x010F, "Scanner Maker"), ExifEntry::ascii(0x0110, "FS-9")},
                                      {ExifEntry::rationals(0x829A, {{1, 250}}), ExifEntry::shortValue(0x8827, 200)},
                                      {}));
        break;
    case EMeta::GpsRaw:
        attachExifRaw(b, exifRawBlock({}, {},
                                      {ExifEntry::ascii(0x0001, "N"),
                                       ExifEntry::rationals(0x0002, {{47, 1}, {30, 1}, {0, 1}}),
                                       ExifEntry::ascii(0x0003, "E"),
                                       ExifEntry::rationals(0x0004, {{8, 1}, {15, 1}, {0, 1}})}));
        break;
    }
}

// ---- TIFF files FreeImage does not write: made byte by byte ----

struct STiffSpec {
    int w = 0, h = 0;
    int spp = 3;           // samples per pixel
    int bits = 8;          // per sample
    int format = 1;        // 1 unsigned, 3 IEEE float
    int photometric = 2;   // 1 grey, 2 RGB
    int extra = -1;        // ExtraSamples value (-1: none)
    bool planar = false;   // one plane per sample
    int tile = 0;          // tile side (0: strips)
    bool motorola = false;
    bool big = false;
    QByteArray icc;        // a colour profile entry (UNDEFINED)
    bool exif = false;     // camera data: make and model, and an EXIF directory
};

// A float as a half (round to nearest, normal numbers only).
uint16_t Half(float v)
{
    // Worked example: 1.0f has bits 0x3F800000. Its exponent 127 becomes 127-127+15 = 15 and its
    // mantissa is 0, so the half is 15<<10 = 0x3C00.
    uint32_t f;
    std::memcpy(&f, &v, 4);
    const uint32_t sign = (f >> 16) & 0x8000;
    const int exp = int((f >> 23) & 0xFF) - 127 + 15;
    // Zero, and any value below the smallest normal half, becomes a zero that keeps the sign. For
    // example, 1e-6 has exponent -20+15 = -5, so it gives 0.
    if (v == 0.0f || exp <= 0)
        return uint16_t(sign);
    const uint32_t mant = f & 0x7FFFFF;
    uint32_t h = sign | uint32_t(exp) << 10 | (mant >> 13);
    // Bit 12 is the highest of the 13 mantissa bits that are dropped. When it is set the half is
    // rounded up, and a carry out of the mantissa moves into the exponent field.
    if (mant & 0x1000)
        ++h;
    return uint16_t(h);
}

QByteArray TiffFile(const STiffSpec& s)
{
    // The file is laid out in this order: header, pixel pieces, the optional EXIF directory, then
    // the main directory. The header's first-directory offset is patched in last.
    QByteArray out;
    // `put` writes v in `bytes` bytes in the file's byte order. For 42 in two bytes, Intel order
    // gives 2A 00 and Motorola order gives 00 2A.
    auto put = [&](QByteArray& o, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            o.append(char(v >> (8 * (s.motorola ? bytes - 1 - i : i))));
    };
    out = s.motorola ? "MM" : "II";
    // 42 marks a classic TIFF file and 43 a BigTIFF file. BigTIFF continues with the offset size 8
    // and a zero, so its first-directory offset is an 8-byte word at byte 8.
    put(out, s.big ? 43 : 42, 2);
    if (s.big) {
        put(out, 8, 2);
        put(out, 0, 2);
    }
    const int word = s.big ? 8 : 4;
    // `link` remembers where the first-directory offset belongs. A zero is written there for now,
    // and it is replaced once the main directory's position is known.
    const qsizetype link = out.size();
    put(out, 0, word);
    // The sample of channel c at (x, y), as the file's bits.
    auto sample = [&](int x, int y, int c) -> uint64_t {
        // Grey (zero black or white), RGB or CMYK; extra samples opaque.
        const bool grey = s.photometric <= 1;
        // The colour channels are 1 for grey, 4 for CMYK (photometric 5) and 3 for RGB. Any sample
        // beyond them is an extra sample, written as 1.0, fully opaque.
        const bool alpha = c >= (grey ? 1 : s.photometric == 5 ? 4 : 3);
        float v = alpha ? 1.0f : grey ? Grey(x, y, s.w, s.h) : c < 3 ? Scene(x, y, s.w, s.h, c) : 1.0f;
        // White-is-zero grey and CMYK store the complement, so a level of 0.2 is written as 0.8.
        if (!alpha && (s.photometric == 0 || s.photometric == 5))
            v = 1.0f - v;
        if (s.format == 3 && s.bits == 16)
            return Half(v);
        if (s.format == 3) {
            uint32_t f;
            std::memcpy(&f, &v, 4);
            return f;
        }
        // Integer samples are scaled to their full range with rounding: with 8 bits, 0.56 becomes
        // 143, and with 16 bits it becomes 36700.
        return uint64_t(v * float((1u << s.bits) - 1) + 0.5f);
    };
    const int bytes = s.bits / 8;
    // The pieces (strips or tiles, per plane) and their bytes.
    std::vector<QByteArray> pieces;
    // In planar layout each sample gets its own plane of pieces, with one sample per pixel. In
    // chunky layout there is a single plane holding all spp samples of each pixel.
    const int planes = s.planar ? s.spp : 1, inPixel = s.planar ? 1 : s.spp;
    const int tw = s.tile ? s.tile : s.w, th = s.tile ? s.tile : s.h;
    // Strips span the whole picture, so there is one strip per plane. With tiles, a 45 x 37
    // picture and tile side 16 give 3 across and 3 down: 9 tiles per plane, and 27 in planar RGB.
    const int across = (s.w + tw - 1) / tw, down = (s.h + th - 1) / th;
    for (int p = 0; p < planes; ++p)
        for (int ty = 0; ty < down; ++ty)
            for (int tx = 0; tx < across; ++tx) {
                QByteArray piece;
                // A tile always holds a full th by tw block, and samples outside the picture are
                // written as 0. A strip holds only the rows that remain.
                const int rows = s.tile ? th : std::min(th, s.h - ty * th);
                for (int y = ty * th; y < ty * th + rows; ++y)
                    for (int x = tx * tw; x < tx * tw + tw; ++x)
                        for (int c = 0; c < inPixel; ++c)
                            put(piece, x < s.w && y < s.h ? sample(x, y, s.planar ? p : c) : 0, bytes);
                pieces.push_back(piece);
            }
    std::vector<uint64_t> offsets, counts;
    for (const QByteArray& p : pieces) {
        // Each piece's offset and byte count are recorded in writing order, matching the order of
        // the offset and count entries.
        offsets.push_back(uint64_t(out.size()));
        counts.push_back(uint64_t(p.size()));
        out += p;
    }
    // A pad byte keeps the directory on an even offset, as TIFF requires of directories.
    if (out.size() & 1)
        out.append('\0');
    struct SEntry {
        uint16_t tag, type;
        std::vector<uint64_t> v; // the elements (a rational's two numbers one after the other)
    };
    // Writes a directory of the entries in tag order, with the values it
    // does not hold after it, at the end of the file: its offset.
    auto directory = [&](std::vector<SEntry> e) {
        // TIFF requires directory entries in ascending tag order, so the entries are sorted here
        // and callers may list them in any order.
        std::sort(e.begin(), e.end(), [](const SEntry& a, const SEntry& b) { return a.tag < b.tag; });
        const int entrySize = s.big ? 20 : 12;
        const uint64_t at = uint64_t(out.size());
        // Values that do not fit in an entry follow the directory: after the entry count (2 or 8
        // bytes), the entries (12 or 20 bytes each) and the next-directory word. For a classic
        // directory of 10 entries, that is at + 2 + 120 + 4.
        const uint64_t data = at + (s.big ? 8 : 2) + uint64_t(entrySize) * e.size() + uint64_t(word);
        QByteArray dir, tail;
        put(dir, e.size(), s.big ? 8 : 2);
        for (const SEntry& en : e) {
            // Each element takes 1 byte for BYTE, ASCII and UNDEFINED, 2 for SHORT, 8 for the
            // BigTIFF 8-byte types, and 4 otherwise; a rational counts as two 4-byte elements.
            const int unit = en.type == 1 || en.type == 2 || en.type == 7 ? 1
                             : en.type == 3                               ? 2
                             : en.type == 16 || en.type == 18             ? 8
                                                                          : 4;
            QByteArray v;
            for (uint64_t n : en.v)
                put(v, n, unit);
            put(dir, en.tag, 2);
            put(dir, en.type, 2);
            // A rational's count is the number of pairs, so {1, 250} has count 1 and the
            // latitude's six numbers would have count 3.
            put(dir, en.type == 5 ? en.v.size() / 2 : en.v.size(), word);
            // A value that fits in one word is stored in the entry itself, left-aligned and padded
            // with zeros. A larger one, such as the 14-byte make, goes into the tail at the offset
            // written here, padded to an even length.
            if (v.size() <= word) {
                dir += v + QByteArray(word - v.size(), '\0');
            } else {
                put(dir, data + uint64_t(tail.size()), word);
                tail += v + QByteArray(v.size() & 1, '\0');
            }
        }
        // The next-directory offset is 0: each directory stands alone, and the EXIF directory is
        // reached only through its pointer tag.
        put(dir, 0, word);
        out += dir + tail;
        return at;
    };
    auto byteValues = [](const QByteArray& b) {
        std::vector<uint64_t> v;
        for (char c : b)
            v.push_back(uint8_t(c));
        return v;
    };
    // In a BigTIFF file the offsets and counts of the pieces use the 8-byte type; classic files
    // use LONG.
    const uint16_t longType = s.big ? 16 : 4;
    // The entries are width, height, bits per sample (one value per sample), compression 1 (none)
    // and photometric interpretation.
    std::vector<SEntry> e = {{256, 4, {uint64_t(s.w)}}, {257, 4, {uint64_t(s.h)}},
                             {258, 3, std::vector<uint64_t>(size_t(s.spp), uint64_t(s.bits))}, {259, 3, {1}},
                             {262, 3, {uint64_t(s.photometric)}}};
    // Strips get StripOffsets, RowsPerStrip set to the full height, and StripByteCounts. Tiles
    // instead get TileWidth, TileLength, TileOffsets and TileByteCounts.
    if (!s.tile)
        e.push_back({273, longType, offsets});
    e.push_back({277, 3, {uint64_t(s.spp)}});
    if (!s.tile) {
        e.push_back({278, 4, {uint64_t(s.h)}});
        e.push_back({279, longType, counts});
    }
    // PlanarConfiguration is 2 for separate planes and 1 for chunky pixels.
    e.push_back({284, 3, {uint64_t(s.planar ? 2 : 1)}});
    if (s.tile) {
        e.push_back({322, 4, {uint64_t(s.tile)}});
        e.push_back({323, 4, {uint64_t(s.tile)}});
        e.push_back({324, longType, offsets});
        e.push_back({325, longType, counts});
    }
    const int colours = s.photometric <= 1 ? 1 : s.photometric == 5 ? 4 : 3;
    // ExtraSamples gets one value for each sample beyond the colour channels. Grey with spp 3
    // therefore lists two values, and a spec whose spp does not exceed its colours gets no such
    // entry.
    if (s.extra >= 0 && s.spp > colours)
        e.push_back({338, 3, std::vector<uint64_t>(size_t(s.spp - colours), uint64_t(s.extra))});
    // SampleFormat is given once per sample: 1 for unsigned integers, 3 for IEEE floats.
    e.push_back({339, 3, std::vector<uint64_t>(size_t(s.spp), uint64_t(s.format))});
    if (!s.icc.isEmpty())
        e.push_back({34675, 7, byteValues(s.icc)});
    if (s.exif) {
        // Exposure 1/250 s at ISO 200.
        const uint64_t exif = directory({{33434, 5, {1, 250}}, {34855, 3, {200}}});
        e.push_back({271, 2, byteValues(QByteArray("Scanner Maker", 14))});
        e.push_back({272, 2, byteValues(QByteArray("Film Scanner 9", 15))});
        e.push_back({34665, uint16_t(s.big ? 18 : 4), {exif}});
    }
    const uint64_t at = directory(e);
    QByteArray l;
    put(l, at, word);
    // The real offset of the main directory replaces the zero word in the header.
    out.replace(link, word, l);
    return out;
}

// ---- JPEG files FreeImage does not write: through libjpeg ----

struct SJpegSpec {
    int w = 0, h = 0;
    J_COLOR_SPACE in = JCS_RGB; // JCS_RGB, JCS_GRAYSCALE, JCS_CMYK
    bool ycck = false;          // CMYK stored as YCCK
    bool adobe = true;          // an Adobe marker (inverted CMYK)
    int restartRows = 0;
    bool progressive = false;
    QByteArray icc;             // split over segments of at most 65519 bytes
    QByteArray xmp, comment;
};

QByteArray JpegFile(const SJpegSpec& s)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer itself. After compression the bytes are copied into a
    // QByteArray and the buffer is released with free.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(s.w);
    c.image_height = JDIMENSION(s.h);
    c.input_components = s.in == JCS_GRAYSCALE ? 1 : s.in == JCS_CMYK ? 4 : 3;
    c.in_color_space = s.in;
    // jpeg_set_defaults must come before the colour space choice and the quality. For CMYK input,
    // jpeg_set_colorspace stores either plain CMYK or YCCK.
    jpeg_set_defaults(&c);
    if (s.in == JCS_CMYK)
        jpeg_set_colorspace(&c, s.ycck ? JCS_YCCK : JCS_CMYK);
    // The Adobe marker is decided only for CMYK input; RGB and grey files keep libjpeg's default.
    c.write_Adobe_marker = s.in == JCS_CMYK ? boolean(s.adobe) : c.write_Adobe_marker;
    jpeg_set_quality(&c, 95, TRUE);
    // With a restart interval set, a restart marker goes after every `restartRows` rows of MCUs; 0
    // writes none.
    c.restart_in_rows = s.restartRows;
    if (s.progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // Markers have to be written after jpeg_start_compress and before the first scanline, so the
    // comment, XMP and profile come here.
    if (!s.comment.isEmpty())
        jpeg_write_marker(&c, JPEG_COM, reinterpret_cast<const JOCTET*>(s.comment.constData()),
                          unsigned(s.comment.size()));
    if (!s.xmp.isEmpty()) {
        // The APP1 XMP segment starts with the 29-byte namespace, counted with its NUL, followed
        // by the packet.
        const QByteArray seg = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + s.xmp;
        jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(seg.constData()), unsigned(seg.size()));
    }
    if (!s.icc.isEmpty()) {
        const int chunk = 65519; // data bytes a segment holds after its 14-byte header
        // A 150000-byte profile needs 3 segments: 65519 + 65519 + 18962 bytes.
        const int n = int((s.icc.size() + chunk - 1) / chunk);
        for (int i = 0; i < n; ++i) {
            // Each segment holds the "ICC_PROFILE" signature with its NUL, its number counting
            // from 1, the total number of segments, and its part of the profile.
            QByteArray seg = QByteArray("ICC_PROFILE", 12) + char(i + 1) + char(n) + s.icc.mid(i * chunk, chunk);
            jpeg_write_marker(&c, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>(seg.constData()),
                              unsigned(seg.size()));
        }
    }
    std::vector<JSAMPLE> row(size_t(s.w) * size_t(c.input_components));
    while (c.next_scanline < c.image_height) {
        const int y = int(c.next_scanline);
        for (int x = 0; x < s.w; ++x) {
            JSAMPLE* p = &row[size_t(x) * size_t(c.input_components)];
            if (s.in == JCS_GRAYSCALE)
                p[0] = JSAMPLE(Grey(x, y, s.w, s.h) * 255.0f + 0.5f);
            else
                for (int k = 0; k < 3; ++k)
                    p[k] = JSAMPLE(Scene(x, y, s.w, s.h, k) * 255.0f + 0.5f);
            if (s.in == JCS_CMYK) {
                // Inverted (as Adobe writes it) with an Adobe marker; plain without.
                for (int k = 0; k < 3; ++k)
                    p[k] = s.adobe ? p[k] : JSAMPLE(255 - p[k]);
                // The K value stands for no black ink: 255 when the samples are stored inverted
                // (Adobe), 0 when they are plain.
                p[3] = s.adobe ? 255 : 0;
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // The compressed bytes are copied out, then the library's buffer is freed with free, as
    // jpeg_mem_dest requires.
    QByteArray out(reinterpret_cast<const char*>(mem), qsizetype(size));
    free(mem);
    return out;
}

// ---- PNG files FreeImage does not write: through libpng ----

struct SPngSpec {
    int w = 0, h = 0;
    int colour = PNG_COLOR_TYPE_RGB;
    int bits = 8;
    bool interlaced = false;
    bool text = false;
    std::vector<uint8_t> exif; // an eXIf chunk (a TIFF block)
    bool transparentBlack = false; // a tRNS chunk naming black transparent
};

QByteArray PngFile(const SPngSpec& s)
{
    QByteArray out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    // Any libpng error jumps back here. The structures are destroyed and an empty array is
    // returned, which Write reports as a failed master.
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        return QByteArray();
    }
    // The write callback appends each block libpng produces to `out`. Without a flush callback,
    // the finished array is the whole file.
    png_set_write_fn(
        p, &out,
        [](png_structp png, png_bytep data, png_size_t n) {
            static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(n));
        },
        nullptr);
    png_set_IHDR(p, info, png_uint_32(s.w), png_uint_32(s.h), s.bits, s.colour,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (s.text) {
        // Three text chunks are written: an uncompressed Title, a compressed Description, and an
        // international-text Author holding UTF-8 beyond ASCII.
        png_text t[3] = {};
        t[0].compression = PNG_TEXT_COMPRESSION_NONE;
        t[0].key = const_cast<char*>("Title");
        t[0].text = const_cast<char*>("Scanned slide");
        t[1].compression = PNG_TEXT_COMPRESSION_zTXt;
        t[1].key = const_cast<char*>("Description");
        t[1].text = const_cast<char*>("A long description of the slide, compressed in the file");
        t[2].compression = PNG_ITXT_COMPRESSION_NONE;
        t[2].key = const_cast<char*>("Author");
        t[2].text = const_cast<char*>("Fotografin M\xc3\xbcller");
        png_set_text(p, info, t, 3);
    }
    if (!s.exif.empty())
        png_set_eXIf_1(p, info, png_uint_32(s.exif.size()), const_cast<png_bytep>(s.exif.data()));
    // A palette picture of grey levels (for bits below 8: one byte a pixel,
    // packed by the library).
    const bool palette = s.colour == PNG_COLOR_TYPE_PALETTE;
    // `levels` is 2 to the bits, capped at 8 bits: 2 for 1 bit, 16 for 4 bits, 256 for 8 or 16
    // bits.
    const int levels = 1 << std::min(s.bits, 8);
    if (palette) {
        std::vector<png_color> colours(static_cast<size_t>(levels));
        // The palette is a grey ramp. With 4 bits, entry i is grey i*17, so entry 15 is 255 and a
        // palette index equals its grey level.
        for (int i = 0; i < levels; ++i)
            colours[size_t(i)] = {png_byte(i * 255 / (levels - 1)), png_byte(i * 255 / (levels - 1)),
                                  png_byte(i * 255 / (levels - 1))};
        png_set_PLTE(p, info, colours.data(), levels);
    }
    if (s.transparentBlack) {
        png_color_16 black{};
        png_byte table[1] = {0};
        // In a palette file the one-entry tRNS table makes entry 0 (black) transparent. In grey or
        // RGB files, the all-zero colour black is named transparent instead.
        png_set_tRNS(p, info, palette ? table : nullptr, palette ? 1 : 0, palette ? nullptr : &black);
    }
    png_write_info(p, info);
    // Rows are handed over one byte per pixel, and png_set_packing packs them into 1, 2 or 4 bits.
    if (s.bits < 8)
        png_set_packing(p);
    if (s.bits == 16)
        png_set_swap(p);
    const int channels = s.colour == PNG_COLOR_TYPE_GRAY || palette ? 1
                         : s.colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : s.colour == PNG_COLOR_TYPE_RGB ? 3 : 4;
    const int bytes = s.bits == 16 ? 2 : 1;
    // Values are scaled to `top`: 65535 for 16 bits, otherwise levels-1. With 4 bits, grey 0.56
    // becomes int(8.9) = 8, which the palette shows as grey 136.
    const int top = s.bits == 16 ? 65535 : levels - 1;
    std::vector<std::vector<unsigned char>> rows(size_t(s.h), std::vector<unsigned char>(size_t(s.w * channels * bytes)));
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            for (int c = 0; c < channels; ++c) {
                // The alpha channel of grey-alpha and RGBA files is 1.0, fully opaque.
                const bool alpha = (channels == 2 && c == 1) || (channels == 4 && c == 3);
                const float v = alpha ? 1.0f : channels <= 2 ? Grey(x, y, s.w, s.h) : Scene(x, y, s.w, s.h, c);
                const unsigned n = unsigned(v * float(top) + 0.5f);
                unsigned char* q = &rows[size_t(y)][size_t((x * channels + c) * bytes)];
                if (bytes == 2) {
                    q[0] = (unsigned char)(n & 0xFF); // swapped to big-endian by png_set_swap
                    q[1] = (unsigned char)(n >> 8);
                } else {
                    q[0] = (unsigned char)n;
                }
            }
    std::vector<png_bytep> pointers;
    for (auto& r : rows)
        pointers.push_back(r.data());
    png_write_image(p, pointers.data());
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return out;
}

// ---- the road ----

using Reporter = batchroad::MessageReporter;
using batchroad::OpenAtFullSize;

SLook BufferLook(const unsigned short* rgb, int w, int h)
{
    // The opened buffer holds interleaved 16-bit RGB, row by row from the top, and is scaled to
    // 0..1 for LookOf.
    return LookOf(w, h, [&](int x, int y, int c) { return rgb[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)] / 65535.0; });
}

// The look of a result file as a viewer shows it, or an empty look; and
// its colour profile (empty for none). Read as the program reads it (a TIFF
// file with camera data and a profile makes the image library read freed
// memory).
bool FileLook(const QString& path, QSize& size, SLook& look, QByteArray* profile = nullptr)
{
    const QByteArray name = QFile::encodeName(path);
    // The result is read through the program's own loader rather than FreeImage_Load. A file it
    // cannot read gives false, and size and look stay untouched.
    FIBITMAP* b = CLoadThread::LoadFile(FreeImage_GetFileType(name.constData(), 0), name.constData(), 0);
    if (!b)
        return false;
    if (profile) {
        // The profile bytes are copied before the bitmap is unloaded. A file without a profile
        // gives an empty array.
        const FIICCPROFILE* icc = FreeImage_GetICCProfile(b);
        *profile = icc && icc->data ? QByteArray(static_cast<const char*>(icc->data), qsizetype(icc->size)) : QByteArray();
    }
    const int w = int(FreeImage_GetWidth(b)), h = int(FreeImage_GetHeight(b));
    size = QSize(w, h);
    const FREE_IMAGE_TYPE t = FreeImage_GetImageType(b);
    const unsigned bpp = FreeImage_GetBPP(b);
    look = LookOf(w, h, [&](int x, int y, int c) -> double {
        // Rows are read bottom-up as FreeImage stores them, so y counts from the top as in the
        // scene.
        const BYTE* line = FreeImage_GetScanLine(b, h - 1 - y);
        if (t == FIT_RGB16)
            return reinterpret_cast<const WORD*>(line)[x * 3 + c] / 65535.0;
        if (t == FIT_RGBA16)
            return reinterpret_cast<const WORD*>(line)[x * 4 + c] / 65535.0;
        if (t == FIT_RGBF)
            return reinterpret_cast<const float*>(line)[x * 3 + c];
        if (t == FIT_RGBAF)
            return reinterpret_cast<const float*>(line)[x * 4 + c];
        if (t == FIT_BITMAP && bpp >= 24) {
            const int k = c == 0 ? FI_RGBA_RED : c == 1 ? FI_RGBA_GREEN : FI_RGBA_BLUE;
            return line[x * int(bpp / 8) + k] / 255.0;
        }
        // Any other pixel type, such as 8-bit grey, gives -1 for every sample. Every mean is then
        // -1, so the left/right and top/bottom checks of ExpectLook fail for such a file.
        return -1.0;
    });
    FreeImage_Unload(b);
    return true;
}

// The look `got` is the scene's: channel order, brightness to the right,
// darkness to the bottom; exact within `tolerance` when it is given.
void ExpectLook(const SLook& got, const SLook& want, bool grey, double tolerance)
{
    if (grey) {
        // A grey result must have all three channel means within 0.02 of each other.
        EXPECT_NEAR(got.channel[0], got.channel[1], 0.02);
        EXPECT_NEAR(got.channel[1], got.channel[2], 0.02);
    } else {
        // A colour result must keep the scene's order: red above green above blue by more than
        // 0.02. The expected means are in the ratio 1 : 0.7 : 0.4.
        EXPECT_GT(got.channel[0], got.channel[1] + 0.02);
        EXPECT_GT(got.channel[1], got.channel[2] + 0.02);
    }
    // Each direction is checked only when the expected look has a clear slope. A one-pixel column
    // has left and right both 0, so the mirror check is skipped for it.
    if (want.right > want.left + 0.05) {
        EXPECT_GT(got.right, got.left + 0.02) << "mirrored";
    }
    if (want.top > want.bottom + 0.05) {
        EXPECT_GT(got.top, got.bottom + 0.01) << "upside down";
    }
    // With tolerance 0 only order and direction are checked; with a tolerance, each channel mean
    // must also match the expected one.
    for (int c = 0; tolerance > 0 && c < 3; ++c) {
        EXPECT_NEAR(got.channel[size_t(c)], want.channel[size_t(c)], tolerance) << "channel " << c;
    }
}

struct SMaster {
    const char* name;
    std::function<QByteArray(int, int)> make;
    int w, h;
    bool grey;
    // A value of 0.01 allows plain rounding; the larger tolerances cover JPEG compression and PNG
    // levels of 1 to 4 bits.
    double tolerance; // of the opened photograph's channel means; 0: order only
    QByteArray icc = {}; // the colour profile every 8- and 16-bit result carries, when there is one
};

// The result formats that store the master's colour profile.
bool CarriesProfile(const char* ext)
{
    // Only JPEG and the two TIFF extensions are expected to store the profile; PNG, JPEG 2000 and
    // the floating-point formats are not checked for it.
    for (const char* e : {".jpg", ".tif", ".tiff"})
        if (std::strcmp(ext, e) == 0)
            return true;
    return false;
}

class UnusualMasterTest : public batchroad::RoadTest {
protected:
    QString Write(const char* name, const QByteArray& bytes)
    {
        const QString path = m_Dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        // Empty bytes also fail here, so a master that could not be made shows up under its name
        // before it is opened.
        EXPECT_TRUE(!bytes.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()) << name;
        return path;
    }

    // Opens the master, checks its look and metadata read, and saves the
    // opened picture in every format with it as master.
    void Road(const SMaster& m)
    {
        SCOPED_TRACE(m.name);
        const QString file = Write(m.name, m.make(m.w, m.h));
        CExposureSeries series(false);
        OpenAtFullSize(series, file);
        ASSERT_EQ(series.m_vExposures.size(), 1);
        CExposure* e = series.m_vExposures[0];
        // A photograph with a side below 500 pixels is scaled up to 500.
        const int ew = int(e->m_uiWidth), eh = int(e->m_uiHeight);
        // Example: a 61 x 47 master opens with height 500 and width about 649. The ratio may
        // differ from 61/47 by at most 1 percent of it.
        if (m.w >= 500 && m.h >= 500) {
            ASSERT_EQ(QSize(ew, eh), QSize(m.w, m.h));
        } else {
            ASSERT_EQ(std::min(ew, eh), 500);
            ASSERT_NEAR(double(ew) / eh, double(m.w) / m.h, 0.01 * double(m.w) / m.h);
        }
        const SLook want = SceneLook(m.w, m.h, m.grey);
        // The opened buffer must already look like the scene, with the master's own tolerance; any
        // swap, mirror or flip is caught before the HDR stage.
        ExpectLook(BufferLook(e->m_pusBuffer, ew, eh), want, m.grey, m.tolerance);
        e->GetExif(); // the EXIF and info docks' read
        series.HasStateChanged(true);
        ASSERT_TRUE(series.HDR(true));
        // The HDR stage keeps the opened size, and that size is the one every result must have.
        const int w = int(series.GetWorkingWidth()), h = int(series.GetWorkingHeight());
        ASSERT_EQ(QSize(w, h), QSize(ew, eh));
        for (const char* ext : {".jpg", ".tif", ".tiff", ".png", ".jp2", ".hdr", ".exr", ".tif32", ".pfm"}) {
            SCOPED_TRACE(ext);
            const QString out = m_Dir.filePath(QStringLiteral("result") + QLatin1String(ext));
            SResultWriterContext context;
            context.pSeries = &series;
            // The four floating-point formats get the HDR flag, and only their size is checked,
            // not their look.
            const bool hdr = std::strcmp(ext, ".hdr") == 0 || std::strcmp(ext, ".exr") == 0 ||
                             std::strcmp(ext, ".tif32") == 0 || std::strcmp(ext, ".pfm") == 0;
            const bool saved =
                ResultImageWriter::SaveImageFile(out, series.GetWorkingBuffer(), 100, hdr, w, h, file, nullptr, context);
            // The file actually written is asked of TargetPath, and the result is read from there
            // rather than from `out`.
            const QString written = ResultImageWriter::TargetPath(out);
            // A JPEG 2000 result smaller than 2 pixels on a side must be refused; nothing is read
            // back for it.
            if (std::strcmp(ext, ".jp2") == 0 && (w < 2 || h < 2)) {
                EXPECT_FALSE(saved);
                continue;
            }
            ASSERT_TRUE(saved);
            QSize size;
            SLook got;
            QByteArray profile;
            ASSERT_TRUE(FileLook(written, size, got, &profile));
            EXPECT_EQ(size, QSize(w, h));
            if (!hdr)
                ExpectLook(got, want, m.grey, 0);
            if (!m.icc.isEmpty() && CarriesProfile(ext)) {
                EXPECT_TRUE(profile == m.icc) << "profile of " << profile.size() << " bytes";
            }
            // Each result is removed after its checks, so the next format starts without a file of
            // the same name.
            QFile::remove(written);
        }
        // The batch: its own decode, a factory preset and its own writer.
        for (const char* ext : {".jpg", ".tiff"}) {
            SCOPED_TRACE(std::string("batch ") + ext);
            Reporter rep;
            const QString out = RunOne(file, QLatin1String(ext), rep);
            // When no file comes out, the reporter's first and second kinds of texts are shown
            // together. The second kind must be empty even when the batch succeeds.
            ASSERT_FALSE(out.isEmpty()) << (rep.Texts(1) + rep.Texts(2)).join(" | ").toStdString();
            EXPECT_TRUE(rep.Texts(2).isEmpty()) << rep.Texts(2).join(" | ").toStdString();
            QSize size;
            SLook got;
            QByteArray profile;
            ASSERT_TRUE(FileLook(out, size, got, &profile));
            EXPECT_EQ(size, QSize(w, h));
            ExpectLook(got, want, m.grey, 0);
            if (!m.icc.isEmpty()) {
                EXPECT_TRUE(profile == m.icc) << "profile of " << profile.size() << " bytes";
            }
            QFile::remove(out);
        }
    }

    // One batch series of the file into a folder of its own: the written
    // path, or empty.
    QString RunOne(const QString& file, const QString& ext, Reporter& rep)
    {
        auto chain = std::make_shared<CPostProcessing>();
        // The batch takes its post-processing chain from a preset file in the application's
        // settings folder. The chain is read before the run starts.
        chain->SetSettingsPath(QStringLiteral(LUMIVEX_APP_DIR) + "/settings/lumivexpp_v3_01_natuerlich.ini");
        chain->FromSettings();
        return batchroad::RunOneFile(file, chain, ext, m_Dir.filePath("batch"), rep);
    }
};

} // namespace

TEST_F(UnusualMasterTest, TiffFilesFreeImageWrites)
{
    // The size, 61 x 47, has two odd sides.
    const int W = 61, H = 47;
    // Each returned maker draws the bitmap, attaches one kind of metadata and encodes it as a TIFF
    // file with the given compression flags; Bytes unloads the bitmap afterwards.
    auto fi = [](std::function<FIBITMAP*(int, int)> make, int flags, EMeta meta = EMeta::None) {
        return [=](int w, int h) {
            FIBITMAP* b = make(w, h);
            AddMeta(b, meta);
            return Bytes(FIF_TIFF, b, flags);
        };
    };
    auto rgb = [](int w, int h) { return Rgb8(w, h); };
    const std::vector<SMaster> masters = {
        {"lzw.tif", fi(rgb, TIFF_LZW), W, H, false, 0.01},
        {"deflate.tif", fi(rgb, TIFF_DEFLATE), W, H, false, 0.01},
        {"adobedeflate.tif", fi(rgb, TIFF_ADOBE_DEFLATE), W, H, false, 0.01},
        {"jpeg.tif", fi(rgb, TIFF_JPEG), W, H, false, 0.03},
        {"packbits.tif", fi(rgb, TIFF_PACKBITS), W, H, false, 0.01},
        {"grey8.tif", fi(Grey8, TIFF_LZW), W, H, true, 0.01},
        {"grey16.tif", fi(Grey16, TIFF_DEFLATE), W, H, true, 0.01},
        {"rgba8.tif", fi([](int w, int h) { return Rgb8(w, h, 32); }, TIFF_LZW), W, H, false, 0.01},
        {"rgb16.tif", fi([](int w, int h) { return Rgb16(w, h, false); }, TIFF_LZW), W, H, false, 0.01},
        {"rgba16.tif", fi([](int w, int h) { return Rgb16(w, h, true); }, TIFF_DEFLATE), W, H, false, 0.01},
        {"cmyk.tif", fi(Cmyk, TIFF_CMYK | TIFF_LZW), W, H, false, 0.01},
        {"greyfloat.tif", fi([](int w, int h) { return Floats(w, h, FIT_FLOAT); }, 0), W, H, true, 0},
        {"rgbf.tif", fi([](int w, int h) { return Floats(w, h, FIT_RGBF); }, TIFF_LZW), W, H, false, 0},
        {"rgbaf.tif", fi([](int w, int h) { return Floats(w, h, FIT_RGBAF); }, 0), W, H, false, 0},
        {"icc.tif", fi(rgb, TIFF_LZW, EMeta::Icc), W, H, false, 0.01},
        {"xmp.tif", fi(rgb, TIFF_LZW, EMeta::Xmp), W, H, false, 0.01},
        {"iptc.tif", fi(rgb, TIFF_LZW, EMeta::Iptc), W, H, false, 0.01},
        {"exif.tif", fi(rgb, TIFF_LZW, EMeta::Exif), W, H, false, 0.01},
        {"gps.tif", fi(rgb, TIFF_LZW, EMeta::Gps), W, H, false, 0.01},
        {"comment.tif", fi(rgb, TIFF_LZW, EMeta::Comment), W, H, false, 0.01},
        {"pages.tif", [](int w, int h) { return Pages({Rgb8(w, h), Plain(w + 7, h, 0), Plain(9, 9, 255)}, TIFF_LZW); },
         W, H, false, 0.01},
        {"pagesgrey.tif", [](int w, int h) { return Pages({Grey16(w, h), Rgb8(w / 2, h / 2)}, TIFF_DEFLATE); }, W, H,
         true, 0.01},
        {"column.tif", fi(rgb, TIFF_LZW), 1, 5, false, 0.01},
        {"row.tif", fi(rgb, TIFF_LZW), 5, 1, false, 0.01},
        {"dot.tif", fi(rgb, 0), 1, 1, false, 0.01},
        {"oddgrey.tif", fi(Grey8, TIFF_PACKBITS), 503, 501, true, 0.01},
        {"odd16.tif", fi([](int w, int h) { return Rgb16(w, h, false); }, TIFF_LZW), 501, 503, false, 0.01},
    };
    // Every master goes the whole road: open, look, metadata read, HDR stage, each result format,
    // and the batch.
    for (const SMaster& m : masters)
        Road(m);
}

TEST_F(UnusualMasterTest, TiffLayoutsFreeImageDoesNotWrite)
{
    const int W = 45, H = 37;
    // Each master gets its own copy of the spec with the size filled in, so one spec serves every
    // size listed.
    auto t = [](STiffSpec s) {
        return [=](int w, int h) {
            STiffSpec c = s;
            c.w = w;
            c.h = h;
            return TiffFile(c);
        };
    };
    STiffSpec tiled;
    tiled.tile = 16;
    STiffSpec planar;
    planar.planar = true;
    STiffSpec motorola16;
    motorola16.motorola = true;
    motorola16.bits = 16;
    STiffSpec big;
    big.big = true;
    STiffSpec bigMotorola16Tiled;
    // The chained assignment sets both `big` and `motorola`, giving a BigTIFF file in Motorola
    // order with 16-bit tiles.
    bigMotorola16Tiled.big = bigMotorola16Tiled.motorola = true;
    bigMotorola16Tiled.bits = 16;
    bigMotorola16Tiled.tile = 16;
    STiffSpec half;
    half.bits = 16;
    half.format = 3;
    STiffSpec greyAlpha8;
    greyAlpha8.photometric = 1;
    greyAlpha8.spp = 2;
    greyAlpha8.extra = 2;
    STiffSpec greyAlpha16 = greyAlpha8;
    greyAlpha16.bits = 16;
    STiffSpec rgbaAssociated16;
    rgbaAssociated16.spp = 4;
    rgbaAssociated16.bits = 16;
    rgbaAssociated16.extra = 1;
    STiffSpec planar16Motorola;
    planar16Motorola.planar = planar16Motorola.motorola = true;
    planar16Motorola.bits = 16;
    STiffSpec float32Motorola;
    float32Motorola.bits = 32;
    float32Motorola.format = 3;
    float32Motorola.motorola = true;
    STiffSpec whiteZero8;
    whiteZero8.photometric = 0;
    whiteZero8.spp = 1;
    STiffSpec whiteZero16 = whiteZero8;
    whiteZero16.bits = 16;
    STiffSpec greyExtra16 = greyAlpha16;
    greyExtra16.extra = 0;
    STiffSpec greyTwoExtra16 = greyAlpha16;
    // A grey picture with 3 samples has two extra samples, and TiffFile gives both of them the
    // ExtraSamples value 2.
    greyTwoExtra16.spp = 3;
    STiffSpec greyAlpha16Motorola = greyAlpha16;
    greyAlpha16Motorola.motorola = true;
    STiffSpec greyAlpha16Planar = greyAlpha16;
    greyAlpha16Planar.planar = true;
    STiffSpec cmyk16;
    cmyk16.photometric = 5;
    cmyk16.spp = 4;
    cmyk16.bits = 16;
    STiffSpec rgbAlpha16Motorola;
    rgbAlpha16Motorola.spp = 4;
    rgbAlpha16Motorola.bits = 16;
    rgbAlpha16Motorola.extra = 2;
    rgbAlpha16Motorola.motorola = true;
    const std::vector<SMaster> masters = {
        {"whitezero8.tif", t(whiteZero8), W, H, true, 0.01},
        {"whitezero16.tif", t(whiteZero16), W, H, true, 0.01},
        {"greyextra16.tif", t(greyExtra16), W, H, true, 0.01},
        {"greyalpha16motorola.tif", t(greyAlpha16Motorola), W, H, true, 0.01},
        {"greytwoextra16.tif", t(greyTwoExtra16), W, H, true, 0.01},
        {"greyalpha16planar.tif", t(greyAlpha16Planar), W, H, true, 0.01},
        {"cmyk16.tif", t(cmyk16), W, H, false, 0.01},
        {"rgbalpha16motorola.tif", t(rgbAlpha16Motorola), W, H, false, 0.01},
        {"tiled.tif", t(tiled), W, H, false, 0.01},
        {"planar.tif", t(planar), W, H, false, 0.01},
        {"motorola16.tif", t(motorola16), W, H, false, 0.01},
        {"big.tif", t(big), W, H, false, 0.01},
        {"bigmotorola16tiled.tif", t(bigMotorola16Tiled), W, H, false, 0.01},
        {"half.tif", t(half), W, H, false, 0},
        {"greyalpha8.tif", t(greyAlpha8), W, H, true, 0.01},
        {"greyalpha16.tif", t(greyAlpha16), W, H, true, 0.01},
        {"rgba16associated.tif", t(rgbaAssociated16), W, H, false, 0.01},
        {"planar16motorola.tif", t(planar16Motorola), W, H, false, 0.01},
        {"float32motorola.tif", t(float32Motorola), W, H, false, 0},
        {"tiledcolumn.tif", t(tiled), 1, 5, false, 0.01},
        {"oddplanar.tif", t(planar), 503, 501, false, 0.01},
    };
    // Each layout then goes the same road as the FreeImage masters.
    for (const SMaster& m : masters)
        Road(m);
}

TEST_F(UnusualMasterTest, JpegFiles)
{
    const int W = 67, H = 43;
    // The JPEG spec is copied with the size set, as the TIFF test does with its specs.
    auto j = [](SJpegSpec s) {
        return [=](int w, int h) {
            SJpegSpec c = s;
            c.w = w;
            c.h = h;
            return JpegFile(c);
        };
    };
    auto fi = [](int flags, std::function<FIBITMAP*(int, int)> make) {
        return [=](int w, int h) { return Bytes(FIF_JPEG, make(w, h), flags); };
    };
    auto rgb = [](int w, int h) { return Rgb8(w, h); };
    // Each master is an RGB scene with one kind of metadata attached, saved by FreeImage at its
    // best quality.
    auto fm = [](EMeta meta) {
        return [=](int w, int h) {
            FIBITMAP* b = Rgb8(w, h);
            AddMeta(b, meta);
            return Bytes(FIF_JPEG, b, JPEG_QUALITYSUPERB);
        };
    };
    SJpegSpec progressive;
    progressive.progressive = true;
    SJpegSpec grey;
    grey.in = JCS_GRAYSCALE;
    SJpegSpec cmyk;
    cmyk.in = JCS_CMYK;
    SJpegSpec ycck = cmyk;
    ycck.ycck = true;
    SJpegSpec restart;
    restart.restartRows = 1;
    SJpegSpec icc;
    // 150000 bytes spread the profile over three APP2 segments; the 70000-byte profile of `all`
    // needs two.
    icc.icc = IccProfile(150000);
    SJpegSpec xmp;
    xmp.xmp = QByteArray("<x:xmpmeta xmlns:x='adobe:ns:meta/'>") + QByteArray(65000, ' ') + "</x:xmpmeta>";
    xmp.xmp.truncate(65502);
    SJpegSpec comment;
    // A segment's length field counts its own two bytes, so 65533 bytes of data is the most one
    // COM segment holds.
    comment.comment = QByteArray(65533, 'c');
    SJpegSpec all;
    all.progressive = true;
    all.restartRows = 2;
    all.icc = IccProfile(70000);
    all.comment = "scanned";
    const std::vector<SMaster> masters = {
        {"progressive.jpg", j(progressive), W, H, false, 0.02},
        {"grey.jpg", j(grey), W, H, true, 0.02},
        {"cmyk.jpg", j(cmyk), W, H, false, 0.03},
        {"ycck.jpg", j(ycck), W, H, false, 0.03},
        {"restart.jpg", j(restart), W, H, false, 0.02},
        {"s444.jpg", fi(JPEG_QUALITYSUPERB | JPEG_SUBSAMPLING_444, rgb), W, H, false, 0.02},
        {"s422.jpg", fi(JPEG_QUALITYSUPERB | JPEG_SUBSAMPLING_422, rgb), W, H, false, 0.02},
        {"s420.jpg", fi(JPEG_QUALITYSUPERB | JPEG_SUBSAMPLING_420, rgb), W, H, false, 0.02},
        {"s411.jpg", fi(JPEG_QUALITYSUPERB | JPEG_SUBSAMPLING_411, rgb), W, H, false, 0.03},
        {"fiprogressive.jpg", fi(JPEG_QUALITYSUPERB | JPEG_PROGRESSIVE, rgb), W, H, false, 0.02},
        {"figrey.jpg", fi(JPEG_QUALITYSUPERB, Grey8), W, H, true, 0.02},
        {"icc.jpg", j(icc), W, H, false, 0.02},
        {"xmp.jpg", j(xmp), W, H, false, 0.02},
        {"comment.jpg", j(comment), W, H, false, 0.02},
        {"all.jpg", j(all), W, H, false, 0.02},
        {"icconly.jpg", fm(EMeta::Icc), W, H, false, 0.02},
        {"xmponly.jpg", fm(EMeta::Xmp), W, H, false, 0.02},
        {"iptconly.jpg", fm(EMeta::Iptc), W, H, false, 0.02},
        {"exifonly.jpg", fm(EMeta::ExifRaw), W, H, false, 0.02},
        {"gpsonly.jpg", fm(EMeta::GpsRaw), W, H, false, 0.02},
        {"commentonly.jpg", fm(EMeta::Comment), W, H, false, 0.02},
        {"column.jpg", j(progressive), 1, 5, false, 0.03},
        {"row.jpg", j(restart), 5, 1, false, 0.03},
        {"odd.jpg", fi(JPEG_QUALITYSUPERB | JPEG_SUBSAMPLING_420, rgb), 505, 501, false, 0.03},
        {"oddgrey.jpg", j(grey), 503, 501, true, 0.03},
    };
    for (const SMaster& m : masters)
        Road(m);
}

TEST_F(UnusualMasterTest, PngFiles)
{
    const int W = 53, H = 41;
    // The PNG spec is copied with the size set.
    auto p = [](SPngSpec s) {
        return [=](int w, int h) {
            SPngSpec c = s;
            c.w = w;
            c.h = h;
            return PngFile(c);
        };
    };
    // A base spec with only colour type, bit depth, interlacing and the text chunks chosen.
    auto png = [](int colour, int bits, bool interlaced = false, bool text = false) {
        SPngSpec s;
        s.colour = colour;
        s.bits = bits;
        s.interlaced = interlaced;
        s.text = text;
        return s;
    };
    auto fi = [](std::function<FIBITMAP*(int, int)> make, EMeta meta = EMeta::None) {
        return [=](int w, int h) {
            FIBITMAP* b = make(w, h);
            AddMeta(b, meta);
            return Bytes(FIF_PNG, b, 0);
        };
    };
    const SPngSpec grey16 = png(PNG_COLOR_TYPE_GRAY, 16);
    const SPngSpec greyAlpha8 = png(PNG_COLOR_TYPE_GRAY_ALPHA, 8);
    const SPngSpec greyAlpha16 = png(PNG_COLOR_TYPE_GRAY_ALPHA, 16);
    const SPngSpec interlaced = png(PNG_COLOR_TYPE_RGB, 8, true);
    const SPngSpec rgba16 = png(PNG_COLOR_TYPE_RGB_ALPHA, 16);
    const SPngSpec interlaced16a = png(PNG_COLOR_TYPE_RGB_ALPHA, 16, true, true);
    const SPngSpec text = png(PNG_COLOR_TYPE_RGB, 8, false, true);
    SPngSpec grey16Transparent = png(PNG_COLOR_TYPE_GRAY, 16);
    grey16Transparent.transparentBlack = true;
    SPngSpec rgb16Transparent = png(PNG_COLOR_TYPE_RGB, 16);
    rgb16Transparent.transparentBlack = true;
    SPngSpec palette4 = png(PNG_COLOR_TYPE_PALETTE, 4);
    palette4.transparentBlack = true;
    SPngSpec exif = png(PNG_COLOR_TYPE_RGB, 8);
    exif.exif = standardExifBlock(1);
    exif.exif.erase(exif.exif.begin(), exif.exif.begin() + 6); // the chunk holds no "Exif\0\0"
    // The tolerances grow as the bit depth falls: one bit a sample leaves only black and white, so
    // 0.35 is allowed.
    const std::vector<SMaster> masters = {
        {"grey16.png", p(grey16), W, H, true, 0.01},
        {"greyalpha8.png", p(greyAlpha8), W, H, true, 0.01},
        {"greyalpha16.png", p(greyAlpha16), W, H, true, 0.01},
        {"interlaced.png", p(interlaced), W, H, false, 0.01},
        {"rgba16.png", p(rgba16), W, H, false, 0.01},
        {"interlaced16alpha.png", p(interlaced16a), W, H, false, 0.01},
        {"text.png", p(text), W, H, false, 0.01},
        {"exif.png", p(exif), W, H, false, 0.01},
        {"grey1.png", p(png(PNG_COLOR_TYPE_GRAY, 1)), W, H, true, 0.35},
        {"grey2.png", p(png(PNG_COLOR_TYPE_GRAY, 2)), W, H, true, 0.15},
        {"grey4.png", p(png(PNG_COLOR_TYPE_GRAY, 4, true)), W, H, true, 0.04},
        {"palette4.png", p(palette4), W, H, true, 0.04},
        {"grey16transparent.png", p(grey16Transparent), W, H, true, 0.01},
        {"rgb16transparent.png", p(rgb16Transparent), W, H, false, 0.01},
        {"palette.png", fi([](int w, int h) { return Palette(w, h, true); }), W, H, false, 0.06},
        {"icc.png", fi([](int w, int h) { return Rgb8(w, h); }, EMeta::Icc), W, H, false, 0.01},
        {"xmp.png", fi([](int w, int h) { return Rgb8(w, h); }, EMeta::Xmp), W, H, false, 0.01},
        {"comment.png", fi([](int w, int h) { return Rgb8(w, h); }, EMeta::Comment), W, H, false, 0.01},
        {"column.png", p(interlaced), 1, 4, false, 0.01},
        {"row.png", p(interlaced16a), 4, 1, false, 0.01},
        {"tiny.png", p(interlaced), 3, 2, false, 0.01},
        {"odd.png", p(greyAlpha8), 501, 503, true, 0.01},
    };
    for (const SMaster& m : masters)
        Road(m);
}

// A master whose colour profile fills whole JPEG segments (65519 bytes each)
// gives it whole to the JPEG result: the library's writer announced one
// segment more than it wrote, and readers dropped the whole profile. Other
// sizes, and the TIFF results, keep it too.
TEST_F(UnusualMasterTest, ColourProfileOfWholeJpegSegmentsGoesWithTheResult)
{
    const int W = 64, H = 48;
    // 65519*4 fills exactly four segments, and 65519*4 + 4 needs a fifth of 4 bytes. 65516 and
    // 65520 sit just under and just over one segment, and 3000 is an ordinary profile.
    for (const int size : {3000, 65516, 65520, 65519 * 4, 65519 * 4 + 4}) {
        const QByteArray icc = IccProfile(size);
        for (FREE_IMAGE_FORMAT fif : {FIF_JPEG, FIF_TIFF}) {
            SCOPED_TRACE(testing::Message() << size << (fif == FIF_JPEG ? " jpg" : " tif"));
            // The JPEG master through libjpeg: its segments counted right.
            SJpegSpec jpeg;
            jpeg.w = W;
            jpeg.h = H;
            jpeg.icc = icc;
            FIBITMAP* b = Rgb8(W, H);
            // The profile is attached to the bitmap only for the TIFF master, which Bytes saves
            // and unloads. The JPEG branch does not use the bitmap and unloads it itself.
            FreeImage_CreateICCProfile(b, const_cast<char*>(icc.constData()), long(icc.size()));
            const QString master = fif == FIF_JPEG ? Write("profile.jpg", JpegFile(jpeg))
                                                   : Write("profile.tif", Bytes(fif, b, 0));
            if (fif == FIF_JPEG)
                FreeImage_Unload(b);
            // Plain mid-grey pixels: only the profile of each result is examined here.
            std::vector<uint16_t> pixels(size_t(W) * H * 3, 0x8000);
            for (const char* ext : {".jpg", ".tif", ".tiff"}) {
                SCOPED_TRACE(ext);
                const QString out = m_Dir.filePath(QStringLiteral("result") + QLatin1String(ext));
                ASSERT_TRUE(ResultImageWriter::SaveImageFile(out, pixels.data(), 100, false, W, H, master, nullptr));
                const QByteArray name = QFile::encodeName(out);
                FIBITMAP* r = FreeImage_Load(FreeImage_GetFileType(name.constData(), 0), name.constData(), 0);
                ASSERT_TRUE(r);
                const FIICCPROFILE* got = FreeImage_GetICCProfile(r);
                // The profile read back must have exactly the master's size and bytes; a single
                // missing segment would change the size.
                EXPECT_EQ(long(got->size), long(size));
                EXPECT_TRUE(got->data && got->size == DWORD(size) && std::memcmp(got->data, icc.constData(), size_t(size)) == 0);
                FreeImage_Unload(r);
            }
        }
    }
}

// A TIFF photograph with camera data and a colour profile (a 16-bit Adobe
// RGB scan, a camera's TIFF) keeps its profile byte for byte in every result
// that stores one, the batch's included. The image library copied the
// profile from the TIFF library's directory after reading the EXIF
// directory, which frees it: opening the photograph, reading its metadata
// for a result and the batch read freed memory (the sanitizer build stops
// there) and the results came out without the profile, duller.
TEST_F(UnusualMasterTest, ColourProfileOfTiffWithCameraDataGoesWithTheResult)
{
    const int W = 45, H = 37;
    // The profile is 3000 bytes, small enough to fit in one JPEG segment.
    const QByteArray icc = IccProfile(3000);
    STiffSpec rgb16;
    rgb16.bits = 16;
    rgb16.icc = icc;
    rgb16.exif = true;
    STiffSpec motorola8 = rgb16;
    motorola8.bits = 8;
    motorola8.motorola = true;
    STiffSpec bigTiled16 = rgb16;
    bigTiled16.big = true;
    bigTiled16.tile = 16;
    STiffSpec profileOnly = rgb16;
    profileOnly.exif = false;
    STiffSpec exifOnly = rgb16;
    exifOnly.icc.clear();
    const struct {
        const char* name;
        STiffSpec layout;
    } cases[] = {{"exificc16.tif", rgb16},
                 {"exificcmotorola8.tif", motorola8},
                 {"exificcbigtiled16.tif", bigTiled16},
                 {"icc16.tif", profileOnly},
                 {"exif16.tif", exifOnly}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The layout is copied with the size set, since the cases list it without one.
        STiffSpec layout = c.layout;
        layout.w = W;
        layout.h = H;
        const QString file = Write(c.name, TiffFile(layout));
        const QByteArray name = QFile::encodeName(file);
        // The loader's bitmap, with pixels and without, carries the profile
        // and the camera data.
        for (const int flags : {0, int(FIF_LOAD_NOPIXELS)}) {
            SCOPED_TRACE(flags);
            FIBITMAP* b = CLoadThread::LoadFile(FIF_TIFF, name.constData(), flags);
            ASSERT_TRUE(b);
            EXPECT_EQ(FreeImage_HasPixels(b), flags == 0);
            const FIICCPROFILE* got = FreeImage_GetICCProfile(b);
            const QByteArray profile =
                got && got->data ? QByteArray(static_cast<const char*>(got->data), qsizetype(got->size)) : QByteArray();
            EXPECT_TRUE(profile == layout.icc) << "profile of " << profile.size() << " bytes";
            FITAG* tag = nullptr;
            // The ISO tag from the EXIF directory and the model from the main directory must be
            // present exactly when the layout has camera data.
            EXPECT_EQ(FreeImage_GetMetadata(FIMD_EXIF_EXIF, b, "ISOSpeedRatings", &tag) != 0, layout.exif);
            EXPECT_EQ(FreeImage_GetMetadata(FIMD_EXIF_MAIN, b, "Model", &tag) != 0, layout.exif);
            FreeImage_Unload(b);
        }
        // An exposure given only a file path reads its camera data from the master; with no EXIF
        // the model stays empty.
        CExposure e;
        e.SetFilePath(file);
        e.GetExif();
        EXPECT_EQ(e.m_strCameraModel, layout.exif ? QStringLiteral("Film Scanner 9") : QString());
        // The photographer's road: open, every result format, the batch.
        Road({c.name, [&](int, int) { return TiffFile(layout); }, W, H, false, 0.01, layout.icc});
    }
}

// A project of an unusual master saved and opened again: the photograph
// comes back as it was opened, its camera data are read from the master
// again, and its results take the master's metadata.
TEST_F(UnusualMasterTest, ProjectsOfUnusualMastersOpenAsSaved)
{
    const int W = 45, H = 37;
    STiffSpec whiteZero16;
    whiteZero16.photometric = 0;
    whiteZero16.spp = 1;
    whiteZero16.bits = 16;
    whiteZero16.w = W;
    whiteZero16.h = H;
    STiffSpec greyAlpha16 = whiteZero16;
    greyAlpha16.photometric = 1;
    greyAlpha16.spp = 2;
    greyAlpha16.extra = 2;
    SJpegSpec cmyk;
    cmyk.w = W;
    cmyk.h = H;
    cmyk.in = JCS_CMYK;
    cmyk.icc = IccProfile(65519 * 4);
    // Bytes unloads this bitmap when it makes the gps.jpg master.
    FIBITMAP* exif = Rgb8(W, H);
    AddMeta(exif, EMeta::GpsRaw);
    const struct {
        const char* name;
        QByteArray bytes;
        bool grey;
    } masters[] = {{"whitezero16.tif", TiffFile(whiteZero16), true},
                   {"greyalpha16.tif", TiffFile(greyAlpha16), true},
                   {"cmyk.jpg", JpegFile(cmyk), false},
                   {"gps.jpg", Bytes(FIF_JPEG, exif, JPEG_QUALITYSUPERB), false}};
    for (const auto& m : masters) {
        SCOPED_TRACE(m.name);
        const QString file = Write(m.name, m.bytes);
        const QString folder = m_Dir.filePath(QStringLiteral("project_") + m.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString ini = folder + "/project.ini";
        std::vector<unsigned short> opened;
        unsigned w = 0, h = 0;
        {
            CExposureSeries series(false);
            OpenAtFullSize(series, file);
            ASSERT_EQ(series.m_vExposures.size(), 1);
            const CExposure* e = series.m_vExposures[0];
            w = e->m_uiWidth;
            h = e->m_uiHeight;
            // A copy of the opened picture, w*h*3 values, to compare with the reloaded one after
            // the first series is gone.
            opened.assign(e->m_pusBuffer, e->m_pusBuffer + size_t(w) * h * 3);
            QSettings settings(ini, QSettings::IniFormat);
            ASSERT_TRUE(series.SaveProject(settings, folder));
        }
        CExposureSeries series(false);
        {
            QSettings settings(ini, QSettings::IniFormat);
            ASSERT_TRUE(series.LoadProject(settings, folder));
        }
        ASSERT_EQ(series.m_vExposures.size(), 1);
        CExposure* e = series.m_vExposures[0];
        ASSERT_EQ(QSize(int(e->m_uiWidth), int(e->m_uiHeight)), QSize(int(w), int(h)));
        // The reloaded picture must match the opened one value for value.
        EXPECT_TRUE(std::equal(opened.begin(), opened.end(), e->m_pusBuffer));
        e->GetExif();
        // Only gps.jpg carries GPS data, and it must be read again from the master.
        if (std::strcmp(m.name, "gps.jpg") == 0) {
            EXPECT_FALSE(e->GetGPSNSvalue().isEmpty());
        }
        series.HasStateChanged(true);
        ASSERT_TRUE(series.HDR(true));
        const SLook want = SceneLook(W, H, m.grey);
        for (const char* ext : {".jpg", ".tiff"}) {
            SCOPED_TRACE(ext);
            const QString out = m_Dir.filePath(QStringLiteral("project") + QLatin1String(ext));
            SResultWriterContext context;
            context.pSeries = &series;
            // The reloaded exposure's file path is given as master, so the results take their
            // metadata from the master through the project.
            ASSERT_TRUE(ResultImageWriter::SaveImageFile(out, series.GetWorkingBuffer(), 100, false,
                                                         int(series.GetWorkingWidth()), int(series.GetWorkingHeight()),
                                                         e->m_strFilePath, nullptr, context));
            QSize size;
            SLook got;
            ASSERT_TRUE(FileLook(out, size, got));
            EXPECT_EQ(size, QSize(int(w), int(h)));
            ExpectLook(got, want, m.grey, 0);
        }
    }
}
