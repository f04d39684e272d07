#include "document/loader/oldjpeg.h"

#include "document/loader/jpegfailure.h"

#include <cstdio> // jpeglib.h wants FILE declared
#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace {

// Bytes of the mapped file (or of the stream put together here).
struct SSpan {
    const unsigned char* p = nullptr;
    size_t n = 0;
};

// A piece's coded bytes as the TIFF library's codec takes them: none where
// its offset is 0 or past the file's end, to the file's end where its count
// is 0 or reaches past it.
SSpan pieceBytes(const CMappedFile& f, TIFF* tif, uint32_t piece)
{
    const uint64_t at = TIFFGetStrileOffset(tif, piece), count = TIFFGetStrileByteCount(tif, piece);
    if (at == 0 || at >= f.size())
        return {};
    const uint64_t left = f.size() - at;
    return {f.data() + at, size_t(count == 0 ? left : std::min(count, left))};
}

// The markers' bytes read in turn across spans, as the codec reads its
// header through the JPEGInterchangeFormat bytes into the first piece.
class CMarkerReader {
public:
    explicit CMarkerReader(std::vector<SSpan> spans) : m_spans(std::move(spans)) {}

    bool peek(unsigned char& b)
    {
        while (m_span < m_spans.size() && m_at == m_spans[m_span].n) {
            ++m_span;
            m_at = 0;
        }
        if (m_span == m_spans.size())
            return false;
        b = m_spans[m_span].p[m_at];
        return true;
    }
    bool read(unsigned char& b)
    {
        if (!peek(b))
            return false;
        ++m_at;
        return true;
    }
    // `n` bytes, appended to `out` where it is given.
    bool take(size_t n, std::vector<unsigned char>* out)
    {
        for (unsigned char b; n > 0; --n) {
            if (!read(b))
                return false;
            if (out)
                out->push_back(b);
        }
        return true;
    }
    size_t span() const { return m_span; }
    // Past the spans used up: where the next byte is (a span's end where
    // none is left).
    void settle()
    {
        while (m_span + 1 < m_spans.size() && m_at == m_spans[m_span].n) {
            ++m_span;
            m_at = 0;
        }
    }
    size_t at() const { return m_at; }
    // On to the next start of scan marker (0xFF, fill bytes, 0xDA) and past
    // it, whatever bytes come before, as the codec looks for a plane's scan.
    bool seekScan()
    {
        for (unsigned char b;;) {
            if (m_span == m_spans.size())
                return false;
            const SSpan& s = m_spans[m_span];
            const void* ff = m_at < s.n ? std::memchr(s.p + m_at, 0xFF, s.n - m_at) : nullptr;
            if (!ff) {
                ++m_span;
                m_at = 0;
                continue;
            }
            m_at = size_t(static_cast<const unsigned char*>(ff) - s.p) + 1;
            do
                if (!read(b))
                    return false;
            while (b == 0xFF);
            if (b == 0xDA)
                return true;
        }
    }
    // What is left of the span `s` (all of it past the reader).
    SSpan rest(size_t s) const
    {
        if (s < m_span)
            return {};
        const size_t from = s == m_span ? m_at : 0;
        return {m_spans[s].p + from, m_spans[s].n - from};
    }

private:
    std::vector<SSpan> m_spans;
    size_t m_span = 0, m_at = 0;
};

enum class EHeader { Read, None, Fails };

// The markers up to and including the start of scan, as the codec takes
// them: fill bytes and the start of image, application and comment segments
// skipped; tables, restart interval, frame (baseline or extended) and scan
// headers appended to `out`. None where the bytes start with no marker or
// hold no frame (the codec then builds its tables from the fields).
EHeader readMarkers(CMarkerReader& r, std::vector<unsigned char>& out, bool& restart)
{
    bool frame = false;
    for (unsigned char b;;) {
        if (!r.peek(b))
            return EHeader::Fails;
        if (b != 0xFF)
            return frame ? EHeader::Fails : EHeader::None;
        unsigned char m = 0xFF;
        while (m == 0xFF)
            if (!r.read(m))
                return EHeader::Fails;
        if (m == 0xD8)
            continue;
        unsigned char high, low;
        if (!r.read(high) || !r.read(low))
            return EHeader::Fails;
        const size_t length = size_t(high) << 8 | low;
        if (length < 2)
            return EHeader::Fails;
        if ((m >= 0xE0 && m <= 0xEF) || m == 0xFE) {
            if (!r.take(length - 2, nullptr))
                return EHeader::Fails;
            continue;
        }
        if (m != 0xDB && m != 0xC4 && m != 0xDD && m != 0xC0 && m != 0xC1 && m != 0xDA)
            return EHeader::Fails;
        out.insert(out.end(), {0xFF, m, high, low});
        if (!r.take(length - 2, &out))
            return EHeader::Fails;
        frame = frame || m == 0xC0 || m == 0xC1;
        restart = restart || m == 0xDD;
        if (m == 0xDA)
            return frame ? EHeader::Read : EHeader::Fails;
    }
}

