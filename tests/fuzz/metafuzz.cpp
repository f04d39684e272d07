// Hostile metadata of master photographs through the result writer: kept
// out of CTest, run in a loop (best in a sanitizer build), one process per
// stretch of cases.
//
// Each case makes a master from its seed: a JPEG file with IPTC segments
// of random records (odd datasets, lengths up to 40 KB, damaged markers), a
// raw EXIF block with random bytes of its directories changed (counts,
// types, offsets), XMP up to megabytes; or a TIFF file (either byte order,
// classic or BigTIFF) with such an IPTC block and an EXIF directory of
// random entries. A result of it is written in each of the nine formats;
// each save must succeed, within the time limit, and give a file the image
// library reads back at the result's size.
//
//   metafuzz <first case> <cases> [seed] [seconds per case] [folder]
//
// With a folder, each case's master is kept there (case<n>.jpg or .tif).
//
// Prints "CASE n" before each case, "FAULT n <format> <what>" for each
// fault and "DONE n" at the end.

#include "document/files/resultimagewriter.h"
#include "engine/MP_calc.h"
#include "tests/document/exifwriter.h"
#include "tests/document/jpegsegments.h"
#include "tests/ui/guardprogresssink.h"
#include "ui/toolkit/hdrprogresswindow.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <FreeImage.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace {

// Number of the case now running, printed by the watchdog when it gives up; -1 until the first
// case starts.
std::atomic<long> g_case{-1};
// Progress counter for the watchdog: main bumps it at the start of each case and before each of
// the nine saves, so any stretch without a bump is one stalled case or save.
std::atomic<long> g_started{0};

// Starts a detached thread that checks g_started every 200 ms. If the counter has not moved for
// `seconds`, it prints "HANG <case>" and ends the process with code 3 through _Exit, which skips
// all destructors.
void Watchdog(int seconds)
{
    std::thread([seconds] {
        // -2 can never equal the counter, so the first poll always records a starting time.
        long last = -2;
        auto since = std::chrono::steady_clock::now();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const long now = g_started.load();
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > std::chrono::seconds(seconds)) {
                std::printf("HANG %ld\n", g_case.load());
                std::fflush(stdout);
                std::_Exit(3);
            }
        }
    }).detach();
}

using Rng = std::mt19937;

// Draws a uniform integer from lo to hi, both included: Pick(r, 0, 1) is a coin toss.
int Pick(Rng& r, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(r); }

// Builds an IPTC stream of random records, each a marker byte, a record number, a dataset number,
// a two-byte big-endian length and the data. Each record draws a kind from 0 to 9, and kinds 0 to
// 5 each damage or stretch one of those fields.
QByteArray RandomIptc(Rng& r)
{
    QByteArray b;
    // In one case of four there are 500 to 3000 records; otherwise there are 0 to 20.
    const int records = Pick(r, 0, 3) == 0 ? Pick(r, 500, 3000) : Pick(r, 0, 20);
    for (int i = 0; i < records; ++i) {
        const int kind = Pick(r, 0, 9);
        // Kind 0 gives 30000 to 40000 bytes of data, kind 1 exactly 32767, and every other kind
        // gives at most 60.
        int length = kind == 0 ? Pick(r, 30000, 40000) : kind == 1 ? 32767 : Pick(r, 0, 60);
        const unsigned dataset = kind == 2 ? unsigned(Pick(r, 0, 255)) : (Pick(r, 0, 1) ? 25u : 120u);
        const unsigned record = kind == 3 ? unsigned(Pick(r, 0, 9)) : 2u;
        b += char(kind == 4 ? Pick(r, 0, 255) : 0x1C);
        b += char(record);
        b += char(dataset);
        // Kind 5 writes a length field from 0 to 65535 that need not match the bytes that follow.
        // Every value fits the two length bytes, because 40000 is below 65536.
        const int claimed = kind == 5 ? Pick(r, 0, 65535) : length;
        b += char(claimed >> 8);
        b += char(claimed & 0xFF);
        QByteArray v(length, char('a' + i % 26));
        b += v;
    }
    // Half the streams end with a stray zero byte after the last record.
    if (Pick(r, 0, 1))
        b += '\0';
    return b;
}

