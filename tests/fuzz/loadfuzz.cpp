// Damaged photographs for the loader: kept out of CTest, run by
// tests/fuzz/loadfuzz.py under a time limit (and, in a sanitizer build,
// AddressSanitizer/UBSan).
//
// Sound files of a format are made here (FreeImage writes TIFF, ICO and
// JPEG files, PICT files are built by hand), then each case changes a few
// bytes of one of them (bits, bytes, 16- and 32-bit fields set to values at
// the edges, the file cut or a piece of it repeated) and loads the result as
// the program does: its checks, then FreeImage with and without pixels (a
// JPEG through our own reader first), and the metadata tables. A loaded
// picture's pixels are hashed, so that two runs whose allocators fill new
// memory differently show pixels taken from memory the file never wrote.
//
//   loadfuzz <pict|tiff|ico|jpeg> <first case> <cases> <seed> [seconds]
//     prints "CASE n" before each case, "HASH n h" for a loaded picture,
//     "OWN n" for a JPEG our own reader read, "DIFFER n" for one whose
//     pixels depend on how the reader met its bitmap, "HANG n" (and ends)
//     for a case that takes longer than the seconds, "DONE n" at the end.
//     LOADFUZZ_SAVE=<file> keeps a copy of the last case's file.

#include "document/series/exposure.h"
#include "document/loader/imageloader.h"
#include "document/loader/jpegreader.h"
#include "engine/core/imageblocks.h"
#include "tests/document/exifwriter.h"

#include <FreeImage.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QByteArray be16(unsigned v)
{
    return QByteArray(1, char(v >> 8 & 0xFF)) + char(v & 0xFF);
}
QByteArray be32(uint32_t v)
{
    return be16(v >> 16) + be16(v & 0xFFFF);
}

// Packs a row as PICT rows are packed: runs of 3 or more equal units as a
// repeat, the rest as literals of at most 128 units.
QByteArray packBits(const QByteArray& row, int unit)
{
    QByteArray out;
    const int n = int(row.size()) / unit;
    auto same = [&](int a, int b) { return row.mid(a * unit, unit) == row.mid(b * unit, unit); };
    for (int i = 0; i < n;) {
        int run = 1;
        while (i + run < n && run < 128 && same(i, i + run))
            ++run;
        if (run >= 3) {
            out.append(char(257 - run)).append(row.mid(i * unit, unit));
            i += run;
            continue;
        }
        int literal = 1;
        while (i + literal < n && literal < 128 &&
               !(i + literal + 2 < n && same(i + literal, i + literal + 1) && same(i + literal, i + literal + 2)))
            ++literal;
        out.append(char(literal - 1)).append(row.mid(i * unit, literal * unit));
        i += literal;
    }
    return out;
}