void putSegment(std::vector<unsigned char>& out, unsigned char marker, const std::vector<unsigned char>& body)
{
    const size_t length = body.size() + 2;
    out.insert(out.end(), {0xFF, marker, (unsigned char)(length >> 8), (unsigned char)length});
    out.insert(out.end(), body.begin(), body.end());
}

// The tables of the JPEGQTables, JPEGDCTables and JPEGACTables fields (one
// of each a sample, table i for sample i) of the `samples` samples from
// `first` on, a baseline frame of them of w x h pixels (the first sample
// subsampled hv) and, where `scan`, its scan, appended to `out`.
bool tablesOfFields(const CMappedFile& f, TIFF* tif, uint16_t first, uint16_t samples, unsigned hv, uint32_t w,
                    uint32_t h, bool scan, std::vector<unsigned char>& out)
{
    const auto table = [&](uint32_t tag, uint16_t i, uint64_t& at) {
        uint32_t count = 0;
        const uint64_t* offsets = nullptr;
        if (!TIFFGetField(tif, tag, &count, &offsets) || !offsets || count <= i)
            return false;
        at = offsets[i];
        return at > 0 && at < f.size();
    };
    if (w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF || first + samples > 4)
        return false;
    for (uint16_t i = first; i < first + samples; ++i) {
        uint64_t at = 0;
        if (!table(TIFFTAG_JPEGQTABLES, i, at) || f.size() - at < 64)
            return false;
        std::vector<unsigned char> body(65, (unsigned char)i);
        std::copy(f.data() + at, f.data() + at + 64, body.begin() + 1);
        putSegment(out, 0xDB, body);
        for (const uint32_t tag : {TIFFTAG_JPEGDCTABLES, TIFFTAG_JPEGACTABLES}) {
            if (!table(tag, i, at) || f.size() - at < 16)
                return false;
            size_t values = 0;
            for (int k = 0; k < 16; ++k)
                values += f.data()[at + k];
            if (f.size() - at - 16 < values)
                return false;
            body.assign(1, (unsigned char)((tag == TIFFTAG_JPEGACTABLES ? 0x10 : 0) | i));
            body.insert(body.end(), f.data() + at, f.data() + at + 16 + values);
            putSegment(out, 0xC4, body);
        }
    }
    std::vector<unsigned char> frame{8, (unsigned char)(h >> 8), (unsigned char)h, (unsigned char)(w >> 8),
                                     (unsigned char)w, (unsigned char)samples};
    std::vector<unsigned char> components{(unsigned char)samples};
    for (uint16_t i = first; i < first + samples; ++i) {
        frame.insert(frame.end(), {(unsigned char)i, (unsigned char)(i == first ? hv : 0x11), (unsigned char)i});
        components.insert(components.end(), {(unsigned char)i, (unsigned char)(i << 4 | i)});
    }
    components.insert(components.end(), {0, 63, 0});
    putSegment(out, 0xC0, frame);
    if (scan)
        putSegment(out, 0xDA, components);
    return true;
}

// The frame segment of `header` (the markers read) cut to its component
// `plane`, as the codec writes it for a plane of its own; its scan segment,
// the last, left out where `dropScan`.
bool frameOfPlane(std::vector<unsigned char>& header, uint16_t plane, bool dropScan)
{
    for (size_t i = 2; i + 4 <= header.size();) {
        const unsigned char m = header[i + 1];
        const size_t length = size_t(header[i + 2]) << 8 | header[i + 3];
        if (m == 0xDA) {
            if (dropScan)
                header.resize(i);
            return true;
        }
        if (m == 0xC0 || m == 0xC1) {
            // P, Y, X, Nf, then (C, HV, Tq) a component.
            if (length < 8 || header[i + 9] <= plane || length < 8 + 3 * size_t(header[i + 9]))
                return false;
            const size_t component = i + 10 + 3 * size_t(plane);
            std::vector<unsigned char> body(header.begin() + ptrdiff_t(i) + 4, header.begin() + ptrdiff_t(i) + 9);
            body.insert(body.end(), {1, header[component], header[component + 1], header[component + 2]});
            std::vector<unsigned char> segment;
            putSegment(segment, m, body);
            header.erase(header.begin() + ptrdiff_t(i), header.begin() + ptrdiff_t(i + 2 + length));
            header.insert(header.begin() + ptrdiff_t(i), segment.begin(), segment.end());
            i += segment.size();
            continue;
        }
        i += 2 + length;
    }
    return false;
}

