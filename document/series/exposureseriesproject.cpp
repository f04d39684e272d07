// The series' part of a project: its keys in the project file and the data
// files of its exposure (the full-size image, CMap0000.dat, and the manual
// weight map, MWMap0000.dat) in the project's data folder.
//
// Data files are written through a temporary file renamed over the old one,
// so a failed save leaves the previous project whole; the open image is never
// touched (its pre-coded form is made piece by piece where it is packed, or
// on a private copy). A data file whose picture has not changed since it was
// saved or read is that file again (see TakeOver::TakeOverKeptFile).
// Everything read is checked before it is used: sizes before any
// allocation, file lengths and stored lengths before any copy.

#include "document/series/exposureseries.h"

#include "document/series/alignmentthreads.h"
#include "document/series/takeover.h"
#include "document/documentseams.h"
#include "document/kernelrunner.h"
#include "document/packedbuffer.h"
#include "document/series/seriesseams.h"
#include "engine/MP_calc.h"
#include "engine/core/conversions.h"
#include "engine/core/precoding.h"
#include "platform/safesave.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <zlib.h>

namespace {

constexpr long long kMaxPixels = static_cast<long long>(PackedBuffer::kLargestPicturePixels);
// The global weight the main window uses as a marker.
constexpr float kWeightMarker = -1.0f;

QString tr(const char* text)
{
    return QCoreApplication::translate("CExposureSeries", text);
}

QString dataPath(const QString& folder, const char* pattern)
{
    return folder + QDir::separator() + QString::asprintf(pattern, 0);
}

QString exposureKey(const char* name)
{
    return QString::asprintf("Exposure%04i/", 0) + QLatin1String(name);
}

// A finite float of the project file, else the fallback.
float readFloat(const QSettings& settings, const QString& key, float fallback)
{
    const QVariant v = settings.value(key);
    bool ok = false;
    const float f = v.toFloat(&ok);
    return (ok && std::isfinite(f)) ? f : fallback;
}

// Whether a data file can hold length bytes as LoadDataBuffer reads them:
// raw, exactly that long; compressed, the stored length and at least the
// size no zlib stream of that length can be smaller than (deflate packs at
// most 1032 bytes into one). Checked before the buffers are made, so that a
// project claiming a larger picture than its files hold fails without them.
bool dataFileCanHold(const QString& path, quint64 length)
{
    if (!QFileInfo(path).isFile())
        return false; // a pipe would wait for a writer
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const quint64 size = quint64(std::max<qint64>(file.size(), 0));
    if (!MP_UI_GetBufferCompressionMode())
        return size == length;
    unsigned char head[4];
    if (size < 4 || file.read(reinterpret_cast<char*>(head), 4) != 4)
        return false;
    const quint32 stored = (quint32(head[0]) << 24) | (quint32(head[1]) << 16) | (quint32(head[2]) << 8) | head[3];
    return stored == length && (size - 4) * 1032 >= length;
}

int readInt(const QSettings& settings, const QString& key)
{
    bool ok = false;
    const int v = settings.value(key, 0).toInt(&ok);
    return ok ? v : 0;
}

} // namespace

// ---- Data files ------------------------------------------------------------------------

