#include "document/loader/psdcheck.h"

#include "document/loader/formatchecks.h"
#include "document/loader/mappedfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The file's big-endian numbers, read only inside the file.
struct SPsdBytes {
    const unsigned char* data;
    uint64_t size;

    uint64_t number(uint64_t at, unsigned width) const
    {
        uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i)
            v = v << 8 | data[at + i];
        return v;
    }
    // Whether `length` bytes from `at` lie inside the file.
    bool holds(uint64_t at, uint64_t length) const { return at <= size && length <= size - at; }
};

// Image resources FreeImage reads beyond their length.
constexpr unsigned kThumbnailOld = 1033; // thumbnail, blue and red swapped
constexpr unsigned kThumbnail = 1036;
constexpr unsigned kExif = 1058;
constexpr unsigned kExif3 = 1059; // "EXIF data 3"
// A thumbnail resource: format, width, height, row bytes, total size,
// compressed size, bits per pixel, planes; then the JPEG data.
constexpr uint64_t kThumbnailHeader = 28;

// Whether FreeImage reads the image resource `id` of `length` bytes at `at`
// without harm.
bool resourceReadable(const SPsdBytes& f, unsigned id, uint64_t at, uint64_t length, unsigned long long maxPixels)
{
    const unsigned char* data = f.data + at;
    if (id == kThumbnail || id == kThumbnailOld) {
        // Shorter than its header, FreeImage reads the header past the
        // resource and seeks back into it: for ever.
        if (length == 0)
            return true;
        if (length < kThumbnailHeader)
            return false;
        const uint64_t format = f.number(at, 4);
        const uint64_t width = f.number(at + 4, 4);
        const uint64_t height = f.number(at + 8, 4);
        const uint64_t rowBytes = f.number(at + 12, 4);
        const uint64_t bitsPerPixel = f.number(at + 24, 2);
        const uint64_t pixels = length - kThumbnailHeader;
        if (format == 1) {
            // JPEG, decoded as a JPEG file. Where its decoder gives up,
            // FreeImage looks for the next "8BIM" from inside the data on and
            // reads a resource there, however far it reaches.
            static const unsigned char kSignature[] = {'8', 'B', 'I', 'M'};
            const unsigned char* end = data + length;
            for (const unsigned char* p = data; p + 4 <= end; ++p) {
                p = static_cast<const unsigned char*>(std::memchr(p, '8', size_t(end - p)));
                if (!p || p + 4 > end)
                    break;
                if (std::memcmp(p, kSignature, 4) == 0)
                    return false;
            }
            return JpegBytesSafeForFreeImage(data + kThumbnailHeader, size_t(pixels), maxPixels);
        }
        // Raw pixels: FreeImage reads row bytes x height bytes from the file
        // into a buffer and a bitmap of the header's bit depth, then copies
        // three bytes a pixel from the one to the other, whatever the row
        // bytes and the bit depth say. Only 24-bit rows, as many bytes as the
        // resource holds, are read within both.
        return bitsPerPixel == 24 && width >= 1 && height >= 1 && width * height <= maxPixels &&
               rowBytes >= width * 3 && height <= pixels / rowBytes;
    }
    // FreeImage has no reader for it: it stops on an assertion (the
    // program aborts) when the block holds anything.
    if (id == kExif3)
        return length == 0;
    if (id == kExif) {
        // A TIFF header without room for the first directory's offset:
        // FreeImage takes the offset from beyond the block.
        const bool tiff = length >= 4 && ((std::memcmp(data, "II*\0", 4) == 0) || std::memcmp(data, "MM\0*", 4) == 0);
        if (tiff && length < 8)
            return false;
        return ExifBlockSafeForFreeImage(data, size_t(length));
    }
    return true;
}

// Whether FreeImage unpacks the RLE-packed row of `count` bytes at `row`
// into a row of `rowBytes` bytes without harm. PackBits: a header n < 128
// followed by n + 1 literal bytes, n > 128 followed by one byte repeated
// 257 - n times, 128 alone a no-op. FreeImage takes a literal or run that
// needs more bytes than the row's count leaves, and any packet after the
// row has overflowed (it clips a packet at the row's end but counts it
// whole), as a copy of a negative length.
// `given` receives the bytes of the row the packets fill (at most the row).
bool packedRowReadable(const unsigned char* row, uint64_t count, uint64_t rowBytes, uint64_t& given)
{
    uint64_t i = 0, unpacked = 0;
    while (i < count) {
        if (unpacked > rowBytes)
            return false;
        const unsigned n = row[i++];
        if (n < 128) {
            i += n + 1;
            unpacked += n + 1;
        } else if (n > 128) {
            i += 1;
            unpacked += 257 - n;
        }
    }
    given = std::min(unpacked, rowBytes);
    return i == count;
}

} // namespace

