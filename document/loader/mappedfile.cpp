#include "document/loader/mappedfile.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The live mappings, read by the fault handler without a lock. A slot is
// claimed, filled and then made live; it is let go by leaving it (the
// handler passes over it from then on), waiting for handlers that may have
// seen it live to return, and only then unmapping it and freeing the slot:
// no handler ever puts a page over memory that is no longer the mapping's.
enum : unsigned { kFree, kClaimed, kLive, kLeaving };
struct SMappingSlot {
    std::atomic<unsigned> state{kFree};
    std::atomic<uintptr_t> begin{0};
    std::atomic<size_t> size{0};
    std::atomic<bool> changed{false};
};
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<uintptr_t>::is_always_lock_free &&
              std::atomic<size_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// More than the loads running side by side ever hold (a few each); a
// mapping beyond them is made all the same, without the handler's guard.
constexpr int kMappingSlots = 256;
SMappingSlot s_slots[kMappingSlots];
std::atomic<unsigned> s_handlersRunning{0};
uintptr_t s_pageSize = 4096;
struct sigaction s_previous {};

thread_local CMappedFilesWatch* t_watch = nullptr;

// The bus error's previous handler, or the default action (the process
// ends as it would have without the loader's handler).
void passOn(int signal, siginfo_t* info, void* context)
{
    if (s_previous.sa_flags & SA_SIGINFO) {
        if (s_previous.sa_sigaction)
            s_previous.sa_sigaction(signal, info, context);
        return;
    }
    if (s_previous.sa_handler != SIG_DFL && s_previous.sa_handler != SIG_IGN) {
        s_previous.sa_handler(signal);
        return;
    }
    if (s_previous.sa_handler == SIG_IGN && info->si_code <= 0)
        return; // sent by a program, and ignored as before
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // A fault is retried on return and faults again; a signal sent is sent again.
    if (info->si_code <= 0)
        raise(signal);
}

// A bus error at a page of a live mapping (the file cut short under it, or
// its device failing): the page becomes one of zeros, and the mapping
// changed. Only async-signal-safe calls.
void onBusError(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    s_handlersRunning.fetch_add(1);
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    bool mended = false;
    if (info->si_code > 0) // raised by the access itself
        for (SMappingSlot& slot : s_slots) {
            if (slot.state.load() != kLive)
                continue;
            const uintptr_t begin = slot.begin.load();
            if (at < begin || at - begin >= slot.size.load())
                continue;
            void* page = reinterpret_cast<void*>(at & ~(s_pageSize - 1));
            if (mmap(page, s_pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
                slot.changed.store(true);
                mended = true;
            }
            break;
        }
    s_handlersRunning.fetch_sub(1);
    errno = savedErrno;
    if (!mended)
        passOn(signal, info, context);
}

// Installs the handler once, before the first mapping is made.
bool installHandler()
{
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0)
        s_pageSize = uintptr_t(page);
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &s_previous) == 0;
}

int registerMapping(const void* data, size_t size)
{
    static const bool installed = installHandler();
    if (!installed)
        return -1;
    for (int i = 0; i < kMappingSlots; ++i) {
        unsigned expected = kFree;
        if (!s_slots[i].state.compare_exchange_strong(expected, kClaimed))
            continue;
        s_slots[i].begin.store(reinterpret_cast<uintptr_t>(data));
        s_slots[i].size.store(size);
        s_slots[i].changed.store(false);
        s_slots[i].state.store(kLive);
        return i;
    }
    return -1;
}

} // namespace

CMappedFile::CMappedFile(const char* path, bool populated)
{
    const int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        // Mapped with its pages at once: the checks read it through, a
        // fault per page would cost more than the walk. Not a file with
        // holes: a few kilobytes on disk may stand for gigabytes, every
        // one of them read in for checks that may need its header alone.
        const off_t hole = lseek(fd, 0, SEEK_HOLE);
        if (hole >= 0 && hole < st.st_size)
            populated = false;
        int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
        if (populated)
            flags |= MAP_POPULATE;
#endif
        void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, flags, fd, 0);
        if (map != MAP_FAILED) {
            m_data = static_cast<const unsigned char*>(map);
            m_size = size_t(st.st_size);
            m_slot = registerMapping(m_data, m_size);
        }
    }
    close(fd);
}

CMappedFile::~CMappedFile()
{
    if (!m_data)
        return;
    bool changed = false;
    if (m_slot >= 0) {
        SMappingSlot& slot = s_slots[m_slot];
        slot.state.store(kLeaving);
        while (s_handlersRunning.load() != 0)
            sched_yield();
        changed = slot.changed.load();
    }
    munmap(const_cast<unsigned char*>(m_data), m_size);
    if (m_slot >= 0)
        s_slots[m_slot].state.store(kFree);
    if (changed && t_watch)
        t_watch->m_changed = true;
}

bool CMappedFile::Changed() const
{
    return m_slot >= 0 && s_slots[m_slot].changed.load();
}

CMappedFilesWatch::CMappedFilesWatch() : m_outer(t_watch)
{
    t_watch = this;
}

CMappedFilesWatch::~CMappedFilesWatch()
{
    t_watch = m_outer;
    if (m_changed && m_outer)
        m_outer->m_changed = true;
}
