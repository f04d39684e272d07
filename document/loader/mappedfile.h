#pragma once
// A file mapped read-only, for the checks that walk a file's structure before
// the image library reads it.

#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// A file mapped read-only; empty when it cannot be opened or is empty.
// Not `populated`, its pages are read as they are touched (for a check
// that looks at a few of them in any file).
class CMappedFile {
public:
    explicit CMappedFile(const char* path, bool populated = true)
    {
        const int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
        if (fd < 0)
            return;
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size > 0) {
            // Mapped with its pages at once: the checks read it through, a
            // fault per page would cost more than the walk. Not a file with
            // holes: a few kilobytes on disk may stand for gigabytes, every
            // one of them read in for checks that may need its header alone.
            const off_t hole = lseek(fd, 0, SEEK_HOLE);
            if (hole >= 0 && hole < st.st_size)
                populated = false;
            int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
            if (populated)
                flags |= MAP_POPULATE;
#endif
            void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, flags, fd, 0);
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
