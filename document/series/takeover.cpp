#include "document/series/takeover.h"

#include "document/documentseams.h"
#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "engine/MP_calc.h"
#include "engine/core/precoding.h"
#include "platform/safesave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TakeOver {

// ---- kept files -----------------------------------------------------------------------

namespace {

struct SKeptFile {
    int fd = -1;
    struct stat st {};
    SContent content;
    QByteArray index;
};

constexpr size_t kKeptFiles = 4;

struct SKeptFiles {
    std::mutex mutex;
    std::vector<SKeptFile> files; // the newest last
    int held = 0;                  // CKeptFilesHeld alive
    const void* closedPicture = nullptr; // noted while held
    ~SKeptFiles()
    {
        for (const SKeptFile& f : files)
            ::close(f.fd);
    }
};

SKeptFiles& keptFiles()
{
    static SKeptFiles s_kept;
    return s_kept;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The kept file is still the file kept: the same length and time. One whose
// last name has gone (the undo point it was read from, removed by its
// restore) is still whole: nothing can open it to write any more, and it is
// copied from the descriptor held.
bool unchanged(const SKeptFile& f)
{
    struct stat now {};
    return ::fstat(f.fd, &now) == 0 && S_ISREG(now.st_mode) && sameFile(now, f.st) &&
           now.st_size == f.st.st_size && now.st_mtim.tv_sec == f.st.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == f.st.st_mtim.tv_nsec;
}

// A copy of the kept file at path, all-or-nothing.
bool copyKept(const SKeptFile& f, const QString& path)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || !out.flush())
        return false;
    const int to = out.handle();
    off_t offset = 0;
    bool good = to >= 0;
    while (good && offset < f.st.st_size) {
        const ssize_t n = ::sendfile(to, f.fd, &offset, size_t(std::min<off_t>(f.st.st_size - offset, off_t(1) << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        good = n > 0;
    }
    return lumivex::platform::CommitWhole(out, good);
}

// The kept file at path: a hard link of it renamed into place, else (no
// links on this file system, or no name left to link) a copy.
bool placeKept(const SKeptFile& f, const QString& path)
{
    struct stat there {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &there) == 0 && sameFile(there, f.st))
        return true;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", f.fd);
    const QByteArray linked = QFile::encodeName(path + QStringLiteral(".taking"));
    ::unlink(linked.constData());
    if (::linkat(AT_FDCWD, self, AT_FDCWD, linked.constData(), AT_SYMLINK_FOLLOW) == 0) {
        if (::rename(linked.constData(), name.constData()) == 0)
            return true;
        ::unlink(linked.constData());
    }
    return copyKept(f, path);
}

// The kept file's index beside path, or no index.
bool placeIndex(const QByteArray& index, const QString& path)
{
    const QString indexPath = PackedBuffer::IndexPath(path);
    if (index.isEmpty())
        return !QFileInfo::exists(indexPath) || QFile::remove(indexPath);
    QFile present(indexPath);
    if (QFileInfo(indexPath).isFile() && present.size() == index.size() && present.open(QIODevice::ReadOnly) &&
        present.readAll() == index)
        return true;
    present.close();
    QSaveFile out(indexPath);
    return (out.open(QIODevice::WriteOnly) &&
            lumivex::platform::CommitWhole(out, lumivex::platform::WriteAll(out, index))) ||
           !QFileInfo::exists(indexPath) || QFile::remove(indexPath); // a missing index is only slower
}

} // namespace

void KeepFile(const QString& path, const SContent& content, const QByteArray& index)
{
    SKeptFile f;
    f.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (f.fd < 0)
        return;
    if (::fstat(f.fd, &f.st) != 0 || !S_ISREG(f.st.st_mode)) {
        ::close(f.fd);
        return;
    }
    f.content = content;
    f.index = index;
    SKeptFiles& kept = keptFiles();
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (size_t i = kept.files.size(); i-- > 0;) {
        const SKeptFile& old = kept.files[i];
        if (old.content == content || sameFile(old.st, f.st)) {
            ::close(old.fd);
            kept.files.erase(kept.files.begin() + std::ptrdiff_t(i));
        }
    }
    if (kept.files.size() >= kKeptFiles) {
        ::close(kept.files.front().fd);
        kept.files.erase(kept.files.begin());
    }
    kept.files.push_back(std::move(f));
}

bool TakeOverKeptFile(const SContent& content, const QString& path)
{
    SKeptFiles& kept = keptFiles();
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (size_t i = kept.files.size(); i-- > 0;) {
        const SKeptFile& f = kept.files[i];
        if (!(f.content == content))
            continue;
        if (!unchanged(f)) {
            ::close(f.fd);
            kept.files.erase(kept.files.begin() + std::ptrdiff_t(i));
            return false;
        }
        if (!placeKept(f, path) || !placeIndex(f.index, path))
            return false;
        // A copy (the kept file had no name left to link) is kept in its
        // place: it has a name, which the next restore or save finds.
        SKeptFile& taken = kept.files[i];
        struct stat placed {};
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 && ::fstat(fd, &placed) == 0 && S_ISREG(placed.st_mode) && !sameFile(placed, taken.st)) {
            ::close(taken.fd);
            taken.fd = fd;
            taken.st = placed;
        } else if (fd >= 0) {
            ::close(fd);
        }
        return true;
    }
    return false;
}

