#include "document/loader/imageloader.h"

#include "document/documentseams.h"
#include "document/series/exposure.h"
#include "document/loader/camerawalks.h"
#include "document/loader/codingfloors.h"
#include "document/loader/declaredpicture.h"
#include "document/loader/formatchecks.h"
#include "document/loader/jpegreader.h"
#include "document/loader/mappedfile.h"
#include "document/loader/openedheaders.h"
#include "document/loader/psdcheck.h"
#include "document/loader/rescale.h"
#include "document/loader/tiffmetadata.h"
#include "document/loader/tiffstructure.h"
#include "engine/core/settings.h"
#include "engine/core/statistics.h"

#include <QCoreApplication>
#include <QFile>

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfRgbaFile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

QString fileName(const QString& path)
{
    return CExposure::ExtractFileName(path);
}

thread_local unsigned long t_libraryMessages = 0;
std::atomic<CLoadThread::AvailableMemoryProbe> s_availableMemoryProbe{nullptr};

// The file's identity as the loader saw it: where it lies, its size, and
// the times its data and its entry last changed (to the nanosecond: a
// write into it moves both, a modification time set back the second).
struct SFileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modified = 0;
    long long changed = 0;
    bool operator==(const SFileStamp&) const = default;
};

SFileStamp stampOf(const struct stat& st)
{
    SFileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    stamp.changed = (long long)st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    return stamp;
}

bool stampOf(const QByteArray& path, SFileStamp& stamp)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp = stampOf(st);
    return true;
}

// The file a load checks and decodes, held open from before its checks to
// the end of its decode, stamped as it was opened. The checks read it by
// its name; the decoders open it again through the process's own name for
// the descriptor held, so that a file another program puts in its place
// (a new file renamed over it, as most programs save) is never decoded
// without its checks. Whether the name still names the file as it was
// stamped (not replaced, nothing written into it) is asked once the checks
// have passed and again once it is decoded.
class CHeldFile {
public:
    explicit CHeldFile(const QByteArray& path) : m_path(path), m_decodePath(path)
    {
        // Not waited on, should a named pipe have taken the file's place.
        m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd < 0)
            return;
        m_stamp = stampOf(st);
        // Where the system gives no such name (no /proc), the decoders read
        // the file by its own name; the stamp asked after the decode still
        // refuses a picture of another file.
        const QByteArray own = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(m_fd);
        struct stat at {};
        if (::stat(own.constData(), &at) == 0 && at.st_dev == st.st_dev && at.st_ino == st.st_ino)
            m_decodePath = own;
    }
    ~CHeldFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CHeldFile(const CHeldFile&) = delete;
    CHeldFile& operator=(const CHeldFile&) = delete;

    bool Held() const { return m_fd >= 0; }
    const SFileStamp& Stamp() const { return m_stamp; }
    // The name the decoders open the file by.
    const char* DecodePath() const { return m_decodePath.constData(); }
    // Whether the file's name names the file held, as it was stamped.
    bool Unchanged() const
    {
        SFileStamp now;
        return Held() && stampOf(m_path, now) && now == m_stamp;
    }

private:
    QByteArray m_path;
    QByteArray m_decodePath;
    int m_fd = -1;
    SFileStamp m_stamp;
};

// The headers (metadata, no pixels) of the last JPEG files the loader
// checked and opened, each with the file's stamp taken before its check, so
// that a result saved with the photograph as its master need not check and
// read the file again while it is unchanged.
struct SOpenedHeaders {
    struct SEntry {
        QByteArray path;
        SFileStamp stamp;
        FIBITMAP* header = nullptr;
    };
    static constexpr size_t kKept = 8;
    std::mutex mutex;
    std::vector<SEntry> entries;
    ~SOpenedHeaders()
    {
        for (SEntry& e : entries)
            FreeImage_Unload(e.header);
    }
    void Drop(const QByteArray& path)
    {
        std::erase_if(entries, [&](SEntry& e) {
            if (e.path != path)
                return false;
            FreeImage_Unload(e.header);
            return true;
        });
    }
};

SOpenedHeaders& openedHeaders()
{
    static SOpenedHeaders kept;
    return kept;
}

// Keeps a copy of the header of a JPEG file the loader opened.
void keepOpenedHeader(const QByteArray& path, const SFileStamp& stamp, FIBITMAP* header)
{
    FIBITMAP* copy = FreeImage_Clone(header);
    if (!copy)
        return;
    SOpenedHeaders& kept = openedHeaders();
    std::lock_guard<std::mutex> lock(kept.mutex);
    kept.Drop(path);
    if (kept.entries.size() >= SOpenedHeaders::kKept) {
        FreeImage_Unload(kept.entries.front().header);
        kept.entries.erase(kept.entries.begin());
    }
    kept.entries.push_back({path, stamp, copy});
}

unsigned long long memAvailable()
{
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f)
        return 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long kB = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kB) == 1)
            return kB * 1024;
    }
    return 0;
}

// The memory granted to the decodes running now (see CLoadThread::load):
// their decoded pictures, and the working buffers of each group they belong
// to, once a group.
struct SGrants {
    std::mutex mutex;
    std::condition_variable released;
    unsigned long long bytes = 0;
    unsigned count = 0;     // grants held
    unsigned long releases = 0; // grants given back so far
};

SGrants& grants()
{
    static SGrants g;
    return g;
}

