/*
 * POSIX layer under the export. It finds and secures the per-user folders, opens, writes, moves
 * and removes the hand-off files, and locates and launches the Lumivex program. Folder checks go
 * through descriptors opened with O_NOFOLLOW, and ownership and type are tested on the open
 * descriptor. The launch double-forks a detached process and learns through a close-on-exec pipe
 * whether the exec succeeded.
 */
#include "plugin/System.h"

#include "plugin/DataGlobal.h"
#include "plugin/FamilyIni.h"
#include "plugin/Helpers.h"
#include "plugin/host/CarbonShim.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace _sys {

namespace {

bool isAbsolute(const std::string& path)
{
    return !path.empty() && path[0] == cPATH_SEPARATOR;
}

// Creates the missing folders on the way to folder (mode 0700).
void createParents(const std::string& folder)
{
    // The search starts at index 1 so the root is skipped, and the last component is not created.
    // For "/a/b/c" it makes "/a" and "/a/b", and the caller creates "c". Any error other than
    // EEXIST stops it silently.
    for (size_t pos = folder.find(cPATH_SEPARATOR, 1); pos != std::string::npos;
         pos = folder.find(cPATH_SEPARATOR, pos + 1)) {
        const std::string prefix = folder.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return;
    }
}

bool isExecutableFile(const std::string& path)
{
    struct stat st;
    // stat follows links, so a link to an executable regular file is accepted.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Moves a descriptor above the standard streams, so that the child can put
// /dev/null on 0, 1 and 2 without losing it.
int aboveStandardStreams(int fd)
{
    if (fd > STDERR_FILENO)
        return fd;
    // On failure -1 is returned and the original descriptor is still closed; an input of -1 also
    // yields -1.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

// Closes every descriptor above the standard streams except keep, using close_range for the two
// spans. If either span fails, it falls back to closing one by one up to maxDescriptor.
void closeDescriptorsExcept(int keep, int maxDescriptor)
{
    bool closed = true;
    if (keep > STDERR_FILENO + 1)
        closed = ::close_range(STDERR_FILENO + 1, static_cast<unsigned>(keep) - 1, 0) == 0;
    if (closed && ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0) == 0)
        return;
    for (int fd = STDERR_FILENO + 1; fd < maxDescriptor; ++fd)
        if (fd != keep)
            ::close(fd);
}

} // namespace

std::string GetHomeFolder()
{
    // HOME is used first, then the password entry of the effective user; an empty string when
    // neither gives a folder.
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return home;
    struct passwd pwd;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &pwd, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return std::string();
}

namespace {

// Opens folder (created with mode 0700, parents included, when missing) when
// it is a real folder of the user; -1 for a link in its place, an entry that
// is not a folder or a folder of another user. Checked through the
// descriptor, so a link cannot slip in between.
int openOwnFolder(const std::string& folder)
{
    _hlp::Require(!folder.empty());
    struct stat st;
    // lstat does not follow a link, so only a missing entry leads to creation.
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return -1;
        createParents(folder);
        // EEXIST is accepted when the folder appeared between the check and the mkdir; the open
        // below then checks it.
        if (!CreateFolder(folder) && errno != EEXIST)
            return -1;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool MakePrivateFolder(const std::string& folder)
{
    const int fd = openOwnFolder(folder);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    // All mode bits are compared, including setuid, setgid and sticky, so anything other than
    // exactly 0700 is reset through the descriptor.
    if (ok && (st.st_mode & 07777) != 0700)
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

// Runs the same link, type and owner checks as MakePrivateFolder but leaves the base folder's mode
// as it is.
bool UseBaseFolder(const std::string& folder)
{
    const int fd = openOwnFolder(folder);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool GetTempFolder(std::string& folder)
{
    folder.clear();
    std::string base;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An absolute XDG_RUNTIME_DIR is used first, otherwise HOME/.cache. Trailing separators are
    // removed, so "/run/user/1000/" becomes "/run/user/1000". A lone "/" is kept.
    if (runtime != nullptr && isAbsolute(runtime)) {
        base = runtime;
    } else {
        const std::string home = GetHomeFolder();
        if (!isAbsolute(home))
            return false;
        base = _hlp::CreatePath(home, ".cache");
    }
    while (base.size() > 1 && _hlp::HasSeparator(base))
        base = _hlp::RemoveSeparator(base);
    if (base.size() > kMaxPathLength || !UseBaseFolder(base))
        return false;
    folder = base;
    return true;
}

bool PathExists(const std::string& path)
{
    _hlp::Require(!path.empty());
    struct stat st;
    // lstat is used, so a dangling link still counts as existing.
    const std::string p = path.size() > 1 ? _hlp::RemoveSeparator(path) : path;
    return ::lstat(p.c_str(), &st) == 0;
}

bool CreateFolder(const std::string& path)
{
    _hlp::Require(!path.empty());
    return ::mkdir(path.c_str(), 0700) == 0;
}

bool IsFile(const std::string& path)
{
    _hlp::Require(!path.empty());
    struct stat st;
    // A link counts as a file without being followed.
    return ::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

void CleanFolder(const std::string& folder)
{
    _hlp::Require(!folder.empty());
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return;
    // Names are resolved against the opened folder descriptor. Only regular files and links are
    // unlinked; subfolders and other entries stay.
    for (const std::string& name : _hlp::GetFolderEntries(folder)) {
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
            ::unlinkat(dirFd, name.c_str(), 0);
    }
    ::close(dirFd);
}

bool OpenFile(int& descriptor, const std::string& path, bool create, bool write)
{
    _hlp::Require(!path.empty());
    descriptor = -1;
    // No link is followed, and a FIFO without a reader does not block.
    int flags = (write ? O_WRONLY : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    if (create)
        flags |= O_CREAT | O_TRUNC;
    // A created file is truncated and gets mode 0600.
    const int fd = create ? ::open(path.c_str(), flags, 0600) : ::open(path.c_str(), flags);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const int status = ::fcntl(fd, F_GETFL);
    // Non-blocking mode was only needed to open a possible FIFO; a regular file is written in
    // blocking mode.
    if (status != -1)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    descriptor = fd;
    return true;
}

bool CreateUniqueFile(int& descriptor, const std::string& folder, const std::string& pattern, std::string& path)
{
    _hlp::Require(!folder.empty() && !pattern.empty());
    descriptor = -1;
    path.clear();
    std::string name = _hlp::CreatePath(folder, pattern);
    // mkostemp opens with O_CREAT | O_EXCL (no link followed) and mode 0600.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    descriptor = fd;
    path = name;
    return true;
}

bool ReplaceWithOpenFile(const int& descriptor, const std::string& source, const std::string& target)
{
    _hlp::Require(descriptor != -1 && !source.empty() && !target.empty());
    struct stat open;
    struct stat named;
    // The source name must still be a regular file with the same device and inode as the open
    // descriptor. Otherwise nothing is renamed.
    if (::fstat(descriptor, &open) != 0 || ::lstat(source.c_str(), &named) != 0 || !S_ISREG(named.st_mode) ||
        open.st_dev != named.st_dev || open.st_ino != named.st_ino)
        return false;
    // On the disk before it takes its place: a crash right after the rename
    // never leaves an empty or partly written file under the target's name.
    while (::fsync(descriptor) != 0) {
        if (errno == EINTR)
            continue;
        // Only a file system that cannot sync at all (EINVAL, EROFS) lets it go on.
        if (errno != EINVAL && errno != EROFS)
            return false;
        break;
    }
    if (::rename(source.c_str(), target.c_str()) != 0)
        return false;
    // The rename itself, on the disk.
    const size_t separator = target.rfind('/');
    const std::string folder =
        separator == std::string::npos ? std::string(".") : separator == 0 ? std::string("/") : target.substr(0, separator);
    // The folder is synced on a best-effort basis; an error there does not fail the call.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool RemoveFile(const std::string& path)
{
    _hlp::Require(!path.empty());
    return ::unlink(path.c_str()) == 0;
}

bool WriteFile(const int& descriptor, const void* data, unsigned length)
{
    _hlp::NotNull(data);
    _hlp::Require(descriptor != -1 && length != 0);
    // One write call; a partial write is a failure and is not retried.
    const ssize_t written = ::write(descriptor, data, length);
    return written >= 0 && static_cast<size_t>(written) == length;
}

bool CloseFile(int& descriptor)
{
    if (descriptor == -1)
        return true;
    const int result = ::close(descriptor);
    // The descriptor becomes -1 even when close fails, so it is never closed twice.
    descriptor = -1;
    return result == 0;
}

bool FindApplication(std::string& executable)
{
    executable.clear();
    const std::string home = GetHomeFolder();
    if (isAbsolute(home)) {
        const std::string ini = _hlp::CreatePath(_hlp::CreatePath(home, pcFAMILY_SUB_FOLDER), pcFAMILY_INI);
        std::string folder;
        // The ini's Path key is tried first and must be absolute and free of NUL characters. The
        // PATH search follows.
        if (ReadIniString(ini, pcFAMILY_INI_PATH_KEY, folder) && isAbsolute(folder) &&
            folder.find(cTRAILING_ZERO) == std::string::npos) {
            const std::string candidate = _hlp::CreatePath(folder, pcEXECUTABLE_NAME);
            if (isExecutableFile(candidate)) {
                executable = candidate;
                return true;
            }
        }
    }
    const char* pathVariable = std::getenv("PATH");
    // Without PATH a fixed default list is searched.
    const std::string searchPath = pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The <= lets a trailing colon yield a final empty entry, which is skipped. "/usr/bin::bin"
    // yields "/usr/bin", "" and "bin", and only the first is searched.
    while (start <= searchPath.size()) {
        size_t end = searchPath.find(':', start);
        if (end == std::string::npos)
            end = searchPath.size();
        const std::string folder = searchPath.substr(start, end - start);
        // Relative entries (the empty one means the current folder) are not searched.
        if (isAbsolute(folder)) {
            const std::string candidate = _hlp::CreatePath(folder, pcEXECUTABLE_NAME);
            if (isExecutableFile(candidate)) {
                executable = candidate;
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

// True only when the intermediate child exited with 0 and the report pipe closed without data,
// meaning execv succeeded.
bool SpawnDetached(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv[0].empty())
        return false;
    // Everything the children need is made before the fork: after it only
    // async-signal-safe calls are made.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int devNull = aboveStandardStreams(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (devNull < 0)
        return false;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::close(devNull);
        return false;
    }
    report[0] = aboveStandardStreams(report[0]);
    report[1] = aboveStandardStreams(report[1]);
    if (report[0] < 0 || report[1] < 0) {
        if (report[0] >= 0)
            ::close(report[0]);
        if (report[1] >= 0)
            ::close(report[1]);
        ::close(devNull);
        return false;
    }
    // Read before the fork because sysconf is not among the async-signal-safe calls; it is capped
    // at 65536.
    long openMax = ::sysconf(_SC_OPEN_MAX);
    if (openMax < 0 || openMax > 65536)
        openMax = 65536;
    const int maxDescriptor = static_cast<int>(openMax);

    sigset_t all;
    sigset_t previous;
    // All signals are blocked across the fork, so no handler of the parent runs in a child before
    // the dispositions are reset to their defaults.
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);

    const pid_t child = ::fork();
    if (child == 0) {
        // The intermediate child: a new session, then the program's process,
        // whose parent becomes init once this one has ended.
        ::setsid();
        const pid_t grandChild = ::fork();
        if (grandChild != 0)
            ::_exit(grandChild < 0 ? 1 : 0);
        for (int s = 1; s < NSIG; ++s) {
            struct sigaction action;
            std::memset(&action, 0, sizeof action);
            action.sa_handler = SIG_DFL;
            ::sigaction(s, &action, nullptr);
        }
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        closeDescriptorsExcept(report[1], maxDescriptor);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(args[0], args.data());
        const int error = errno;
        // Reached only when execv failed: the errno goes through the pipe, and the parent sees a
        // non-empty read.
        ssize_t ignored = ::write(report[1], &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    ::close(devNull);
    if (child < 0) {
        ::close(report[0]);
        return false;
    }
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // A failed wait does not count against the start; the pipe's result then decides.
    const bool intermediateOk = waited < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The report pipe closes without data when the program was executed.
    int error = 0;
    ssize_t n;
    do {
        // The read returns 0 once every copy of the write end is closed: the parent's, the
        // intermediate child's when it exits, and the program's at exec.
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    return intermediateOk && n == 0;
}

short StartApplication(const std::string& path)
{
    _hlp::Require(!path.empty());
    std::string executable;
    if (!FindApplication(executable))
        return eErrStartFailed;
    const std::vector<std::string> argv{executable, path};
    // When the shim supplies a start recorder, it receives the arguments in place of a real
    // launch.
    if (ShimStartRecorder recorder = ShimGetStartRecorder()) {
        const char* const args[] = {argv[0].c_str(), argv[1].c_str(), nullptr};
        return recorder(args) == 0 ? eErrNone : eErrStartFailed;
    }
    return SpawnDetached(argv) ? eErrNone : eErrStartFailed;
}

} // namespace _sys

namespace _hlp {

// Lists the regular files and links in folder, skipping "." and "..". An empty or unopenable
// folder gives an empty list.
std::vector<std::string> GetFolderEntries(const std::string& folder)
{
    std::vector<std::string> entries;
    if (folder.empty())
        return entries;
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return entries;
    // On success the DIR owns dirFd, and closedir closes it.
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return entries;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (_sys::IsFile(CreatePath(folder, name)))
            entries.push_back(name);
    }
    ::closedir(dir);
    return entries;
}

} // namespace _hlp
