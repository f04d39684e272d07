// The loader's checks of the formats FreeImage reads (DDS, Sun raster,
// IFF, MNG and JNG, WBMP, XBM, JPEG 2000, run-length coded TGA, PBM, PGM,
// PPM, PCX, Macintosh PICT, ICO, Radiance HDR, TIFF, CUT, SGI): files
// FreeImage would crash on, never finish or take gigabytes for are refused
// before it sees them; sound files of each format load as ever.

#include "documentfixture.h"

#include "document/series/exposure.h"
#include "document/loader/formatchecks.h"
#include "document/loader/imageloader.h"
#include "document/loader/rescale.h"

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

namespace {

QByteArray be16(unsigned v)
{
    return QByteArray(1, char(v >> 8 & 0xFF)) + char(v & 0xFF);
}
QByteArray be32(quint32 v)
{
    return be16(v >> 16) + be16(v & 0xFFFF);
}
QByteArray le16(unsigned v)
{
    return QByteArray(1, char(v & 0xFF)) + char(v >> 8 & 0xFF);
}
QByteArray le32(quint32 v)
{
    return le16(v & 0xFFFF) + le16(v >> 16);
}
QByteArray bytes(int n, int step = 37)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(i * step + 11));
    return b;
}

// A PNG-style chunk (MNG, JNG): length, type, data, CRC.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray body = QByteArray(type, 4) + data;
    return be32(quint32(data.size())) + body +
           be32(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

const QByteArray kMngSignature("\x8AMNG\r\n\x1A\n", 8);
const QByteArray kJngSignature("\x8BJNG\r\n\x1A\n", 8);

// A DDS file of w x h 32-bit pixels, `pixels` bytes of them present.
QByteArray dds(quint32 w, quint32 h, int pixels)
{
    QByteArray d = QByteArray("DDS ") + le32(124) + le32(0x100F) + le32(h) + le32(w) + le32(w * 4) + le32(0) +
                   le32(0) + QByteArray(44, '\0');
    d += le32(32) + le32(0x41) + le32(0) + le32(32) + le32(0xFF0000) + le32(0xFF00) + le32(0xFF) + le32(0xFF000000);
    d += le32(0x1000) + le32(0) + le32(0) + le32(0) + le32(0);
    return d + bytes(pixels);
}

// A Sun raster file of w x h 24-bit pixels, `pixels` bytes of them present.
QByteArray sunRaster(quint32 w, quint32 h, int pixels)
{
    return be32(0x59A66A95) + be32(w) + be32(h) + be32(24) + be32(w * h * 3) + be32(1) + be32(0) + be32(0) +
           bytes(pixels);
}
// A 16 x 16 Sun raster file of `depth`-bit pixels with an RGB colour map of
// `colours` entries.
QByteArray sunRasterWithMap(quint32 depth, int colours)
{
    const int rowBytes = int(16 * depth + 15) / 16 * 2;
    return be32(0x59A66A95) + be32(16) + be32(16) + be32(depth) + be32(quint32(rowBytes * 16)) + be32(1) + be32(1) +
           be32(quint32(colours * 3)) + bytes(colours * 3, 5) + bytes(rowBytes * 16, 3).replace('\xFF', '\x7F');
}

// A PCX file, w x 16, 8 bits, `planes` planes, scan lines of `lineBytes`
// (run-length coded: every byte of 0xC0 or more written as a run of one).
QByteArray pcx(unsigned w, int planes, unsigned lineBytes)
{
    QByteArray p;
    p.append(char(10)).append(char(5)).append(char(1)).append(char(8));
    p += le16(0) + le16(0) + le16(w - 1) + le16(15) + le16(72) + le16(72) + QByteArray(48, '\0');
    p.append('\0').append(char(planes));
    p += le16(lineBytes) + le16(1) + le16(0) + le16(0) + QByteArray(54, '\0');
    for (unsigned i = 0; i < 16 * unsigned(planes) * lineBytes; ++i) {
        const unsigned char v = (i * 7) & 0xFF;
        if (v >= 0xC0)
            p.append(char(0xC1));
        p.append(char(v));
    }
    return p;
}

// An IFF chunk, padded to an even length.
QByteArray iffChunk(const char* id, const QByteArray& data)
{
    QByteArray c = QByteArray(id, 4) + be32(quint32(data.size())) + data;
    if (data.size() & 1)
        c.append('\0');
    return c;
}
QByteArray iffForm(const QByteArray& chunks)
{
    return QByteArray("FORM") + be32(quint32(chunks.size() + 4)) + "ILBM" + chunks;
}
// A BMHD chunk: w x h, `planes` bit planes, uncompressed.
QByteArray bmhd(unsigned w, unsigned h, int planes)
{
    QByteArray d = be16(w) + be16(h) + be16(0) + be16(0);
    d.append(char(planes)).append('\0').append('\0').append('\0');
    d += be16(0);
    d.append(char(10)).append(char(11));
    d += be16(w) + be16(h);
    return iffChunk("BMHD", d);
}
// A 16 x 16 ILBM of 8 planes with a colour map and its image data.
QByteArray ilbm()
{
    return iffForm(bmhd(16, 16, 8) + iffChunk("CMAP", bytes(768, 1)) + iffChunk("BODY", bytes(2 * 8 * 16, 29)));
}

// An XBM file of w x h pixels holding `values` of the values it needs.
QByteArray xbm(unsigned w, unsigned h, int values, const char* end = "};\n")
{
    QByteArray x = "#define t_width " + QByteArray::number(w) + "\n#define t_height " + QByteArray::number(h) +
                   "\nstatic char t_bits[] = {\n";
    for (int i = 0; i < values; ++i)
        x += (i ? "," : "") + QByteArray("0x") + QByteArray::number((i * 37) & 0xFF, 16).rightJustified(2, '0');
    return x + end;
}

// A JPEG of FreeImage's, with an EXIF block (APP1) whose first directory
// claims 65,535 entries (FreeImage's JPEG reader reads them far outside).
QByteArray jpegWithExifCount(FIBITMAP* b)
{
    FIMEMORY* memory = FreeImage_OpenMemory();
    EXPECT_TRUE(FreeImage_SaveToMemory(FIF_JPEG, b, memory, 90));
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    QByteArray jpeg(reinterpret_cast<const char*>(data), int(size));
    FreeImage_CloseMemory(memory);
    const QByteArray tiff = QByteArray("II*\0", 4) + le32(8) + le16(0xFFFF) + le16(0x010F) + le16(2) + le32(4) +
                            QByteArray("ABC\0", 4) + le32(0);
    const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    jpeg.insert(2, QByteArray("\xFF\xE1", 2) + be16(unsigned(app1.size() + 2)) + app1);
    return jpeg;
}

// A JNG (or, inside MHDR and MEND, an MNG) of the JPEG `jpeg`, w x h.
QByteArray jng(const QByteArray& jpeg, quint32 w, quint32 h, bool inMng)
{
    QByteArray jhdr = be32(w) + be32(h);
    for (char c : {10, 8, 8, 0, 0, 0, 0, 0})
        jhdr.append(c);
    QByteArray body = pngChunk("JHDR", jhdr) + pngChunk("JDAT", jpeg) + pngChunk("IEND", {});
    if (!inMng)
        return kJngSignature + body;
    const QByteArray mhdr = be32(w) + be32(h) + be32(1) + be32(0) + be32(0) + be32(0) + be32(1);
    return kMngSignature + pngChunk("MHDR", mhdr) + body + pngChunk("MEND", {});
}

// An MNG holding the PNG image `png` (a whole PNG file).
QByteArray mngOf(const QByteArray& png, quint32 w, quint32 h)
{
    const QByteArray mhdr = be32(w) + be32(h) + be32(1) + be32(0) + be32(0) + be32(0) + be32(1);
    return kMngSignature + pngChunk("MHDR", mhdr) + png.mid(8) + pngChunk("MEND", {});
}

// A PNG of a few dozen bytes declaring w x h RGB pixels.
QByteArray pngDeclaring(quint32 w, quint32 h)
{
    QByteArray ihdr = be32(w) + be32(h);
    for (char c : {8, 2, 0, 0, 0})
        ihdr.append(c);
    QByteArray raw(100, '\0');
    QByteArray packed(200, '\0');
    uLongf packedSize = uLongf(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.constData()),
             uLong(raw.size()));
    packed.resize(int(packedSize));
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", packed) +
           pngChunk("IEND", {});
}