namespace {

// Writes a data file whole or not at all: packed (while the compression
// mode is on) as `length` zero bytes where `zeros` is set, else from `data`
// or, where it is null, from the pieces `source` makes; unpacked, the raw
// bytes of `data`. The index of a file of several pieces goes beside it (only
// a help: a missing or stale one makes the file read in one go); *index gets
// it (empty: none). Where `fingerprint` is given, it gets Fingerprint() of
// the `length` bytes at `hashed` (made in the pack's tasks where the file is
// packed). False when the file could not be written.
bool writeDataFile(const QString& path, size_t length, const char* data, const PackedBuffer::PieceSource* source,
                   QByteArray* index = nullptr, bool zeros = false, const char* hashed = nullptr,
                   quint64* fingerprint = nullptr)
{
    if (index)
        index->clear();
    if (!data && !source && !zeros && length)
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    bool written = false;
    PackedBuffer::SPacked packed;
    if (MP_UI_GetBufferCompressionMode()) {
        // In pieces on every engine thread, each written as soon as those
        // before it are; the file reads as qCompress' form.
        const int level = MP_UI_GetCompressionLevel();
        PackedBuffer::SPackSide side;
        // What is written starts for the disk while later pieces still pack,
        // so the commit's sync finds little left to wait for (only a start:
        // that sync still makes the file durable).
        constexpr qint64 kWriteBackBytes = qint64(1) << 20;
        qint64 started = 0;
        side.write = [&](const QByteArray& part) {
            if (!lumivex::platform::WriteAll(file, part))
                return false;
            const qint64 at = file.pos();
            if (at - started >= kWriteBackBytes && file.flush()) {
#if defined(__linux__)
                ::sync_file_range(file.handle(), started, at - started, SYNC_FILE_RANGE_WRITE);
#endif
                started = at;
            }
            return true;
        };
        side.fingerprintOf = fingerprint ? hashed : nullptr;
        written = zeros  ? PackedBuffer::PackZeros(length, level, packed, &side)
                  : data ? PackedBuffer::Pack(data, length, level, packed, &side)
                         : PackedBuffer::Pack(length, level, *source, packed, &side);
        if (fingerprint)
            *fingerprint = side.fingerprint;
    } else {
        written = data && lumivex::platform::WriteAll(file, data, qint64(length));
        if (fingerprint)
            *fingerprint = PackedBuffer::Fingerprint(hashed, length);
    }
    // A short write, or buffered bytes whose flush fails, cancel the file.
    if (!lumivex::platform::CommitWhole(file, written))
        return false;

    const QString indexPath = PackedBuffer::IndexPath(path);
    bool indexed = false;
    if (packed.sizes.size() > 1) {
        const QByteArray bytes = PackedBuffer::Index(packed);
        QSaveFile indexFile(indexPath);
        indexed = indexFile.open(QIODevice::WriteOnly) &&
                  lumivex::platform::CommitWhole(indexFile, lumivex::platform::WriteAll(indexFile, bytes));
        if (indexed && index)
            *index = bytes;
    }
    if (!indexed && QFileInfo::exists(indexPath))
        QFile::remove(indexPath);
    return true;
}

// The index beside a packed data file of `size` bytes, when it may be one
// (small, a file); empty otherwise.
QByteArray readIndex(const QString& path)
{
    const QString indexPath = PackedBuffer::IndexPath(path);
    constexpr qint64 kLargestIndex = 1 << 20;
    QFile indexFile(indexPath);
    if (!QFileInfo(indexPath).isFile() || indexFile.size() > kLargestIndex || !indexFile.open(QIODevice::ReadOnly))
        return QByteArray();
    return indexFile.readAll();
}

// Opens a packed data file of `length` bytes and checks its stored length
// and size; false when it cannot hold them.
bool openPacked(QFile& file, unsigned int length)
{
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return false; // a pipe would wait for a writer
    const qint64 size = file.size();
    // A 4-byte big-endian length, then a zlib stream that inflates to exactly
    // that many bytes.
    if (size < 4 || qint64(size - 4) > qint64(compressBound(uLong(length))) + 64)
        return false;
    unsigned char head[4];
    if (file.read(reinterpret_cast<char*>(head), 4) != 4)
        return false;
    const quint32 stored = (quint32(head[0]) << 24) | (quint32(head[1]) << 16) | (quint32(head[2]) << 8) | head[3];
    return stored == length;
}

// Reads a data file as LoadDataBuffer does; *index gets the index the pieces
// were read with (empty when the file was read in one go).
bool readDataFile(char* destination, unsigned int length, const QString& path, QByteArray* index = nullptr)
{
    if (index)
        index->clear();
    if (!destination || !QFileInfo(path).isFile())
        return false; // a pipe would wait for a writer
    QFile file(path);
    if (!MP_UI_GetBufferCompressionMode())
        return file.open(QIODevice::ReadOnly) && file.size() == qint64(length) &&
               file.read(destination, qint64(length)) == qint64(length);
    if (!openPacked(file, length))
        return false;

    // A file written in pieces whose index still fits it inflates on every
    // engine thread; every other file (and one whose pieces do not read) in
    // one go below.
    const QByteArray pieces = readIndex(path);
    if (!pieces.isEmpty() && PackedBuffer::UnpackWithIndex(file, file.size(), pieces, destination, length)) {
        if (index)
            *index = pieces;
        return true;
    }
    if (!file.seek(4))
        return false;

    z_stream z;
    std::memset(&z, 0, sizeof(z));
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_out = reinterpret_cast<Bytef*>(destination);
    z.avail_out = uInt(length);
    constexpr qint64 kChunk = 1 << 20;
    std::unique_ptr<char[]> chunk(new (std::nothrow) char[kChunk]);
    int rc = chunk ? Z_OK : Z_MEM_ERROR;
    while (rc == Z_OK) {
        const qint64 got = file.read(chunk.get(), kChunk);
        if (got <= 0) {
            rc = Z_DATA_ERROR; // the stream ends before its end mark
            break;
        }
        z.next_in = reinterpret_cast<Bytef*>(chunk.get());
        z.avail_in = uInt(got);
        while (z.avail_in > 0 && rc == Z_OK) {
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_OK && z.avail_out == 0 && z.avail_in > 0)
                rc = Z_BUF_ERROR; // more data than the buffer holds
        }
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && z.avail_out > 0)
            rc = Z_OK; // needs more input
    }
    const bool good = rc == Z_STREAM_END && z.total_out == uLong(length) && z.avail_in == 0 && file.atEnd();
    inflateEnd(&z);
    return good;
}