// Grants a decode its picture's bytes and its group's working buffers
// while they fit into the memory the machine has available beside what the
// running decodes were granted. One that does not fit waits for a running
// decode to end and tries again, as long as any runs beside it; the last
// try is made with none running. Nothing (a picture whose size the header
// does not tell) is always granted. A grant grows by what the decode is
// found to take beyond its header (Grow).
class CMemoryGrant {
public:
    CMemoryGrant(unsigned long long decoded, unsigned long long working, SLoadGroup* group)
        : m_decoded(decoded), m_working(working), m_group(group)
    {
        m_granted = decoded == 0 && working == 0;
        if (m_granted)
            return;
        std::unique_lock<std::mutex> lock(grants().mutex);
        m_granted = take(lock);
    }
    ~CMemoryGrant()
    {
        if (!m_held)
            return;
        {
            std::lock_guard<std::mutex> lock(grants().mutex);
            release();
        }
        grants().released.notify_all();
    }
    CMemoryGrant(const CMemoryGrant&) = delete;
    CMemoryGrant& operator=(const CMemoryGrant&) = delete;
    bool Granted() const { return m_granted; }
    // The grant `more` bytes of picture larger: at once where they fit
    // beside the running decodes; else the grant is given back and the
    // whole is asked for as a new grant asks (waiting for the decodes
    // beside it, so that two growing side by side never wait for each
    // other). False, holding nothing, where it does not fit with none
    // running.
    bool Grow(unsigned long long more)
    {
        if (!m_granted || more == 0)
            return m_granted;
        SGrants& g = grants();
        std::unique_lock<std::mutex> lock(g.mutex);
        if (m_held) {
            const unsigned long long available = CLoadThread::AvailableMemory();
            if (available == 0 || (more <= available && g.bytes <= available - more)) {
                g.bytes += more;
                m_decoded += more;
                m_heldBytes += more;
                return true;
            }
            release();
            g.released.notify_all();
        }
        m_decoded += more;
        m_granted = take(lock);
        return m_granted;
    }

private:
    // Counts the grant in the grants once it fits (see the class); false
    // where it does not fit with none running.
    bool take(std::unique_lock<std::mutex>& lock)
    {
        SGrants& g = grants();
        for (;;) {
            // The group's working buffers are counted once: a decode adds
            // only what its own need beyond what the group holds.
            const unsigned long long held = m_group ? m_group->m_ullWorking : 0;
            const unsigned long long more = m_working > held ? m_working - held : 0;
            const unsigned long long bytes = m_decoded + more;
            const unsigned long long available = CLoadThread::AvailableMemory();
            if (available == 0 || (bytes <= available && g.bytes <= available - bytes)) {
                g.bytes += bytes;
                ++g.count;
                if (m_group) {
                    m_group->m_ullWorking = held + more;
                    ++m_group->m_iRunning;
                    m_heldBytes = m_decoded;
                } else {
                    m_heldBytes = bytes;
                }
                m_held = true;
                return true;
            }
            if (g.count == 0)
                return false;
            const unsigned long seen = g.releases;
            g.released.wait(lock, [&] { return g.releases != seen; });
        }
    }
    // Gives the grant back (the grants' mutex held).
    void release()
    {
        SGrants& g = grants();
        g.bytes -= m_heldBytes;
        --g.count;
        ++g.releases;
        if (m_group && --m_group->m_iRunning == 0) {
            g.bytes -= m_group->m_ullWorking;
            m_group->m_ullWorking = 0;
        }
        m_held = false;
        m_heldBytes = 0;
    }

    unsigned long long m_decoded; // the picture's bytes asked for
    unsigned long long m_working; // the working buffers asked for
    unsigned long long m_heldBytes = 0; // counted in the grants: the picture's, and without a group the working buffers'
    SLoadGroup* m_group;
    bool m_granted = false;
    bool m_held = false; // counted in the grants
};

void postOutOfMemory(const QString& path)
{
    CDocumentProgress::AddMessage(
        1,
        fileName(path) + QStringLiteral(": ") +
            QCoreApplication::translate("IExposure", "Es steht nicht genug Arbeitsspeicher zur Verfügung."),
        2);
}

// The picture of an OpenEXR file as OpenEXR reads its header (see
// ReadDeclaredPicture): false when it does not read it, or the image
// library cannot read the picture.
bool declaredExr(const char* path, SDeclaredPicture& p)
{
    const CMappedFile f(path, false); // the header's pages alone read in
    return ReadDeclaredPicture(f, FIF_EXR, p) == EDeclared::Declared;
}

// The frame size FreeImage allocates when it loads a GIF file (its first
// image, as FreeImage finds it: after the header and the global colour
// table, extension blocks skipped) or an SGI file (the header's sizes);
// false when the file does not read that far. Neither format has a load
// without pixels in FreeImage, and either declares gigabytes in a few bytes.
bool declaredFrameSize(const char* path, FREE_IMAGE_FORMAT fif, unsigned& width, unsigned& height)
{
    if (fif == FIF_SGI) {
        std::FILE* f = std::fopen(path, "rb");
        if (!f)
            return false;
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
        unsigned char b[12];
        if (std::fread(b, 1, 12, f) != 12)
            return false;
        width = unsigned(b[6]) << 8 | b[7];
        height = unsigned(b[8]) << 8 | b[9];
        return true;
    }
    // A GIF file, walked in its mapping: a seek of the file a sub-block cost
    // a read of the file's buffer each (seconds for a file of millions of
    // extensions before its image).
    const CMappedFile m(path);
    if (m.size() < 13 || !std::equal(m.data(), m.data() + 3, "GIF"))
        return false;
    uint64_t at = 13;
    if (m.at(10) & 0x80)
        at += 3ull << ((m.at(10) & 7) + 1);
    for (;;) {
        if (at >= m.size())
            return false;
        const unsigned block = m.at(at++);
        if (block == 0x2C) {
            if (at + 8 > m.size())
                return false;
            width = m.u16(at + 4, false);
            height = m.u16(at + 6, false);
            return true;
        }
        // An extension: its label, its sub-blocks (a length byte and its
        // bytes, up to a length of 0).
        if (block != 0x21 || ++at >= m.size())
            return false;
        unsigned n = 1;
        while (at < m.size() && (n = m.at(at++)) > 0)
            at += n;
        if (n > 0)
            return false;
    }
}