// A JPEG 2000 code stream or file of FreeImage's whose size header (SIZ)
// declares w x h pixels in one tile (a JP2 file's image header box too).
QByteArray withJpeg2000Size(QByteArray j, quint32 w, quint32 h)
{
    const int siz = j.indexOf(QByteArray("\xFF\x51", 2));
    EXPECT_GT(siz, 0);
    j.replace(siz + 6, 8, be32(w) + be32(h));
    j.replace(siz + 22, 8, be32(w) + be32(h));
    const int ihdr = j.indexOf("ihdr");
    if (ihdr >= 0)
        j.replace(ihdr + 4, 8, be32(h) + be32(w));
    return j;
}

// A run-length coded TGA, 13 x 7 32-bit pixels of FreeImage's, whose
// identification field claims `idLength` bytes, cut after `keep` bytes.
QByteArray rleTarga(const QByteArray& saved, int idLength, int keep)
{
    QByteArray t = saved;
    t[0] = char(idLength);
    return t.left(keep);
}

// A run-length coded grey TGA of w x h pixels (type 11) holding `data`
// after its header: packets as given.
QByteArray greyRunsTarga(unsigned w, unsigned h, const QByteArray& data)
{
    return QByteArray("\0\0\x0B\0\0\0\0\0\0\0\0\0", 12) + le16(w) + le16(h) + QByteArray("\x08\0", 2) + data;
}
// Packets of a grey run-length TGA: `runs` packets each repeating one
// value `length` times (1..128).
QByteArray greyRuns(int runs, int length)
{
    QByteArray d;
    for (int i = 0; i < runs; ++i)
        d += QByteArray(1, char(0x80 | (length - 1))) + char(i * 29 + 3);
    return d;
}
// Packets copying `length` values each (1..128), `packets` of them.
QByteArray copies(int packets, int length)
{
    QByteArray d;
    for (int i = 0; i < packets; ++i)
        d += QByteArray(1, char(length - 1)) + bytes(length, i + 5);
    return d;
}
// An ICO file of FreeImage's with the first icon's bitmap header changed:
// `value` written at `field` bytes into it (4: width, 8: height, 14: bit
// count, a 32-bit or a 16-bit field as `size` says).
QByteArray withIconHeader(QByteArray ico, int field, quint32 value, int size)
{
    const int at = int(quint8(ico[18])) | int(quint8(ico[19])) << 8;
    ico.replace(at + field, size, size == 4 ? le32(value) : le16(value));
    return ico;
}
// An ICO file whose one icon is the PNG file `png`, w x h.
QByteArray iconOfPng(const QByteArray& png, int w, int h)
{
    return le16(0) + le16(1) + le16(1) + char(w) + char(h) + QByteArray(2, '\0') + le16(1) + le16(32) +
           le32(quint32(png.size())) + le32(22) + png;
}
// A Radiance HDR file with the size line `size`, flat w x h pixels after it.
QByteArray radiance(const char* size, int w, int h)
{
    QByteArray d = QByteArray("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n") + size + "\n";
    for (int i = 0; i < w * h; ++i)
        d += QByteArray(1, char(i * 9)) + char(i * 3) + char(100) + char(128);
    return d;
}
// A little-endian TIFF of one strip a plane: w x h pixels of `samples`
// samples of `bits` bits, chunky (planar 1) or a plane a sample (planar 2),
// a grey colour map for a palette image (photometric 3).
QByteArray smallTiff(quint32 w, quint32 h, unsigned bits, unsigned samples, unsigned photometric, unsigned planar)
{
    const unsigned planes = planar == 2 ? samples : 1;
    const quint32 stripBytes = (w * bits * (samples / planes) + 7) / 8 * h;
    QByteArray bitsValues, offsets, counts, colourMap;
    for (unsigned i = 0; i < samples; ++i)
        bitsValues += le16(bits);
    if (photometric == 3)
        for (unsigned c = 0; c < 3; ++c)
            for (unsigned i = 0; i < (1u << bits); ++i)
                colourMap += le16(i * 0xFFFF / ((1u << bits) - 1));
    struct SEntry {
        unsigned tag, type;
        quint32 count;
        QByteArray values;
    };
    std::vector<SEntry> entries = {{256, 4, 1, le32(w)}, {257, 4, 1, le32(h)}, {258, 3, samples, bitsValues},
                                   {259, 3, 1, le16(1)}, {262, 3, 1, le16(photometric)}, {273, 4, planes, {}},
                                   {277, 3, 1, le16(samples)}, {278, 4, 1, le32(h)}, {279, 4, planes, {}},
                                   {284, 3, 1, le16(planar)}};
    if (photometric == 3)
        entries.push_back({320, 3, 3u << bits, colourMap});
    const quint32 ifdEnd = 8 + 2 + 12 * quint32(entries.size()) + 4;
    QByteArray outOfLine;
    // Offsets and byte counts of one strip each are held in their entries.
    const quint32 outOfLineBytes = quint32(bitsValues.size() > 4 ? bitsValues.size() : 0) +
                                   (planes > 1 ? 8 * planes : 0) + quint32(colourMap.size());
    for (unsigned i = 0; i < planes; ++i) {
        offsets += le32(ifdEnd + outOfLineBytes + i * stripBytes);
        counts += le32(stripBytes);
    }
    entries[5].values = offsets;
    entries[8].values = counts;
    QByteArray ifd = le16(unsigned(entries.size()));
    for (const SEntry& e : entries) {
        ifd += le16(e.tag) + le16(e.type) + le32(e.count);
        if (e.values.size() <= 4) {
            ifd += e.values + QByteArray(4 - e.values.size(), '\0');
        } else {
            ifd += le32(ifdEnd + quint32(outOfLine.size()));
            outOfLine += e.values;
        }
    }
    return QByteArray("II*\0", 4) + le32(8) + ifd + le32(0) + outOfLine + bytes(int(stripBytes * planes));
}
// A little-endian TIFF whose first page is 16 x 8 grey pixels and whose
// thumbnail is the first page of `thumbnail` (a little-endian TIFF whose
// directory is at byte 8): the next directory after an EXIF directory, or
// the first sub-directory.
QByteArray withThumbnail(const QByteArray& thumbnail, bool subDirectory)
{
    QByteArray f = thumbnail;
    const quint32 pixels = quint32(f.size());
    f += bytes(16 * 8, 3);
    const quint32 exif = quint32(f.size());
    f += le16(1) + le16(0x9000) + le16(7) + le32(4) + "0230" + le32(0);
    const quint32 ifd = quint32(f.size());
    struct SEntry {
        unsigned tag, type;
        quint32 value;
    };
    std::vector<SEntry> entries = {{256, 4, 16}, {257, 4, 8},      {258, 3, 8},  {259, 3, 1},
                                   {262, 3, 1},  {273, 4, pixels}, {277, 3, 1},  {278, 4, 8},
                                   {279, 4, 128}};
    if (subDirectory)
        entries.push_back({330, 4, 8});
    else
        entries.push_back({34665, 4, exif});
    f += le16(unsigned(entries.size()));
    for (const SEntry& e : entries)
        f += le16(e.tag) + le16(e.type) + le32(1) + (e.type == 3 ? le16(e.value) + le16(0) : le32(e.value));
    f += le32(subDirectory ? 0 : 8);
    f.replace(4, 4, le32(ifd));
    return f;
}
// A TIFF of FreeImage's with a one-value SHORT entry of its first directory
// set to `value`.
QByteArray withTiffShort(QByteArray tiff, unsigned tag, unsigned value)
{
    const int ifd = int(quint8(tiff[4])) | int(quint8(tiff[5])) << 8;
    const int entries = int(quint8(tiff[ifd])) | int(quint8(tiff[ifd + 1])) << 8;
    for (int i = 0; i < entries; ++i) {
        const int e = ifd + 2 + 12 * i;
        if ((unsigned(quint8(tiff[e])) | unsigned(quint8(tiff[e + 1])) << 8) == tag)
            tiff.replace(e + 2, 10, le16(3) + le32(1) + le16(value) + le16(0));
    }
    return tiff;
}
// The same with a one-value LONG entry set to `value`.
QByteArray withTiffLong(QByteArray tiff, unsigned tag, quint32 value)
{
    const int ifd = int(quint8(tiff[4])) | int(quint8(tiff[5])) << 8;
    const int entries = int(quint8(tiff[ifd])) | int(quint8(tiff[ifd + 1])) << 8;
    for (int i = 0; i < entries; ++i) {
        const int e = ifd + 2 + 12 * i;
        if ((unsigned(quint8(tiff[e])) | unsigned(quint8(tiff[e + 1])) << 8) == tag)
            tiff.replace(e + 2, 10, le16(4) + le32(1) + le32(value));
    }
    return tiff;
}
// A Dr. Halo CUT file of w x h pixels: lines of `lineLength` pixels (a
// run and a copy), each ended by a line end, until the pixels are all there.
QByteArray cutFile(unsigned w, unsigned h, unsigned lineLength)
{
    QByteArray d = le16(w) + le16(h) + le32(0);
    for (unsigned done = 0, line = 0; done < w * h; ++line) {
        const unsigned n = std::min(lineLength, w * h - done);
        const unsigned run = n / 2, copy = n - run;
        if (run)
            d += QByteArray(1, char(0x80 | run)) + char(line * 7);
        d += QByteArray(1, char(copy)) + bytes(int(copy), int(line) + 3);
        d += QByteArray(3, '\0');
        done += n;
    }
    return d;
}
// An IFF PBM (chunky 8-bit pixels) of w x h with run-length packed image
// data `body`, and a grey colour map.
QByteArray pbmFile(unsigned w, unsigned h, const QByteArray& body)
{
    QByteArray header = be16(w) + be16(h) + be16(0) + be16(0);
    header.append(char(8)).append('\0').append(char(1)).append('\0');
    header += be16(0) + QByteArray(1, char(10)) + char(11) + be16(w) + be16(h);
    QByteArray map;
    for (int i = 0; i < 256; ++i)
        map += QByteArray(3, char(i));
    const QByteArray chunks = iffChunk("BMHD", header) + iffChunk("CMAP", map) + iffChunk("BODY", body);
    return QByteArray("FORM") + be32(quint32(chunks.size() + 4)) + "PBM " + chunks;
}
// Rows of `line` bytes, each packed as a run of 6 and a copy of the rest.
QByteArray packedRows(unsigned line, unsigned h)
{
    QByteArray d;
    for (unsigned y = 0; y < h; ++y)
        d += QByteArray(1, char(257 - 6)) + char(y * 5) + char(line - 6 - 1) + bytes(int(line - 6), int(y) + 7);
    return d;
}
// An uncompressed SGI image of w x h pixels of `channels` 8-bit channels,
// `data` bytes of channel data present.
QByteArray sgiFile(unsigned w, unsigned h, unsigned channels, int data)
{
    QByteArray d = be16(474) + QByteArray(1, '\0') + char(1) + be16(channels == 1 ? 2 : 3) + be16(w) + be16(h) +
                   be16(channels) + be32(0) + be32(255);
    d += QByteArray(512 - d.size(), '\0');
    return d + bytes(data);
}
// A packed ILBM of w x h pixels of 8 planes: each row's planes as copied
// packets of up to 128 bytes, and `rows` of the rows present.
QByteArray packedIlbm(unsigned w, unsigned h, unsigned rows)
{
    QByteArray header = be16(w) + be16(h) + be16(0) + be16(0);
    header.append(char(8)).append('\0').append(char(1)).append('\0');
    header += be16(0) + QByteArray(1, char(10)) + char(11) + be16(w) + be16(h);
    const int planeBytes = int((w + 15) / 16 * 2);
    QByteArray body;
    for (unsigned y = 0; y < rows; ++y)
        for (int plane = 0; plane < 8; ++plane)
            for (int done = 0; done < planeBytes; done += 128) {
                const int n = std::min(128, planeBytes - done);
                body += QByteArray(1, char(n - 1)) + bytes(n, int(y) * 8 + plane + 3);
            }
    return iffForm(iffChunk("BMHD", header) + iffChunk("CMAP", bytes(768, 1)) + iffChunk("BODY", body));
}