bool KeepsFileLike(const SContent& content)
{
    SKeptFiles& kept = keptFiles();
    std::lock_guard<std::mutex> lock(kept.mutex);
    return std::any_of(kept.files.begin(), kept.files.end(), [&](const SKeptFile& f) {
        return f.content.length == content.length && f.content.mode == content.mode &&
               f.content.packed == content.packed;
    });
}

bool KeptFileAt(const QString& path, SContent& content, QByteArray& index)
{
    struct stat there {};
    if (::lstat(QFile::encodeName(path).constData(), &there) != 0 || !S_ISREG(there.st_mode))
        return false;
    SKeptFiles& kept = keptFiles();
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (const SKeptFile& f : kept.files) {
        if (sameFile(f.st, there) && unchanged(f)) {
            content = f.content;
            index = f.index;
            return true;
        }
    }
    return false;
}

void ForgetKeptFiles()
{
    SKeptFiles& kept = keptFiles();
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.held > 0)
        return;
    for (const SKeptFile& f : kept.files)
        ::close(f.fd);
    kept.files.clear();
}

CKeptFilesHeld::CKeptFilesHeld()
{
    SKeptFiles& kept = keptFiles();
    std::lock_guard<std::mutex> lock(kept.mutex);
    ++kept.held;
}

CKeptFilesHeld::~CKeptFilesHeld()
{
    SKeptFiles& kept = keptFiles();
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (--kept.held == 0)
        kept.closedPicture = nullptr;
}

void NoteClosedPicture(const void* block)
{
    SKeptFiles& kept = keptFiles();
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.held > 0)
        kept.closedPicture = block;
}

const void* ClosedPicture()
{
    SKeptFiles& kept = keptFiles();
    std::lock_guard<std::mutex> lock(kept.mutex);
    return kept.held > 0 ? kept.closedPicture : nullptr;
}

// ---- the picture's data file packed ahead ------------------------------------------------

namespace {

struct SPackAhead {
    std::mutex mutex;
    const CExposure* exposure = nullptr;
    const unsigned short* pixels = nullptr;
    size_t count = 0;
    // The picture's generation when the pack began; it must still be the
    // picture's around every step, else the pieces packed could mix two
    // pictures (one changed and changed back between them too).
    quint64 generation = 0;
    QString path;
    std::unique_ptr<QSaveFile> file;
    std::unique_ptr<PackedBuffer::CSteppedPack> pack;
    // The picture (its generation, unique in the process) whose pack has
    // ended (done or failed), or which a save packed itself: not packed
    // ahead again.
    quint64 endedGeneration = 0;

    void Drop()
    {
        pack.reset();
        if (file)
            file->cancelWriting();
        file.reset();
        exposure = nullptr;
        pixels = nullptr;
    }
    // The file committed with its index and kept in mind once the pack is
    // done; dropped when it failed.
    void End()
    {
        const bool done = pack && pack->Done() && lumivex::platform::CommitWhole(*file, true);
        if (done) {
            const PackedBuffer::SPacked& packed = pack->Packed();
            QByteArray index;
            const QString indexPath = PackedBuffer::IndexPath(path);
            if (packed.sizes.size() > 1) {
                const QByteArray bytes = PackedBuffer::Index(packed);
                QSaveFile indexFile(indexPath);
                if (indexFile.open(QIODevice::WriteOnly) &&
                    lumivex::platform::CommitWhole(indexFile, lumivex::platform::WriteAll(indexFile, bytes)))
                    index = bytes;
            }
            if (index.isEmpty())
                QFile::remove(indexPath);
            // Made in the pack's tasks, piece by piece, of the one picture.
            const quint64 fingerprint = pack->Fingerprint();
            exposure->NotePictureFingerprint(generation, fingerprint);
            SContent content;
            content.fingerprint = fingerprint;
            content.length = count * 6;
            content.mode = MP_PRECODE_BYTEPLANES;
            content.packed = true;
            KeepFile(path, content, index);
        }
        endedGeneration = generation;
        Drop();
    }
};

SPackAhead& packAhead()
{
    static SPackAhead s_ahead;
    return s_ahead;
}

} // namespace

