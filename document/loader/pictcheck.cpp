// A walk through a Macintosh PICT file as FreeImage's PICT reader takes it:
// its opcodes up to the first bitmap, the bitmap's header and every packed
// row, with the reader's own arithmetic (its 16-bit row bytes, its way of
// counting a row's bytes, the pixels it writes for each run and literal).
// Where the reader would write or read outside its buffers or never end,
// the file is refused.

#include "document/loader/formatchecks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// The data length FreeImage skips for an opcode below 0xA2 that it does not
// read itself: a fixed count, or a 16-bit length before the data (kWordLength).
constexpr int kWordLength = -1;
int opcodeDataLength(unsigned op)
{
    switch (op) {
    case 0x02: case 0x09: case 0x0A: case 0x10: case 0x20: return 8;
    case 0x03: case 0x05: case 0x08: case 0x0D: case 0x15: case 0x16: case 0x23: case 0xA0: return 2;
    case 0x04: case 0x11: return 1;
    case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x0E: case 0x0F: case 0x21: return 4;
    case 0x1A: case 0x1B: case 0x1D: case 0x1F: case 0x22: return 6;
    default: break;
    }
    if ((op >= 0x24 && op <= 0x27) || (op >= 0x2C && op <= 0x2F) || (op >= 0x92 && op <= 0x97) ||
        (op >= 0x9B && op <= 0x9F))
        return kWordLength;
    if (op >= 0x30 && op <= 0x57)
        return (op & 0x0F) < 8 ? 8 : 0;
    if (op >= 0x60 && op <= 0x6F)
        return (op & 0x0F) < 8 ? 12 : 4;
    return 0;
}

// The pixels FreeImage's reader unpacks `units` bytes of 1, 2 or 4 bits a
// pixel into (one byte each), and the bytes it reads for them: for a count
// that does not fill its last unit it reads and writes more (up to a unit's
// pixels less one; for 4 bits, one more of each for an odd count).
struct SExpanded {
    uint64_t reads;
    uint64_t writes;
};
SExpanded expanded(uint64_t units, unsigned pixelSize)
{
    switch (pixelSize) {
    case 4: return {units + (units & 1), 2 * units + (units & 1)};
    case 2: {
        const uint64_t extra = (units & 3) ? (units & 3) - 1 : 0;
        return {units + extra, 4 * units + extra};
    }
    case 1: {
        const uint64_t extra = (units & 7) ? (units & 7) - 1 : 0;
        return {units + extra, 8 * units + extra};
    }
    default: return {units, units};
    }
}

class CPictWalk {
public:
    CPictWalk(const unsigned char* data, size_t size, unsigned long long maxPixels)
        : m_data(data), m_size(size), m_maxPixels(maxPixels)
    {
    }

    bool loadable()
    {
        // A 512-byte header, the version 1 picture size and the frame.
        m_pos = 512 + 2 + 8;
        // The reader skips zero bytes up to the version opcode: a file
        // holding none after the frame keeps it reading forever.
        while (m_pos < m_size && m_data[m_pos] == 0)
            ++m_pos;
        if (m_pos >= m_size || read8() != 0x11)
            return false;
        m_version = read8();
        if (m_version == 2 && read8() != 0xFF)
            return false;
        if (m_version != 1 && m_version != 2)
            return false;
        return opcodes();
    }

private:
    unsigned at(uint64_t i) const { return i < m_size ? m_data[i] : 0u; }
    unsigned read8() { return at(m_pos++); }
    unsigned read16()
    {
        const unsigned v = at(m_pos) << 8 | at(m_pos + 1);
        m_pos += 2;
        return v;
    }
    uint32_t read32()
    {
        const uint32_t v = uint32_t(read16()) << 16;
        return v | read16();
    }
    // The structure read so far still lies inside the file.
    bool inFile() const { return m_pos <= m_size; }