// Macintosh PICT, built by hand (FreeImage writes none).
QByteArray pictRect(unsigned w, unsigned h)
{
    return be16(0) + be16(0) + be16(h) + be16(w);
}

// The pixel map after its bounds: packing, 72 dpi, pixel size, components.
QByteArray pictPixMap(unsigned w, unsigned h, unsigned packType, unsigned pixelSize, unsigned cmpCount)
{
    return pictRect(w, h) + be16(0) + be16(packType) + be32(0) + be32(72 << 16) + be32(72 << 16) +
           be16(pixelSize > 8 ? 16 : 0) + be16(pixelSize) + be16(cmpCount) +
           be16(pixelSize > 8 ? (pixelSize == 16 ? 5 : 8) : pixelSize) + be32(0) + be32(0) + be32(0);
}

// A colour table of `count` entries (`flags` 0x8000: a device's table).
QByteArray pictColourTable(unsigned count, unsigned flags = 0)
{
    QByteArray t = be32(0) + be16(flags) + be16((count - 1) & 0xFFFF);
    for (unsigned i = 0; i < count; ++i)
        t += be16(i) + be16(i * 0x3F1B) + be16(i * 0x1777 + 0x4000) + be16(0xFFFF - i * 0x0101);
    return t;
}

// A row packed as the format packs it: runs of 3 or more equal units (2
// bytes a unit at 16 bits a pixel) as a repeat, the rest as literals of at
// most 128 units (cut to a multiple of `step` units where longer: FreeImage
// expands a literal of 1, 2 or 4 bits a pixel whole units at a time).
QByteArray packBits(const QByteArray& row, int unit, bool runs, int step)
{
    QByteArray out;
    const int n = int(row.size()) / unit;
    auto same = [&](int a, int b) { return row.mid(a * unit, unit) == row.mid(b * unit, unit); };
    for (int i = 0; i < n;) {
        int run = 1;
        while (runs && i + run < n && run < 128 && same(i, i + run))
            ++run;
        if (runs && run >= 3) {
            out.append(char(257 - run)).append(row.mid(i * unit, unit));
            i += run;
            continue;
        }
        int literal = std::min(n - i, 128);
        if (runs)
            for (literal = 1; i + literal < n && literal < 128 &&
                              !(i + literal + 2 < n && same(i + literal, i + literal + 1) &&
                                same(i + literal, i + literal + 2));)
                ++literal;
        if (literal > step && literal % step)
            literal -= literal % step;
        out.append(char(literal - 1)).append(row.mid(i * unit, literal * unit));
        i += literal;
    }
    return out;
}

// A row's byte count and bytes: two count bytes above 250 row bytes.
QByteArray pictRow(const QByteArray& packed, unsigned rowBytes)
{
    return (rowBytes > 250 ? be16(unsigned(packed.size())) : QByteArray(1, char(packed.size()))) + packed;
}

// The rows of a w x h picture of `bits` a pixel (indexed up to 8, 16-bit
// 5-5-5, 32-bit in 3 or 4 planes), packed (or, at row bytes below 8, not).
QByteArray pictRows(unsigned bits, unsigned w, unsigned h, unsigned rowBytes, unsigned planes, bool runs)
{
    QByteArray all;
    for (unsigned y = 0; y < h; ++y) {
        QByteArray row;
        if (bits <= 8) {
            row.fill('\0', int(rowBytes));
            for (unsigned x = 0; x < w; ++x) {
                const unsigned v = ((x / 3) * 5 + y * 3) & ((1u << bits) - 1);
                row[int(x * bits / 8)] = char(row[int(x * bits / 8)] | v << (8 - bits - (x * bits) % 8));
            }
        } else if (bits == 16) {
            for (unsigned x = 0; x < w; ++x)
                row += be16(((x / 4) * 0x0421 + y * 0x1234) & 0x7FFF);
        } else {
            for (unsigned p = 0; p < planes; ++p)
                for (unsigned x = 0; x < w; ++x)
                    row.append(char((x / 5) * (p + 3) + y * 7 + p * 40));
        }
        if (rowBytes < 8 && bits == 8)
            all += QByteArray(1, char(rowBytes)) + row; // a count the reader skips, the row unpacked
        else if (rowBytes < 8 && bits != 32)
            all += row;
        else
            all += pictRow(packBits(row, bits == 16 ? 2 : 1, runs, bits == 4 ? 2 : bits < 4 ? 8 : 1), rowBytes);
    }
    return all;
}