namespace PackAhead {

bool Step(const CExposureSeries& series, const QString& folder, size_t pieces)
{
    SPackAhead& a = packAhead();
    std::lock_guard<std::mutex> lock(a.mutex);
    const CExposure* e = series.m_vExposures.isEmpty() ? nullptr : series.m_vExposures.first();
    if (!e || e->m_bSynthetic || !e->m_pusBuffer || e->PixelCount() > PackedBuffer::kLargestPicturePixels) {
        a.Drop();
        return false;
    }
    const QString path = folder + QLatin1Char('/') + QString::asprintf(PackedBuffer::kImageFilePattern, 0);
    if (a.pack && (a.exposure != e || a.pixels != e->m_pusBuffer || a.count != e->PixelCount() || a.path != path ||
                   a.generation != e->PictureGeneration()))
        a.Drop(); // another picture, or this one changed since: begun again
    else if (!a.pack && a.endedGeneration == e->PictureGeneration())
        return false; // packed ahead once already
    if (!a.pack) {
        QDir().mkpath(folder);
        auto file = std::make_unique<QSaveFile>(path);
        if (!file->open(QIODevice::WriteOnly)) {
            a.endedGeneration = e->PictureGeneration();
            return false;
        }
        const unsigned short* pixels = e->m_pusBuffer;
        const size_t n = e->PixelCount();
        const PackedBuffer::PieceSource planes = [pixels, n](size_t offset, size_t bytes, char* to) {
            MP_PrecodePlanesPart(pixels, n, offset, bytes, reinterpret_cast<uint8_t*>(to));
        };
        QSaveFile* out = file.get();
        a.exposure = e;
        a.pixels = pixels;
        a.count = n;
        a.generation = e->PictureGeneration();
        a.path = path;
        a.file = std::move(file);
        a.pack = std::make_unique<PackedBuffer::CSteppedPack>(
            n * 6, MP_UI_GetCompressionLevel(), planes, reinterpret_cast<const char*>(pixels),
            [out](const QByteArray& part) { return lumivex::platform::WriteAll(*out, part); });
    }
    const bool stepped = a.pack->Step(pieces);
    if (a.generation != e->PictureGeneration()) {
        a.Drop(); // changed while the pieces packed: begun again at the next step
        return true;
    }
    if (stepped && !a.pack->Done())
        return true;
    a.End();
    return false;
}

std::optional<quint64> Finish(const CExposure& e, int saveMode)
{
    SPackAhead& a = packAhead();
    std::lock_guard<std::mutex> lock(a.mutex);
    if (!a.pack) {
        // No pack under way: the save packs the picture itself, and it is
        // not packed ahead again afterwards (a second file of the same
        // picture would take the place of the one the save keeps).
        a.endedGeneration = e.PictureGeneration();
        return std::nullopt;
    }
    if (a.exposure != &e || a.pixels != e.m_pusBuffer || saveMode != MP_PRECODE_BYTEPLANES ||
        !MP_UI_GetBufferCompressionMode())
        return std::nullopt;
    if (e.PictureGeneration() != a.generation) {
        // The picture changed since the pack began: the save packs it as it
        // is, and it is not packed ahead again.
        a.endedGeneration = e.PictureGeneration();
        a.Drop();
        return std::nullopt;
    }
    // The picture is the one packed: the fingerprint the pack makes of it on
    // its way is the file's, and the save's, which need not make it again.
    a.pack->Finish();
    if (e.PictureGeneration() != a.generation) {
        a.endedGeneration = e.PictureGeneration();
        a.Drop();
        return std::nullopt;
    }
    const bool kept = a.pack->Done();
    const quint64 fingerprint = a.pack->Fingerprint();
    a.End();
    return kept ? std::optional<quint64>(fingerprint) : std::nullopt;
}

bool UnderWay(const CExposure& e)
{
    SPackAhead& a = packAhead();
    std::lock_guard<std::mutex> lock(a.mutex);
    return a.pack && a.exposure == &e;
}

void Forget(const CExposure* e)
{
    SPackAhead& a = packAhead();
    std::lock_guard<std::mutex> lock(a.mutex);
    if (!e || a.exposure == e)
        a.Drop();
    if (!e)
        a.endedGeneration = 0;
}

} // namespace PackAhead

QStringList FilesReplacedWhole()
{
    QStringList names;
    for (const char* pattern : {PackedBuffer::kImageFilePattern, PackedBuffer::kWeightFilePattern}) {
        const QString name = QString::asprintf(pattern, 0);
        names << name << PackedBuffer::IndexPath(name);
    }
    return names;
}

} // namespace TakeOver
