#pragma once
// The scans of a progressive JPEG stream walked without their coefficients'
// values: the walk's own entropy decoder in place of libjpeg's, which
// decodes every block of the picture once a scan (a scan that is a few runs
// of empty blocks costs as much as one full of data). The walker keeps of
// each block only which AC coefficients are not zero, the one thing a later
// scan's decode reads of it (a refining scan takes a correction for each of
// them); libjpeg still reads every marker and checks every scan's header
// and progression, restart markers and the bytes before each marker are
// left to its marker reader, which judges them as always. A failure ends
// the decode through libjpeg's error manager (error_exit), as libjpeg's own
// warnings end the walk's decodes. A stream that ends before an end marker
// (followed as libjpeg's marker reader follows it), or one of whose scan
// headers before it libjpeg refuses (its length, components, band,
// precisions and progression) or cannot set up (an MCU of too many blocks,
// a component's quantisation table or a Huffman table it decodes by not
// defined by then, a Huffman table it cannot derive), or with a tables'
// segment libjpeg refuses or warns of (a JFIF segment of another major
// version, bytes between a segment and the next marker), fails at its
// first scan: libjpeg's decode fails it there whatever its scans hold.
// Later first scans are decoded then too, each from its own data, for its
// verdict alone (a first scan's decode depends on nothing earlier scans
// leave): one no later scan reads (of coefficients no later scan refines)
// is passed over in its turn; one a later scan refines, where a refining
// scan comes before it, is decoded again then for its blocks' masks. A
// stream whose last first scan's data fail fails at its first scan; a
// refining scan's data are decoded in their turn alone (its decode reads
// the masks the scans before it leave).
//
// Huffman-coded scans: the bits are read as libjpeg's decoder reads them
// (the same bit buffer, filled when and as far as libjpeg fills it), and the
// walk fails wherever libjpeg's decode would report corrupt data: a code of
// no table, a refining coefficient of more than one bit, bits wanted past a
// marker or the stream's end, a DC value out of range. An end-of-band run
// over blocks with none in the scan's band is passed over whole.
//
// Arithmetic-coded scans: the bytes are read as libjpeg's arithmetic
// decoder reads them (zeros from a marker on, which is no failure there),
// with its statistics, its conditioning from the DAC segment and its
// restarts, and the walk fails where it reports a bad arithmetic code (a
// band or a magnitude overflowing) or the stream ends. Runs of decisions
// that stay at their more probable symbol without a renormalisation are
// taken at once: blocks whose band ends at once, MCUs of no DC difference,
// and in a refining scan blocks that take only corrections of their known
// coefficients and the band's end (each block's sum of probabilities looked
// up by its mask); a DC refining scan past a marker is not decoded on (it
// reads nothing more and cannot fail). Past a marker an AC scan or a first
// DC scan still decodes every block on zeros (a scan of no data at all
// too): there the decoder is a machine of its registers and statistics,
// and once a state comes back while the blocks' masks repeat, the blocks'
// outcomes repeat with it, so they are taken by that period (exactly,
// whatever it is; a first DC scan keeps nothing and passes the rest over).

#include <cstdio> // jpeglib.h wants FILE declared
#include <jpeglib.h>

#include <cstdint>

class CProgressiveScans {
public:
    CProgressiveScans() = default;
    CProgressiveScans(const CProgressiveScans&) = delete;
    CProgressiveScans& operator=(const CProgressiveScans&) = delete;
    ~CProgressiveScans();

    // Takes the scans of `d` over, from the first on: `d` is a progressive
    // stream read from memory, in buffered-image mode, right after
    // jpeg_start_decompress, and no output pass follows (the coefficient
    // arrays are never filled). The object outlives the decode. Where
    // `scanLimit` is not 0, a stream of as many scans or more before its end
    // marker fails at its first scan (the caller stops reading such a
    // stream at its `scanLimit`th scan).
    void TakeOver(jpeg_decompress_struct& d, int scanLimit = 0);

    // Which AC coefficients of a block of a component are not zero after
    // the scans taken so far (bit k for coefficient k in natural order),
    // but for first scans no later scan refines, which keep none.
    uint64_t NonZero(int component, JDIMENSION row, JDIMENSION col) const;

    struct SState;

private:
    SState* m_state = nullptr;
};
