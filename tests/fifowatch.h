#pragma once
// Named pipes in place of files a reader opens. Opening a pipe for reading
// waits for a writer, so a reader that takes one for a file hangs. While the
// watch lives, a reader still waiting after the grace time is let go (the
// pipe is opened for writing and closed again, which gives it an end of
// file), and Hung() says whether that was needed.

#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class CFifoWatch {
public:
    // Replaces whatever is at each path by a named pipe.
    explicit CFifoWatch(const QStringList& paths, std::chrono::milliseconds grace = std::chrono::seconds(3))
        : m_Paths(paths)
    {
        for (const QString& path : m_Paths) {
            QFile::remove(path);
            m_bMade = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 && m_bMade;
        }
        m_Thread = std::thread([this, grace] {
            const auto until = std::chrono::steady_clock::now() + grace;
            while (!m_bStop && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            while (!m_bStop) {
                for (const QString& path : m_Paths) {
                    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) {
                        m_bHung = true;
                        ::close(fd);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~CFifoWatch()
    {
        Stop();
        for (const QString& path : m_Paths)
            QFile::remove(path);
    }
    CFifoWatch(const CFifoWatch&) = delete;
    CFifoWatch& operator=(const CFifoWatch&) = delete;

    bool Made() const { return m_bMade; }
    // Whether a reader waited on a pipe past the grace time (call when the
    // reading is over).
    bool Hung()
    {
        Stop();
        return m_bHung;
    }

private:
    void Stop()
    {
        m_bStop = true;
        if (m_Thread.joinable())
            m_Thread.join();
    }

    QStringList m_Paths;
    bool m_bMade = true;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bHung{false};
    std::thread m_Thread;
};