// Builds a raw EXIF block with camera make and model, orientation, exposure time and ISO entries.
// Up to eight of its bytes are then overwritten at random.
std::vector<uint8_t> RandomExif(Rng& r)
{
    std::vector<ExifEntry> ifd0 = {ExifEntry::ascii(0x010F, "Lumicam"), ExifEntry::ascii(0x0110, "LX-1"),
                                   ExifEntry::shortValue(0x0112, uint16_t(Pick(r, 0, 3) == 0 ? Pick(r, 0, 65535) : 6))};
    std::vector<ExifEntry> exif = {ExifEntry::rationals(0x829A, {{10, 2503}}), ExifEntry::shortValue(0x8827, 200)};
    if (Pick(r, 0, 2) == 0) {
        // One time in three a maker-note entry of type UNDEFINED (7) is added. In a quarter of
        // those cases its size is 60000 to 65600 bytes, near and past the limit of a JPEG segment.
        const size_t n = size_t(Pick(r, 0, 3) == 0 ? Pick(r, 60000, 65600) : Pick(r, 1, 5000));
        exif.push_back({0x927C, 7, uint32_t(n), std::vector<uint8_t>(n, 0x5A)});
    }
    std::vector<uint8_t> gps;
    std::vector<uint8_t> block = exifRawBlock(ifd0, exif, {ExifEntry::ascii(0x0001, "N")});
    // Random bytes of the structure changed.
    const int changes = Pick(r, 0, 8);
    for (int i = 0; i < changes && block.size() > 16; ++i) {
        // Changed bytes fall between offset 8 and the smaller of the block's size and 400.
        // Example: a 300-byte block allows offsets 8 to 299. The size check in the loop guarantees
        // at least 16 bytes, so the range is never empty.
        const size_t at = size_t(Pick(r, 8, int(std::min<size_t>(block.size(), 400)) - 1));
        block[at] = uint8_t(Pick(r, 0, 3) == 0 ? 0xFF : Pick(r, 0, 255));
    }
    // A JPEG segment holds at most 65535 - 2 = 65533 bytes of data, so the block is cut to that
    // size and Segment always accepts it.
    if (block.size() > 65533)
        block.resize(65533);
    return block;
}

// A segment, or nothing when the data do not fit one.
QByteArray Segment(int marker, const QByteArray& data)
{
    // Data over 65533 bytes give an empty array, so appending the result adds nothing.
    return data.size() > 65533 ? QByteArray() : JpegSegment(marker, data);
}

QByteArray App13(const QByteArray& iptc) { return PhotoshopIptc(iptc); }

QByteArray Xmp(Rng& r)
{
    const int kind = Pick(r, 0, 3);
    // Kind 0 gives no packet. The other kinds give sizes of 65490 to 65520 bytes, 100 to 2000
    // bytes, or 1 to 3 MiB.
    const int size = kind == 0 ? 0 : kind == 1 ? Pick(r, 65490, 65520) : kind == 2 ? Pick(r, 100, 2000) : Pick(r, 1, 3) << 20;
    QByteArray x = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>";
    // The packet comes out 12 bytes shorter than `size`: the 36-byte opening tag, size - 60 spaces
    // and the 12-byte closing tag. Example: size 100 gives 36 + 40 + 12 = 88 bytes.
    x += QByteArray(std::max(0, size - 60), ' ');
    return size ? x + "</x:xmpmeta>" : QByteArray();
}

// Encodes a 16 x 8 JPEG and splices random EXIF (APP1) and IPTC (APP13) segments in directly after
// its first two bytes, which are the start-of-image marker.
QByteArray JpegMaster(Rng& r)
{
    FIBITMAP* b = FreeImage_Allocate(16, 8, 24);
    const QByteArray xmp = Xmp(r);
    // Only packets under 65000 bytes go in as FreeImage XMP metadata. Of the sizes Xmp makes, only
    // the 100 to 2000 byte kind passes this test.
    if (!xmp.isEmpty() && xmp.size() < 65000) {
        FITAG* t = FreeImage_CreateTag();
        FreeImage_SetTagKey(t, "XMLPacket");
        FreeImage_SetTagType(t, FIDT_ASCII);
        FreeImage_SetTagLength(t, DWORD(xmp.size() + 1));
        FreeImage_SetTagCount(t, DWORD(xmp.size() + 1));
        FreeImage_SetTagValue(t, xmp.constData());
        FreeImage_SetMetadata(FIMD_XMP, b, "XMLPacket", t);
        FreeImage_DeleteTag(t);
    }
    QByteArray jpeg = EncodedBytes(FIF_JPEG, b, 0);
    FreeImage_Unload(b);
    QByteArray segments;
    const std::vector<uint8_t> exif = RandomExif(r);
    segments += Segment(0xE1, QByteArray(reinterpret_cast<const char*>(exif.data()), qsizetype(exif.size())));
    // Zero to three APP13 segments are added, each with its own IPTC stream. An oversized stream
    // adds nothing because Segment returns an empty array.
    for (int i = Pick(r, 0, 3); i > 0; --i)
        segments += Segment(0xED, App13(RandomIptc(r)));
    return jpeg.left(2) + segments + jpeg.mid(2);
}

