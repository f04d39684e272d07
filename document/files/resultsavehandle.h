#pragma once

// The handle through which the image library writes a result into the file
// that replaces the old one (see the result image writer).

#include "document/loader/tiffmetadata.h"

#include <QByteArray>
#include <QFileDevice>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#endif

namespace ResultImageWriter::detail {

// The handle the library writes through. A full disk shows itself only as a
// short write (the file keeps error() at NoError) or a failed seek, and the
// library's TIFF and PNG writers still report success after one, so every
// such event is remembered here and cancels the commit. Once the file is
// lost, further writes and seeks are swallowed as done: the JPEG 2000 writer
// retries a write that puts nothing down for ever.
//
// The library's many small writes are gathered into 1 MB blocks, which a
// thread of the handle's own writes to the file while the library encodes
// the next one (two blocks, one in flight). The handle keeps the position and
// size of the stream itself, so a seek to where the stream already is costs
// nothing; any other seek, a read and the end wait for the block in flight.
//
// Each block the thread puts down is also sent on to the disk at once (where
// the system lets a program start the write-back of a range), so the sync of
// the commit finds most of the file there already instead of waiting for all
// of it after the last byte.
class CSaveHandle {
public:
    explicit CSaveHandle(QFileDevice& file) : m_File(file)
    {
        for (auto& block : m_Blocks)
            block.reset(new (std::nothrow) char[kBlock]);
        if (!m_Blocks[0] || !m_Blocks[1])
            return; // no blocks: every write goes straight to the file
        m_Capacity = kBlock;
        try {
            m_Thread = std::thread([this] { Run(); });
        } catch (...) {
            // No thread: the blocks are written on the caller's thread.
        }
    }
    ~CSaveHandle() { Stop(); }
    CSaveHandle(const CSaveHandle&) = delete;
    CSaveHandle& operator=(const CSaveHandle&) = delete;

    bool Failed() const { return m_bFailed; }
    int Writes() const { return m_iWrites; }
    int Seeks() const { return m_iSeeks; }

    // Everything written and the thread ended; false when anything failed.
    bool Finish()
    {
        Sync();
        Stop();
        return !m_bFailed;
    }

    unsigned Write(const char* data, unsigned size, unsigned count, bool shortWrite)
    {
        ++m_iWrites;
        if (m_bFailed)
            return count;
        const qint64 bytes = qint64(size) * count;
        if (m_bKeepDirectory && !shortWrite)
            KeepDirectoryBytes(data, bytes);
        if (shortWrite) {
            // Half the bytes put down, as a disk that fills up does.
            if (Sync())
                m_File.write(data, bytes / 2);
            m_bFailed = true;
            return unsigned((bytes / 2) / size);
        }
        if (size_t(bytes) >= std::min(m_Capacity, m_Straight)) {
            // Put down as it is (after what was gathered before it).
            if (!Sync() || m_File.write(data, bytes) != bytes) {
                m_bFailed = true;
                return 0;
            }
            StartWriteBack(m_iPos, bytes);
        } else {
            if (size_t(bytes) > m_Capacity - m_Used && !Flush())
                return 0;
            std::memcpy(m_Blocks[m_iCurrent].get() + m_Used, data, size_t(bytes));
            if (m_bKeepDirectory && m_iPos == 4 && bytes == 4)
                m_pHeaderLink = m_Blocks[m_iCurrent].get() + m_Used;
            m_Used += size_t(bytes);
        }
        m_iPos += bytes;
        m_iSize = std::max(m_iSize, m_iPos);
        return count;
    }

    int Seek(long offset, int origin, bool fail)
    {
        ++m_iSeeks;
        if (m_bFailed)
            return 0;
        const qint64 base = origin == SEEK_CUR ? m_iPos : origin == SEEK_END ? m_iSize : 0;
        const qint64 target = base + offset;
        if (fail || target < 0) {
            m_bFailed = true;
            return -1;
        }
        if (target == m_iPos)
            return 0;
        if (!Sync() || !m_File.seek(target)) {
            m_bFailed = true;
            return -1;
        }
        m_iPos = target;
        return 0;
    }