QByteArray pictRect(unsigned w, unsigned h)
{
    return be16(0) + be16(0) + be16(h) + be16(w);
}
QByteArray pictPixMap(unsigned w, unsigned h, unsigned packType, unsigned pixelSize, unsigned cmpCount)
{
    return pictRect(w, h) + be16(0) + be16(packType) + be32(0) + be32(72 << 16) + be32(72 << 16) +
           be16(pixelSize > 8 ? 16 : 0) + be16(pixelSize) + be16(cmpCount) +
           be16(pixelSize > 8 ? (pixelSize == 16 ? 5 : 8) : pixelSize) + be32(0) + be32(0) + be32(0);
}
QByteArray pictFile(const QByteArray& ops, unsigned w, unsigned h)
{
    QByteArray f = QByteArray(512, '\0') + be16(0) + pictRect(w, h) + be16(0x0011) + be16(0x02FF) + be16(0x0C00) +
                   be16(0xFFFE) + be16(0) + be32(72 << 16) + be32(72 << 16) + pictRect(w, h) + be32(0) +
                   be16(0x001E) + be16(0x0001) + be16(10) + pictRect(w, h) + ops;
    if (f.size() & 1)
        f.append('\0');
    f += be16(0x00FF);
    return f;
}
// Rows of a w x h picture: 8-bit indices, 16-bit 5-5-5 or 32-bit planes.
QByteArray pictRows(unsigned bits, unsigned w, unsigned h, unsigned planes)
{
    const unsigned rowBytes = bits == 8 ? w : bits == 16 ? 2 * w : 4 * w;
    QByteArray all;
    for (unsigned y = 0; y < h; ++y) {
        QByteArray row;
        for (unsigned p = 0; p < (bits == 32 ? planes : 1); ++p)
            for (unsigned x = 0; x < w; ++x) {
                if (bits == 16)
                    row += be16(((x / 4) * 0x0421 + y * 0x1234) & 0x7FFF);
                else
                    row.append(char((x / 5) * (p + 3) + y * 7 + p * 40));
            }
        const QByteArray packed = packBits(row, bits == 16 ? 2 : 1);
        all += (rowBytes > 250 ? be16(unsigned(packed.size())) : QByteArray(1, char(packed.size()))) + packed;
    }
    return all;
}
std::vector<QByteArray> pictSeeds()
{
    std::vector<QByteArray> seeds;
    const QByteArray rects = pictRect(0, 0);
    for (unsigned planes : {3u, 4u}) {
        const unsigned w = 40, h = 6;
        seeds.push_back(pictFile(be16(0x9A) + be32(0xFF) + be16(0x8000 | (4 * w)) + pictPixMap(w, h, 4, 32, planes) +
                                     pictRect(w, h) + pictRect(w, h) + be16(0) + pictRows(32, w, h, planes),
                                 w, h));
    }
    {
        const unsigned w = 30, h = 5;
        seeds.push_back(pictFile(be16(0x9A) + be32(0xFF) + be16(0x8000 | (2 * w)) + pictPixMap(w, h, 3, 16, 3) +
                                     pictRect(w, h) + pictRect(w, h) + be16(0) + pictRows(16, w, h, 1),
                                 w, h));
    }
    {
        const unsigned w = 40, h = 6;
        QByteArray table = be32(0) + be16(0) + be16(255);
        for (unsigned i = 0; i < 256; ++i)
            table += be16(i) + be16(i * 0x3F1B) + be16(i * 0x1777 + 0x4000) + be16(0xFFFF - i * 0x0101);
        seeds.push_back(pictFile(be16(0x98) + be16(0x8000 | w) + pictPixMap(w, h, 0, 8, 1) + table + pictRect(w, h) +
                                     pictRect(w, h) + be16(0) + pictRows(8, w, h, 1),
                                 w, h));
    }
    return seeds;
}

