#pragma once
// Exposure records. IExposure owns a 16-bit RGB image at two sizes (full size
// and preview); CExposure is one photograph of the exposure series with its
// weight maps, flags and metadata; CExposureBatch is the batch window's
// exposure, which keeps the buffers of one size only.
//
// Buffers are interleaved RGB, three unsigned 16-bit samples a pixel, rows
// top-down, packed. Weight maps hold one value a pixel: the automatic map
// unsigned, the manual (brush) map signed. Every buffer is a heap block owned
// by the record: the images and the full-size automatic map kept blocks
// (engine/core/imageblocks.h, given back with MP_GiveImageBlock, so that the
// next exposure finds their pages), the other maps calloc blocks released
// with std::free.

#include <QMap>
#include <QMutex>
#include <QPixmap>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include <FreeImage.h>

#include "engine/core/hugepages.h"
#include "engine/core/imageblocks.h"

struct SRawDevelopmentSettings;

class IExposure {
public:
    IExposure();
    virtual ~IExposure();
    IExposure(const IExposure&) = delete;
    IExposure& operator=(const IExposure&) = delete;

    // Allocates both image buffers (freeing any left from before; the shared
    // render buffer too when missing), then ClearBuffer(). false (with the
    // out-of-memory notice) when an allocation fails.
    virtual bool CreateBuffer();
    // Zeroes both image buffers.
    virtual void ClearBuffer();
    // CreateBuffer() for a caller that writes the full-size image whole next
    // (a conversion): that block is not cleared first. The full-size image
    // is taken in the kept block `picture` where that is one of its size
    // (MP_TakeImageBlockPreferring): a closed document's picture block, for
    // the same picture read back.
    bool CreateBufferWrittenWhole(const void* picture = nullptr);

    // Posts "Es steht nicht genügend Arbeitsspeicher zur Verfügung." (category
    // 0, error).
    static void SendOutOfMemMessage();

    // ---- Sizes ------------------------------------------------------------
    size_t PixelCount() const { return size_t(m_uiWidth) * m_uiHeight; }
    size_t PreviewPixelCount() const { return size_t(m_uiPreviewWidth) * m_uiPreviewHeight; }
    // The working buffer and size: the preview's while the preview flag is
    // set, else the full size.
    unsigned short* GetWorkingBuffer() const;
    unsigned int GetWorkingWidth() const;
    unsigned int GetWorkingHeight() const;

    // Fits (w, h) into the source size keeping its aspect ratio; w <= 0 asks
    // for the native size (returns false only when both requested sides are
    // 0 or negative). Never enlarges.
    static bool GetScaledSize(int& w, int& h, unsigned int sw, unsigned int sh);
    bool GetScaledSize(int& w, int& h) const;

    // ---- Renders (any thread) ----------------------------------------------
    // The buffer of w x h scaled to dw x dh.
    static QPixmap CreatePixmap(const unsigned short* buffer, unsigned int w, unsigned int h, unsigned int dw,
                                unsigned int dh);
    // The same, and the background colour set: fromBorder, sampled from the
    // picture's border; else the default grey.
    static QPixmap CreatePixmapSettingBackground(const unsigned short* buffer, unsigned int w, unsigned int h,
                                                 unsigned int dw, unsigned int dh, bool fromBorder);
    // The record at a requested size (preview below 500 a side, else the
    // working buffer); -1 x -1 renders the native working size and samples
    // the background colour from the border.
    QPixmap CreatePixmap(int w, int h) const;
    QPixmap CreatePixmapWeighted(int w, int h, float value, class CExposure* e1, class CExposure* e2,
                                 class CExposure* e3) const;
    static QPixmap CreatePixmapWeighted(const unsigned short* buffer, unsigned int w, unsigned int h, unsigned int dw,
                                        unsigned int dh, float value, CExposure* e1, CExposure* e2, CExposure* e3);
    static QPixmap CreateHistogram(const unsigned short* buffer, unsigned int w, unsigned int h, unsigned int dw,
                                   unsigned int dh, bool s1, bool s2, bool s3, bool s4, bool s5);
    QPixmap CreateHistogram(int w, int h, bool s1, bool s2, bool s3, bool s4, bool s5) const;