bool PsdBytesSafeForFreeImage(const unsigned char* data, size_t size, unsigned long long maxPixels)
{
    const SPsdBytes f{data, data ? uint64_t(size) : 0};
    // Header: signature, version (2: PSB), 6 reserved bytes, channels,
    // height, width, depth, colour mode.
    if (!f.holds(0, 26) || std::memcmp(f.data, "8BPS", 4) != 0)
        return false;
    const uint64_t version = f.number(4, 2);
    if (version != 1 && version != 2)
        return false;
    const bool psb = version == 2;
    const uint64_t channels = f.number(12, 2);
    const uint64_t height = f.number(14, 4);
    const uint64_t width = f.number(18, 4);
    const uint64_t depth = f.number(22, 2);
    const uint64_t maxSide = psb ? 300000 : 30000;
    if (channels < 1 || channels > 56 || height < 1 || height > maxSide || width < 1 || width > maxSide ||
        width * height > maxPixels)
        return false;
    if (depth != 1 && depth != 8 && depth != 16 && depth != 32)
        return false;

    uint64_t at = 26;
    // Colour mode data.
    if (!f.holds(at, 4) || !f.holds(at + 4, f.number(at, 4)))
        return false;
    at += 4 + f.number(at, 4);

    // Image resources: "8BIM", id, a Pascal name
    // padded to even length, the data's length, the data padded to even.
    if (!f.holds(at, 4))
        return false;
    const uint64_t resources = f.number(at, 4);
    at += 4;
    if (!f.holds(at, resources))
        return false;
    const uint64_t resourcesEnd = at + resources;
    for (uint64_t r = at; r < resourcesEnd;) {
        if (resourcesEnd - r < 12)
            return false;
        // Past a block of another signature FreeImage looks for the next
        // "8BIM" byte by byte: it reads a block's data as blocks of its own.
        if (std::memcmp(f.data + r, "8BIM", 4) != 0)
            return false;
        const unsigned id = unsigned(f.number(r + 4, 2));
        const uint64_t name = (uint64_t(f.data[r + 6]) + 2) & ~uint64_t(1);
        const uint64_t lengthAt = r + 6 + name;
        if (lengthAt > resourcesEnd || resourcesEnd - lengthAt < 4)
            return false;
        const uint64_t length = f.number(lengthAt, 4);
        const uint64_t dataAt = lengthAt + 4;
        if (length > resourcesEnd - dataAt)
            return false;
        if (!resourceReadable(f, id, dataAt, length, maxPixels))
            return false;
        r = dataAt + length + (length & 1);
    }
    at = resourcesEnd;

    // Layer and mask information: its length (8 bytes in PSB), then the
    // layer information's length in as many bytes.
    const unsigned lengthBytes = psb ? 8 : 4;
    if (!f.holds(at, lengthBytes))
        return false;
    const uint64_t layers = f.number(at, lengthBytes);
    at += lengthBytes;
    if (!f.holds(at, layers))
        return false;
    if (layers > 0 && (layers < lengthBytes || f.number(at, lengthBytes) > layers - lengthBytes))
        return false;
    at += layers;

    // Image data: compression, then the channels' planes one after another.
    if (!f.holds(at, 2))
        return false;
    const uint64_t compression = f.number(at, 2);
    at += 2;
    const uint64_t rows = channels * height;
    const uint64_t rowBytes = (width * depth + 7) / 8;
    // Raw: every channel's rows. FreeImage takes the whole bitmap first
    // and leaves empty what a file cut short lacks.
    if (compression == 0)
        return rows <= (f.size - at) / rowBytes;
    if (compression != 1)
        return false;
    // RLE: a byte count per row of every channel (4 bytes each in PSB),
    // then the packed rows.
    const unsigned countBytes = psb ? 4 : 2;
    if (!f.holds(at, rows * countBytes))
        return false;
    // The rows must fill most of the picture (three quarters): FreeImage
    // takes the whole bitmap first and leaves empty what a row's packets do
    // not fill (rows of two bytes each made a 138 KB file of 23000 x 23000
    // pixels that opened, after 16 CPU seconds and 1.5 GB, as a picture of
    // nothing).
    uint64_t row = at + rows * countBytes, filled = 0;
    for (uint64_t i = 0; i < rows; ++i) {
        const uint64_t count = f.number(at + i * countBytes, countBytes);
        uint64_t given = 0;
        if (!f.holds(row, count) || !packedRowReadable(f.data + row, count, rowBytes, given))
            return false;
        filled += given;
        row += count;
    }
    return 4 * filled >= 3 * rows * rowBytes;
}

bool PsdSafeForFreeImage(const char* path, unsigned long long maxPixels)
{
    const CMappedFile f(path);
    return !f.data() || PsdBytesSafeForFreeImage(f.data(), f.size(), maxPixels);
}
