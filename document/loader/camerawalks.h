#pragma once
// Walks of camera sensors in the Huffman codings the camera library reads
// on past the end of their data without a failure (Pentax's, Nikon's and
// Olympus' own): each stream followed code by code as the library's decoder
// reads it, with its bit reader, so that a stream ending before its
// sensor's samples is found before the library reads zeros for the rest.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CMappedFile;

// The directories of a camera file's TIFF structures as the camera library
// reads them, in the order it numbers them (a TIFF-structured file's own;
// in a Fujifilm file the one at its sensor's offset, then its preview's
// EXIF block; in a Minolta file its "TTW" blocks'): under any mark after
// the byte order ("II*", an Olympus "IIRO", a Panasonic "IIU", ...), each
// directory of the chain, its entries in their order: a SubIFDs entry's
// directories (and theirs, at any depth), the directory Fujifilm's raw
// directory entry (0xF000) names, outside a DNG file the TIFFs of a Minolta
// header and the directory a private data entry (0xC634) names (a Sony
// file's private directory) and,
// under a maker's name beginning with "NIKON", the preview directory
// its notes give (their entry 0x11: offsets from the notes' own TIFF
// header, in their byte order) where the entry lies; the first ten in all.
// A list ends at a directory outside the file or of more than 512 entries.
// An entry of more than 8 values reaching past twice the file's size is
// passed over, whatever its tag, as the library passes over it.
// A tag given twice in a directory takes its last entry's value, as the
// library keeps the last value it reads. An offset is added to the base it
// counts from in four bytes, as the library adds it: a sum past 2^32 wraps
// round to the file's start.
//
// The camera's notes (every EXIF directory's last maker note, in that
// order) are read under the maker's and model's names the library holds
// when it comes to their EXIF entry; the tables of Nikon's and Pentax's
// codings are where the last notes read so give them (the file's start
// where none does: the library's offset stays 0), Nikon's where notes a raw
// converter kept give it too. The notes of an EXIF directory pointed to
// more than once are read once, their findings taken again at each later
// pointer. Notes count their offsets from the base of the TIFF they lie in
// unless a header of their own gives another; their entries of more than
// 8 values reaching past twice the file's size are passed over as a
// directory's are.
//
// The entries the library reads on its way (every EXIF and GPS directory
// once for each pointer to it, every maker note under it and its
// interoperability directory at each entry naming it; under a maker's name
// beginning with "OLYMPUS" the notes' sub-directories too, once for each
// entry naming one; a GPS directory of more than 40 entries and notes or
// sub-directories of more than 1000 it passes over; Kodak's own directory at
// each entry naming it (0x8290 or 0xFE00), one of more than 1024 passed
// over; Leaf's blocks, each time the library reads one; the entries of a
// Phase One file's sensor calibration; the camera's notes a raw converter
// keeps in a private data entry, at each such entry, Olympus'
// sub-directories too, with the library's looks for them and the Sony
// block after them) are counted, up to the bound past which the file is
// refused.
//
// A Sony file's enciphered block (0x7200 and its length) adds nothing: the
// library reads one of fewer than 10,240,000 bytes a directory and follows
// no offset out of it. The notes of Sony's SRF cameras ("DSC-F828...",
// "DSC-V3...") it reads whole and deciphers in part at each EXIF pointer:
// counted by their bytes.
class CCameraDirectories {
public:
    explicit CCameraDirectories(const CMappedFile& f);

    bool motorola() const { return m_motorola; }
    const std::vector<uint64_t>& dirs() const { return m_dirs; }

    // Where the library reads Nikon's coding version and curve, and
    // Pentax's table, from: 0 for the file's start.
    uint64_t nikonTable() const { return m_nikonTable; }
    uint64_t pentaxTable() const { return m_pentaxTable; }
    // The EXIF, GPS and notes' entries the library reads in all, counted
    // until they pass kMostExifEntries: the walk ends there (such a file is
    // refused), one EXIF directory's entries past it at most.
    uint64_t exifEntries() const { return m_exifEntries; }
    bool pastMostExifEntries() const;

    // Numbers at a place in the file, in its byte order.
    unsigned u16(uint64_t at) const;
    uint32_t u32(uint64_t at) const;

    // The last entry of `tag` in directory d that the library reads (none
    // it passes over); 0 where it has none.
    uint64_t find(uint64_t d, unsigned tag) const;
    // The first or last of directory d's entries of a stream's offset (a
    // strip's, or the JPEG tag's: the library reads either as the one
    // offset), of those it reads; 0 where it has none. The library takes a
    // lossless JPEG stream's sides from the first and reads the stream at
    // the last.
    uint64_t stream(uint64_t d, bool first) const;
    // An entry's first value as the library reads a number: two bytes of
    // a SHORT, four of any other type; `fallback` for no entry (0).
    uint64_t number(uint64_t e, uint64_t fallback) const;
    // The four bytes at an entry's value, as the library reads an offset
    // whatever the entry's type (from its directory's base).
    uint64_t offset(uint64_t e) const;
    // The same four bytes, without the base: a number as the library's
    // 4-byte reader takes it from an entry of any type.
    uint32_t word(uint64_t e) const;
    // An entry's count of values.
    uint32_t count(uint64_t e) const;
    // Where an entry's values lie (in the entry where they fit its 4 bytes,
    // their count times `size` taken in four bytes as the library takes it;
    // at its offset from its directory's base otherwise).
    uint64_t valueAt(uint64_t e, unsigned size) const;