    // ---- The picture's changes ----------------------------------------------
    // Every writer of the full-size image (m_pusBuffer: its pixels, its block
    // or its size) calls PictureChanged() once it has written, so that the
    // picture's fingerprint (PackedBuffer::Fingerprint() of its
    // PixelCount() * 6 bytes) is made once per change, not at every save or
    // pack step. Generations are unique in the process: no two pictures, of
    // this record or another, share one.
    void PictureChanged();
    quint64 PictureGeneration() const { return m_uiGeneration.load(std::memory_order_acquire); }
    // The picture's fingerprint, made the first time it is asked for after a
    // change (on the engine's threads) and kept until the next.
    quint64 PictureFingerprint() const;
    // A fingerprint of the picture made elsewhere (a pack hashing the picture
    // on its way), kept where the picture is still that generation.
    void NotePictureFingerprint(quint64 generation, quint64 fingerprint) const;
    // Held by a writer of the picture while it writes: every way out of it
    // counts as a change.
    class CPictureWrite {
    public:
        explicit CPictureWrite(IExposure& e) : m_e(e) {}
        ~CPictureWrite() { m_e.PictureChanged(); }
        CPictureWrite(const CPictureWrite&) = delete;
        CPictureWrite& operator=(const CPictureWrite&) = delete;

    private:
        IExposure& m_e;
    };

    // ---- Fields ------------------------------------------------------------
    unsigned int m_uiWidth;
    unsigned int m_uiHeight;
    unsigned short* m_pusBuffer;
    unsigned int m_uiPreviewWidth;
    unsigned int m_uiPreviewHeight;
    unsigned short* m_pusPreviewBuffer;

    static unsigned int m_uiInstances;
    // The render buffer of 32-bit pixels the pixmaps and histograms made on
    // other threads than the GUI thread are drawn into (the GUI thread draws
    // into each pixmap's own pixels). Grown on demand; locked from a render
    // until its pixels are out (sm_RenderMutex, which every render holds).
    static unsigned char* sm_pbRGBA;
    static size_t sm_stRGBABytes;
    static QMutex sm_RenderMutex;
    static unsigned char sm_pbBackgroundColor[3];

    // Makes sm_pbRGBA hold at least bytes; false (buffer unchanged, notice
    // posted) when it cannot. Call with sm_RenderMutex held.
    static bool EnsureRenderBuffer(size_t bytes);
    // Resets the shared render buffer to exactly bytes (the series' Resize):
    // false when the allocation fails (the old buffer is kept).
    static bool ReallocRenderBuffer(size_t bytes);
    // count x size zero bytes for std::free, or null. A large block's pages
    // stay out of memory until written, also where the allocator hands out
    // memory it had before (which calloc would zero by writing it): a map
    // nobody paints, a project's unpainted map read back, costs no memory.
    static void* ZeroedBlock(size_t count, size_t size);

protected:
    // Buffers come from ZeroedBlock (zero, released with std::free); the
    // ClearBuffer() at the end of CreateBuffer() skips the blocks it has just
    // allocated (already zero).
    template <typename T> bool Allocate(T*& p, size_t count)
    {
        p = static_cast<T*>(ZeroedBlock(count ? count : 1, sizeof(T)));
        if (p) {
            AdviseHugePages(p, count * sizeof(T));
            NoteFresh(p);
        }
        return p != nullptr;
    }
    // The full-size image and automatic map: kept blocks (MP_TakeImageBlock),
    // given back with MP_GiveImageBlock. Zeroed by CreateBuffer(), the image
    // unless m_bWrittenWhole is set.
    template <typename T> bool AllocateKept(T*& p, size_t count, bool image)
    {
        p = static_cast<T*>(image ? MP_TakeImageBlockPreferring(count * sizeof(T), m_pPictureBlock)
                                  : MP_TakeImageBlock(count * sizeof(T)));
        if (p && image && m_bWrittenWhole)
            NoteFresh(p);
        return p != nullptr;
    }
    // Set while a caller creates the buffers of an image that it then writes
    // whole (a conversion, a fusion): the full-size image is not cleared first.
    bool m_bWrittenWhole = false;
    // The block the full-size image is asked for in first (null: any).
    const void* m_pPictureBlock = nullptr;
    void NoteFresh(const void* block);
    void ForgetFresh() { m_iFresh = 0; }
    // Zeroes bytes of block unless it is fresh from this CreateBuffer().
    void ClearBlock(void* block, size_t bytes);