// A packed picture whose pre-coding is the byte planes alone, read through
// its index straight into the pixels: each piece inflated on an engine
// thread is written back into the bytes of the pixels it holds. False (the
// pixels may then hold anything) for a file without a fitting index or one
// that does not read.
bool readPlanesWithIndex(uint16_t* pixels, size_t count, const QString& path, QByteArray* index)
{
    QFile file(path);
    if (!openPacked(file, unsigned(count * 6)))
        return false;
    const QByteArray pieces = readIndex(path);
    const PackedBuffer::PieceSink back = [pixels, count](size_t offset, size_t bytes, const char* from) {
        MP_PrecodePlanesPartBack(reinterpret_cast<const uint8_t*>(from), count, offset, bytes, pixels);
    };
    if (pieces.isEmpty() || !PackedBuffer::UnpackWithIndex(file, file.size(), pieces, count * 6, back))
        return false;
    *index = pieces;
    return true;
}

// What a data file of length bytes holds under the present switches, all but
// the fingerprint.
TakeOver::SContent contentOf(size_t length, int saveMode)
{
    TakeOver::SContent content;
    content.length = length;
    content.packed = MP_UI_GetBufferCompressionMode() != 0;
    content.mode = content.packed ? saveMode : 0;
    return content;
}

// The fingerprint of a weight map; one nobody has painted is mostly memory
// never written: told zero, it is hashed as zeros without being touched
// (reading such memory would give it pages first).
quint64 weightsFingerprint(const char* weights, size_t length, bool zeros)
{
    return zeros ? PackedBuffer::FingerprintOfZeros(length) : PackedBuffer::Fingerprint(weights, length);
}

// How the data files of one exposure are saved or read: its pixel count and
// whether the engine packs the files. None for a picture too large for the
// files.
struct SDataRoad
{
    size_t pixels;
    bool packed;
};