// A version 2 PICT file: the 512-byte header, picture size, frame, the
// version and header opcodes, a clip region, `ops`, the end opcode.
QByteArray pictFile(const QByteArray& ops, unsigned w, unsigned h)
{
    QByteArray f = QByteArray(512, '\0') + be16(0) + pictRect(w, h) + be16(0x0011) + be16(0x02FF) + be16(0x0C00) +
                   be16(0xFFFE) + be16(0) + be32(72 << 16) + be32(72 << 16) + pictRect(w, h) + be32(0) +
                   be16(0x001E) + be16(0x0001) + be16(10) + pictRect(w, h) + ops;
    if (f.size() & 1)
        f.append('\0');
    f += be16(0x00FF);
    f.replace(512, 2, be16(unsigned(f.size()) & 0xFFFF));
    return f;
}

// An indexed picture (PackBitsRect, or PackBitsRgn with a region) of 1 to
// 8 bits a pixel with a full colour table.
QByteArray pictIndexed(unsigned bits, unsigned w, unsigned h, bool runs = true, bool region = false)
{
    const unsigned rowBytes = (w * bits + 15) / 16 * 2;
    QByteArray op = be16(region ? 0x99 : 0x98) + be16(0x8000 | rowBytes) + pictPixMap(w, h, 0, bits, 1) +
                    pictColourTable(1u << bits) + pictRect(w, h) + pictRect(w, h) + be16(0);
    if (region)
        op += be16(10) + pictRect(w, h);
    return pictFile(op + pictRows(bits, w, h, rowBytes, 1, runs), w, h);
}

// A direct picture (DirectBitsRect) of 16 bits a pixel (packing type 3) or
// 32 (packing type 4, 3 or 4 planes).
QByteArray pictDirect(unsigned bits, unsigned w, unsigned h, unsigned planes = 3)
{
    const unsigned rowBytes = w * bits / 8;
    // FreeImage reads the rows with the row bytes its width gives.
    const unsigned readRowBytes = bits == 16 ? 2 * w : 4 * w;
    return pictFile(be16(0x9A) + be32(0xFF) + be16(0x8000 | rowBytes) +
                        pictPixMap(w, h, bits == 16 ? 3 : 4, bits, bits == 16 ? 3 : planes) + pictRect(w, h) +
                        pictRect(w, h) + be16(0) + pictRows(bits, w, h, readRowBytes, planes, true),
                    w, h);
}

// A version 1 picture: a 1-bit PackBitsRect (byte opcodes).
QByteArray pictVersion1(unsigned w, unsigned h)
{
    const unsigned rowBytes = (w + 15) / 16 * 2;
    QByteArray f = QByteArray(512, '\0') + be16(0) + pictRect(w, h) + QByteArray("\x11\x01\x98", 3) +
                   be16(rowBytes) + pictRect(w, h) + pictRect(w, h) + pictRect(w, h) + be16(0) +
                   pictRows(1, w, h, rowBytes, 1, true) + QByteArray(1, char(0xFF));
    f.replace(512, 2, be16(unsigned(f.size()) & 0xFFFF));
    return f;
}


class FormatChecksTest : public DocumentTest {
protected:
    // A file FreeImage writes in format fif, read back as bytes.
    QByteArray written(FIBITMAP* b, FREE_IMAGE_FORMAT fif, const char* name, int flags = 0)
    {
        const QString file = path(name);
        EXPECT_TRUE(save(b, fif, file, flags));
        return readFile(file);
    }
    static FIBITMAP* picture(int w, int h)
    {
        return rgb8(w, h, [](int x, int y) { return unsigned(x * 0x0B0705 + y * 0x031109) & 0xFFFFFFu; });
    }
    // A case's file written under its name, with the structure check and the
    // loader's check expected to take it or not: its path as FreeImage takes
    // it, and the format the loader reads it as (FIF_UNKNOWN when it is none
    // or the file could not be written).
    FREE_IMAGE_FORMAT checkedCase(const char* name, const QByteArray& data, bool loadable, QByteArray& p)
    {
        const QString file = path(name);
        p = QFile::encodeName(file);
        const FREE_IMAGE_FORMAT fif = writeFile(file, data) ? CLoadThread::ReadableFormat(p) : FIF_UNKNOWN;
        if (fif != FIF_UNKNOWN) {
            EXPECT_EQ(FrameHeaderLoadable(p.constData(), fif, CLoadThread::kMaxPixels), loadable);
            EXPECT_EQ(CLoadThread::SafeToLoad(p, fif), loadable);
        }
        return fif;
    }
};