// Whether the file starts with JPEG XR's signature ("II", 0xBC).
bool jpegXrSignature(const char* path)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    unsigned char b[3] = {0, 0, 0};
    const size_t n = std::fread(b, 1, 3, f);
    std::fclose(f);
    return n == 3 && b[0] == 'I' && b[1] == 'I' && b[2] == 0xBC;
}

} // namespace

void NoteImageLibraryMessage()
{
    ++t_libraryMessages;
}

unsigned long ImageLibraryMessageCount()
{
    return t_libraryMessages;
}

FREE_IMAGE_FORMAT CLoadThread::ReadableFormat(const QByteArray& path)
{
    if (path.isEmpty())
        return FIF_UNKNOWN;
    // A named pipe, a device or a folder (or a link to one) is no image: a
    // pipe would hold every reader until something writes into it. A missing
    // file goes on to the load, which names it as a file that could not be
    // loaded.
    struct stat st;
    if (::stat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return FIF_UNKNOWN;
    // A JPEG XR file is known by its signature before FreeImage sees it:
    // SafeToLoad refuses it whatever its name.
    if (jpegXrSignature(path.constData()))
        return FIF_JXR;
    // The image library asks the camera library to read a camera file's
    // header to know its format: a Nikon curve it would read far past its
    // memory, or more EXIF entries than any camera writes (the library reads
    // them again at each pointer to them), are refused before.
    if (CameraHeaderUnreadable(path.constData()))
        return FIF_UNKNOWN;
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.constData(), 0);
    if (fif == FIF_UNKNOWN)
        fif = FreeImage_GetFIFFromFilename(path.constData());
    return fif != FIF_UNKNOWN && FreeImage_FIFSupportsReading(fif) ? fif : FIF_UNKNOWN;
}

namespace {

// FreeImage's reader of the format given the bytes instead of the file.
FIBITMAP* loadBytes(FREE_IMAGE_FORMAT fif, std::vector<unsigned char>& bytes, int flags)
{
    FIMEMORY* memory = FreeImage_OpenMemory(bytes.data(), DWORD(bytes.size()));
    if (!memory)
        return nullptr;
    FIBITMAP* bitmap = FreeImage_LoadFromMemory(fif, memory, flags);
    FreeImage_CloseMemory(memory);
    return bitmap;
}

// OpenEXR files go to the image library through a stream of the file that
// fails, as OpenEXR's own streams do, where a read asks for bytes past the
// end: the image library's own stream gives OpenEXR fewer bytes without a
// word, and OpenEXR's readers that read on until a mark (a multi-part
// file's headers) asked it for more forever.
unsigned DLL_CALLCONV readOrFail(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    std::FILE* f = static_cast<std::FILE*>(handle);
    const size_t read = std::fread(buffer, size, count, f);
    if (read != count && size > 0)
        throw Iex::InputExc("Unexpected end of file.");
    return unsigned(read);
}

unsigned DLL_CALLCONV writeNothing(void*, unsigned, unsigned, fi_handle) { return 0; }

int DLL_CALLCONV seekFile(fi_handle handle, long offset, int origin)
{
    return std::fseek(static_cast<std::FILE*>(handle), offset, origin);
}

long DLL_CALLCONV tellFile(fi_handle handle) { return std::ftell(static_cast<std::FILE*>(handle)); }

// A luminance-chroma OpenEXR file (Y, RY and BY), which the image library
// reads through OpenEXR's RGBA interface into three floats a pixel in
// chunks of lines, leaves its last row black: that row read through the
// same interface, where the bitmap holds it black. False where OpenEXR
// cannot read it.
bool fillLuminanceChromaLastRow(const char* path, FIBITMAP* bitmap)
{
    if (FreeImage_GetImageType(bitmap) != FIT_RGBF)
        return true;
    try {
        Imf::RgbaInputFile in(path, 1);
        const Imf::ChannelList& channels = in.header().channels();
        if (!channels.findChannel("Y") || !channels.findChannel("RY") || !channels.findChannel("BY"))
            return true;
        const Imath::Box2i& window = in.dataWindow();
        const int64_t width = int64_t(window.max.x) - window.min.x + 1;
        const int64_t height = int64_t(window.max.y) - window.min.y + 1;
        if (width != int64_t(FreeImage_GetWidth(bitmap)) || height != int64_t(FreeImage_GetHeight(bitmap)))
            return true;
        FIRGBF* last = reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(bitmap, 0)); // bottom-up
        if (std::any_of(last, last + width, [](const FIRGBF& p) { return p.red != 0 || p.green != 0 || p.blue != 0; }))
            return true;
        std::vector<Imf::Rgba> row(static_cast<size_t>(width));
        in.setFrameBuffer(row.data() - int64_t(window.min.x) - int64_t(window.max.y) * width, 1, size_t(width));
        in.readPixels(window.max.y);
        for (size_t x = 0; x < size_t(width); ++x)
            last[x] = FIRGBF{row[x].r, row[x].g, row[x].b};
        return true;
    } catch (...) {
        return false;
    }
}