    // The opcodes up to the first bitmap. Every step moves forward (a
    // backward skip could send the reader round in a loop), and the walk
    // ends before it runs past the end of the file (where the reader reads
    // zeros and gives up).
    bool opcodes()
    {
        for (;;) {
            if (m_pos >= m_size)
                return false;
            unsigned op;
            if (m_version == 1) {
                op = read8();
            } else {
                if (m_pos & 1)
                    ++m_pos;
                op = read16();
            }
            if (op == 0xFF || op == 0xFFFF)
                return false; // no bitmap: the reader gives up
            if (op < 0xA2) {
                switch (op) {
                case 0x01: { // clip region: a length counting itself
                    const unsigned length = read16();
                    if (length < 2)
                        return false;
                    m_pos += length - 2;
                    break;
                }
                case 0x12: case 0x13: case 0x14:
                    if (!pattern())
                        return false;
                    break;
                case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77:
                    skipRegion();
                    break;
                case 0x90: case 0x91: case 0x98: case 0x99: {
                    const unsigned rowBytes = read16();
                    if (rowBytes & 0x8000)
                        return pixMap(rowBytes, op & 1);
                    return bitMap(rowBytes, op & 1);
                }
                case 0x9A: return directBits();
                case 0xA1: // long comment: kind, length, data
                    m_pos += 2;
                    m_pos += read16();
                    break;
                default: {
                    const int length = opcodeDataLength(op);
                    m_pos += length == kWordLength ? read16() : unsigned(length);
                    break;
                }
                }
            } else if (op == 0x0C00) {
                m_pos += 24;
            } else if (op == 0x8200) {
                return quickTime();
            } else if (op <= 0xAF) {
                m_pos += read16();
            } else if (op <= 0xCF || (op >= 0x8000 && op <= 0x80FF)) {
                // no data
            } else if (op <= 0xFE || op >= 8100) {
                // A 32-bit length the reader takes as signed.
                const uint32_t length = read32();
                if (length & 0x80000000u)
                    return false;
                m_pos += length;
            } else {
                m_pos += (op >> 7) & 0xFF;
            }
        }
    }

    // A polygon or region: a 16-bit length counting itself, skipped as a
    // 16-bit number (a length below 2 wraps to a long step forward).
    void skipRegion() { m_pos += uint16_t(read16() - 2); }

    // A rectangle: top, left, bottom, right.
    struct SRect {
        unsigned top, left, bottom, right;
    };
    SRect readRect()
    {
        SRect r;
        r.top = read16();
        r.left = read16();
        r.bottom = read16();
        r.right = read16();
        return r;
    }
    // The pixel map after its bounds (36 bytes): its pixel size and
    // component count.
    struct SPixMap {
        SRect bounds;
        unsigned pixelSize = 0, cmpCount = 0;
    };
    SPixMap readPixMap(const SRect& bounds)
    {
        SPixMap p;
        p.bounds = bounds;
        p.pixelSize = at(m_pos + 18) << 8 | at(m_pos + 19);
        p.cmpCount = at(m_pos + 20) << 8 | at(m_pos + 21);
        m_pos += 36;
        return p;
    }

    // A colour table read into the reader's table of 256 entries (on its
    // stack, never cleared): more entries, or an entry's index beyond the
    // count, are refused. The reader copies the table's first `count`
    // entries into the palette of a picture of up to 8 bits a pixel
    // (`palette`): there an index no entry gives is refused too (its colour
    // would be whatever the stack held).
    bool colourTable(bool palette = false)
    {
        m_pos += 4;
        const unsigned flags = read16();
        const unsigned count = (read16() + 1) & 0xFFFF;
        if (count > 256)
            return false;
        bool given[256] = {};
        for (unsigned i = 0; i < count; ++i) {
            const unsigned index = (flags & 0x8000) ? i : read16();
            if (flags & 0x8000)
                m_pos += 2;
            if (index >= count)
                return false;
            given[index] = true;
            m_pos += 6;
        }
        if (palette && !std::all_of(given, given + count, [](bool g) { return g; }))
            return false;
        return inFile();
    }

    // A pixel pattern (opcodes 0x12 to 0x14), skipped as the reader skips it.
    bool pattern()
    {
        const unsigned type = read16();
        if (type == 2) {
            m_pos += 13;
            return true;
        }
        if (type != 1)
            return false;
        m_pos += 8;
        unsigned rowBytes = read16();
        const SPixMap p = readPixMap(readRect());
        if (!colourTable())
            return false;
        const int64_t height = int64_t(p.bounds.bottom) - p.bounds.top;
        const int64_t width = int64_t(p.bounds.right) - p.bounds.left;
        if (p.pixelSize <= 8)
            rowBytes &= 0x7FFF;
        uint16_t pixWidth = uint16_t(width);
        if (p.pixelSize == 16)
            pixWidth = uint16_t(pixWidth * 2);
        if (rowBytes == 0)
            rowBytes = pixWidth;
        if (rowBytes < 8) {
            if (height < 0)
                return false;
            m_pos += uint64_t(rowBytes) * uint64_t(height);
            return true;
        }
        for (int64_t i = 0; i < height; ++i) {
            if (m_pos > m_size)
                return false;
            m_pos += rowBytes > 250 ? read16() : read8();
        }
        return true;
    }

