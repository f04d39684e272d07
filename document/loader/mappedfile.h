#pragma once
// A file mapped read-only, for the checks that walk a file's structure before
// the image library reads it.

#include <cstddef>
#include <cstdint>

// A file mapped read-only; empty when it cannot be opened or is empty.
// Not `populated`, its pages are read as they are touched (for a check
// that looks at a few of them in any file).
//
// Another program may cut the file short while it is mapped (a copy being
// written over it, a download restarted), or the device under it may fail
// (a card pulled out): a read of a page past the file's new end then faults.
// The loader's fault handler puts a page of zeros in its place, so the
// reading code goes on over zeros, and marks the mapping as changed; the
// load refuses the file (see CMappedFilesWatch). A file written into in
// place shows the new bytes without a fault: the load tells that by the
// file's stamp (see CHeldFile in imageloader.cpp).
class CMappedFile {
public:
    explicit CMappedFile(const char* path, bool populated = true);
    ~CMappedFile();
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
    // Whether a read of the mapping found a page gone (the file cut short
    // since it was mapped, or its device failing): pages read as zeros since.
    bool Changed() const;

private:
    const unsigned char* m_data = nullptr;
    size_t m_size = 0;
    int m_slot = -1; // in the fault handler's table of live mappings; -1: none
};

// The mappings made and let go on this thread while it lives (its loads):
// whether a read of any of them found the file changed (see CMappedFile).
// Watches nest; an inner one's finding counts for the outer one too.
class CMappedFilesWatch {
public:
    CMappedFilesWatch();
    ~CMappedFilesWatch();
    CMappedFilesWatch(const CMappedFilesWatch&) = delete;
    CMappedFilesWatch& operator=(const CMappedFilesWatch&) = delete;

    bool Changed() const { return m_changed; }

private:
    friend class CMappedFile;
    CMappedFilesWatch* m_outer;
    bool m_changed = false;
};