FIBITMAP* loadOpenExr(const char* path, int flags)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return nullptr;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
    FreeImageIO io{readOrFail, writeNothing, seekFile, tellFile};
    FIBITMAP* bitmap = nullptr;
    try {
        bitmap = FreeImage_LoadFromHandle(FIF_EXR, &io, static_cast<fi_handle>(f), flags);
    } catch (...) {
        // Thrown past the image library's reader (which catches OpenEXR's
        // own): the file ended where it was read.
        return nullptr;
    }
    if (bitmap && FreeImage_HasPixels(bitmap) && !fillLuminanceChromaLastRow(path, bitmap)) {
        FreeImage_Unload(bitmap);
        return nullptr;
    }
    return bitmap;
}

FIBITMAP* loadFile(FREE_IMAGE_FORMAT fif, const char* path, int flags, bool checked)
{
    if (fif == FIF_TIFF)
        return LoadTiff(path, flags, checked);
    if (fif == FIF_EXR)
        return loadOpenExr(path, flags);
    // A GIF file: its first image alone (see GifFirstImageAlone).
    if (fif == FIF_GIF) {
        std::vector<unsigned char> image;
        switch (GifFirstImageAlone(path, image)) {
        case EGifRead::Refused: return nullptr;
        case EGifRead::FirstImage: return loadBytes(fif, image, flags);
        case EGifRead::AsItIs: break;
        }
    }
    // A JPEG file whose thumbnail alone is damaged is read without it; a
    // run-length coded BMP whose last row ends with an end-of-line code
    // before the end-of-bitmap code, as the other readers read it.
    std::vector<unsigned char> bytes;
    if ((fif == FIF_JPEG && CheckJpegFile(path, SLoadLimits::kMaxPixels, &bytes) == EJpegCheck::ThumbnailsLeftOut &&
         !bytes.empty()) ||
        (fif == FIF_BMP && !(flags & FIF_LOAD_NOPIXELS) && RleBitmapLastRowEndAsOtherReaders(path, bytes)))
        return loadBytes(fif, bytes, flags);
    FIBITMAP* bitmap = FreeImage_Load(fif, path, flags);
    // A floatmap holds its bottom row first; FreeImage takes the file's first
    // row for the top one.
    if (bitmap && fif == FIF_PFM && FreeImage_HasPixels(bitmap) && !FreeImage_FlipVertical(bitmap)) {
        FreeImage_Unload(bitmap);
        return nullptr;
    }
    return bitmap;
}

} // namespace

FIBITMAP* CLoadThread::LoadFile(FREE_IMAGE_FORMAT fif, const char* path, int flags, bool checked)
{
    // A file another program cut short while it was read through a mapping
    // (the pages past its new end read as zeros) is refused, whatever the
    // decoders made of the zeros.
    CMappedFilesWatch watch;
    FIBITMAP* bitmap = loadFile(fif, path, flags, checked);
    if (bitmap && watch.Changed()) {
        UnloadBitmap(bitmap);
        return nullptr;
    }
    return bitmap;
}

FIBITMAP* OpenedJpegHeader(const QByteArray& path)
{
    SFileStamp now;
    const bool stamped = stampOf(path, now);
    SOpenedHeaders& kept = openedHeaders();
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (const SOpenedHeaders::SEntry& e : kept.entries)
        if (e.path == path) {
            if (stamped && e.stamp == now)
                return FreeImage_Clone(e.header);
            kept.Drop(path); // changed since: checked and read afresh
            break;
        }
    return nullptr;
}

namespace {

// The sides a TIFF file's first directory declares beyond doubt, read
// without the TIFF library (0 where in doubt: see TiffDeclaredSides).
void tiffDeclaredSides(const QByteArray& path, unsigned& width, unsigned& height)
{
    const CMappedFile f(path.constData(), false); // a few pages read
    if (!TiffDeclaredSides(CTiffLayout(f), width, height))
        width = height = 0;
}

} // namespace

bool CLoadThread::SafeToLoad(const QByteArray& path, FREE_IMAGE_FORMAT fif)
{
    return SafeToLoad(path, fif, nullptr);
}

bool CLoadThread::SafeToLoad(const QByteArray& path, FREE_IMAGE_FORMAT fif, FIBITMAP** header)
{
    return SafeToLoad(path, fif, header, SizeRule(), MemoryRule());
}

bool CLoadThread::SafeToLoad(const QByteArray& path, FREE_IMAGE_FORMAT fif, FIBITMAP** header,
                             const SizeRule& sizeRule, const MemoryRule& memoryRule)
{
    // A file another program cut short while the checks read it through a
    // mapping (see LoadFile) is refused, whatever the checks made of it.
    CMappedFilesWatch watch;
    const bool safe = ChecksPass(path, fif, header, sizeRule, memoryRule);
    if (safe && watch.Changed()) {
        if (header && *header) {
            FreeImage_Unload(*header);
            *header = nullptr;
        }
        return false;
    }
    return safe;
}