// libjpeg reading the spans in turn, then end-of-image markers for ever.
struct SSource {
    jpeg_source_mgr manager;
    std::vector<SSpan> spans;
    size_t next = 0;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
const JOCTET kRestart[8][2] = {{0xFF, 0xD0}, {0xFF, 0xD1}, {0xFF, 0xD2}, {0xFF, 0xD3},
                               {0xFF, 0xD4}, {0xFF, 0xD5}, {0xFF, 0xD6}, {0xFF, 0xD7}};

void initSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr d)
{
    SSource& s = *reinterpret_cast<SSource*>(d->src);
    while (s.next < s.spans.size() && s.spans[s.next].n == 0)
        ++s.next;
    const SSpan span = s.next < s.spans.size() ? s.spans[s.next++] : SSpan{kEndOfImage, sizeof kEndOfImage};
    s.manager.next_input_byte = span.p;
    s.manager.bytes_in_buffer = span.n;
    return TRUE;
}

void skipInput(j_decompress_ptr d, long n)
{
    while (n > 0) {
        if (d->src->bytes_in_buffer == 0)
            fillInput(d);
        const size_t take = std::min<size_t>(size_t(n), d->src->bytes_in_buffer);
        d->src->next_input_byte += take;
        d->src->bytes_in_buffer -= take;
        n -= long(take);
    }
}

void termSource(j_decompress_ptr) {}

// The most libjpeg may take for its own buffers (a single scan of every
// component needs a few rows of blocks).
constexpr long kMaxMemory = 64l << 20;

} // namespace