std::optional<SDataRoad> dataRoadOf(const CExposure& e)
{
    const size_t n = e.PixelCount();
    if (n > size_t(kMaxPixels))
        return std::nullopt;
    return SDataRoad{n, MP_UI_GetBufferCompressionMode() != 0};
}

// Whether a data file's content is fingerprinted before it is saved: where a
// kept file can be the one asked for (or nothing packs it); else the packing
// fingerprints it on its way, without a pass of its own. Zeros known without
// reading are always fingerprinted first.
bool fingerprintFirst(const SDataRoad& road, const TakeOver::SContent& content, bool zeros = false)
{
    return zeros || !road.packed || TakeOver::KeepsFileLike(content);
}

// Whether the exposure's image buffer holds the picture of the data file
// already, as the fingerprint kept with the file tells: an undo point of the
// picture the closed document held, restored into the block that held it
// (the engine hands the same block out again). A block never written (a
// fresh one) is not looked at. The file stays kept, for the next save, and
// its fingerprint is the picture's.
bool holdsKeptPicture(const CExposure& e, const QString& imageFile, int saveMode)
{
    const size_t bytes = e.PixelCount() * 6;
    const char* pixels = reinterpret_cast<const char*>(e.m_pusBuffer);
    TakeOver::SContent kept;
    QByteArray index;
    TakeOver::SContent wanted = contentOf(bytes, saveMode);
    if (!TakeOver::KeptFileAt(imageFile, kept, index))
        return false;
    wanted.fingerprint = kept.fingerprint;
    return kept == wanted && !PackedBuffer::ReadsAsZeros(pixels, bytes) && e.PictureFingerprint() == kept.fingerprint;
}

// Reads the exposure's weight map as LoadExposureData does; 1 where it fails.
int loadWeights(CExposure& e, const QString& weightFile, const SDataRoad& road)
{
    const size_t n = road.pixels;
    QByteArray index;
    char* weights = reinterpret_cast<char*>(e.m_psMWeightBuffer);
    if (!weights || !readDataFile(weights, unsigned(n * 2), weightFile, &index))
        return 1;
    TakeOver::SContent content = contentOf(n * 2, 0);
    const bool zeros = road.packed && PackedBuffer::ReadsAsZeros(weights, n * 2);
    content.fingerprint = weightsFingerprint(weights, n * 2, zeros);
    TakeOver::KeepFile(weightFile, content, index);
    return 0;
}

} // namespace


bool CExposureSeries::SaveDataBuffer(const char* data, unsigned int length, const QString& path)
{
    if (!data && length)
        return true;
    return !writeDataFile(path, length, data, nullptr);
}

bool CExposureSeries::LoadDataBuffer(char* destination, unsigned int length, const QString& path)
{
    return !readDataFile(destination, length, path);
}