bool CLoadThread::ChecksPass(const QByteArray& path, FREE_IMAGE_FORMAT fif, FIBITMAP** header,
                             const SizeRule& sizeRule, const MemoryRule& memoryRule)
{
    if (header)
        *header = nullptr;
    bool ruled = false;
    const auto rule = [&](FIBITMAP* h) {
        ruled = true;
        return !sizeRule || sizeRule(h, 0, 0);
    };
    // Formats FreeImage is handed only to fail: this system's FreeImage
    // decodes no JPEG XR file ("unsupported format"), and its container
    // reader stops the whole program with an assertion on some (a 65-byte
    // file of an unknown property type, in the header load).
    if (fif == FIF_JXR)
        return false;
    if (fif == FIF_EXR) {
        SDeclaredPicture p;
        if (!(declaredExr(path.constData(), p) && p.width <= std::numeric_limits<unsigned>::max() &&
              p.height <= std::numeric_limits<unsigned>::max() &&
              LoadableSize(unsigned(p.width), unsigned(p.height)) && rule(nullptr)))
            return false;
        // A part of deep lines: its header tells the memory its composite
        // takes, and the judge's walk of its chunks costs seconds for a
        // large picture (16384 x 16384 pixels: 1.4 CPU-s); one the machine
        // cannot hold is refused before the walk (a file below its coding's
        // floor stays damaged).
        if (p.composited && memoryRule && CodingHoldsPicture(p.fif, p.coding, p.units, p.pictureBytes, p.codedBytes) &&
            !memoryRule(0))
            return false;
        uint64_t samples = 0;
        if (!ExrFrameLoadable(path.constData(), kMaxPixels, samples))
            return false;
        // The composite's memory for the part's samples, which its header
        // does not tell: granted once the walk has counted them, before the
        // image library composites them (500 x 500 pixels of 32 samples,
        // 0.6 MB, took 170 MB).
        // (At most 2^60 bytes, beyond any machine: the grants' sum stays
        // within 64 bits.)
        const unsigned long long most = 1ull << 60;
        const unsigned long long sampleBytes =
            p.compositedSampleBytes && samples > most / p.compositedSampleBytes ? most
                                                                                : samples * p.compositedSampleBytes;
        return !(p.composited && memoryRule && sampleBytes && !memoryRule(sampleBytes));
    }
    // A JPEG file that FreeImage's header load would take gigabytes for
    // (a huge progressive image), read far outside of or crash on
    // (malformed EXIF or IPTC) is refused before it sees it; one whose
    // thumbnail alone is damaged is read without it.
    std::vector<unsigned char> withoutThumbnails;
    if (fif == FIF_JPEG && CheckJpegFile(path.constData(), kMaxPixels, &withoutThumbnails) == EJpegCheck::Damaged)
        return false;
    // A Photoshop file FreeImage would crash on, hang in or take gigabytes
    // for (an unknown bit depth, sections or RLE rows longer than their
    // room, a damaged thumbnail or EXIF block), its header load included,
    // is refused before it sees it.
    if (fif == FIF_PSD && !PsdSafeForFreeImage(path.constData(), kMaxPixels))
        return false;
    // A RAW file's embedded JPEG preview goes to FreeImage's JPEG reader on
    // every load of the file, the header load included.
    if (fif == FIF_RAW && !RawPreviewsSafeForFreeImage(path.constData(), kMaxPixels))
        return false;
    // A TIFF file's header is read before its first page's pieces are
    // walked (its structure and thumbnail checked, as for any header-only
    // load), a GIF or SGI file's frame and a JPEG 2000 file's picture are
    // read by the program itself: the size rules come before the walks.
    // A TIFF file's first directory's sides as it declares them are ruled
    // on before its structure (every piece's entry) is checked, so that a
    // strip-shaped picture is refused at once; the header's, after it.
    FIBITMAP* headerBitmap = nullptr;
    if (fif == FIF_TIFF) {
        unsigned width = 0, height = 0;
        tiffDeclaredSides(path, width, height);
        if (width && !(LoadableSize(width, height) && (!sizeRule || sizeRule(nullptr, width, height))))
            return false;
        headerBitmap = LoadTiff(path.constData(), FIF_LOAD_NOPIXELS);
        if (headerBitmap &&
            !(LoadableSize(FreeImage_GetWidth(headerBitmap), FreeImage_GetHeight(headerBitmap)) && rule(headerBitmap))) {
            FreeImage_Unload(headerBitmap);
            return false;
        }
    }
    unsigned frameWidth = 0, frameHeight = 0;
    if ((fif == FIF_GIF || fif == FIF_SGI) && declaredFrameSize(path.constData(), fif, frameWidth, frameHeight) &&
        (unsigned long long)frameWidth * frameHeight > kMaxPixels)
        return false;
    if ((fif == FIF_GIF || fif == FIF_SGI || fif == FIF_J2K || fif == FIF_JP2) &&
        !FreeImage_FIFSupportsNoPixels(fif) && !rule(nullptr))
        return false;
    // Formats FreeImage reads without a header-only load, or misreads after
    // one: their own headers and structure are checked.
    if (!FrameHeaderLoadable(path.constData(), fif, kMaxPixels)) {
        if (headerBitmap)
            FreeImage_Unload(headerBitmap);
        return false;
    }
    if (!FreeImage_FIFSupportsNoPixels(fif))
        return ruled || rule(nullptr);
    // (The JPEG file checked once: read as LoadFile reads it. A TIFF
    // file's header was read above.)
    if (fif != FIF_TIFF)
        headerBitmap = fif != FIF_JPEG             ? LoadFile(fif, path.constData(), FIF_LOAD_NOPIXELS, true)
                       : withoutThumbnails.empty() ? FreeImage_Load(fif, path.constData(), FIF_LOAD_NOPIXELS)
                                                   : loadBytes(fif, withoutThumbnails, FIF_LOAD_NOPIXELS);
    if (!headerBitmap)
        return ruled || rule(nullptr);
    // A camera file: its sensor's samples against the file's bytes.
    const bool loadable = LoadableSize(FreeImage_GetWidth(headerBitmap), FreeImage_GetHeight(headerBitmap)) &&
                          (fif != FIF_RAW || RawFileHoldsSensor(path.constData(), FreeImage_GetWidth(headerBitmap),
                                                                FreeImage_GetHeight(headerBitmap))) &&
                          (ruled || rule(headerBitmap));
    if (loadable && header)
        *header = headerBitmap;
    else
        FreeImage_Unload(headerBitmap);
    return loadable;
}

