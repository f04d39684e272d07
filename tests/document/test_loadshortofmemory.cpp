// A photograph opened while memory is short: the image library and the RAW
// decoder under it allocate with new, inside the loader's threads. A failed
// allocation there must end as a load that found no memory; an exception
// that leaves a thread ends the whole program.
//
// This suite's allocations go through the operator new below, which can be
// told to refuse large blocks after the first (as an address space near its
// end does) while a load runs in a child process.

#include "documentfixture.h"

#include "document/loader/imageloader.h"

#include <QFile>

#include <FreeImage.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Blocks from this size on are refused while set (0: none is), all but the
// first of them.
std::atomic<size_t> g_refuseFrom{0};
std::atomic<int> g_largeBlocks{0};

} // namespace

void* operator new(std::size_t size)
{
    const size_t refuse = g_refuseFrom.load(std::memory_order_relaxed);
    // Memory running out part-way: the first large block is still given.
    if (refuse != 0 && size >= refuse && g_largeBlocks.fetch_add(1) >= 1)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Every form that frees a block from the operator new above is replaced with
// it, and so is the form that does not throw: where a runtime supplies its own
// allocator under these (a sanitizer does), a block the runtime's nothrow new
// gave would otherwise come back to std::free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

class LoadShortOfMemoryTest : public DocumentTest {};

} // namespace

TEST_F(LoadShortOfMemoryTest, AFailedAllocationInTheImageLibraryIsAFailedLoad)
{
    FIBITMAP* b = FreeImage_Allocate(64, 48, 24);
    ASSERT_TRUE(b);
    const QString tiff = path(QStringLiteral("photo.tif"));
    const QString jpeg = path(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, b, QFile::encodeName(tiff).constData(), 0));
    ASSERT_TRUE(FreeImage_Save(FIF_JPEG, b, QFile::encodeName(jpeg).constData(), 0));
    FreeImage_Unload(b);
    const QString notAnImage = path(QStringLiteral("notes.txt"));
    {
        QFile f(notAnImage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("some notes, no picture");
    }

    struct SCase {
        const char* name;
        QString file;
        bool load; // a whole load, or the check before one
    } cases[] = {{"check of a TIFF", tiff, false}, {"load of a TIFF", tiff, true},
                 {"load of a JPEG", jpeg, true},   {"check of a text file", notAnImage, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::fflush(stdout);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Blocks of 16 kB and more, after the first: the file-type
            // probe and the decoders need such blocks.
            g_refuseFrom.store(16 * 1024);
            CImageLoader loader;
            loader.Enqueue(c.file, c.load);
            loader.Load();
            g_refuseFrom.store(0);
            loader.DestroyThreads();
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
}