// Each class of fault the fuzzing found, in the smallest file that shows it.
// Today's FreeImage crashes on these, never returns from them, or takes a
// gigabyte or more (the declared frame, a chunk's length) from a file of a
// few hundred bytes. The loader refuses each before FreeImage reads it: no
// bitmap, the series' "could not be loaded" message, no memory taken.
TEST_F(FormatChecksTest, FilesFreeImageCrashesHangsOrOverAllocatesOnAreRefused)
{
    // 24000 x 23000: just over the pixels the program takes.
    const quint32 w = 24000, h = 23000;
    ASSERT_GT((unsigned long long)w * h, CLoadThread::kMaxPixels);
    const QByteArray rle = written(rgb8(13, 7, [](int x, int) { return 0x102030u * unsigned(x); }), FIF_TARGA,
                                   "rle.tga", TARGA_SAVE_RLE);
    const QByteArray j2k = written(picture(64, 64), FIF_J2K, "small.j2k");
    const QByteArray jp2 = written(picture(64, 64), FIF_JP2, "small.jp2");
    FIBITMAP* photo = picture(64, 48);
    const QByteArray badExif = jpegWithExifCount(photo);
    FreeImage_Unload(photo);
    const QByteArray plainJpeg = written(picture(64, 48), FIF_JPEG, "plain.jpg", 90);
    QByteArray hugeJpeg = plainJpeg;
    const int sof = hugeJpeg.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    hugeJpeg.replace(sof + 5, 4, be16(h) + be16(w));
    const QByteArray ilbmFile = ilbm();
    const int cmapEnd = ilbmFile.indexOf("BODY");
    // PICT rows of far more than their room: 8-bit runs of 128 bytes for a
    // 65,535-byte count, 16-bit runs of 128 pixels, 32-bit runs for a
    // 254-byte count.
    QByteArray runs8, runs16, runs32;
    for (int i = 0; i < 32767; ++i)
        runs8.append(char(0x81)).append(char(7));
    runs8.append(char(0x80));
    for (int i = 0; i < 21845; ++i)
        runs16 += QByteArray(1, char(0x81)) + be16(0x7FFF);
    for (int i = 0; i < 127; ++i)
        runs32.append(char(0x81)).append(char(7));
    const QByteArray rects = pictRect(16, 16) + pictRect(16, 16) + be16(0);
    FIBITMAP* colour = picture(37, 23);
    const QByteArray logLuv = written(FreeImage_ConvertToRGBF(colour), FIF_TIFF, "logluv.tif", TIFF_LOGLUV);
    FreeImage_Unload(colour);
    const QByteArray icon = written(rgb8(20, 20, [](int x, int y) { return unsigned(x * 0x0B0705 + y * 0x031109); }, 8),
                                    FIF_ICO, "small.ico");

    struct SCase {
        const char* name;
        QByteArray data;
    };
    const SCase cases[] = {
        // Declared frames beyond the limit (FreeImage allocates them first).
        {"huge.dds", dds(w, h, 64)},
        {"huge.iff", iffForm(bmhd(w, h, 24) + iffChunk("BODY", bytes(64)))},
        {"huge_png.mng", mngOf(pngDeclaring(w, h), 16, 16)},
        {"huge_jpeg.mng", jng(hugeJpeg, 64, 48, true)},
        {"huge.j2k", withJpeg2000Size(j2k, 60000, 60000)},
        {"huge.jp2", withJpeg2000Size(jp2, 60000, 60000)},
        {"huge.xbm", xbm(60000, 60000, 4)},
        // Sun raster sides beyond 16 bits: a crash, a reader that never ends.
        {"wide.ras", sunRaster(65536, 16, 768)},
        {"tall.ras", sunRaster(16, 65536, 768)},
        // IFF chunks past the end of the file before the image data.
        {"colour_map_cut.iff", ilbmFile.left(500)},
        {"no_body.iff", ilbmFile.left(cmapEnd)},
        // A FORM length ending inside the colour map: the reader walks on.
        {"form_inside_chunk.iff", QByteArray("FORM") + be32(48) + ilbmFile.mid(8, cmapEnd - 8)},
        // MNG and JNG: EXIF data FreeImage's JPEG reader reads far outside of.
        {"exif_count.jng", jng(badExif, 64, 48, false)},
        {"exif_count.mng", jng(badExif, 64, 48, true)},
        // WBMP extension headers, XBM arrays shorter than the image.
        {"extension.wbmp", QByteArray("\x00\x80\x80\x80", 4)},
        {"short_array.xbm", xbm(16, 16, 31)},
        {"cut_value.xbm", xbm(16, 16, 31, ",0x")},
        // A run-length coded TGA whose identification field ends past the file.
        {"id_past_end.tga", rleTarga(rle, 0x80, 60)},
        // A true-colour Sun raster with an RGB colour map (a crash in the
        // header load), XBM values on the declaration's line (skipped: the
        // reader waits for more forever).
        {"colour_map.ras", sunRasterWithMap(24, 1)},
        {"same_line.xbm", xbm(16, 16, 32).replace("{\n", "{ ")},
        {"run_together.xbm", xbm(16, 16, 32).replace(",0x0c,0x31", ",0x00x31")},
        // A PBM width past 32 bits (wrapped to 7: rows written past the
        // bitmap), PCX lines shorter than the width (read past them).
        {"wide.pbm", QByteArray("P4\n21474836473 7\n") + bytes(14)},
        {"short_lines.pcx", pcx(61712, 3, 16)},
        // PICT: nothing but zeros after the frame (the reader looks for the
        // version opcode forever), in an empty file too.
        {"zeros.pct", QByteArray(1024, '\0')},
        {"empty.pct", QByteArray()},
        // A no-op and an opcode whose 32-bit length steps back to it: a loop.
        {"backward_length.pct", pictFile(be16(0x0000) + be16(0x00D0) + be32(0xFFFFFFF8), 16, 16)},
        // QuickTime data without a JPEG start, its length past the file:
        // the reader looks for one forever.
        {"quicktime_no_jpeg.pct", pictFile(be16(0x8200) + be32(0x7FFFFFFF) + bytes(64), 16, 16)},
        // Colour tables of 16,384 entries, of a picture and of a pattern:
        // written past the reader's table of 256 on its stack.
        {"colour_table.pct", pictFile(be16(0x98) + be16(0x8000 | 16) + pictPixMap(16, 1, 0, 8, 1) +
                                          pictColourTable(0x4000, 0x8000) + rects,
                                      16, 1)},
        {"pattern_colour_table.pct", pictFile(be16(0x12) + be16(1) + QByteArray(8, '\0') + be16(2) +
                                                  pictPixMap(8, 8, 0, 1, 1) + pictColourTable(0x4000, 0x8000),
                                              16, 16)},
        // Packed rows unpacking to megabytes past an 8-bit or 16-bit row.
        {"runs_past_row8.pct", pictFile(be16(0x98) + be16(0x8000 | 300) + pictPixMap(300, 1, 0, 8, 1) +
                                            pictColourTable(256) + rects + be16(65535) + runs8,
                                        300, 1)},
        {"runs_past_row16.pct", pictFile(be16(0x9A) + be32(0xFF) + be16(0x8000 | 400) +
                                             pictPixMap(200, 1, 3, 16, 3) + rects + be16(65535) + runs16,
                                         200, 1)},
        // 1-bit rows of 2 row bytes (not packed): the reader expands the
        // width's count of bytes, 8 pixels each, into a row of the width.
        {"expanded_past_row1.pct", pictFile(be16(0x98) + be16(0x8000 | 2) + pictPixMap(65000, 1, 0, 1, 1) +
                                                pictColourTable(2) + rects,
                                            65000, 1)},
        // 32-bit rows 16,384 pixels wide: the reader's 16-bit row bytes wrap
        // to 0, its row buffer holds nothing.
        {"planes_past_buffer32.pct", pictFile(be16(0x9A) + be32(0xFF) + be16(0x8000) +
                                                  pictPixMap(16384, 1, 4, 32, 3) + rects + QByteArray(1, char(254)) +
                                                  runs32,
                                              16384, 1)},
        // Bounds of 24,000 x 23,000 pixels.
        {"huge_bounds.pct", pictFile(be16(0x9A) + be32(0xFF) + be16(0x8000 | (4 * w & 0x7FFF)) +
                                         pictPixMap(w, h, 4, 32, 3) + rects,
                                     w, h)},
        // Run-length TGA packets past the image's last pixel (FreeImage
        // writes them past its bitmap: 1- and 3-pixel grey rows are 4 bytes
        // apart),
        // data ending before the image does (FreeImage reads on, from its
        // cache, for seconds on a large image), data too short for
        // FreeImage's cache to hold a pixel.
        {"runs_past_image.tga", greyRunsTarga(1, 64, QByteArray(1, '\x7F') + bytes(128))},
        {"runs_past_image_rle.tga", greyRunsTarga(3, 40, copies(50, 2) + greyRuns(1, 27))},
        {"data_ends_early.tga", greyRunsTarga(65535, 255, QByteArray(2000, '\0'))},
        {"packets_end_early.tga", greyRunsTarga(8, 2, QByteArray(1, '\x07') + bytes(8) + '\x07' + bytes(3))},
        {"tiny_cache.tga", greyRunsTarga(1, 1024, greyRuns(8, 128))},
        // An icon bitmap of a bit count FreeImage has no bitmap for (read as
        // rows of that many bits into one of 8), of a negative width or
        // height (rows of gigabytes read), a directory or bitmap header the
        // file does not hold.
        {"bit_count.ico", withIconHeader(icon, 14, 0x7F00, 2) + bytes(70000)},
        {"bit_count_12.ico", withIconHeader(icon, 14, 12, 2)},
        {"negative_width.ico", withIconHeader(icon, 4, quint32(-20), 4) + bytes(70000)},
        {"negative_height.ico", withIconHeader(icon, 8, quint32(-40), 4) + bytes(70000)},
        {"no_directory.ico", icon.left(12)},
        {"no_bitmap_header.ico", icon.left(28)},
        // An icon of 20,000 x 20,000 pixels of 32 bits (1.6 GB allocated
        // first) in a file of a few kilobytes; one whose rows end early.
        {"huge_declared.ico",
         withIconHeader(withIconHeader(withIconHeader(icon, 4, 20000, 4), 8, 40000, 4), 14, 32, 2)},
        {"rows_cut.ico", icon.left(6 + 16 + 40 + 1024 + 200)},
        // An icon header cut before its count, an empty icon, a Koala
        // picture cut short: FreeImage reads the rest from memory it never
        // wrote (different pixels at every load).
        {"count_cut.ico", icon.left(5)},
        {"empty.ico", QByteArray()},
        {"cut.koa", QByteArray("\x00\x60", 2) + bytes(18)},
        {"cut_without_address.koa", bytes(10000)},
        // A Radiance size line of a negative width, in either order (rows
        // of gigabytes read into the bitmap).
        {"negative_width.hdr", radiance("-Y 7 +X -3", 13, 7)},
        {"negative_width_x_first.hdr", radiance("+X 13 +Y -7", 13, 7)},
        // TIFF planes of samples of less than a byte, 1-bit samples more
        // than four a pixel (FreeImage stops on an assertion), four 4-bit
        // palette indices a pixel (a palette written that the bitmap lacks),
        // LogLuv data of one sample a pixel (three floats a pixel written
        // into a bitmap of one).
        {"planes_1bit.tif", smallTiff(37, 23, 1, 1, 1, 2)},
        {"planes_4bit_palette.tif", smallTiff(37, 23, 4, 1, 3, 2)},
        {"many_1bit_samples.tif", smallTiff(37, 23, 1, 128, 1, 1)},
        {"four_4bit_indices.tif", smallTiff(37, 23, 4, 4, 3, 1)},
        {"logluv_one_sample.tif", withTiffShort(logLuv, 277, 1)},
        // A sound first page whose thumbnail FreeImage decodes (even for a
        // load without pixels) and stops on an assertion for: the next
        // directory after an EXIF directory, the first sub-directory. A
        // thumbnail of 30,000 x 30,000 pixels (allocated first).
        {"thumbnail_planes_1bit.tif", withThumbnail(smallTiff(37, 23, 1, 1, 1, 2), false)},
        {"sub_directory_planes_1bit.tif", withThumbnail(smallTiff(37, 23, 1, 1, 1, 2), true)},
        {"huge_thumbnail.tif", withThumbnail(withTiffLong(withTiffLong(smallTiff(37, 23, 8, 1, 1, 1), 256, 30000),
                                                          257, 30000),
                                             false)},
        // CUT lines shorter than the width: more line ends than rows before
        // the pixels are there (FreeImage writes below its bitmap).
        {"short_lines.cut", cutFile(21, 9, 1)},
        // IFF PBM packets running past the bitmap (FreeImage writes them
        // whole), a no-op packet count last in the file (FreeImage reads it
        // again and again, forever), PBM or ILBM rows missing (read on after
        // the end, a byte at a time: seconds for a large image).
        {"packets_past_bitmap.lbm", pbmFile(20, 3, QByteArray(1, '\x7F') + bytes(128))},
        {"no_op_at_end.lbm", pbmFile(20, 3, packedRows(20, 2) + "\x80\x80")},
        {"rows_missing.lbm", pbmFile(20000, 20000, packedRows(20, 1))},
        {"rows_missing.iff", packedIlbm(20000, 20000, 1)},
        // An uncompressed SGI file ending before its data (FreeImage reads
        // on, a call a byte, for the whole image: seconds here).
        {"data_ends_early.sgi", sgiFile(12341, 14911, 1, 226)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        QByteArray p;
        const FREE_IMAGE_FORMAT fif = checkedCase(c.name, c.data, false, p);
        ASSERT_NE(fif, FIF_UNKNOWN);
        CPeakMemory memory;
        const SLoadResult r = loadWithin(file, std::chrono::seconds(30));
        ASSERT_TRUE(r.done) << "the loader did not return";
        EXPECT_EQ(r.bitmap, nullptr);
        EXPECT_LT(memory.GrowthMB(), 200) << "FreeImage read the file";
        CExposure e;
        EXPECT_FALSE(e.Load(file, r.bitmap));
        EXPECT_TRUE(progress.HasMessage(QString(c.name) + ": Datei konnte nicht geladen werden.", 1, 2));
        // Its metadata are read without FreeImage reading it either.
        CExposure metadata;
        metadata.SetFilePath(file);
        metadata.GetExif();
        EXPECT_LT(memory.GrowthMB(), 200) << "FreeImage read the file for its metadata";
    }
}

// Sound files of every format the checks look at load as FreeImage loads
// them: the same size, type, palette and pixels. Files FreeImage writes are
// written by it; the others are built here. The checks' limits sit where
// FreeImage's trouble starts: a 65,535-pixel-wide raster, an XBM holding
// exactly the values it needs (of shorts too), a TGA whose identification
// field ends at the image data.
TEST_F(FormatChecksTest, SoundFilesOfEachFormatLoadAsFreeImageLoadsThem)
{
    QByteArray shortsXbm = "#define t_width 16\n#define t_height 16\nstatic short t_bits[] = {\n";
    for (int i = 0; i < 16; ++i)
        shortsXbm += (i ? ",0x" : "0x") + QByteArray::number((i * 4099) & 0xFFFF, 16).rightJustified(4, '0');
    shortsXbm += "};\n";
    const QByteArray rle = written(rgb8(13, 7, [](int x, int) { return 0x102030u * unsigned(x); }), FIF_TARGA,
                                   "rle_source.tga", TARGA_SAVE_RLE);
    // 1-bit and greyscale versions of a picture.
    auto converted = [](FIBITMAP* colour, bool mono) {
        FIBITMAP* b = mono ? FreeImage_Threshold(colour, 128) : FreeImage_ConvertToGreyscale(colour);
        FreeImage_Unload(colour);
        return b;
    };
    auto floats = [](FIBITMAP* b) {
        FIBITMAP* f = FreeImage_ConvertToRGBF(b);
        FreeImage_Unload(b);
        return f;
    };
    auto fourBits = [](FIBITMAP* b) {
        FIBITMAP* f = FreeImage_ConvertTo4Bits(b);
        FreeImage_Unload(b);
        return f;
    };
    // The same TGA with a 16-byte identification field.
    QByteArray rleId = rle;
    rleId[0] = char(16);
    rleId.insert(18, QByteArray(16, 'i'));
    struct SCase {
        const char* name;
        QByteArray data;
    };
    const SCase cases[] = {
        {"small.dds", dds(16, 16, 16 * 16 * 4)},
        {"small.ras", sunRaster(16, 16, 16 * 16 * 3)},
        {"widest.ras", sunRaster(65535, 2, 65535 * 2 * 3)},
        {"small.iff", ilbm()},
        {"small.mng", mngOf(written(picture(16, 16), FIF_PNG, "inner.png"), 16, 16)},
        {"small.jng", written(picture(13, 7), FIF_JNG, "source.jng")},
        {"small_jpeg.mng", jng(written(picture(64, 48), FIF_JPEG, "inner.jpg", 90), 64, 48, true)},
        {"small.wbmp", written(converted(picture(13, 7), true), FIF_WBMP, "source.wbmp")},
        {"small.xbm", xbm(16, 16, 32)},
        {"odd.xbm", xbm(9, 3, 6)},
        {"shorts.xbm", shortsXbm},
        {"small.j2k", written(picture(64, 64), FIF_J2K, "source.j2k")},
        {"small.jp2", written(picture(64, 64), FIF_JP2, "source.jp2")},
        {"rle.tga", rle},
        {"rle_id.tga", rleId},
        {"palette.ras", sunRasterWithMap(8, 16)},
        {"no_brace.xbm", xbm(16, 16, 32).replace("{\n", "\n")},
        {"small.pbm", written(converted(picture(13, 7), true), FIF_PBMRAW, "source.pbm")},
        {"small.pgm", written(converted(picture(13, 7), false), FIF_PGM, "source.pgm", PNM_SAVE_ASCII)},
        {"small.ppm", written(picture(13, 7), FIF_PPMRAW, "source.ppm")},
        {"small.pcx", pcx(16, 3, 16)},
        {"odd.pcx", pcx(15, 1, 16)},
        // PICT: indexed pictures of 1, 2, 4 and 8 bits a pixel (packed; at
        // 8 bits also with one- and two-byte row counts and not packed,
        // below 8 row bytes; clipped by a region), direct ones of 16 bits
        // (packing type 3; not packed below 8 row bytes) and 32 bits
        // (packing type 4 in 3 or 4 planes), a version 1 bitmap. Rows of
        // 1, 2 and 4 bits fill whole units as FreeImage expands them.
        {"indexed1.pct", pictIndexed(1, 64, 5)},
        {"indexed2.pct", pictIndexed(2, 32, 4, false)},
        {"indexed4.pct", pictIndexed(4, 20, 4, false)},
        {"indexed8.pct", pictIndexed(8, 40, 9)},
        {"wide8.pct", pictIndexed(8, 300, 3)},
        {"unpacked8.pct", pictIndexed(8, 6, 4)},
        {"region8.pct", pictIndexed(8, 24, 3, true, true)},
        {"direct16.pct", pictDirect(16, 30, 5)},
        {"wide16.pct", pictDirect(16, 200, 2)},
        {"unpacked16.pct", pictDirect(16, 3, 3)},
        {"direct32.pct", pictDirect(32, 20, 4)},
        {"alpha32.pct", pictDirect(32, 20, 4, 4)},
        {"wide32.pct", pictDirect(32, 90, 2, 4)},
        {"version1.pct", pictVersion1(64, 3)},
        // Rows cut by the end of the file: FreeImage reads the rest as zeros.
        {"cut_rows.pct", pictIndexed(8, 40, 9).chopped(60)},
        // Run-length TGA of every depth FreeImage writes, widths with row
        // padding; packets crossing rows; a 1-pixel-wide image of one packet
        // a row (the least data FreeImage's cache takes).
        {"rle8.tga", written(converted(picture(37, 23), false), FIF_TARGA, "rle8_source.tga", TARGA_SAVE_RLE)},
        {"rle24.tga", written(picture(37, 23), FIF_TARGA, "rle24_source.tga", TARGA_SAVE_RLE)},
        {"rle32.tga", written(rgb8(37, 23, [](int x, int y) { return unsigned(x * 0x0B0705 + y * 0x031109); }, 32), FIF_TARGA, "rle32_source.tga", TARGA_SAVE_RLE)},
        {"runs_across_rows.tga", greyRunsTarga(20, 2, greyRuns(1, 30) + greyRuns(1, 10))},
        {"one_run_a_row.tga", greyRunsTarga(1, 1024, greyRuns(1024, 1))},
        // Icons of each depth FreeImage writes, one stored as PNG.
        {"mono.ico", written(converted(picture(19, 19), true), FIF_ICO, "mono_source.ico")},
        {"grey.ico", written(converted(picture(20, 20), false), FIF_ICO, "grey_source.ico")},
        {"colour.ico", written(picture(17, 17), FIF_ICO, "colour_source.ico")},
        {"alpha.ico", written(rgb8(32, 32, [](int x, int y) { return unsigned(x * 0x0B0705 + y * 0x03110900); }, 32),
                              FIF_ICO, "alpha_source.ico")},
        {"png.ico", iconOfPng(written(picture(48, 48), FIF_PNG, "icon_source.png"), 48, 48)},
        // Koala pictures holding their 10,001 bytes, after the load address
        // or without it.
        {"whole.koa", QByteArray("\x00\x60", 2) + bytes(10001)},
        {"whole_without_address.koa", bytes(10001, 5)},
        // The mask cut: FreeImage reads it only to make an alpha channel.
        {"mask_cut.ico", written(converted(picture(20, 20), false), FIF_ICO, "mask_cut_source.ico").chopped(40)},
        // Radiance files FreeImage writes (run-length rows), flat rows, the
        // size line of either order.
        {"rle.hdr", written(floats(picture(37, 9)), FIF_HDR, "rle_source.hdr")},
        {"flat.hdr", radiance("-Y 7 +X 13", 13, 7)},
        {"x_first.hdr", radiance("+X 7 +Y 13", 13, 7)},
        // TIFF layouts FreeImage reads: kinds it writes (LogLuv, CMYK, JPEG,
        // fax, 4-bit palette), planes of bytes, chunky samples of less than
        // a byte (four 1-bit ones: 4 bits a pixel; four 4-bit grey ones: 16).
        {"logluv.tif", written(floats(picture(37, 23)), FIF_TIFF, "logluv_source.tif", TIFF_LOGLUV)},
        {"cmyk.tif", written(rgb8(37, 23, [](int x, int y) { return unsigned(x * 0x0B0705 + y * 0x03110900); }, 32),
                             FIF_TIFF, "cmyk_source.tif", TIFF_CMYK)},
        {"jpeg.tif", written(picture(37, 23), FIF_TIFF, "jpeg_source.tif", TIFF_JPEG)},
        {"fax.tif", written(converted(picture(37, 23), true), FIF_TIFF, "fax_source.tif", TIFF_CCITTFAX4)},
        {"palette4.tif", written(fourBits(converted(picture(37, 23), false)), FIF_TIFF, "palette4_source.tif",
                                 TIFF_LZW)},
        {"planes_rgb.tif", smallTiff(37, 23, 8, 3, 2, 2)},
        {"planes_grey.tif", smallTiff(37, 23, 8, 1, 1, 2)},
        {"chunky_1bit.tif", smallTiff(37, 23, 1, 1, 1, 1)},
        {"chunky_4bit_palette.tif", smallTiff(37, 23, 4, 1, 3, 1)},
        {"four_1bit_samples.tif", smallTiff(37, 23, 1, 4, 1, 1)},
        {"four_4bit_grey_samples.tif", smallTiff(37, 23, 4, 4, 1, 1)},
        // Thumbnails FreeImage decodes, of layouts it reads.
        {"thumbnail.tif", withThumbnail(smallTiff(37, 23, 8, 1, 1, 1), false)},
        {"sub_directory.tif", withThumbnail(smallTiff(37, 23, 8, 3, 2, 2), true)},
        // CUT files: a line end after every row.
        {"small.cut", cutFile(21, 9, 21)},
        {"tall.cut", cutFile(7, 300, 7)},
        // IFF PBM rows packed one by one (odd widths padded to even), a
        // packed ILBM.
        {"packed.lbm", pbmFile(20, 9, packedRows(20, 9))},
        {"odd.lbm", pbmFile(21, 9, packedRows(22, 9))},
        {"packed.iff", packedIlbm(21, 9, 9)},
        // Uncompressed SGI files holding their data exactly.
        {"grey.sgi", sgiFile(19, 11, 1, 19 * 11)},
        {"rgb.sgi", sgiFile(19, 11, 3, 19 * 11 * 3)},
        {"rgba.sgi", sgiFile(19, 11, 4, 19 * 11 * 4)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        QByteArray p;
        const FREE_IMAGE_FORMAT fif = checkedCase(c.name, c.data, true, p);
        ASSERT_NE(fif, FIF_UNKNOWN);
        FIBITMAP* expected = FreeImage_Load(fif, p.constData(), 0);
        ASSERT_NE(expected, nullptr);
        const SLoadResult r = loadWithin(file, std::chrono::seconds(30));
        ASSERT_TRUE(r.done);
        // A strip that no rescale makes usable (65535 x 2: raised to 500
        // pixels it would be 8 gigapixels) passes the checks of its format,
        // and the loader refuses it for its size.
        unsigned W = 0, H = 0;
        RescaledSides(FreeImage_GetWidth(expected), FreeImage_GetHeight(expected), -1.0f, 100.0, W, H);
        if (std::min(W, H) < 500) {
            EXPECT_EQ(r.bitmap, nullptr);
            EXPECT_TRUE(progress.HasMessage(
                QString(c.name) + ": Die geladene Bilddatei hat eine zu geringe Auflösung.", 1, 2));
            FreeImage_Unload(expected);
            continue;
        }
        ASSERT_NE(r.bitmap, nullptr);
        EXPECT_EQ(FreeImage_GetImageType(r.bitmap), FreeImage_GetImageType(expected));
        EXPECT_EQ(FreeImage_GetBPP(r.bitmap), FreeImage_GetBPP(expected));
        ASSERT_EQ(FreeImage_GetWidth(r.bitmap), FreeImage_GetWidth(expected));
        ASSERT_EQ(FreeImage_GetHeight(r.bitmap), FreeImage_GetHeight(expected));
        ASSERT_EQ(FreeImage_GetPitch(r.bitmap), FreeImage_GetPitch(expected));
        EXPECT_EQ(FreeImage_GetColorsUsed(r.bitmap), FreeImage_GetColorsUsed(expected));
        if (FreeImage_GetColorsUsed(expected)) {
            EXPECT_EQ(std::memcmp(FreeImage_GetPalette(r.bitmap), FreeImage_GetPalette(expected),
                                  FreeImage_GetColorsUsed(expected) * sizeof(RGBQUAD)),
                      0);
        }
        const size_t line = FreeImage_GetLine(expected);
        for (unsigned y = 0; y < FreeImage_GetHeight(expected); ++y)
            ASSERT_EQ(std::memcmp(FreeImage_GetScanLine(r.bitmap, int(y)), FreeImage_GetScanLine(expected, int(y)),
                                  line),
                      0)
                << "row " << y;
        FreeImage_Unload(expected);
        FreeImage_Unload(r.bitmap);
    }
}

} // namespace

namespace {

// A 32-bit PICT (DirectBitsRect, packing type 4) of w x h pixels in 3
// planes, with the given packed rows (their count bytes included).
QByteArray pict32(unsigned w, unsigned h, const QByteArray& rows)
{
    return pictFile(be16(0x9A) + be32(0xFF) + be16(0x8000 | (4 * w)) + pictPixMap(w, h, 4, 32, 3) + pictRect(w, h) +
                        pictRect(w, h) + be16(0) + rows,
                    w, h);
}

} // namespace

// FreeImage unpacks each row of a 32-bit PICT into one buffer, allocated
// once and never cleared, and reads the row's planes from it: a row that
// unpacks to fewer bytes than its planes take leaves the rest as the rows
// before left it, and a first row that does so gives pixels of uninitialised
// memory (a picture of garbage, different at each load). Such a file is
// refused as damaged. A later short row repeats the tail of the row before
// in FreeImage's buffer: that file loads, every pixel from the file.
TEST_F(FormatChecksTest, ThirtyTwoBitPictRowsUnpackingShort)
{
    const unsigned w = 20, h = 4, rowBytes = 4 * w;
    const QByteArray full = pictRows(32, w, h, rowBytes, 3, true);
    // Row y of `full`, with its count byte.
    auto row = [&](unsigned y) {
        int at = 0;
        for (unsigned i = 0; i < y; ++i)
            at += 1 + int(quint8(full[at]));
        return full.mid(at, 1 + int(quint8(full[at])));
    };
    auto rowsWith = [&](unsigned y, const QByteArray& replacement) {
        QByteArray rows;
        for (unsigned i = 0; i < h; ++i)
            rows += i == y ? replacement : row(i);
        return rows;
    };
    // A literal of 10 bytes: 50 of the row's 60 plane bytes missing; a
    // run of 30 and a literal of 20; no bytes at all.
    const QByteArray shortRow = pictRow(QByteArray(1, char(9)) + bytes(10), rowBytes);
    const QByteArray shortRuns = pictRow(QByteArray(1, char(257 - 30)) + 'r' + char(19) + bytes(20), rowBytes);
    const QByteArray emptyRow = pictRow(QByteArray(), rowBytes);
    const QByteArray sound = pict32(w, h, full);
    // The file cut inside a row's literal: the reader reads what is left.
    const int rowsAt = sound.indexOf(full);
    ASSERT_GT(rowsAt, 0);
    const int secondRowAt = rowsAt + int(row(0).size());

    struct SCase {
        const char* name;
        QByteArray data;
        bool loadable;
    };
    const SCase cases[] = {
        {"short_first_row32.pct", pict32(w, h, rowsWith(0, shortRow)), false},
        {"short_runs_first_row32.pct", pict32(w, h, rowsWith(0, shortRuns)), false},
        {"empty_first_row32.pct", pict32(w, h, rowsWith(0, emptyRow)), false},
        {"cut_first_row32.pct", sound.left(rowsAt + 8), false},
        {"cut_before_rows32.pct", sound.left(rowsAt), false},
        {"short_later_row32.pct", pict32(w, h, rowsWith(2, shortRow)), true},
        {"empty_later_row32.pct", pict32(w, h, rowsWith(1, emptyRow)), true},
        {"cut_second_row32.pct", sound.left(secondRowAt + 8), true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        QByteArray p;
        ASSERT_EQ(checkedCase(c.name, c.data, c.loadable, p), FIF_PICT);
        const SLoadResult r = loadWithin(file, std::chrono::seconds(30));
        ASSERT_TRUE(r.done);
        if (!c.loadable) {
            EXPECT_EQ(r.bitmap, nullptr);
            CExposure e;
            EXPECT_FALSE(e.Load(file, r.bitmap));
            EXPECT_TRUE(progress.HasMessage(QString(c.name) + ": Datei konnte nicht geladen werden.", 1, 2));
            continue;
        }
        // Loaded as FreeImage loads it; the short row's pixels past its data
        // are the row above's (the bitmap is stored bottom-up).
        ASSERT_NE(r.bitmap, nullptr);
        FIBITMAP* expected = FreeImage_Load(FIF_PICT, p.constData(), 0);
        ASSERT_NE(expected, nullptr);
        ASSERT_EQ(FreeImage_GetBPP(r.bitmap), 32u);
        for (unsigned y = 0; y < h; ++y)
            EXPECT_EQ(std::memcmp(FreeImage_GetScanLine(r.bitmap, int(y)), FreeImage_GetScanLine(expected, int(y)),
                                  4 * w),
                      0)
                << "row " << y;
        if (std::string(c.name) == "short_later_row32.pct") {
            const BYTE* shortened = FreeImage_GetScanLine(r.bitmap, int(h - 1 - 2));
            const BYTE* above = FreeImage_GetScanLine(r.bitmap, int(h - 1 - 1));
            EXPECT_EQ(shortened[FI_RGBA_RED], quint8(bytes(10)[0]));
            EXPECT_EQ(std::memcmp(shortened + 4 * 10, above + 4 * 10, 4 * (w - 10)), 0);
        }
        FreeImage_Unload(expected);
        FreeImage_Unload(r.bitmap);
    }
}

// FreeImage reads a PICT colour table into a table on its stack that it
// never clears, and copies as many of its entries as the table counts into
// the palette of a picture of up to 8 bits a pixel: an index below the count
// that no entry gives (another entry giving its index twice) is a colour of
// whatever the stack held. Such a file is refused as damaged; a table of
// fewer entries than the picture's indices leaves the rest of the palette
// as FreeImage makes it (grey) and loads.
TEST_F(FormatChecksTest, PictPaletteEntriesTheTableDoesNotGive)
{
    const unsigned w = 40, h = 3, rowBytes = w;
    auto indexed = [&](const QByteArray& table) {
        return pictFile(be16(0x98) + be16(0x8000 | rowBytes) + pictPixMap(w, h, 0, 8, 1) + table + pictRect(w, h) +
                            pictRect(w, h) + be16(0) + pictRows(8, w, h, rowBytes, 1, true),
                        w, h);
    };
    // Entry i of a table at byte 8 + 8 i, its index first.
    QByteArray repeated = pictColourTable(256);
    repeated.replace(8 + 8 * 6, 2, be16(5));
    QByteArray lastMissing = pictColourTable(16);
    lastMissing.replace(8 + 8 * 15, 2, be16(0));
    struct SCase {
        const char* name;
        QByteArray data;
        bool loadable;
    };
    const SCase cases[] = {
        {"index_given_twice.pct", indexed(repeated), false},
        {"last_index_missing.pct", indexed(lastMissing), false},
        {"short_table.pct", indexed(pictColourTable(16)), true},
        {"device_table.pct", indexed(pictColourTable(256, 0x8000)), true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray p;
        ASSERT_EQ(checkedCase(c.name, c.data, c.loadable, p), FIF_PICT);
        const SLoadResult r = loadWithin(path(c.name), std::chrono::seconds(30));
        ASSERT_TRUE(r.done);
        EXPECT_EQ(r.bitmap != nullptr, c.loadable);
        if (r.bitmap) {
            ASSERT_EQ(FreeImage_GetBPP(r.bitmap), 8u);
            // The table's colours (the second entry: 0x3F1B, 0x5777,
            // 0xFEFE), past its entries FreeImage's grey palette.
            const RGBQUAD* palette = FreeImage_GetPalette(r.bitmap);
            EXPECT_EQ(palette[1].rgbRed, 0x3F);
            EXPECT_EQ(palette[1].rgbGreen, 0x57);
            EXPECT_EQ(palette[1].rgbBlue, 0xFE);
            if (std::string(c.name) == "short_table.pct") {
                EXPECT_EQ(palette[200].rgbRed, 200);
                EXPECT_EQ(palette[200].rgbBlue, 200);
            }
            FreeImage_Unload(r.bitmap);
        }
    }
}