int CExposureSeries::SaveExposureData(const CExposure& e, const QString& imageFile, const QString& weightFile,
                                      int saveMode)
{
    const std::optional<SDataRoad> road = dataRoadOf(e);
    if (!road)
        return 1;
    const auto [n, packed] = *road;
    // A data file whose content is that of a file saved or read before (the
    // picture unchanged since) is that file again, not packed anew; a file
    // written is kept in mind for the next save. `write` writes one and
    // gives its index, and the content's fingerprint where it is asked for
    // (not null); -1 when memory runs out.
    auto save = [](const QString& path, TakeOver::SContent& content, bool fingerprinted,
                   const std::function<int(QByteArray*, quint64*)>& write) {
        if (fingerprinted && TakeOver::TakeOverKeptFile(content, path))
            return 0;
        QByteArray index;
        const int result = write(&index, fingerprinted ? nullptr : &content.fingerprint);
        if (result == 0)
            TakeOver::KeepFile(path, content, index);
        return result;
    };
    int result = 0;
    if (!e.m_bSynthetic) {
        if (!e.m_pusBuffer)
            return 1;
        // A pack of this picture begun while the program was idle is
        // finished (and its file taken over below), not started anew.
        // The fingerprint it made of the picture on its way is the save's too;
        // else the picture's, made once per change of it.
        const std::optional<quint64> finished =
            packed ? TakeOver::PackAhead::Finish(e, saveMode) : std::optional<quint64>();
        const char* pixels = reinterpret_cast<const char*>(e.m_pusBuffer);
        const quint64 generation = e.PictureGeneration();
        TakeOver::SContent content = contentOf(n * 6, saveMode);
        const bool fingerprinted = finished || fingerprintFirst(*road, content);
        if (fingerprinted)
            content.fingerprint = finished ? *finished : e.PictureFingerprint();
        const int image = save(imageFile, content, fingerprinted, [&](QByteArray* index, quint64* fingerprint) {
            if (!packed || saveMode == 0)
                return writeDataFile(imageFile, n * 6, pixels, nullptr, index, false, pixels, fingerprint) ? 0 : 1;
            if (saveMode == MP_PRECODE_BYTEPLANES) {
                // The byte planes made piece by piece from the open image as
                // they are packed: no copy of the picture.
                const PackedBuffer::PieceSource planes = [&e, n](size_t offset, size_t bytes, char* to) {
                    MP_PrecodePlanesPart(e.m_pusBuffer, n, offset, bytes, reinterpret_cast<uint8_t*>(to));
                };
                return writeDataFile(imageFile, n * 6, nullptr, &planes, index, false, pixels, fingerprint) ? 0 : 1;
            }
            // Pre-code a private copy: the open image stays as it is.
            unsigned short* copy = static_cast<unsigned short*>(std::malloc(n * 6));
            if (!copy)
                return -1;
            // Fresh memory: written by every engine thread, as the pre-coding.
            MP_MT_copyRows(e.m_pusBuffer, copy, size_t(e.m_uiWidth) * 6, int(e.m_uiHeight));
            const int coded = MP_UI_ConvertToCompressInBands(copy, int(e.m_uiWidth), int(e.m_uiHeight), saveMode);
            const bool written = coded == 0 && writeDataFile(imageFile, n * 6, reinterpret_cast<const char*>(copy),
                                                             nullptr, index, false, pixels, fingerprint);
            std::free(copy);
            return coded == -1 ? -1 : written ? 0 : 1;
        });
        if (image == -1)
            return -1;
        if (image == 0 && !fingerprinted)
            e.NotePictureFingerprint(generation, content.fingerprint); // made by the pack on its way
        result |= image;
    }
    if (!e.m_psMWeightBuffer)
        return 1;
    const char* weights = reinterpret_cast<const char*>(e.m_psMWeightBuffer);
    // A weight map nobody has painted is mostly memory never written: told
    // zero, it is hashed and packed as zeros without being touched.
    const bool zeros = packed && PackedBuffer::ReadsAsZeros(weights, n * 2);
    TakeOver::SContent content = contentOf(n * 2, 0);
    const bool fingerprinted = fingerprintFirst(*road, content, zeros);
    if (fingerprinted)
        content.fingerprint = weightsFingerprint(weights, n * 2, zeros);
    result |= save(weightFile, content, fingerprinted, [&](QByteArray* index, quint64* fingerprint) {
        return writeDataFile(weightFile, n * 2, weights, nullptr, index, zeros, weights, fingerprint) ? 0 : 1;
    });
    return result;
}