    long Tell() const { return long(m_iPos); }

    // Writes of `bytes` or more go to the file as they come, on the caller's
    // thread, instead of being copied into a block first: for a writer that
    // hands over its file in large pieces of its own.
    void WriteStraightFrom(size_t bytes) { m_Straight = std::max<size_t>(bytes, 1); }

    // A TIFF file's header and directories are kept as the library writes
    // them (its header first, each directory in one write), so that its
    // metadata can be completed afterwards.
    void KeepTiffDirectory() { m_bKeepDirectory = true; }

    // The TIFF file written gets what the library leaves out of it: the
    // whole IPTC block (it writes the first quarter only, taking the count
    // for four-byte words) and the master's camera data from its raw EXIF
    // block; they go after the file with a new main directory (see
    // TiffMetadataAppendix). A file of another layout stays as written.
    // False when a write or seek failed.
    bool PatchTiffMetadata(const QByteArray& iptc, const QByteArray& exifRaw)
    {
        m_bKeepDirectory = false;
        if (m_bFailed || !m_bHeader)
            return !m_bFailed;
        const bool little = m_Header[0] == 'I' && m_Header[1] == 'I';
        if (!(little || (m_Header[0] == 'M' && m_Header[1] == 'M')))
            return true;
        const auto* header = reinterpret_cast<const unsigned char*>(m_Header);
        auto u32 = [little](const unsigned char* p) {
            return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                          : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        };
        const unsigned magic = little ? unsigned(header[2] | header[3] << 8) : unsigned(header[2] << 8 | header[3]);
        if (magic != 42)
            return true;
        const qint64 directory = u32(header + 4);
        const auto kept = std::find_if(m_Directories.rbegin(), m_Directories.rend(),
                                       [directory](const SKeptDirectory& d) { return d.iPos == directory; });
        STiffAppendix appendix;
        if (kept == m_Directories.rend() ||
            !TiffMetadataAppendix(kept->bytes, little, uint64_t(m_iSize), iptc, exifRaw, appendix))
            return true;
        char offset[4];
        for (int i = 0; i < 4; ++i)
            offset[i] = char(little ? appendix.directoryOffset >> (8 * i) : appendix.directoryOffset >> (8 * (3 - i)));
        // The library's last write links its directory into the header; while
        // it waits in the block, the new offset goes in there, so that the
        // file's first page is written once (a second write would wait for
        // the write-back of the first).
        const bool linked = m_pHeaderLink != nullptr;
        if (linked)
            std::memcpy(m_pHeaderLink, offset, sizeof offset);
        if (Seek(0, SEEK_END, false) != 0 ||
            Write(appendix.bytes.constData(), unsigned(appendix.bytes.size()), 1, false) != 1 ||
            (!linked && (Seek(4, SEEK_SET, false) != 0 || Write(offset, sizeof offset, 1, false) != 1)))
            m_bFailed = true;
        return !m_bFailed;
    }

    unsigned Read(char* buffer, unsigned size, unsigned count)
    {
        if (size == 0 || m_bFailed || !Sync())
            return 0;
        const qint64 got = m_File.read(buffer, qint64(size) * count);
        if (got <= 0)
            return 0;
        m_iPos += got;
        return unsigned(got / size);
    }

private:
    static constexpr size_t kBlock = size_t(1) << 20;

    struct SKeptDirectory {
        qint64 iPos;
        QByteArray bytes;
    };