unsigned long long CLoadThread::AvailableMemory()
{
    const AvailableMemoryProbe probe = s_availableMemoryProbe.load();
    return probe ? probe() : memAvailable();
}

void CLoadThread::SetAvailableMemoryProbe(AvailableMemoryProbe probe)
{
    s_availableMemoryProbe.store(probe);
}

unsigned long long CLoadThread::declaredDecodedBytes(const QByteArray& path, FREE_IMAGE_FORMAT fif, FIBITMAP* header,
                                                     unsigned& width, unsigned& height)
{
    width = height = 0;
    if (header) {
        width = FreeImage_GetWidth(header);
        height = FreeImage_GetHeight(header);
        // WebP: the decoder's own picture beside the image library's.
        return (unsigned long long)FreeImage_GetPitch(header) * height * (fif == FIF_WEBP ? 2 : 1);
    }
    // Formats FreeImage reads no header of: their frame as the loader found
    // it (within the loader's limit), at the bitmap FreeImage makes of it
    // (OpenEXR: four floats a pixel, GIF: a palette index, SGI: up to four
    // bytes).
    unsigned long long bytesPerPixel = 0;
    if (fif == FIF_EXR) {
        // The image library's bitmap of the whole data window.
        SDeclaredPicture p;
        if (declaredExr(path.constData(), p) && p.width <= std::numeric_limits<unsigned>::max() &&
            p.height <= std::numeric_limits<unsigned>::max() && LoadableSize(unsigned(p.width), unsigned(p.height))) {
            width = unsigned(p.width);
            height = unsigned(p.height);
            return p.decodedBytes;
        }
        return 0;
    } else if (fif == FIF_J2K || fif == FIF_JP2) {
        // The decoder's planes of 32-bit samples and the bitmap made of them.
        const CMappedFile f(path.constData());
        SDeclaredPicture p;
        if (ReadDeclaredPicture(f, fif, p) == EDeclared::Declared && p.width <= std::numeric_limits<unsigned>::max() &&
            p.height <= std::numeric_limits<unsigned>::max() && LoadableSize(unsigned(p.width), unsigned(p.height))) {
            width = unsigned(p.width);
            height = unsigned(p.height);
            return p.decodedBytes;
        }
        return 0;
    } else if (fif == FIF_GIF || fif == FIF_SGI) {
        if (!declaredFrameSize(path.constData(), fif, width, height))
            width = height = 0;
        bytesPerPixel = fif == FIF_GIF ? 1 : 4;
    }
    return (unsigned long long)width * height * bytesPerPixel;
}

CLoadThread::CLoadThread(const QString& path, bool load)
    : m_strFilePath(path), m_bLoad(load), m_pBitmap(nullptr), m_fPreviewLuminance(-1.0f)
{
}

CLoadThread::~CLoadThread()
{
    wait();
}

void CLoadThread::run()
{
    // The image library and the RAW decoder under it allocate with new: a
    // photograph opened short of memory fails as a load that found no
    // memory. (An exception that leaves a thread ends the program.)
    try {
        load();
    } catch (const std::bad_alloc&) {
        if (m_pBitmap && m_pBitmap != CheckMarker())
            UnloadBitmap(m_pBitmap);
        m_pBitmap = nullptr;
        try {
            postOutOfMemory(m_strFilePath);
        } catch (const std::bad_alloc&) {
        }
    }
}

