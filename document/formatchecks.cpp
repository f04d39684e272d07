#include "document/formatchecks.h"

#include "document/jpegreader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file mapped read-only; empty when it cannot be opened or is empty.
class CMappedFile {
public:
    explicit CMappedFile(const char* path)
    {
        const int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
        if (fd < 0)
            return;
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size > 0) {
            void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                m_data = static_cast<const unsigned char*>(map);
                m_size = size_t(st.st_size);
            }
        }
        close(fd);
    }
    ~CMappedFile()
    {
        if (m_data)
            munmap(const_cast<unsigned char*>(m_data), m_size);
    }
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;

    const unsigned char* data() const { return m_data; }
    size_t size() const { return m_size; }
    // The byte at i; 0 past the end.
    unsigned at(uint64_t i) const { return i < m_size ? m_data[i] : 0u; }
    uint32_t u16(uint64_t i, bool motorola) const
    {
        return motorola ? at(i) << 8 | at(i + 1) : at(i + 1) << 8 | at(i);
    }
    uint32_t u32(uint64_t i, bool motorola) const
    {
        return motorola ? u16(i, true) << 16 | u16(i + 2, true) : u16(i + 2, false) << 16 | u16(i, false);
    }

private:
    const unsigned char* m_data = nullptr;
    size_t m_size = 0;
};

// Whether the bytes at offset, length long (cut at the end of the file), are
// no JPEG file or one FreeImage's JPEG reader may be given.
bool embeddedJpegSafe(const CMappedFile& f, uint64_t offset, uint64_t length, unsigned long long maxPixels)
{
    if (offset >= f.size() || length < 2 || f.at(offset) != 0xFF || f.at(offset + 1) != 0xD8)
        return true;
    const size_t n = size_t(std::min<uint64_t>(length, f.size() - offset));
    return JpegBytesSafeForFreeImage(f.data() + offset, n, maxPixels);
}

// Walks the TIFF structure of a RAW file and checks every JPEG it points to.
class CTiffPreviewWalk {
public:
    CTiffPreviewWalk(const CMappedFile& f, bool motorola, unsigned long long maxPixels)
        : m_f(f), m_motorola(motorola), m_maxPixels(maxPixels)
    {
    }

