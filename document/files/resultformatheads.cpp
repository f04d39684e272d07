#include "document/files/resultformatheads.h"

#include "document/loader/bitmapmetadata.h"
#include "document/loader/resultmetadata.h"

#include <QList>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include <zlib.h>

namespace ResultImageWriter::detail {

namespace {

void Log(const QString& line) { std::printf("%s\n", line.toUtf8().constData()); }

// A JPEG file holds a colour profile in segments of 65519 bytes, each
// numbered and naming their count. FreeImage's writer names one segment
// more than it writes when the profile fills its segments exactly, and
// readers then drop the whole profile.
constexpr DWORD kIccSegmentBytes = 65519;

// The keyword and text of a tEXt, zTXt or iTXt chunk (decompressed); false
// for another chunk or a damaged one.
bool PngChunkText(const PngEncoder::SChunk& chunk, QByteArray& keyword, QByteArray& text)
{
    const QByteArray& d = chunk.data;
    const qsizetype end = d.indexOf('\0');
    if (end <= 0)
        return false;
    keyword = d.left(end);
    bool compressed = false;
    qsizetype at = end + 1;
    if (chunk.type == "tEXt") {
    } else if (chunk.type == "zTXt") {
        if (at >= d.size() || d[at] != 0)
            return false;
        compressed = true;
        ++at;
    } else if (chunk.type == "iTXt") {
        if (at + 2 > d.size() || (d[at] != 0 && d[at + 1] != 0))
            return false;
        compressed = d[at] != 0;
        at += 2;
        for (int field = 0; field < 2; ++field) { // language tag, translated keyword
            const qsizetype zero = d.indexOf('\0', at);
            if (zero < 0)
                return false;
            at = zero + 1;
        }
    } else {
        return false;
    }
    if (!compressed) {
        text = d.mid(at);
        return true;
    }
    // zlib stream of the text; the raw profiles Exiv2 writes are at most a
    // few times their 64 KB blocks.
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    QByteArray out;
    char buffer[16384];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(d.constData() + at));
    zs.avail_in = uInt(d.size() - at);
    int result = Z_OK;
    while (result == Z_OK && out.size() < (qsizetype(64) << 20)) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        result = inflate(&zs, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
    }
    inflateEnd(&zs);
    if (result != Z_STREAM_END)
        return false;
    text = std::move(out);
    return true;
}

// The bytes of a raw profile text as Exiv2 (and ImageMagick) write it:
// "\n<name>\n<length>\n" and the bytes in hexadecimal digits, in lines. Empty
// when the text does not hold as many bytes as it states.
QByteArray RawProfileBytes(const QByteArray& text)
{
    const QList<QByteArray> head = text.left(256).split('\n');
    if (head.size() < 4 || !head[0].isEmpty())
        return QByteArray();
    bool ok = false;
    const qsizetype length = head[2].trimmed().toLongLong(&ok);
    if (!ok || length <= 0 || length > text.size() / 2)
        return QByteArray();
    const qsizetype start = head[0].size() + head[1].size() + head[2].size() + 3;
    QByteArray digits;
    digits.reserve(2 * length);
    for (qsizetype i = start; i < text.size() && digits.size() < 2 * length; ++i) {
        const char c = text[i];
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits.append(c);
        else if (!std::isspace(static_cast<unsigned char>(c)))
            return QByteArray();
    }
    if (digits.size() != 2 * length)
        return QByteArray();
    return QByteArray::fromHex(digits);
}

// The chunks of a PNG file in memory but its header, image data and end, in
// their order; false for a file of another layout.
bool PngAncillaryChunks(const QByteArray& png, std::vector<PngEncoder::SChunk>& chunks)
{
    if (!png.startsWith("\x89PNG\r\n\x1a\n"))
        return false;
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const auto* p = reinterpret_cast<const uchar*>(png.constData() + at);
        const qsizetype length = qsizetype(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
        if (length > png.size() - at - 12)
            return false;
        const QByteArray type = png.mid(at + 4, 4);
        if (type == "IEND")
            return true;
        if (type != "IHDR" && type != "IDAT")
            chunks.push_back({type, png.mid(at + 8, length)});
        at += 12 + length;
    }
    return false;
}

// A small bitmap (side x side pixels) with the metadata, resolution and
// colour profile of `dib`: the library writes it with the segments or
// chunks it writes for them, without the picture.
FIBITMAP* MetadataCarrier(FIBITMAP* dib, FREE_IMAGE_TYPE type, int side, int bpp)
{
    FIBITMAP* carrier = FreeImage_AllocateT(type, side, side, bpp);
    if (!carrier)
        return nullptr;
    CopyMetadataResolutionAndProfile(carrier, dib);
    return carrier;
}

} // namespace

bool IccFillsJpegSegments(FIBITMAP* dib)
{
    const FIICCPROFILE* icc = FreeImage_GetICCProfile(dib);
    return icc && icc->data && icc->size > 0 && icc->size % kIccSegmentBytes == 0;
}

void CountIccSegments(QByteArray& jpeg)
{
    auto* data = reinterpret_cast<unsigned char*>(jpeg.data());
    const size_t size = size_t(jpeg.size());
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return;
    // The segments before the first scan; the profile's among them.
    std::vector<size_t> counts;
    size_t at = 2;
    while (at + 4 <= size && data[at] == 0xFF && data[at + 1] != 0xDA) {
        const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || length > size - at - 2)
            break;
        if (data[at + 1] == 0xE2 && length >= 2 + 14 && std::memcmp(data + at + 4, "ICC_PROFILE", 12) == 0)
            counts.push_back(at + 4 + 13);
        at += 2 + length;
    }
    for (size_t c : counts)
        data[c] = BYTE(counts.size());
}