// Writes a 16 x 8 grey TIFF by hand, in either byte order, as classic TIFF or (one time in three)
// BigTIFF. The file holds the pixel strip, an IPTC block, a random EXIF directory and the main
// directory. The offset of the first directory is patched in at the end.
QByteArray TiffMaster(Rng& r)
{
    const bool motorola = Pick(r, 0, 1), big = Pick(r, 0, 2) == 0;
    // Writes the low `bytes` bytes of v, most significant first for "MM" files and least
    // significant first for "II" files.
    auto put = [motorola](QByteArray& o, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            o.append(char(v >> (8 * (motorola ? bytes - 1 - i : i))));
    };
    const int word = big ? 8 : 4;
    QByteArray f = motorola ? "MM" : "II";
    // The version number is 42 for classic TIFF and 43 for BigTIFF. BigTIFF then adds an offset
    // size of 8 and two reserved zero bytes.
    put(f, big ? 43 : 42, 2);
    if (big) {
        put(f, 8, 2);
        put(f, 0, 2);
    }
    // `link` marks where the first-directory offset goes. A zero is written there for now, and it
    // is replaced by dirAt at the end.
    const qsizetype link = f.size();
    put(f, 0, word);
    const int w = 16, h = 8;
    const uint64_t pixels = uint64_t(f.size());
    for (int i = 0; i < w * h; ++i)
        f.append(char(i * 7));
    const QByteArray iptc = RandomIptc(r);
    const uint64_t iptcAt = uint64_t(f.size());
    f += iptc;
    // Padding to an even offset keeps the directory that follows on a word boundary, as TIFF
    // requires.
    if (f.size() & 1)
        f.append('\0');
    // An EXIF directory of random entries, values at the end of the file
    // or anywhere.
    struct E {
        uint64_t tag, type, count, value;
    };
    const uint64_t exifAt = uint64_t(f.size());
    std::vector<E> exif;
    for (int i = Pick(r, 0, 12); i > 0; --i) {
        const int kind = Pick(r, 0, 5);
        // Tags fall from 0x8000 to 0xA500. Kind 0 allows type codes 0 to 20, and those beyond the
        // defined types are invalid. Kind 1 sets the count to 0xFFFFFFFF, kind 2 allows counts up
        // to 2^20, and kind 3 points the value at offset 0xFFFFFFF0, far past the file's end.
        exif.push_back({uint64_t(Pick(r, 0x8000, 0xA500)), uint64_t(kind == 0 ? Pick(r, 0, 20) : Pick(r, 1, 12)),
                        uint64_t(kind == 1 ? 0xFFFFFFFFu : kind == 2 ? Pick(r, 0, 1 << 20) : Pick(r, 0, 20)),
                        uint64_t(kind == 3 ? 0xFFFFFFF0u : Pick(r, 0, 2000))});
    }
    // Entries are sorted by tag, because TIFF directories list their tags in ascending order.
    std::sort(exif.begin(), exif.end(), [](const E& a, const E& b) { return a.tag < b.tag; });
    // The entry count takes 2 bytes in classic TIFF and 8 in BigTIFF.
    put(f, exif.size(), big ? 8 : 2);
    for (const E& e : exif) {
        put(f, e.tag, 2);
        put(f, e.type, 2);
        put(f, e.count, word);
        put(f, e.value, word);
    }
    put(f, 0, word);
    if (f.size() & 1)
        f.append('\0');
    const uint64_t dirAt = uint64_t(f.size());
    // The main directory, in tag order: width, height, bits per sample, compression, photometric,
    // strip offset, orientation (any 16-bit value in one case of four), samples per pixel, rows
    // per strip, strip byte count, IPTC (UNDEFINED, counted in bytes), and the EXIF directory
    // pointer. The pointer is LONG in classic TIFF and IFD8 (18) in BigTIFF.
    const std::vector<E> entries = {{256, 4, 1, w},       {257, 4, 1, h},      {258, 3, 1, 8},
                                    {259, 3, 1, 1},       {262, 3, 1, 1},      {273, 4, 1, pixels},
                                    {274, 3, 1, uint64_t(Pick(r, 0, 3) == 0 ? Pick(r, 0, 65535) : 1)},
                                    {277, 3, 1, 1},       {278, 4, 1, h},      {279, 4, 1, w * h},
                                    {33723, 7, uint64_t(iptc.size()), iptcAt},
                                    {34665, uint64_t(big ? 18 : 4), 1, exifAt}};
    put(f, entries.size(), big ? 8 : 2);
    for (const E& e : entries) {
        put(f, e.tag, 2);
        put(f, e.type, 2);
        put(f, e.count, word);
        // An IPTC block no longer than the value field is stored in the entry itself, padded with
        // zeros. This also covers an empty block.
        if (e.tag == 33723 && iptc.size() <= word) {
            f += iptc + QByteArray(word - iptc.size(), '\0');
            continue;
        }
        QByteArray v;
        // SHORT values take 2 bytes. IFD8 values and the IPTC offset in BigTIFF take 8, and all
        // other values take 4. Each is then zero-padded to the value field's width.
        put(v, e.value, e.type == 3 ? 2 : (e.type == 18 || (e.tag == 33723 && big)) ? 8 : 4);
        f += v + QByteArray(word - v.size(), '\0');
    }
    put(f, 0, word);
    QByteArray l;
    put(l, dirAt, word);
    // Patches the placeholder at `link` with the real offset of the main directory.
    f.replace(link, word, l);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    // Runs Qt without a display and under a private HOME, so the program's settings are read from
    // and written to an empty folder.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    MP_ResetSettingsToInitial();
    MP_UI_SetIdealThreadCount(4);
    MP_UI_SetHDRGammaValue(2.2f);
    const long first = argc > 1 ? std::atol(argv[1]) : 0;
    const long cases = argc > 2 ? std::atol(argv[2]) : 100;
    // Case n seeds its generator with seed * 1000003 + n, so a single case can be replayed by
    // passing it as the first case, with the same seed.
    const unsigned seed = argc > 3 ? unsigned(std::atol(argv[3])) : 1u;
    Watchdog(argc > 4 ? std::atoi(argv[4]) : 60);

    // Nine targets, one for each result format.
    const char* formats[] = {"r.tif", "r.jpg", "r.tiff", "r.png", "r.jp2", "r.hdr", "r.exr", "r.pfm", "f.tif32"};
    const int w = 40, h = 33;
    // A fixed 40 x 33 RGB source of 16-bit samples, the same in every case. Only the master's
    // metadata changes from case to case.
    std::vector<uint16_t> src(size_t(w) * h * 3);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint16_t(i * 2654435761u >> 7);
    // The writer's progress reaches the guard, as in the program.
    uitest::CGuardProgressSink progressSink;
    HDRProgressThread guard(5, 3600 * 1000);
    HDRProgressThread::OpenCategory(4, false);
    QTemporaryDir dir;
    long faults = 0;
    for (long n = first; n < first + cases; ++n) {
        g_case = n;
        ++g_started;
        std::printf("CASE %ld\n", n);
        std::fflush(stdout);
        // Everything about the master is drawn from this generator, so the case number alone fixes
        // it.
        Rng r(seed * 1000003u + unsigned(n));
        const bool jpeg = Pick(r, 0, 1);
        const QByteArray bytes = jpeg ? JpegMaster(r) : TiffMaster(r);
        const QString master = dir.filePath(jpeg ? "m.jpg" : "m.tif");
        // The master goes to the temporary folder. A copy also goes to the optional folder as
        // case<n>.jpg or .tif. Without that folder the second path is empty and is skipped. A
        // failed write ends the run with code 2.
        for (const QString& to : {master, argc > 5 ? QStringLiteral("%1/case%2.%3")
                                                          .arg(QString::fromLocal8Bit(argv[5]))
                                                          .arg(n)
                                                          .arg(jpeg ? "jpg" : "tif")
                                                    : QString()}) {
            QFile out(to);
            if (!to.isEmpty() && (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()))
                return 2;
        }
        for (const char* name : formats) {
            // Each save counts as progress for the watchdog, so the time limit applies to every
            // save on its own.
            ++g_started;
            const QString path = dir.filePath(name);
            // The file to check is the one TargetPath names for the requested path. It is removed
            // first, so a file left from the last case cannot pass for this one.
            const QString file = ResultImageWriter::TargetPath(path);
            QFile::remove(file);
            const bool ok = ResultImageWriter::SaveImageFile(path, src.data(), 100, false, w, h, master, nullptr);
            if (!ok) {
                std::printf("FAULT %ld %s not saved\n", n, name);
                ++faults;
                continue;
            }
            // Printed and flushed before the read, so a crash inside the image library shows which
            // case and format caused it.
            std::printf("READ %ld %s\n", n, name);
            std::fflush(stdout);
            const QByteArray f = QFile::encodeName(file);
            const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(f.constData(), 0);
            FIBITMAP* b = fif == FIF_UNKNOWN ? nullptr : FreeImage_Load(fif, f.constData(), 0);
            if (!b || FreeImage_GetWidth(b) != unsigned(w) || FreeImage_GetHeight(b) != unsigned(h)) {
                std::printf("FAULT %ld %s unreadable\n", n, name);
                ++faults;
            }
            if (b)
                FreeImage_Unload(b);
            // A result larger than 8 MiB plus the master's own size counts as a fault.
            if (QFileInfo(file).size() > (qint64(8) << 20) + bytes.size()) {
                std::printf("FAULT %ld %s gigantic\n", n, name);
                ++faults;
            }
        }
        std::fflush(stdout);
    }
    // The exit code is 0 even when faults were found. The faults show only in the printed lines
    // and the total.
    std::printf("DONE %ld faults %ld\n", first + cases, faults);
    std::fflush(stdout);
    return 0;
}