    // The bitmap's sides as the reader allocates it: both above 0, their
    // product within the limit.
    bool sides(const SRect& r)
    {
        if (r.right <= r.left || r.bottom <= r.top)
            return false;
        m_width = r.right - r.left;
        m_height = r.bottom - r.top;
        return m_width * m_height <= m_maxPixels;
    }

    // Packed bitmap or pixel map of 1 to 32 bits a pixel (opcodes 0x90,
    // 0x91, 0x98, 0x99 with the pixel-map flag).
    bool pixMap(unsigned rowBytes, bool region)
    {
        const SPixMap p = readPixMap(readRect());
        if (!sides(p.bounds) || !colourTable(p.pixelSize <= 8))
            return false;
        m_pos += 16 + 2; // source and destination rectangles, mode
        if (region)
            skipRegion();
        return pixels(p, uint16_t(rowBytes));
    }

    // A version 1 bitmap of one bit a pixel.
    bool bitMap(unsigned rowBytes, bool region)
    {
        const SRect bounds = readRect();
        m_pos += 16 + 2; // source and destination rectangles, mode
        if (!sides(bounds))
            return false;
        if (region)
            skipRegion();
        if (!inFile())
            return false;
        return packedBits(uint16_t(rowBytes), 1, (m_width + 3) & ~uint64_t(3));
    }

    // Direct pixels (opcode 0x9A): the reader passes 0 row bytes.
    bool directBits()
    {
        m_pos += 4 + 2; // base address, row bytes
        const SPixMap p = readPixMap(readRect());
        m_pos += 16 + 2;
        return sides(p.bounds) && pixels(p, 0);
    }

    bool pixels(const SPixMap& p, uint16_t rowBytes)
    {
        if (!inFile())
            return false;
        // The bitmap: 32 bits a pixel above 8 bits, else 8.
        const uint64_t line = p.pixelSize > 8 ? m_width * 4 : (m_width + 3) & ~uint64_t(3);
        switch (p.pixelSize) {
        case 32: return planes(rowBytes, p.cmpCount == 3 ? 3 : 4);
        case 8: return bytes(rowBytes, line);
        case 1: case 2: case 4: case 16: return packedBits(rowBytes, p.pixelSize, line);
        default: return false; // the reader gives up
        }
    }

    // A row's byte count: two bytes when the row bytes are above 250.
    unsigned rowCount(unsigned rowBytes) { return rowBytes > 250 ? read16() : read8(); }

    // One packed row of `count` bytes unpacked bytewise: the bytes it
    // unpacks to, up to `room` (false beyond it). `written` gets the bytes
    // from the row's start that it surely writes: a literal the file does
    // not hold whole (the reader reads what is left, or nothing) ends them.
    bool unpackRow(unsigned count, uint64_t room, uint64_t* written = nullptr)
    {
        uint64_t out = 0;
        bool whole = true;
        for (unsigned j = 0; j < count;) {
            const bool flagInFile = m_pos < m_size;
            const unsigned flag = read8();
            if (flag == 0x80) {
                ++j;
            } else if (flag & 0x80) {
                out += 257 - flag; // a value past the end reads as 0: written all the same
                m_pos += 1;
                j += 2;
            } else {
                whole = whole && flagInFile && m_pos + flag + 1 <= m_size;
                out += flag + 1;
                m_pos += flag + 1;
                j += flag + 2;
            }
            if (whole && written)
                *written = out;
            if (out > room)
                return false;
        }
        return true;
    }

    // 8 bits a pixel, unpacked straight into the bitmap's rows.
    bool bytes(uint16_t rowBytes, uint64_t line)
    {
        rowBytes &= 0x7FFF;
        if (rowBytes == 0)
            rowBytes = uint16_t(m_width);
        for (uint64_t i = 0; i < m_height; ++i) {
            const unsigned count = rowCount(rowBytes);
            if (rowBytes < 8) {
                // Not packed: the row bytes themselves are read.
                if (rowBytes > line)
                    return false;
                m_pos += rowBytes;
            } else if (!unpackRow(count, line)) {
                return false;
            }
            if (m_pos > m_size)
                return true; // the rest reads as zeros: empty rows
        }
        return true;
    }