unsigned DLL_CALLCONV SinkWrite(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    auto* sink = static_cast<SMemorySink*>(handle);
    const qint64 bytes = qint64(size) * count;
    if (sink->failed || !sink->Reach(sink->pos + bytes))
        return 0;
    std::memcpy(sink->bytes.data() + sink->pos, buffer, size_t(bytes));
    sink->pos += bytes;
    return count;
}

unsigned DLL_CALLCONV SinkRead(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    auto* sink = static_cast<SMemorySink*>(handle);
    if (size == 0 || sink->failed)
        return 0;
    const qint64 whole = std::min<qint64>(count, (sink->bytes.size() - sink->pos) / size);
    if (whole <= 0)
        return 0;
    std::memcpy(buffer, sink->bytes.constData() + sink->pos, size_t(whole * size));
    sink->pos += whole * size;
    return unsigned(whole);
}

int DLL_CALLCONV SinkSeek(fi_handle handle, long offset, int origin)
{
    auto* sink = static_cast<SMemorySink*>(handle);
    const qint64 base = origin == SEEK_CUR ? sink->pos : origin == SEEK_END ? sink->bytes.size() : 0;
    const qint64 target = base + offset;
    if (sink->failed || target < 0) {
        sink->failed = true;
        return -1;
    }
    sink->pos = target;
    return 0;
}

long DLL_CALLCONV SinkTell(fi_handle handle) { return long(static_cast<SMemorySink*>(handle)->pos); }

bool PngResultChunks(FIBITMAP* dib, int flags, const QDateTime& saveTime, std::vector<PngEncoder::SChunk>& chunks)
{
    FIBITMAP* pixel = MetadataCarrier(dib, FIT_RGB16, 1, 48);
    if (!pixel)
        return false;
    bool ok = false;
    try {
        SMemorySink sink;
        FreeImageIO memory{SinkRead, SinkWrite, SinkSeek, SinkTell};
        ok = FreeImage_SaveToHandle(FIF_PNG, pixel, &memory, static_cast<fi_handle>(&sink), flags) && !sink.failed;
        if (ok && HasResultMetadata(dib) && !WriteMetadataWithExiv2(sink.bytes, dib))
            Log(QStringLiteral("Result: its metadata could not be written, the picture is saved without"));
        std::vector<PngEncoder::SChunk> found;
        ok = ok && PngAncillaryChunks(sink.bytes, found);
        bool exifFound = false;
        for (PngEncoder::SChunk& chunk : found) {
            QByteArray keyword, text;
            if (chunk.type == "tIME" || chunk.type == "eXIf")
                continue;
            if (PngChunkText(chunk, keyword, text) && keyword == "Raw profile type exif") {
                // "Exif\0\0" and the TIFF structure; eXIf holds the structure.
                // Exiv2 puts the result's first; a later one is a comment of
                // the master (a PNG file of the old kind) and out of date.
                const QByteArray exif = RawProfileBytes(text);
                if (!exifFound && exif.startsWith(QByteArray("Exif\0\0", 6)) && exif.size() > 6 + 8) {
                    chunks.push_back({"eXIf", exif.mid(6)});
                    exifFound = true;
                }
                continue;
            }
            chunks.push_back(std::move(chunk));
        }
        const QDateTime utc = saveTime.toUTC();
        QByteArray time(7, '\0');
        time[0] = char(utc.date().year() >> 8);
        time[1] = char(utc.date().year());
        time[2] = char(utc.date().month());
        time[3] = char(utc.date().day());
        time[4] = char(utc.time().hour());
        time[5] = char(utc.time().minute());
        time[6] = char(utc.time().second());
        chunks.push_back({"tIME", time});
    } catch (...) {
        ok = false;
    }
    FreeImage_Unload(pixel);
    return ok;
}

bool JpegResultHead(FIBITMAP* dib, int flags, const QByteArray& iptcDeclaration, QByteArray& head)
{
    FIBITMAP* block = MetadataCarrier(dib, FIT_BITMAP, 16, 24);
    if (!block)
        return false;
    bool ok = false;
    try {
        SMemorySink sink;
        FreeImageIO memory{SinkRead, SinkWrite, SinkSeek, SinkTell};
        ok = FreeImage_SaveToHandle(FIF_JPEG, block, &memory, static_cast<fi_handle>(&sink), flags) && !sink.failed;
        QByteArray& file = sink.bytes;
        if (ok && IccFillsJpegSegments(dib))
            CountIccSegments(file);
        if (ok && !iptcDeclaration.isEmpty() && !InsertIptcRecordIntoJpeg(file, iptcDeclaration))
            Log(QStringLiteral("JPEG result: no room for the IPTC character set"));
        // Up to the first segment that is neither an application segment
        // nor a comment.
        const auto* data = reinterpret_cast<const uchar*>(file.constData());
        qsizetype at = 2;
        ok = ok && file.size() >= 4 && data[0] == 0xFF && data[1] == 0xD8;
        while (ok && at + 4 <= file.size() && data[at] == 0xFF &&
               ((data[at + 1] >= 0xE0 && data[at + 1] <= 0xEF) || data[at + 1] == 0xFE))
            at += 2 + (qsizetype(data[at + 2]) << 8 | data[at + 3]);
        ok = ok && at + 2 <= file.size() && data[at] == 0xFF;
        if (ok)
            head = file.left(at);
    } catch (...) {
        ok = false;
    }
    FreeImage_Unload(block);
    return ok;
}


} // namespace ResultImageWriter::detail