    // Draws a dw x dh picture and turns it into a pixmap: on the GUI thread
    // into a kept image block the pixmap takes over (given back when the
    // pixmap goes), elsewhere into the render buffer (locked, grown to
    // dw x dh), copied for the hand-off. sampleBorder: set the background
    // colour from the render's border. A null pixmap when there is no memory
    // for the picture.
    template <typename Draw>
    static QPixmap Render(unsigned int dw, unsigned int dh, bool sampleBorder, bool resetBackground, Draw&& draw);

private:
    std::atomic<quint64> m_uiGeneration;
    // The fingerprint kept, with the generation, block and size it is of.
    struct SFingerprint {
        quint64 generation = 0;
        const unsigned short* pixels = nullptr;
        size_t count = 0;
        quint64 value = 0;
    };
    mutable std::mutex m_FingerprintMutex;
    mutable SFingerprint m_Fingerprint;

    static constexpr int kFreshSlots = 6;
    const void* m_pFresh[kFreshSlots] = {};
    int m_iFresh = 0;
};

class CExposure : public IExposure {
public:
    CExposure();
    ~CExposure() override;

    bool CreateBuffer() override;
    void ClearBuffer() override;

    virtual bool Load(const QString& path, FIBITMAP* bitmap);
    virtual bool Prepare(FIBITMAP* bitmap, float previewLuminance);
    // Takes the bitmap over and releases it (on failure too); the caller's
    // pointer is set to null.
    virtual bool ConvertToExposure(FIBITMAP*& bitmap, float previewLuminance);

    // ---- Conversion ---------------------------------------------------------
    // Copies a bitmap of any supported type into dst (width x height x 3
    // samples, rows top-down). engine: use the engine's multi-threaded copies
    // and set the engine's loaded-is-HDR flag (the loader threads pass false
    // and leave the flag). false when the type cannot be converted (dst then
    // untouched).
    static bool own_FreeImage_ConvertToRGB16(FIBITMAP* bitmap, unsigned short* dst, bool engine);
    void ReExposeRAWPrv(float previewLuminance);
    void ReExpose(float value);
    bool Synthetic(const CExposure* source, float value);
    bool Reload();
    void PrepareAutomaticBW();
    void PrepareOptimizeLights();
    void PrepareByImageType(int type);

    // ---- Metadata -----------------------------------------------------------
    // Loads the metadata on first use; maps of model number -> title / HTML table.
    const QMap<unsigned int, QString>& GetExif();
    const QMap<unsigned int, QString>& GetExifTitles() { GetExif(); return m_mapMetadataTitles; }
    void LoadExif();
    void ParseExif(FIBITMAP* bitmap);
    void ParseMetadata(FIBITMAP* bitmap, const char* title, FREE_IMAGE_MDMODEL model);
    void SetDateTime(FIBITMAP* bitmap);
    QString GetGPSNSvalue() const;
    QString GetGPSWEvalue() const;
    static QString ExtractFileName(const QString& path);
    void SetFilePath(const QString& path);

    void SetISOSpeedRatings(int iso) { m_iISOSpeedRatings = iso; }
    void SetExposureTime(float seconds) { m_fExposureTime = seconds; }
    void SetCameraModel(const QString& model) { m_strCameraModel = model; }
    void SetGPSData(const QString& latRef, const QString& lonRef, const QString& lat, const QString& lon);

    // Helpers of the metadata (also used by tests): the exposure-time rewrite
    // of a printed value ("10/2503 sec" -> "1/250 sec") and its seconds; the
    // capture time of a "YYYY:MM:DD hh:mm:ss" text (-1 when invalid); the
    // decimal GPS value of a reference and a printed coordinate.
    static QString RewriteExposureTime(const QString& value, float* seconds);
    static qint64 ParseDateTime(const QString& value);
    static QString GPSValue(const QString& ref, const QString& coordinate);