    // 32 bits a pixel: each row unpacked into a buffer of the row bytes (its
    // own count of them as 16 bits), then read as 3 or 4 planes of the
    // width. The buffer is allocated once and never cleared: a row that
    // unpacks short leaves the bytes after it as the rows before left them,
    // and as uninitialised memory where no row before wrote them. So the
    // planes' bytes must all have been written by the row or one before it
    // (a first row that unpacks short is refused; a later one repeats the
    // tail of the row before, as the reader reads it).
    bool planes(uint16_t rowBytes, unsigned planeCount)
    {
        if (rowBytes == 0)
            rowBytes = uint16_t(m_width * 4);
        const uint64_t needed = planeCount * m_width;
        if (needed > rowBytes)
            return false;
        uint64_t filled = 0; // bytes of the buffer written so far, from its start
        for (uint64_t i = 0; i < m_height; ++i) {
            const unsigned count = rowCount(rowBytes);
            uint64_t written = 0;
            if (rowBytes < 8) {
                if (m_pos + rowBytes <= m_size)
                    written = rowBytes;
                m_pos += rowBytes;
            } else if (!unpackRow(count, rowBytes, &written)) {
                return false;
            }
            filled = std::max(filled, written);
            if (filled < needed)
                return false;
            if (m_pos > m_size)
                return true; // the rest reads nothing: the buffer stays as it is
        }
        return true;
    }

    // 1, 2, 4 or 16 bits a pixel, expanded to a byte a pixel (4 bytes for
    // 16 bits) straight into the bitmap's rows of `line` bytes.
    bool packedBits(uint16_t rowBytes, unsigned pixelSize, uint64_t line)
    {
        if (pixelSize <= 8)
            rowBytes &= 0x7FFF;
        uint16_t pixWidth = uint16_t(m_width);
        if (pixelSize == 16)
            pixWidth = uint16_t(pixWidth * 2);
        if (rowBytes == 0)
            rowBytes = pixWidth;
        if (rowBytes < 8) {
            // Not packed: each row's width taken as a count of bytes.
            const SExpanded e = pixelSize == 16 ? SExpanded{2 * m_width, 4 * m_width} : expanded(m_width, pixelSize);
            return e.writes <= line;
        }
        const uint64_t perUnit = pixelSize == 16 ? 4 : 8 / pixelSize;
        const unsigned unitBytes = pixelSize == 16 ? 2 : 1;
        for (uint64_t i = 0; i < m_height; ++i) {
            const unsigned count = rowCount(rowBytes);
            uint64_t out = 0;
            for (unsigned j = 0; j < count;) {
                const unsigned flag = read8();
                if (flag == 0x80) {
                    ++j;
                    continue;
                }
                if (flag & 0x80) {
                    // One unit repeated: expanded once, then copied.
                    const uint64_t length = 257 - flag;
                    const SExpanded e = pixelSize == 16 ? SExpanded{2, 4} : expanded(1, pixelSize);
                    m_pos += e.reads;
                    if (std::max(out + e.writes, out + length * perUnit) > line)
                        return false;
                    out += length * perUnit;
                    j += unitBytes + 1;
                } else {
                    const uint64_t length = flag + 1;
                    const SExpanded e =
                        pixelSize == 16 ? SExpanded{2 * length, 4 * length} : expanded(length, pixelSize);
                    m_pos += e.reads;
                    if (out + e.writes > line)
                        return false;
                    out += length * perUnit;
                    j += unsigned(length) * unitBytes + 1;
                }
            }
            if (m_pos > m_size)
                return true;
        }
        return true;
    }

    // QuickTime-compressed data (opcode 0x8200): the reader looks for a
    // JPEG's start within the opcode's length, two bytes at a time (past
    // the end of the file it finds neither them nor an end), and hands the
    // rest of the file to its JPEG reader.
    bool quickTime()
    {
        const uint64_t length = read32();
        if (m_pos + 2 > m_size)
            return false;
        const uint64_t last = std::min<uint64_t>(m_pos + length, m_size - 1);
        for (uint64_t p = m_pos; p < last; ++p)
            if (m_data[p] == 0xFF && m_data[p + 1] == 0xD8)
                return JpegBytesSafeForFreeImage(m_data + p, m_size - p, m_maxPixels);
        return false;
    }

    const unsigned char* m_data;
    const size_t m_size;
    const unsigned long long m_maxPixels;
    uint64_t m_pos = 0;
    unsigned m_version = 0;
    uint64_t m_width = 0, m_height = 0;
};

} // namespace

bool PictBytesLoadable(const unsigned char* data, size_t size, unsigned long long maxPixels)
{
    return CPictWalk(data, size, maxPixels).loadable();
}
