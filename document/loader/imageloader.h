#pragma once
// Reading image files on worker threads: one CLoadThread per file, started in
// batches of the ideal thread count, each batch waited out before the next;
// results come back in enqueue order. A file can be enqueued for checking
// only: its result is then the marker 1 for a readable image.

#include "document/loader/loadlimits.h"

#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

#include <FreeImage.h>

// The loads of one series (or one batch job), which share one set of the
// program's working buffers: the memory check counts those once for all of
// them (the largest any of them needs) while any of them decodes. Guarded by
// the loader's grant lock.
struct SLoadGroup {
    unsigned long long m_ullWorking = 0;
    int m_iRunning = 0;
};

// A file on its way from the main window or the batch window to the series.
struct SExposure {
    QString m_strFilePath;
    FIBITMAP* m_pBitmap = nullptr;
    float m_fPreviewLuminance = -1.0f;
};

class CLoadThread : public QThread, public SLoadLimits {
    Q_OBJECT
public:
    CLoadThread(const QString& path, bool load);
    ~CLoadThread() override;

    QString m_strFilePath;
    bool m_bLoad;
    // The loaded bitmap; in check mode the marker 1 for a readable image;
    // null when the file is no image or could not be loaded (freed with
    // UnloadBitmap, see LoadFile).
    FIBITMAP* m_pBitmap;
    // Average luminance of a RAW file's embedded preview; -1 for other
    // files, NaN for a RAW file without a readable preview.
    float m_fPreviewLuminance;
    // Whether our JPEG reader may decode the first rows into a staging band
    // while the bitmap is allocated beside (faster, a band of up to 24 MB
    // more for the moment); false allocates first, as FreeImage does.
    bool m_bStagedJpeg = true;
    // The loads this one's working buffers are counted with (null: alone).
    std::shared_ptr<SLoadGroup> m_pGroup;

    // The check-mode marker.
    static FIBITMAP* CheckMarker() { return reinterpret_cast<FIBITMAP*>(1); }

    // kMaxPixels and LoadableSize: see SLoadLimits.

    // Whether FreeImage may be given the file: its header, read without
    // pixels where the format allows (GIF and SGI by the program itself),
    // declares a loadable size; an OpenEXR file must first pass OpenEXR's
    // own reader (FreeImage's reader never returns from some damaged OpenEXR
    // headers); a JPEG file must pass JpegSafeForFreeImage (no frame, its
    // thumbnails' included, beyond the limit, no metadata FreeImage reads
    // outside of or crashes on); a Photoshop file must pass
    // PsdSafeForFreeImage (its structure within the file and the format's
    // limits, nothing FreeImage's reader crashes on, hangs in or takes
    // gigabytes for). A header FreeImage cannot read is left to the full
    // load; a JPEG XR file is refused (this FreeImage reads none, and ends the program on some).
    static bool SafeToLoad(const QByteArray& path, FREE_IMAGE_FORMAT fif);
    // The same; when the file is loadable and its header was read, *header
    // receives that header bitmap (no pixels) for the caller to release.
    static bool SafeToLoad(const QByteArray& path, FREE_IMAGE_FORMAT fif, FIBITMAP** header);
    // FreeImage_Load of the file; a TIFF file through LoadTiff (FreeImage's
    // IPTC reader kept inside the file's IPTC blocks); a PFM file turned so
    // that its first row, the bottom one, is at the bottom; a JPEG file
    // whose thumbnail alone is damaged without it (see CheckJpegFile); a
    // run-length coded BMP file as RleBitmapLastRowEndAsOtherReaders gives
    // it. `checked`: SafeToLoad has just passed the file (or, within it,
    // FrameHeaderLoadable), and a TIFF file's pieces are not walked again.
    // The bitmap is freed with UnloadBitmap (jpegreader.h): the pixels of a
    // JPEG file, and of a TIFF file's first page read in one pass, lie in a
    // kept block, which FreeImage_Unload alone would leave behind.
    static FIBITMAP* LoadFile(FREE_IMAGE_FORMAT fif, const char* path, int flags, bool checked = false);
    // The file's format by its content (JPEG XR's signature before FreeImage's), else by its name; FIF_UNKNOWN when
    // neither is known or FreeImage cannot read it (and for an empty path,
    // and for an entry that is no regular file: a named pipe is not waited on).
    static FREE_IMAGE_FORMAT ReadableFormat(const QByteArray& path);