    // Directory d's entries that lie in the file.
    uint64_t entries(uint64_t d) const;

private:
    static constexpr size_t kMost = 10;
    // The most entries of a GPS directory, of the camera's notes and of
    // Kodak's own directory that the library reads: it passes over larger
    // ones.
    static constexpr unsigned kMostGpsEntries = 40, kMostNotesEntries = 1000, kMostKodakEntries = 1024;

    // A directory read: where it lies, the base its offsets count from and
    // its byte order.
    struct SDirectory {
        uint64_t at = 0, base = 0;
        bool motorola = false;
    };

    const SDirectory& holding(uint64_t at) const;
    unsigned u16(uint64_t at, const SDirectory& d) const;
    uint32_t u32(uint64_t at, const SDirectory& d) const;
    // Where entry e of directory `in` has its values, by in's base and order
    // (values of `size` bytes each, or of the entry's type's size).
    uint64_t valueAt(uint64_t e, const SDirectory& in) const;
    uint64_t valueAt(uint64_t e, unsigned size, const SDirectory& in) const;
    // Whether the library passes over entry e of directory `in` (more than 8
    // values reaching past twice the file's size).
    bool passedOver(uint64_t e, const SDirectory& in) const;
    void readTiff(uint64_t base);
    void readPhaseOne();
    uint64_t packetBlocks(uint64_t start, bool motorola) const;
    bool read(SDirectory d);
    void readSubDirectories(uint64_t e);
    void readNotes(uint64_t exif);
    // The notes under one EXIF directory as they were read under one maker's
    // reading: the entries read and the tables they give (none where unset).
    struct SNotesRead {
        uint64_t exif = 0, base = 0;
        bool motorola = false, nikon = false, pentax = false, olympus = false, srf = false;
        // Under a maker's name beginning with "SAMSUNG" notes without a
        // header of their own count their offsets from their own start.
        bool samsung = false;
        // Notes a raw converter kept: their Nikon preview directory is not read.
        bool kept = false;
        uint64_t entries = 0;
        std::optional<uint64_t> nikonTable, pentaxTable;
    };
    void readNotes(SNotesRead& r, const SDirectory& in);
    void readNotesAt(SNotesRead& r, SDirectory notes);
    void readPrivateData(uint64_t e, const SDirectory& in);
    void readKeptNotes(uint64_t block);
    void readMinolta(uint64_t base);

    const CMappedFile& m_f;
    bool m_motorola = false;
    std::vector<uint64_t> m_dirs;
    std::vector<SDirectory> m_read;
    std::string m_make, m_model;
    uint64_t m_nikonTable = 0, m_pentaxTable = 0;
    uint64_t m_exifEntries = 0;
    // A DNG version read: the library reads no private directory then.
    bool m_dng = false;
    std::vector<SNotesRead> m_notesRead;
};

enum class ESensorWalk {
    Held,     // every sample read from the stream's own bits
    Short,    // the stream ends (or the reading stops) before the last sample
    Unwalked, // no walk of this decoder, or the sensor's stream not found
};

// The walk of the sensor of camera file `f` that the camera library reads
// with `decoder` (its decoder's name: "pentax_load_raw()",
// "nikon_load_raw()" or "olympus_load_raw()"), of rawWidth x rawHeight
// samples and `height` rows of the picture, all as the library gives them.
// The stream is the directory's of those sides (the chain of directories
// and their sub-directories, the first in that order); Pentax's table and
// Nikon's coding version are read from the camera's notes where the
// library reads them, or from the start of the file where they have none
// or the library does not read them for the camera's maker (it reads from
// offset 0 then).
ESensorWalk WalkCameraSensor(const CMappedFile& f, std::string_view decoder, uint64_t rawWidth, uint64_t rawHeight,
                             uint64_t height);

// Whether the camera library's reading of a Nikon file's curve (as it
// takes the file's format) would read far outside its own memory: the
// notes' coding version 0x44 0x20 or 0x44 0x40 with a curve of fewer than
// two points, where the library takes the step between them from memory it
// never set, in a file whose sensor (the directory the library takes as
// its sensor, the first of the most samples' bits) it would decode by
// Nikon's Huffman coding (it reads the curve for no other decoder). Such a
// file ends the program at its first look.
//
// Or whether the library would read past kMostExifEntries EXIF, GPS and
// notes' entries to take the file's format: a damaged file (or one made to
// hold the library), no camera's; the library reads an EXIF directory
// again at each pointer to it, without a bound of its own, at a seek an
// entry. Cameras write a few hundred entries in all; the bound keeps the
// library's reading to a few hundredths of a second.
constexpr uint64_t kMostExifEntries = 20000;
bool CameraHeaderUnreadable(const char* path);