    // Whether the directory at offset and every directory it leads to point
    // to safe JPEGs only.
    bool directory(uint64_t offset, int depth)
    {
        // Directories are followed a bounded number of times: a loop or a
        // deep nesting ends the walk (FreeImage's reader stops there too or
        // never gets that far).
        while (offset >= 8 && offset + 2 <= m_f.size() && depth < kMaxDepth && m_visited.size() < kMaxDirectories) {
            if (std::find(m_visited.begin(), m_visited.end(), offset) != m_visited.end())
                return true;
            m_visited.push_back(offset);
            const uint64_t count = std::min<uint64_t>(m_f.u16(offset, m_motorola), (m_f.size() - offset - 2) / 12);
            std::vector<uint32_t> stripOffsets, stripLengths, tileOffsets, tileLengths, children;
            uint64_t thumbOffset = 0, thumbLength = 0, width = 0, height = 0, samples = 1;
            bool compression = false;
            for (uint64_t i = 0; i < count; ++i) {
                const uint64_t e = offset + 2 + 12 * i;
                const uint32_t tag = m_f.u16(e, m_motorola);
                const uint32_t type = m_f.u16(e + 2, m_motorola);
                const uint64_t n = m_f.u32(e + 4, m_motorola);
                const uint64_t bytes = n * typeSize(type);
                const uint64_t at = bytes <= 4 ? e + 8 : m_f.u32(e + 8, m_motorola);
                // A JPEG stored as a tag's value (a camera's full-size preview).
                if (bytes > 4 && !embeddedJpegSafe(m_f, at, bytes, m_maxPixels))
                    return false;
                switch (tag) {
                case 0x0111: stripOffsets = numbers(type, n, at); break;
                case 0x0117: stripLengths = numbers(type, n, at); break;
                case 0x0144: tileOffsets = numbers(type, n, at); break;
                case 0x0145: tileLengths = numbers(type, n, at); break;
                case 0x0100: width = m_f.u32(e + 8, m_motorola) & (type == 3 ? 0xFFFF : ~0u); break;
                case 0x0101: height = m_f.u32(e + 8, m_motorola) & (type == 3 ? 0xFFFF : ~0u); break;
                case 0x0103: compression = true; break;
                case 0x0115: samples = m_f.u16(e + 8, m_motorola); break;
                case 0x0201: thumbOffset = m_f.u32(e + 8, m_motorola); break;
                case 0x0202: thumbLength = m_f.u32(e + 8, m_motorola); break;
                case 0x014A: // sub-directories
                case 0x8769: // the EXIF directory
                    for (uint32_t child : numbers(type, n, at))
                        children.push_back(child);
                    break;
                default: break;
                }
            }
            if (!regionsSafe(stripOffsets, stripLengths) || !regionsSafe(tileOffsets, tileLengths) ||
                !embeddedJpegSafe(m_f, thumbOffset, thumbLength, m_maxPixels))
                return false;
            // A thumbnail (offset and length) in a directory of an image
            // without a compression tag is read as a bitmap thumbnail into a
            // buffer of that image's size, its whole length: one longer than
            // the image's samples overruns the buffer.
            if (thumbLength > 0 && !compression && width > 0 && height > 0 &&
                thumbLength > width * height * std::max<uint64_t>(samples, 1))
                return false;
            for (uint32_t child : children)
                if (!directory(child, depth + 1))
                    return false;
            offset = m_f.u32(offset + 2 + 12 * count, m_motorola);
        }
        return true;
    }

private:
    static constexpr int kMaxDepth = 8;
    static constexpr size_t kMaxDirectories = 256;
    static constexpr uint64_t kMaxNumbers = 1u << 16;

    static uint64_t typeSize(uint32_t type)
    {
        switch (type) {
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 1;
        }
    }

    // The SHORT or LONG numbers of a tag (at most kMaxNumbers of them).
    std::vector<uint32_t> numbers(uint32_t type, uint64_t n, uint64_t at) const
    {
        std::vector<uint32_t> v;
        if (type != 3 && type != 4 && type != 13)
            return v;
        const uint64_t width = type == 3 ? 2 : 4;
        n = std::min(n, kMaxNumbers);
        for (uint64_t i = 0; i < n && at + width * i < m_f.size(); ++i)
            v.push_back(type == 3 ? m_f.u16(at + 2 * i, m_motorola) : m_f.u32(at + 4 * i, m_motorola));
        return v;
    }

    bool regionsSafe(const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& lengths) const
    {
        for (size_t i = 0; i < offsets.size() && i < lengths.size(); ++i)
            if (!embeddedJpegSafe(m_f, offsets[i], lengths[i], m_maxPixels))
                return false;
        return true;
    }

    const CMappedFile& m_f;
    const bool m_motorola;
    const unsigned long long m_maxPixels;
    std::vector<uint64_t> m_visited;
};

} // namespace

bool RawPreviewsSafeForFreeImage(const char* path, unsigned long long maxPixels)
{
    const CMappedFile f(path);
    if (f.size() < 8)
        return true;
    // A RAF file: its header gives the JPEG's offset and length (big-endian).
    static const char kRaf[] = "FUJIFILM";
    if (std::equal(kRaf, kRaf + 8, f.data()))
        return embeddedJpegSafe(f, f.u32(84, true), f.u32(88, true), maxPixels);
    // A TIFF structure: "II" or "MM", a 16-bit mark (42, or a camera's own),
    // the first directory's offset.
    const bool motorola = f.at(0) == 'M' && f.at(1) == 'M';
    if (!motorola && !(f.at(0) == 'I' && f.at(1) == 'I'))
        return true;
    CTiffPreviewWalk walk(f, motorola, maxPixels);
    return walk.directory(f.u32(4, motorola), 0);
}