    // ---- Geometry (the series runs these per exposure on its workers) -------
    // In two steps: Reserve* gets the memory (false, nothing held, when it
    // runs out), *With carries the change out with it and cannot fail for
    // want of memory. The series reserves every exposure's memory before any
    // exposure changes.
    struct SGeometryBlocks {
        unsigned short* image = nullptr; // rotation: new image; flip: one row
        short* manual = nullptr;
        unsigned short* preview = nullptr;
        short* manualPreview = nullptr;
        unsigned short* autoPreview = nullptr;
        void Release();
    };
    bool ReserveRotation(SGeometryBlocks& blocks) const;
    bool ReserveFlip(SGeometryBlocks& blocks) const;
    // Preview blocks of pw x ph when the present ones are too small.
    bool ReserveCrop(SGeometryBlocks& blocks, unsigned pw, unsigned ph) const;
    void RotateWith(SGeometryBlocks& blocks, bool right);
    void FlipWith(SGeometryBlocks& blocks);
    void MirrorWith(SGeometryBlocks& blocks);
    // Crop to [x0, x1) x [y0, y1) with the new preview size pw x ph: 0; -2
    // for a rectangle outside the image (nothing changed); -1 when the
    // blocks ReserveCrop asked for are missing.
    int ResizeWith(int x0, int y0, int x1, int y1, unsigned pw, unsigned ph, SGeometryBlocks& blocks);
    // New preview blocks of pw x ph, and their adoption (manual preview map
    // zeroed, preview size set).
    static bool ReservePreview(SGeometryBlocks& blocks, unsigned pw, unsigned ph);
    void RecalcPreviewWith(SGeometryBlocks& blocks, unsigned pw, unsigned ph);

    // 0, or -1 when memory runs out (nothing changed).
    int Mirror();
    int Flip();
    int RotateLeft();
    int RotateRight();
    // Crops to [x0, x1) x [y0, y1): 0; -1 when memory runs out; -2 for a
    // rectangle outside the image or empty. Nothing changes on failure.
    int Resize(int x0, int y0, int x1, int y1);
    // New preview size from the engine's preview budget; 0 or -1 (nothing
    // changed).
    int RecalcPreview();

    QPixmap CreatePixmapFromWeightmap(int w, int h) const;

    // ---- Fields ------------------------------------------------------------
    QString m_strFilePath;
    QString m_strFileName;
    QMap<unsigned int, QString> m_mapMetadataTitles;
    QMap<unsigned int, QString> m_mapMetadataTables;
    bool m_bExifLoaded;
    float m_fAvgLuminance;
    float m_fGlobalWeight;
    qint64 m_iDateTime; // seconds since 1980-01-01 00:00:00, -1 unknown
    int m_iISOSpeedRatings;
    QString m_strCameraModel;
    float m_fExposureTime;
    QString m_strGPSLatitudeRef;
    QString m_strGPSLongitudeRef;
    QString m_strGPSLatitude;
    QString m_strGPSLongitude;
    unsigned short* m_pusAWeightBuffer;
    short* m_psMWeightBuffer;
    unsigned short* m_pusAWeightPreviewBuffer;
    short* m_psMWeightPreviewBuffer;
    bool m_bMWeightInitialized;
    bool m_bMaster;
    bool m_bActive;
    bool m_bSynthetic;
    float m_fExposureValue;
    bool m_bSyntheticPreviewMode;

protected:
    // The load-time corrections of the RAW development settings on the
    // full-size buffer, then the preview (Algorithms of the conversion).
    bool ApplyCorrectionsAndPreview(const SRawDevelopmentSettings& raw);
    // Posts "<file>: <text>" in category with type.
    void PostMessage(unsigned int category, const QString& text, unsigned int type) const;
    // New automatic maps (and manual maps where missing) of the full and/or
    // preview size; false with the out-of-memory notice.
    bool CreateMaps(bool full, bool preview);
    // Frees and nulls the two image buffers and the two automatic maps.
    void FreeImageAndAutomaticMaps();
};

class CExposureBatch : public CExposure {
public:
    CExposureBatch() = default;
    ~CExposureBatch() override = default;

    bool CreateBuffer() override;
    void ClearBuffer() override;
    bool Load(const QString& path, FIBITMAP* bitmap) override;
    bool Prepare(FIBITMAP* bitmap, float previewLuminance) override;
    // Leaves the bitmap with its caller.
    bool ConvertToExposure(FIBITMAP*& bitmap, float previewLuminance) override;
};

// The colour-space tables of the load-time conversion: RGB->XYZ (only row 0,
// sRGB, is used) and XYZ->RGB of the 16 working spaces, row-major.
extern const float ColorSpacesRGBXYZ[16][9];
extern const float ColorSpacesXYZRGB[16][9];