void CLoadThread::load()
{
    const QByteArray path = QFile::encodeName(m_strFilePath);
    const FREE_IMAGE_FORMAT fif = ReadableFormat(path);
    if (fif == FIF_UNKNOWN) {
        CDocumentProgress::AddMessage(
            1, QCoreApplication::translate("CLoadThread", "Datei ist kein Bild") + ": " + fileName(m_strFilePath), 2);
        return;
    }
    if (!m_bLoad) {
        m_pBitmap = CheckMarker();
        return;
    }
    // A file whose header the program refuses gives no bitmap: the series
    // reports it as a file that could not be loaded.
    // A JPEG file's header load is kept: our own reader takes its size,
    // orientation and metadata from it.
    FIBITMAP* header = nullptr;
    // The file as the checks begin: held to its decode (see CHeldFile).
    const CHeldFile file(path);
    if (!file.Held())
        return;
    unsigned long messages = ImageLibraryMessageCount();
    // Every loaded picture is rescaled before it becomes an exposure
    // (RescaleFreeImage): the loader's limit holds for the rescaled size
    // too, and the decode goes on only with the memory that the decoded and
    // the rescaled picture and the program's working buffers need. Applied
    // by SafeToLoad as soon as the size is known.
    unsigned width = 0, height = 0;
    unsigned long long decoded = 0, working = 0;
    const auto sizeRule = [&](FIBITMAP* declared, unsigned declaredWidth, unsigned declaredHeight) {
        decoded = working = 0;
        const unsigned long long decodedBytes =
            declaredWidth ? (width = declaredWidth, height = declaredHeight, 1)
                          : declaredDecodedBytes(path, fif, declared, width, height);
        if (decodedBytes == 0)
            return true;
        unsigned W = width, H = height;
        RescaledSides(width, height, W, H);
        if (!LoadableSize(W, H)) {
            std::printf("Too large once rescaled: %s (%ux%u -> %ux%u)\n", path.constData(), width, height, W, H);
            return false;
        }
        // A side the rescale leaves below 500 pixels (a strip it would raise
        // beyond kMaxUpscaledPixels): every caller refuses the picture as too
        // small, so it is refused here, before its pixels are read.
        if (W < 500 || H < 500) {
            CDocumentProgress::AddMessage(
                1,
                fileName(m_strFilePath) + QStringLiteral(": ") +
                    QCoreApplication::translate("CExposureSeries",
                                                "Die geladene Bilddatei hat eine zu geringe Auflösung."),
                2);
            return false;
        }
        const unsigned long long pixels = (unsigned long long)W * H;
        const unsigned long long rescaledBytes =
            W == width && H == height
                ? 0
                : (unsigned long long)(double(decodedBytes) * double(pixels) / (double(width) * double(height)));
        decoded = decodedBytes + rescaledBytes;
        working = WorkingBytes(pixels, 0);
        return true;
    };
    // The memory grant, taken once: where SafeToLoad asks for it before a
    // costly walk, else once the checks have passed; grown by what a walk
    // found the decode to take beyond the header.
    std::optional<CMemoryGrant> grant;
    const auto granted = [&](unsigned long long more) {
        if (!grant)
            grant.emplace(decoded, working, m_pGroup.get());
        return grant->Grow(more);
    };
    const auto refuseForMemory = [&] {
        std::printf("Not enough memory to load %s (%ux%u)\n", path.constData(), width, height);
        postOutOfMemory(m_strFilePath);
    };
    if (!SafeToLoad(path, fif, &header, sizeRule, granted)) {
        if (grant && !grant->Granted())
            refuseForMemory();
        return;
    }
    if (header && fif != FIF_JPEG) {
        FreeImage_Unload(header);
        header = nullptr;
    }
    if (!granted(0)) {
        if (header)
            FreeImage_Unload(header);
        refuseForMemory();
        return;
    }
    // Replaced or written into while it was checked, or while the load
    // waited for memory: its checks do not hold for what the name now
    // names, and nothing of it is decoded.
    if (!file.Unchanged()) {
        if (header)
            FreeImage_Unload(header);
        return;
    }
    // The header load complained (about a damaged EXIF thumbnail, say, which
    // our reader takes over from the header without reading it again):
    // FreeImage's full load draws the same messages, so it reads the file.
    const bool headerMessages = ImageLibraryMessageCount() != messages;
    const double start = MP_UI_GetActualTime();
    messages = ImageLibraryMessageCount();
    if (fif == FIF_JPEG) {
        // The common photograph is read by our own reader; what it does not
        // take (CMYK, EXIF rotation, ...) FreeImage reads as ever.
        const bool own = header && !headerMessages;
        // A result saved with this photograph as its master takes its
        // metadata from this header while the file stays as it is.
        if (own)
            keepOpenedHeader(path, file.Stamp(), header);
        const EJpegRead read =
            own ? ReadJpeg(file.DecodePath(), header, &m_pBitmap,
                           m_bStagedJpeg ? EJpegStaging::Race : EJpegStaging::Inline)
                : EJpegRead::NotMine;
        if (header)
            FreeImage_Unload(header);
        if (read == EJpegRead::NotMine) {
            messages = ImageLibraryMessageCount(); // what the declined attempt drew is counted by FreeImage again
            m_pBitmap = LoadFile(FIF_JPEG, file.DecodePath(), JPEG_ACCURATE | JPEG_EXIFROTATE);
        }
        std::printf("%6.2f ms Load: %s\n", MP_UI_CalcTimeDifference(start), path.constData());
    } else if (fif == FIF_RAW) {
        // The embedded preview is measured before the full decode; a RAW file
        // without a readable preview has no preview luminance (NaN).
        m_fPreviewLuminance = std::numeric_limits<float>::quiet_NaN();
        if (FIBITMAP* preview = FreeImage_Load(FIF_RAW, file.DecodePath(), RAW_PREVIEW)) {
            const size_t w = FreeImage_GetWidth(preview);
            const size_t h = FreeImage_GetHeight(preview);
            if (w > 0 && h > 0 && FreeImage_HasPixels(preview)) {
                // Not cleared: a conversion that succeeds writes every sample.
                std::unique_ptr<unsigned short[]> block(new (std::nothrow) unsigned short[w * h * 3]);
                if (block && CExposure::own_FreeImage_ConvertToRGB16(preview, block.get(), false))
                    m_fPreviewLuminance = MP_UI_GetAverageLuminance(block.get(), float(w), float(h));
            }
            FreeImage_Unload(preview);
        }
        messages = ImageLibraryMessageCount(); // what the preview drew is not the file's decode
        m_pBitmap = FreeImage_Load(FIF_RAW, file.DecodePath(), RAW_DEFAULT);
        std::printf("%6.2f ms Load: %s\n", MP_UI_CalcTimeDifference(start), path.constData());
    } else {
        m_pBitmap = LoadFile(fif, file.DecodePath(), 0, true);
    }
    // Written into or replaced while it was decoded: the picture may hold
    // rows of another file, or be of one the name no longer names.
    if (m_pBitmap && !file.Unchanged()) {
        UnloadBitmap(m_pBitmap);
        m_pBitmap = nullptr;
        return;
    }
    // The library complained but delivered an image (a truncated JPEG comes
    // out grey below the break): it opens, with a notice that does not stop
    // the progress window.
    if (m_pBitmap && ImageLibraryMessageCount() != messages)
        CDocumentProgress::AddMessage(1,
                                      QCoreApplication::translate("CLoadThread", "Datei beschädigt oder unvollständig") +
                                          ": " + fileName(m_strFilePath),
                                      1);
}