int CExposureSeries::LoadExposureData(CExposure& e, const QString& imageFile, const QString& weightFile,
                                      int saveMode)
{
    const std::optional<SDataRoad> road = dataRoadOf(e);
    if (!road)
        return 1;
    const auto [n, packed] = *road;
    QByteArray index;
    if (!e.m_bSynthetic) {
        if (!e.m_pusBuffer)
            return 1;
        if (holdsKeptPicture(e, imageFile, saveMode))
            return loadWeights(e, weightFile, *road);
        // Through the pieces straight into the pixels where the file allows;
        // else read whole and decoded in place.
        const int read = [&] {
            IExposure::CPictureWrite write(e);
            if (packed && saveMode == MP_PRECODE_BYTEPLANES && readPlanesWithIndex(e.m_pusBuffer, n, imageFile, &index))
                return 0;
            if (!readDataFile(reinterpret_cast<char*>(e.m_pusBuffer), unsigned(n * 6), imageFile, &index))
                return 1;
            if (packed &&
                MP_UI_ConvertFromCompressInBands(e.m_pusBuffer, int(e.m_uiWidth), int(e.m_uiHeight), saveMode) != 0)
                return -1;
            return 0;
        }();
        if (read != 0)
            return read;
        // The file holds the picture as it is now (decoded), for the next save.
        TakeOver::SContent content = contentOf(n * 6, saveMode);
        content.fingerprint = e.PictureFingerprint();
        TakeOver::KeepFile(imageFile, content, index);
    }
    return loadWeights(e, weightFile, *road);
}

// ---- Project participant -----------------------------------------------------------------

bool CExposureSeries::SaveProject(QSettings& settings, const QString& folder) const
{
    CDocumentProgress::AddMessage(9, tr("Speichere Projektdatei."), 0);
    CDocumentProgress::SetTitle(QCoreApplication::translate("ProgressWindowTitle", "Projekt speichern"));
    settings.setValue("ExposureSeries/Size", unsigned(m_vExposures.size()));
    settings.setValue("ExposureSeries/Width", m_uiWidth);
    settings.setValue("ExposureSeries/Height", m_uiHeight);
    settings.setValue("ExposureSeries/WidthPrev", m_uiPreviewWidth);
    settings.setValue("ExposureSeries/HeightPrev", m_uiPreviewHeight);
    settings.setValue("ExposureSeries/ScalingFactor", MP_UI_GetPreviewScalingFactor());

    CEngineGuard guard;
    MP_UI_SetTime();
    std::printf("%s\nSave Project\n", std::string(61, '_').c_str());
    MP_ClearBuffer();
    std::printf("Using up to %d threads at 32BIT\n", MP_UI_getPossibleThreadsFromMemorySize(m_uiWidth, m_uiHeight, 14));
    CAlignmentScheduler scheduler(32);
    const QString imageFile = dataPath(folder, PackedBuffer::kImageFilePattern);
    const QString weightFile = dataPath(folder, PackedBuffer::kWeightFilePattern);

    const CExposure* first = m_vExposures.isEmpty() ? nullptr : m_vExposures.first();
    if (first) {
        settings.setValue(exposureKey("FileName"), first->m_strFileName);
        settings.setValue(exposureKey("FilePath"), first->m_strFilePath);
        settings.setValue(exposureKey("Active"), first->m_bActive);
        settings.setValue(exposureKey("Master"), first->m_bMaster);
        settings.setValue(exposureKey("Synthetic"), first->m_bSynthetic);
        settings.setValue(exposureKey("GlobalWeight"), first->m_fGlobalWeight);
        settings.setValue(exposureKey("ExposureValue"), first->m_fExposureValue);
        settings.setValue(exposureKey("AvgLuminance"), first->m_fAvgLuminance);
        CAlignmentThread* job = scheduler.Enqueue(eAlignSaveData);
        if (!job) {
            SendOutOfMemMessage();
            return false;
        }
        job->m_pExposure = const_cast<CExposure*>(first);
        job->m_sImageFile = imageFile;
        job->m_sWeightFile = weightFile;
        job->m_iSaveMode = CSeriesSeams::SaveMode();
        const int n = int(m_vExposures.size());
        CDocumentProgress::AddMessage(9, tr("Belichtungsreihenbild wird komprimiert") +
                                             QString(" ... %0/%1").arg(1).arg(n),
                                      0, 0.75f / float(n));
    }
    CDocumentProgress::AddMessage(9, tr("Bitte Geduld"), 1);
    scheduler.Process();

    bool failed = false;
    for (const CAlignmentThread* job : scheduler.m_vThreads) {
        if (job->m_iResult == -1) {
            SendOutOfMemMessage();
            return false;
        }
        if (job->m_iResult != 0) {
            CDocumentProgress::AddMessage(9, tr("Dateifehler:") + " " + tr("Eine Datei konnte nicht geschrieben werden"),
                                          2);
            failed = true;
        }
    }
    if (failed)
        return false;
    // Data files of an earlier save that this one did not write go now.
    if (!first || first->m_bSynthetic) {
        QFile::remove(imageFile);
        QFile::remove(PackedBuffer::IndexPath(imageFile));
    }
    if (!first) {
        QFile::remove(weightFile);
        QFile::remove(PackedBuffer::IndexPath(weightFile));
    }
    CDocumentProgress::AddMessage(9, tr("Projekt gespeichert"), 0);
    std::printf("%11.4f ms Save Project time\n", MP_UI_GetTimeDifference());
    return true;
}