    // Memory for decoding. A picture is decoded only when its decoded size
    // (from the file's header; with the picture it is rescaled to, see
    // RescaledSides, whose size must be loadable too) and the program's
    // working buffers for it (WorkingBytes) fit into the memory the machine
    // has available, less what the loads running beside it were granted. The
    // working buffers are counted once for the loads of one group (one
    // CImageLoader: a series, a batch job), which share them. A load that
    // does not fit waits for the loads beside it to end and tries again; it
    // fails with the out-of-memory message, naming the file, before the
    // picture's memory is taken only when it does not fit with none running
    // (a file of a few hundred bytes declaring 500 megapixels would drive
    // the machine into swap for minutes). A picture whose smaller side the
    // rescale would leave below 500 pixels (a strip it would raise beyond
    // kMaxUpscaledPixels) is refused from its header with the message every
    // caller gives such a picture.
    // The working buffers: the exposure's 16-bit RGB image, taken while the
    // decoded bitmap still exists, and the post-processing chain's image.
    static constexpr unsigned kWorkingBytesPerPixel = 12;
    static unsigned long long WorkingBytes(unsigned long long pixels, unsigned long long decodedBytes)
    {
        return decodedBytes + pixels * kWorkingBytesPerPixel;
    }
    // The memory the machine has available in bytes (MemAvailable of
    // /proc/meminfo); 0 when it cannot be told (no picture is then refused).
    static unsigned long long AvailableMemory();
    // Tests simulate a smaller machine; nullptr reads /proc/meminfo again.
    using AvailableMemoryProbe = unsigned long long (*)();
    static void SetAvailableMemoryProbe(AvailableMemoryProbe probe);

protected:
    void run() override;

private:
    void load();
    // The loader's size rules (see load): given the header bitmap where the
    // file's header was read, or sides the file declares (0 x 0: none),
    // false when they refuse the picture (having said why).
    using SizeRule = std::function<bool(FIBITMAP* header, unsigned width, unsigned height)>;
    // The loader's memory grant for the sizes the size rule found (see
    // load), grown by `more` bytes the decode takes beyond them: false when
    // the machine cannot hold the picture.
    using MemoryRule = std::function<bool(unsigned long long more)>;
    // SafeToLoad, with `sizeRule` applied as soon as the picture's size is
    // known: a TIFF file's from its header, read before its first page's
    // pieces are walked; an OpenEXR, JPEG 2000, GIF or SGI file's from its
    // header as the program reads it, before its data are walked; other
    // files' after their checks, from the header-only load where there is
    // one. A picture the rule refuses is refused without the walks. An
    // OpenEXR part of deep lines within its coding's floor is given to
    // `memoryRule` too, after the size rule and before its chunks are
    // walked, and refused without the walk where that refuses it; once its
    // chunks are walked, their samples' memory in the image library's
    // composite is given to it, and the file refused where that refuses it.
    static bool SafeToLoad(const QByteArray& path, FREE_IMAGE_FORMAT fif, FIBITMAP** header,
                           const SizeRule& sizeRule, const MemoryRule& memoryRule);
    // SafeToLoad's checks, for a file that does not change while they read it.
    static bool ChecksPass(const QByteArray& path, FREE_IMAGE_FORMAT fif, FIBITMAP** header,
                           const SizeRule& sizeRule, const MemoryRule& memoryRule);
    // The bytes the decoded picture takes by the file's header (`header` when
    // it was read), 0 when the header does not tell; its sides in `width`
    // and `height`.
    static unsigned long long declaredDecodedBytes(const QByteArray& path, FREE_IMAGE_FORMAT fif, FIBITMAP* header,
                                                   unsigned& width, unsigned& height);
};

// The image library's messages, counted per thread. The application's
// message handler (FreeImage_SetOutputMessage) calls NoteImageLibraryMessage
// for every message; a load thread compares the count before and after its
// load to learn whether the library complained about its file.
void NoteImageLibraryMessage();
unsigned long ImageLibraryMessageCount();

class CImageLoader {
public:
    CImageLoader();
    ~CImageLoader();
    CImageLoader(const CImageLoader&) = delete;
    CImageLoader& operator=(const CImageLoader&) = delete;

    void Enqueue(const QString& path, bool load);
    void Load();
    bool HasNext() const;
    void LoadNext();
    bool AllFinished() const;
    void UpdateProgressBar() const;
    void DestroyThreads();

    int m_iMaxThreads;
    // Handed to every thread enqueued from now on (see CLoadThread); Load()
    // turns it off for a round that decodes several files side by side.
    bool m_bStagedJpeg = true;
    std::vector<CLoadThread*> m_vecThreads;
    std::vector<FIBITMAP*> m_vecBitmaps;
    std::vector<float> m_vecPreviewLuminances;
    // The group of every thread enqueued here.
    std::shared_ptr<SLoadGroup> m_pGroup;
};