    // The header (eight bytes at the start, its directory offset rewritten in
    // place) and every write that has a directory's shape (an entry count and
    // as many twelve-byte entries and the next offset); the last few only.
    void KeepDirectoryBytes(const char* data, qint64 bytes)
    {
        if (m_iPos == 0 && bytes >= 8) {
            std::memcpy(m_Header, data, 8);
            m_bHeader = true;
        } else if (m_iPos == 4 && bytes == 4 && m_bHeader) {
            std::memcpy(m_Header + 4, data, 4);
        } else if (m_bHeader && bytes >= 18 && (bytes - 6) % 12 == 0 && bytes <= 6 + 12 * 4096) {
            const auto* d = reinterpret_cast<const unsigned char*>(data);
            const bool little = m_Header[0] == 'I';
            const qint64 n = little ? (d[0] | d[1] << 8) : (d[0] << 8 | d[1]);
            if (6 + 12 * n != bytes)
                return;
            if (m_Directories.size() >= 8)
                m_Directories.erase(m_Directories.begin());
            m_Directories.push_back({m_iPos, QByteArray(data, qsizetype(bytes))});
        }
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;) {
            m_Wake.wait(lock, [this] { return m_bBusy || m_bQuit; });
            if (!m_bBusy)
                return;
            const char* data = m_pJob;
            const qint64 bytes = m_iJobBytes;
            const qint64 offset = m_iJobOffset;
            lock.unlock();
            const bool ok = m_File.write(data, bytes) == bytes;
            if (ok)
                StartWriteBack(offset, bytes);
            lock.lock();
            m_bJobFailed = m_bJobFailed || !ok;
            m_bBusy = false;
            m_Wake.notify_all();
        }
    }
    void Stop()
    {
        if (!m_Thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bQuit = true;
        }
        m_Wake.notify_all();
        m_Thread.join();
    }
    // Starts the disk write of bytes just written; the commit's sync still
    // waits for them, so nothing is taken as stored before it is.
    void StartWriteBack(qint64 offset, qint64 bytes)
    {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
        const int fd = m_File.handle();
        if (fd >= 0)
            ::sync_file_range(fd, offset, bytes, SYNC_FILE_RANGE_WRITE);
#else
        (void)offset;
        (void)bytes;
#endif
    }
    // Waits for the block in flight.
    void Wait()
    {
        if (!m_Thread.joinable())
            return;
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Wake.wait(lock, [this] { return !m_bBusy; });
        if (m_bJobFailed)
            m_bFailed = true;
    }
    // Sends the gathered bytes on their way and switches to the other block.
    bool Flush()
    {
        m_pHeaderLink = nullptr;
        Wait();
        if (m_bFailed || m_Used == 0) {
            m_Used = 0;
            return !m_bFailed;
        }
        const char* data = m_Blocks[m_iCurrent].get();
        const qint64 bytes = qint64(m_Used);
        m_Used = 0;
        if (!m_Thread.joinable()) {
            if (m_File.write(data, bytes) != bytes)
                m_bFailed = true;
            return !m_bFailed;
        }
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_pJob = data;
            m_iJobBytes = bytes;
            m_iJobOffset = m_iPos - bytes; // the block ends where the stream is
            m_bBusy = true;
        }
        m_Wake.notify_all();
        m_iCurrent ^= 1;
        return true;
    }
    // Every byte so far in the file.
    bool Sync()
    {
        Flush();
        Wait();
        return !m_bFailed;
    }

    QFileDevice& m_File;
    std::unique_ptr<char[]> m_Blocks[2];
    int m_iCurrent = 0;
    size_t m_Capacity = 0;
    size_t m_Used = 0;
    size_t m_Straight = SIZE_MAX; // see WriteStraightFrom
    qint64 m_iPos = 0;
    qint64 m_iSize = 0;
    bool m_bFailed = false;
    bool m_bKeepDirectory = false;
    bool m_bHeader = false;
    char m_Header[8] = {};
    char* m_pHeaderLink = nullptr; // the header's directory offset, while in the block
    std::vector<SKeptDirectory> m_Directories;
    int m_iWrites = 0;
    int m_iSeeks = 0;

    std::thread m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    const char* m_pJob = nullptr;
    qint64 m_iJobBytes = 0;
    qint64 m_iJobOffset = 0;
    bool m_bBusy = false;
    bool m_bQuit = false;
    bool m_bJobFailed = false;
};

} // namespace ResultImageWriter::detail