bool CExposureSeries::LoadProject(QSettings& settings, const QString& folder)
{
    CDocumentProgress::OpenCategory(10, false);
    CDocumentProgress::AddMessage(10, tr("Lade Projektdatei."), 0);
    CDocumentProgress::SetTitle(QCoreApplication::translate("ProgressWindowTitle", "Projekt laden"));

    auto fail = [&]() {
        for (CExposure* e : m_vExposures)
            delete e;
        m_vExposures.clear();
        m_pMaster = nullptr;
        m_sState.Clear();
        CDocumentProgress::AddMessage(10, tr("Projekt could not be loaded"), 2);
        return false;
    };

    const int n = readInt(settings, "ExposureSeries/Size");
    const int w = readInt(settings, "ExposureSeries/Width");
    const int h = readInt(settings, "ExposureSeries/Height");
    const int pw = readInt(settings, "ExposureSeries/WidthPrev");
    const int ph = readInt(settings, "ExposureSeries/HeightPrev");
    float factor = readFloat(settings, "ExposureSeries/ScalingFactor", -1.0f);
    if (n < 0)
        return fail();
    if (n > 0) {
        if (w < 1 || h < 1 || (long long)(w) * (long long)(h) > kMaxPixels || pw < 1 || pw > w || ph < 1 || ph > h)
            return fail();
        if (!(factor > 0.0f && factor <= 1.0f))
            factor = float(pw) / float(w);
    } else if (factor < 0.0f) {
        factor = 0.0f;
    }
    m_uiWidth = unsigned(std::max(w, 0));
    m_uiHeight = unsigned(std::max(h, 0));
    m_uiPreviewWidth = unsigned(std::max(pw, 0));
    m_uiPreviewHeight = unsigned(std::max(ph, 0));

    CEngineGuard guard;
    MP_UI_SetPreviewScalingFactor(factor);
    MP_UI_SetTime();
    std::printf("%s\nLoad Project\n", std::string(61, '_').c_str());
    MP_ClearBuffer();

    const QString imageFile = dataPath(folder, PackedBuffer::kImageFilePattern);
    const QString weightFile = dataPath(folder, PackedBuffer::kWeightFilePattern);
    if (n > 0) {
        // The exposure a project holds is the document's photograph: a
        // synthetic one is re-exposed from the photograph of its series,
        // and alone it has nothing to be made from (it would open black).
        // The program never saves one so; a file that says so is damaged.
        if (settings.value(exposureKey("Synthetic"), false).toBool())
            return fail();
        const quint64 pixels = quint64(m_uiWidth) * quint64(m_uiHeight);
        if (!dataFileCanHold(imageFile, pixels * 6) || !dataFileCanHold(weightFile, pixels * 2))
            return fail();
        auto e = std::make_unique<CExposure>();
        const CExposure defaults;
        e->m_strFileName = settings.value(exposureKey("FileName")).toString();
        e->m_strFilePath = settings.value(exposureKey("FilePath")).toString();
        // The one loaded photograph of a document is always its master and
        // switched on (the exposure dock keeps the last one on); a file
        // edited otherwise would let it be removed or leave no result.
        e->m_bMaster = true;
        e->m_bActive = true;
        e->m_bSynthetic = false;
        // A weight is a fraction 0..1, as the exposure dock sets it; -1 is
        // the main window's marker and stays.
        const float weight = readFloat(settings, exposureKey("GlobalWeight"), defaults.m_fGlobalWeight);
        e->m_fGlobalWeight = weight == kWeightMarker ? weight : std::clamp(weight, 0.0f, 1.0f);
        e->m_fExposureValue =
            std::clamp(readFloat(settings, exposureKey("ExposureValue"), defaults.m_fExposureValue), 0.0f, 1.0f);
        e->m_fAvgLuminance =
            std::clamp(readFloat(settings, exposureKey("AvgLuminance"), defaults.m_fAvgLuminance), 0.0f, 1.0f);
        e->m_uiWidth = m_uiWidth;
        e->m_uiHeight = m_uiHeight;
        e->m_uiPreviewWidth = m_uiPreviewWidth;
        e->m_uiPreviewHeight = m_uiPreviewHeight;
        CExposure* raw = e.release();
        m_vExposures.append(raw);
        // Every map zeroed but the image, which the load writes whole (a
        // failed load drops the exposure). An undo point opened in the
        // place of the document takes its picture's block first: where the
        // picture is the point's, it is there already (holdsKeptPicture).
        if (!raw->CreateBufferWrittenWhole(TakeOver::ClosedPicture()))
            return fail();
        m_pMaster = raw;

        std::printf("Using up to %d threads at 32BIT\n",
                    MP_UI_getPossibleThreadsFromMemorySize(m_uiWidth, m_uiHeight, 14));
        CAlignmentScheduler scheduler(32);
        CAlignmentThread* job = scheduler.Enqueue(eAlignLoadData);
        if (!job)
            return fail();
        job->m_pExposure = raw;
        job->m_sImageFile = imageFile;
        job->m_sWeightFile = weightFile;
        job->m_iSaveMode = CSeriesSeams::SaveMode();
        CDocumentProgress::AddMessage(10, tr("Belichtungsreihenbild wird dekomprimiert") +
                                              QString(" ... %0/%1").arg(1).arg(n),
                                      0, 0.8f / float(n));
        CDocumentProgress::AddMessage(10, tr("Bitte Geduld"), 1);
        scheduler.Process();
        if (job->m_iResult != 0)
            return fail();
    } else {
        CDocumentProgress::AddMessage(10, tr("Bitte Geduld"), 1);
    }
    CDocumentProgress::AddMessage(10, tr("Erzeuge Previewbilder"), 0, 0.8f);
    std::printf("%11.4f ms time for Load\n", MP_UI_GetTimeDifference());

    std::printf("Using up to %d threads at 32BIT\n", MP_UI_getPossibleThreadsFromMemorySize(m_uiWidth, m_uiHeight, 1));
    {
        CAlignmentScheduler scheduler(32);
        for (CExposure* e : m_vExposures) {
            CAlignmentThread* job = scheduler.Enqueue(eAlignZoomPreviewAfterLoad);
            if (!job)
                return fail();
            job->m_pExposure = e;
        }
        scheduler.Process();
    }
    CDocumentProgress::AddMessage(10, tr("Erzeuge synthetische Bilder"), 0, 0.92f);
    UpdateSynthetics();
    CDocumentProgress::AddMessage(10, tr("Projekt geladen"), 0, 1.0f);
    std::printf("%11.4f ms Zoom Previews\n", MP_UI_GetTimeDifference());
    return true;
}