bool OldJpegPieceHolds(const CMappedFile& f, TIFF* tif, uint32_t piece, uint32_t width, uint32_t rows,
                       SOldJpegPlanes& planes)
{
    uint16_t samples = 1, planar = PLANARCONFIG_CONTIG, photometric = PHOTOMETRIC_MINISBLACK;
    uint32_t pageWidth = 0, pageHeight = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &pageWidth);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &pageHeight);
    if (samples == 0 || rows == 0)
        return false;
    // Samples in planes of their own: each plane a scan of one component,
    // decoded by the codec as a frame of that component alone.
    const bool apart = planar == PLANARCONFIG_SEPARATE && samples > 1;
    const uint32_t pieces = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const uint32_t perPlane = apart ? std::max<uint32_t>(1, pieces / samples) : pieces;
    const uint16_t plane = apart ? uint16_t(std::min<uint32_t>(piece / perPlane, samples - 1u)) : 0;
    uint16_t h = 1, v = 1;
    if (photometric == PHOTOMETRIC_YCBCR && samples == 3)
        TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
    // (Chroma subsampled in planes of their own: planes of other sizes.)
    if (apart && (h != 1 || v != 1))
        return false;
    // Pieces shorter than the page must be whole rows of blocks (8 rows, of
    // the luminance's subsampled rows): the codec fails every piece of
    // another height ("Incompatible vertical subsampling and image
    // strip/tile length"), and the image library shows a picture of none.
    uint32_t pieceLength = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &pieceLength);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &pieceLength);
    if (pieceLength < pageHeight && pieceLength % (8u * std::max<uint16_t>(v, 1)) != 0)
        return false;
    // The codec reads a plane's pieces in turn as the rows of one frame, a
    // tile's rows (or a strip's) after the rows of the pieces before it: the
    // frame must hold the rows of every piece (a tile's whole rows, even in
    // the last row of tiles). With fewer (a frame of one column of tiles'
    // height, which the codec also makes from the tables' fields), libjpeg
    // stops at the frame's end ("too many scanlines"), the codec fails
    // every later tile, and the image library's picture holds whatever its
    // tile buffer held there.
    uint64_t frameRows = pageHeight;
    if (TIFFIsTiled(tif)) {
        uint32_t tileRows = 0;
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileRows);
        frameRows = uint64_t(perPlane) * tileRows;
    }
    // The JPEGInterchangeFormat bytes.
    SSpan interchange;
    uint64_t at = 0, length = 0;
    if (TIFFGetField(tif, TIFFTAG_JPEGIFOFFSET, &at) && at > 0 && at < f.size()) {
        TIFFGetField(tif, TIFFTAG_JPEGIFBYTECOUNT, &length);
        const uint64_t left = f.size() - at;
        interchange = {f.data() + at, size_t(length == 0 || length > left ? left : length)};
    }
    std::vector<unsigned char> header{0xFF, 0xD8};
    bool restart = false;
    CMarkerReader reader({interchange, pieceBytes(f, tif, 0)});
    const EHeader read = readMarkers(reader, header, restart);
    if (read == EHeader::Fails)
        return false;
    if (read == EHeader::None) {
        header.resize(2);
        restart = false;
        if (h == 0 || v == 0 || h > 4 || v > 4 ||
            !tablesOfFields(f, tif, plane, apart ? 1 : samples, h << 4 | v, width, rows, plane == 0, header))
            return false;
        // The codec's own frame is as tall as the page (its rows of tiles
        // whole): one column of tiles.
        uint32_t tileRows = 0;
        if (TIFFIsTiled(tif) && TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileRows) && tileRows > 0 &&
            (uint64_t(pageHeight) + tileRows - 1) / tileRows * tileRows < frameRows)
            return false;
        frameRows = 0;
    } else if (apart && !frameOfPlane(header, plane, plane > 0)) {
        return false;
    }
    // Bytes of the JPEGInterchangeFormat stream past its start of scan are
    // the first piece's data, the piece's own bytes read after them; the
    // codec reads a plane's pieces in turn as one stream (its own restart
    // marker before each after the first), so the rows of the later pieces
    // come from what follows there: the stream's own data of every piece,
    // or an end of image (the header and the first piece's data alone),
    // which fails them all while each decodes alone. Such a first plane is
    // decoded whole from its first piece on, once, which proves its other
    // pieces.
    const bool continued = read == EHeader::Read && plane == 0 && perPlane > 1 && reader.rest(0).n > 0;
    if (continued && piece != 0)
        return true;
    if (plane > 0 && !planes.searched) {
        // The scans of the planes after the first, found as the codec finds
        // them: the next start of scan marker after the last, whatever bytes
        // lie before it, through the pieces in turn. Each must lie in its
        // plane's first piece, whose data follow it.
        planes.searched = true;
        std::vector<SSpan> spans{reader.rest(0), reader.rest(1)};
        for (uint32_t k = 1; k < pieces; ++k)
            spans.push_back(pieceBytes(f, tif, k));
        CMarkerReader scans(std::move(spans));
        planes.found = true;
        planes.scans.assign(samples, {});
        planes.dataAt.assign(samples, 0);
        planes.inStream.assign(samples, false);
        for (uint16_t t = 1; t < samples && planes.found; ++t) {
            std::vector<unsigned char>& scan = planes.scans[t];
            unsigned char high = 0, low = 0;
            planes.found = scans.seekScan() && scans.read(high) && scans.read(low) && (size_t(high) << 8 | low) >= 2;
            scan = {0xFF, 0xDA, high, low};
            planes.found = planes.found && scans.take((size_t(high) << 8 | low) - 2, &scan);
            scans.settle();
            // Span 1 + k: the piece k; span 0: the JPEGInterchangeFormat
            // bytes past the first scan's header.
            planes.inStream[t] = scans.span() == 0;
            planes.found = planes.found && (planes.inStream[t] || scans.span() == 1 + size_t(t) * perPlane);
            planes.dataAt[t] = scans.at();
        }
    }
    if (plane > 0) {
        if (!planes.found)
            return false;
        header.insert(header.end(), planes.scans[plane].begin(), planes.scans[plane].end());
    }
    // A later plane whose scan lies in the JPEGInterchangeFormat bytes: the
    // codec reads its rows on from there, the pieces' own bytes never.
    const bool inStream = plane > 0 && planes.inStream[plane];
    if (inStream && piece != plane * perPlane)
        return true;
    // The JPEGRestartInterval field counts only where a piece is as tall as
    // the page: for shorter ones the codec takes a piece's blocks for the
    // interval (its restart marker between pieces), whatever the field says.
    uint16_t interval = 0;
    if (!restart && pieceLength >= pageHeight && TIFFGetField(tif, TIFFTAG_JPEGRESTARTINTERVAL, &interval) &&
        interval > 0) {
        // Before the frame, as the codec writes it.
        const unsigned char dri[6] = {0xFF, 0xDD, 0, 4, (unsigned char)(interval >> 8), (unsigned char)interval};
        header.insert(header.begin() + 2, dri, dri + 6);
    }
    // The stream: the header, then what the codec reads as the piece's data
    // (for the first piece what is left of the bytes the markers were read
    // from, for a later plane's first piece what follows its scan's header,
    // for another its own bytes), then an end of image.
    SSource source{};
    source.spans.push_back({header.data(), header.size()});
    if (piece == 0) {
        source.spans.push_back(reader.rest(0));
        source.spans.push_back(reader.rest(1));
        for (uint32_t k = 1; continued && k < perPlane; ++k) {
            source.spans.push_back({kRestart[(k - 1) & 7], 2});
            source.spans.push_back(pieceBytes(f, tif, k));
        }
    } else if (inStream) {
        const SSpan rest = reader.rest(0);
        const size_t skip = std::min(planes.dataAt[plane], rest.n);
        source.spans.push_back({rest.p + skip, rest.n - skip});
    } else if (plane > 0 && piece == plane * perPlane) {
        const SSpan bytes = pieceBytes(f, tif, piece);
        const size_t skip = std::min(planes.dataAt[plane], bytes.n);
        source.spans.push_back({bytes.p + skip, bytes.n - skip});
    } else {
        source.spans.push_back(pieceBytes(f, tif, piece));
    }
    // The rows the frame must hold (see below); kept in memory across the
    // setjmp.
    const volatile uint32_t needed = continued || inStream ? uint32_t(std::min<uint64_t>(frameRows, UINT32_MAX))
                                      : std::min(rows, std::max<uint32_t>(pageHeight, 1));
    jpeg_decompress_struct d{};
    SJpegFailure failure{};
    FailOnJpegWarnings(d, failure);
    // Nothing below holds what a longjmp would skip.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    d.mem->max_memory_to_use = kMaxMemory;
    source.manager.init_source = initSource;
    source.manager.fill_input_buffer = fillInput;
    source.manager.skip_input_data = skipInput;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = termSource;
    d.src = &source.manager;
    // The frame as the codec checks it: the piece's width (or the page's
    // where that is less), its rows (or the page's), its samples, in one
    // scan of all of them.
    bool held = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK && d.image_width <= width &&
                d.image_width >= std::min(width, pageWidth) && d.image_height >= needed && d.image_height >= frameRows &&
                d.num_components == (apart ? 1 : samples) && d.comps_in_scan == d.num_components &&
                !d.progressive_mode;
    // The frame's largest sampling factors must be the subsampling the codec
    // reports (1 x 1 where it is not YCbCr, and where it has taken that from
    // a frame of factors TIFF does not know): it fails every piece of
    // another, though each decodes alone, and the image library then shows
    // a picture of none (grey), or fails after taking the picture's memory
    // (planes of their own, each a frame of its component alone, its
    // factors as the frame of all of them gives them).
    held = held && d.max_h_samp_factor == h && d.max_v_samp_factor == v;
    if (held) {
        // The coded samples as they are: the data's proof is their entropy
        // decode, which skipping the rows does without their transform.
        d.out_color_space = d.jpeg_color_space;
        d.dct_method = JDCT_IFAST;
        d.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&d);
        if (needed < d.output_height) {
            // Rows short of the frame's end (a strip's or tile's of a frame
            // of the page): their whole rows of MCUs are entropy decoded
            // without their transform.
            held = jpeg_skip_scanlines(&d, needed) == needed;
        } else {
            if (needed > 1)
                held = jpeg_skip_scanlines(&d, needed - 1) == needed - 1;
            // The last row decoded whole (a skip to the picture's end would
            // not read its data), into a row of libjpeg's (at most 65535
            // pixels).
            JSAMPARRAY out = (*d.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d), JPOOL_IMAGE,
                                                    d.output_width * JDIMENSION(d.output_components), 1);
            held = held && jpeg_read_scanlines(&d, out, 1) == 1;
        }
    }
    jpeg_destroy_decompress(&d);
    return held;
}