CImageLoader::CImageLoader() : m_iMaxThreads(QThread::idealThreadCount()), m_pGroup(std::make_shared<SLoadGroup>())
{
}

CImageLoader::~CImageLoader()
{
    DestroyThreads();
    m_vecBitmaps.clear();
    m_vecPreviewLuminances.clear();
}

void CImageLoader::Enqueue(const QString& path, bool load)
{
    m_vecThreads.push_back(new CLoadThread(path, load));
    m_vecThreads.back()->m_bStagedJpeg = m_bStagedJpeg;
    m_vecThreads.back()->m_pGroup = m_pGroup;
}

bool CImageLoader::AllFinished() const
{
    for (const CLoadThread* t : m_vecThreads)
        if (t && !t->isFinished())
            return false;
    return true;
}

bool CImageLoader::HasNext() const
{
    for (const CLoadThread* t : m_vecThreads)
        if (t && !t->isRunning() && !t->isFinished())
            return true;
    return false;
}

void CImageLoader::UpdateProgressBar() const
{
    if (m_vecThreads.empty())
        return;
    size_t done = 0;
    for (const CLoadThread* t : m_vecThreads)
        if (!t || t->isFinished())
            ++done;
    CDocumentProgress::AddFraction(1, float(done) / float(m_vecThreads.size()));
}

void CImageLoader::DestroyThreads()
{
    for (CLoadThread* t : m_vecThreads)
        delete t;
    m_vecThreads.clear();
}

void CImageLoader::Load()
{
    CDocumentProgress::OpenCategory(1, false);
    CDocumentProgress::AddMessage(1, QCoreApplication::translate("CImageLoader", "Ladevorgang"), 0);
    CDocumentProgress::SetTitle(QCoreApplication::translate("ProgressWindowTitle", "Bilder laden"));
    for (;;) {
        if (AllFinished()) {
            for (CLoadThread* t : m_vecThreads) {
                m_vecBitmaps.push_back(t ? t->m_pBitmap : nullptr);
                m_vecPreviewLuminances.push_back(t ? t->m_fPreviewLuminance : -1.0f);
            }
            DestroyThreads();
            return;
        }
        // The threads of this round; each is waited for (one that has ended
        // already returns at once), so every round reports its progress.
        std::vector<CLoadThread*> round;
        for (CLoadThread* t : m_vecThreads) {
            if (!t || t->isRunning() || t->isFinished())
                continue;
            round.push_back(t);
            if (m_iMaxThreads > 0 && int(round.size()) >= m_iMaxThreads)
                break;
        }
        // Files decoded side by side keep the cores busy among themselves:
        // a staging band each would only add memory.
        for (CLoadThread* t : round) {
            if (round.size() > 1)
                t->m_bStagedJpeg = false;
            const QString text = t->m_bLoad ? QCoreApplication::translate("CImageLoader", "Lade Bild")
                                            : QCoreApplication::translate("CImageLoader", "Prüfe Datei");
            CDocumentProgress::AddMessage(1, text + ": " + fileName(t->m_strFilePath), 0);
            t->start(QThread::InheritPriority);
        }
        for (CLoadThread* t : round) {
            t->wait();
            UpdateProgressBar();
        }
    }
}

void CImageLoader::LoadNext()
{
    MP_UI_SetTime();
    CDocumentProgress::OpenCategory(1, false);
    CDocumentProgress::SetTitle(QCoreApplication::translate("ProgressWindowTitle", "Bilder laden"));
    for (size_t i = 0; i < m_vecThreads.size(); ++i) {
        CLoadThread* t = m_vecThreads[i];
        if (!t || t->isRunning() || t->isFinished())
            continue;
        if (i == 0)
            CDocumentProgress::AddMessage(1, QCoreApplication::translate("CImageLoader", "Ladevorgang"), 0);
        CDocumentProgress::AddMessage(
            1, QCoreApplication::translate("CImageLoader", "Lade Bild") + ": " + fileName(t->m_strFilePath), 0);
        t->start(QThread::InheritPriority);
        t->wait();
        m_vecBitmaps.push_back(t->m_pBitmap);
        m_vecPreviewLuminances.push_back(t->m_fPreviewLuminance);
        UpdateProgressBar();
        delete t;
        m_vecThreads[i] = nullptr;
        return;
    }
}