QByteArray fileBytes(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

FIBITMAP* picture(int w, int h, int bpp)
{
    FIBITMAP* b = FreeImage_Allocate(w, h, 24);
    for (int y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(b, y);
        for (int x = 0; x < w; ++x) {
            line[3 * x + 0] = BYTE(x * 11 + y * 3);
            line[3 * x + 1] = BYTE(x * 5 + y * 17);
            line[3 * x + 2] = BYTE(x * 7 + y * 13);
        }
    }
    if (bpp == 24)
        return b;
    FIBITMAP* c = bpp == 8 ? FreeImage_ConvertToGreyscale(b) : bpp == 32 ? FreeImage_ConvertTo32Bits(b)
                                                                          : FreeImage_ConvertTo4Bits(b);
    FreeImage_Unload(b);
    return c;
}

void addCaption(FIBITMAP* b)
{
    const char* caption = "Boats in the harbour at dawn, nets drying on the quay";
    FITAG* tag = FreeImage_CreateTag();
    FreeImage_SetTagKey(tag, "Caption-Abstract");
    FreeImage_SetTagID(tag, 0x0278);
    FreeImage_SetTagType(tag, FIDT_ASCII);
    FreeImage_SetTagCount(tag, DWORD(std::strlen(caption) + 1));
    FreeImage_SetTagLength(tag, DWORD(std::strlen(caption) + 1));
    FreeImage_SetTagValue(tag, caption);
    FreeImage_SetMetadata(FIMD_IPTC, b, "Caption-Abstract", tag);
    FreeImage_DeleteTag(tag);
}

QByteArray written(FIBITMAP* b, FREE_IMAGE_FORMAT fif, int flags, const QString& file)
{
    FreeImage_Save(fif, b, QFile::encodeName(file).constData(), flags);
    FreeImage_Unload(b);
    return fileBytes(file);
}

std::vector<QByteArray> tiffSeeds(const QString& dir)
{
    std::vector<QByteArray> seeds;
    const QString file = dir + "/seed.tif";
    FIBITMAP* rgb = picture(37, 23, 24);
    addCaption(rgb);
    seeds.push_back(written(rgb, FIF_TIFF, TIFF_LZW, file));
    FIBITMAP* grey = picture(37, 23, 8);
    addCaption(grey);
    seeds.push_back(written(grey, FIF_TIFF, TIFF_NONE, file));
    seeds.push_back(written(picture(37, 23, 4), FIF_TIFF, TIFF_NONE, file));
    seeds.push_back(written(picture(37, 23, 32), FIF_TIFF, TIFF_DEFLATE, file));
    // A first page with a thumbnail after an EXIF directory (an 8-bit grey
    // picture written by FreeImage serves as the thumbnail's directory).
    QByteArray f = seeds[1];
    const uint32_t thumb = uint32_t(uint8_t(f[4])) | uint32_t(uint8_t(f[5])) << 8 | uint32_t(uint8_t(f[6])) << 16 |
                           uint32_t(uint8_t(f[7])) << 24;
    auto le16 = [](unsigned v) { return QByteArray(1, char(v & 0xFF)) + char(v >> 8 & 0xFF); };
    auto le32 = [&](uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
    if (f.size() & 1)
        f.append('\0');
    const uint32_t pixels = uint32_t(f.size());
    for (int i = 0; i < 16 * 8; ++i)
        f.append(char(i * 3));
    const uint32_t exif = uint32_t(f.size());
    f += le16(1) + le16(0x9000) + le16(7) + le32(4) + "0230" + le32(0);
    const uint32_t ifd = uint32_t(f.size());
    const unsigned entries[][3] = {{256, 4, 16}, {257, 4, 8},   {258, 3, 8}, {259, 3, 1},      {262, 3, 1},
                                   {273, 4, pixels}, {277, 3, 1}, {278, 4, 8}, {279, 4, 128}, {34665, 4, exif}};
    f += le16(unsigned(std::size(entries)));
    for (const auto& e : entries)
        f += le16(e[0]) + le16(e[1]) + le32(1) + (e[1] == 3 ? le16(e[2]) + le16(0) : le32(e[2]));
    f += le32(thumb);
    f.replace(4, 4, le32(ifd));
    seeds.push_back(f);
    return seeds;
}

std::vector<QByteArray> iconSeeds(const QString& dir)
{
    const QString file = dir + "/seed.ico";
    return {written(picture(20, 20, 8), FIF_ICO, 0, file), written(picture(17, 17, 24), FIF_ICO, 0, file),
            written(picture(32, 32, 32), FIF_ICO, 0, file)};
}

// JPEG files as cameras and editors write them, for our own reader: 4:2:0
// and 4:4:4 colour with EXIF, greyscale, progressive, and one large enough
// that its bitmap is allocated beside the decode.
std::vector<QByteArray> jpegSeeds(const QString& dir)
{
    const QString file = dir + "/seed.jpg";
    const std::vector<uint8_t> exif =
        exifRawBlock({ExifEntry::ascii(0x010F, "Lumicam"), ExifEntry::ascii(0x0110, "LX-1"),
                      ExifEntry::shortValue(0x0112, 1)},
                     {ExifEntry::rationals(0x829A, {{1, 250}}), ExifEntry::shortValue(0x8827, 100)}, {});
    auto withExif = [&](FIBITMAP* b) {
        attachExifRaw(b, exif);
        addCaption(b);
        return b;
    };
    return {written(withExif(picture(37, 23, 24)), FIF_JPEG, 90, file),
            written(withExif(picture(40, 32, 24)), FIF_JPEG, 95 | JPEG_SUBSAMPLING_444, file),
            written(picture(37, 23, 8), FIF_JPEG, 85, file),
            written(picture(33, 17, 24), FIF_JPEG, 90 | JPEG_PROGRESSIVE, file),
            written(withExif(picture(48, 600, 24)), FIF_JPEG, 80, file),
            written(picture(1800, 1600, 24), FIF_JPEG, 75, file)};
}

// A small deterministic generator (xorshift64*).
struct SRandom {
    uint64_t s;
    explicit SRandom(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next()
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545F4914F6CDD1Dull;
    }
    uint64_t below(uint64_t n) { return n ? next() % n : 0; }
};

QByteArray mutated(QByteArray f, SRandom& r)
{
    static const uint32_t kEdges[] = {0, 1, 2, 3, 4, 7, 8, 0x7F, 0x80, 0xFF, 0x100, 0x1C, 0x7FFF, 0x8000, 0xFFFF,
                                      0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
    const int changes = 1 + int(r.below(6));
    for (int c = 0; c < changes && !f.isEmpty(); ++c) {
        const qsizetype at = qsizetype(r.below(uint64_t(f.size())));
        switch (r.below(10)) {
        case 0: case 1: f[at] = char(f[at] ^ char(1u << r.below(8))); break;
        case 2: case 3: f[at] = char(r.below(256)); break;
        case 4: case 5: {
            const uint32_t v = kEdges[r.below(std::size(kEdges))];
            const int width = r.below(2) ? 2 : 4;
            const bool big = r.below(2);
            for (int i = 0; i < width && at + i < f.size(); ++i)
                f[at + i] = char(v >> (8 * (big ? width - 1 - i : i)));
            break;
        }
        case 6: f.truncate(at); break;
        case 7: f.insert(at, f.mid(qsizetype(r.below(uint64_t(f.size()))), qsizetype(1 + r.below(64)))); break;
        case 8: f.remove(at, qsizetype(1 + r.below(16))); break;
        default: f[at] = char(kEdges[r.below(std::size(kEdges))]); break;
        }
    }
    return f;
}

uint64_t pixelHash(FIBITMAP* b)
{
    uint64_t h = 1469598103934665603ull;
    const unsigned line = FreeImage_GetLine(b);
    for (unsigned y = 0; y < FreeImage_GetHeight(b); ++y) {
        const BYTE* p = FreeImage_GetScanLine(b, int(y));
        for (unsigned i = 0; i < line; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    }
    if (const RGBQUAD* pal = FreeImage_GetPalette(b))
        for (unsigned i = 0; i < FreeImage_GetColorsUsed(b); ++i)
            h = (h ^ (uint64_t(pal[i].rgbRed) << 16 | pal[i].rgbGreen << 8 | pal[i].rgbBlue)) * 1099511628211ull;
    return h;
}

void ignoreMessage(FREE_IMAGE_FORMAT, const char*)
{
    NoteImageLibraryMessage();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <pict|tiff|ico|jpeg> <first case> <cases> <seed> [seconds]\n", argv[0]);
        return 2;
    }
    const std::string format = argv[1];
    const long first = std::atol(argv[2]), cases = std::atol(argv[3]);
    const uint64_t seed = std::strtoull(argv[4], nullptr, 10);
    const int seconds = argc > 5 ? std::atoi(argv[5]) : 20;
    FreeImage_SetOutputMessage(ignoreMessage);
    QTemporaryDir dir;
    std::vector<QByteArray> seeds;
    if (format == "pict")
        seeds = pictSeeds();
    else if (format == "tiff")
        seeds = tiffSeeds(dir.path());
    else if (format == "ico")
        seeds = iconSeeds(dir.path());
    else if (format == "jpeg")
        seeds = jpegSeeds(dir.path());
    if (seeds.empty() || !dir.isValid()) {
        std::fprintf(stderr, "unknown format %s\n", format.c_str());
        return 2;
    }
    const char* const suffix = format == "pict"   ? "pct"
                               : format == "tiff" ? "tif"
                               : format == "jpeg" ? "jpg"
                                                  : "ico";
    const QString file = dir.path() + "/case." + QLatin1String(suffix);
    const QByteArray path = QFile::encodeName(file);
    std::atomic<long> current{-1};
    std::atomic<int64_t> started{0};
    std::thread watchdog([&] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const long c = current.load();
            if (c == -2)
                return;
            const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
            if (c >= 0 && now - started.load() > int64_t(seconds) * 1000000000ll) {
                std::printf("HANG %ld\n", c);
                std::fflush(stdout);
                _exit(3);
            }
        }
    });
    for (long n = first; n < first + cases; ++n) {
        SRandom r(seed * 1000003ull + uint64_t(n));
        const QByteArray bytes = n < long(seeds.size()) ? seeds[size_t(n)] : mutated(seeds[r.below(seeds.size())], r);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
            return 2;
        out.close();
        // LOADFUZZ_SAVE=<file> keeps a copy of the case's file (run one case).
        if (const char* keep = std::getenv("LOADFUZZ_SAVE")) {
            QFile copy(QString::fromLocal8Bit(keep));
            if (copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
                copy.write(bytes);
        }
        std::printf("CASE %ld\n", n);
        std::fflush(stdout);
        started.store(std::chrono::steady_clock::now().time_since_epoch().count());
        current.store(n);
        const FREE_IMAGE_FORMAT fif = CLoadThread::ReadableFormat(path);
        FIBITMAP* header = nullptr;
        if (fif == FIF_JPEG && CLoadThread::SafeToLoad(path, fif, &header)) {
            // As the loader reads a JPEG: our reader (each way it meets the
            // bitmap's allocation), FreeImage for what it leaves. The ways
            // must give the same pixels.
            uint64_t first = 0;
            bool differ = false, any = false;
            for (const EJpegStaging staging : {EJpegStaging::Race, EJpegStaging::FullBand, EJpegStaging::Inline}) {
                FIBITMAP* b = nullptr;
                const EJpegRead read = header ? ReadJpeg(path.constData(), header, &b, staging) : EJpegRead::NotMine;
                if (read == EJpegRead::Loaded)
                    std::printf("OWN %ld\n", n);
                if (read == EJpegRead::NotMine)
                    b = FreeImage_Load(FIF_JPEG, path.constData(), JPEG_ACCURATE | JPEG_EXIFROTATE);
                if (b && FreeImage_HasPixels(b)) {
                    const uint64_t h = pixelHash(b);
                    std::printf("HASH %ld %016llx\n", n, (unsigned long long)h);
                    differ = differ || (any && h != first);
                    first = any ? first : h;
                    any = true;
                }
                UnloadBitmap(b);
                // Each read's bitmap from the allocator, not a block the read
                // before left: pixels the file never wrote differ between runs.
                MP_ReleaseImageBlocks();
            }
            if (differ)
                std::printf("DIFFER %ld\n", n);
            if (header)
                FreeImage_Unload(header);
        } else if (fif != FIF_UNKNOWN && fif != FIF_JPEG && CLoadThread::SafeToLoad(path, fif)) {
            if (FIBITMAP* b = CLoadThread::LoadFile(fif, path.constData(), 0)) {
                if (FreeImage_HasPixels(b))
                    std::printf("HASH %ld %016llx\n", n, (unsigned long long)pixelHash(b));
                FreeImage_Unload(b);
            }
            if (FIBITMAP* b = CLoadThread::LoadFile(fif, path.constData(), FIF_LOAD_NOPIXELS))
                FreeImage_Unload(b);
        }
        CExposure metadata;
        metadata.SetFilePath(file);
        metadata.GetExif();
        current.store(-1);
    }
    current.store(-2);
    watchdog.join();
    std::printf("DONE %ld\n", first + cases);
    return 0;
}
