// The program under the photographer's system settings rather than their
// photographs: a settings folder on a read-only or full disk, a settings
// folder that is a link, unusual umasks, time zones and clocks.

#include "flowfixture.h"
#include "smalldisk.h"

#include "app/hdroptionswindow.h"
#include "app/windowfactory.h"
#include "document/files/resulthandoff.h"
#include "platform/launcher.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/toolkit/hdrslider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QTextEdit>
#include <QMessageBox>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// A small disk that is made read-only once filled: a home folder the
// program cannot write to, as on a locked-down or full system. Skips where
// no disk can be mounted.
class CReadOnlyDisk {
public:
    CReadOnlyDisk() : m_Disk("1m") {}
    bool mounted() const { return m_Disk.mounted(); }
    QString root() const { return m_Disk.root(); }
    bool makeReadOnly()
    {
        return ::mount(nullptr, QFile::encodeName(m_Disk.root()).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                       nullptr) == 0;
    }

private:
    CSmallDisk m_Disk;
};

// Points HOME elsewhere while it lives.
class CHomeScope {
public:
    explicit CHomeScope(const QString& home) : m_Old(qgetenv("HOME")) { qputenv("HOME", QFile::encodeName(home)); }
    ~CHomeScope() { qputenv("HOME", m_Old); }
    CHomeScope(const CHomeScope&) = delete;
    CHomeScope& operator=(const CHomeScope&) = delete;

private:
    QByteArray m_Old;
};

class SystemSettingsTest : public AppTest {};

// Points XDG_RUNTIME_DIR elsewhere while it lives.
class CRuntimeScope {
public:
    explicit CRuntimeScope(const QString& folder) { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder)); }
    ~CRuntimeScope() { qunsetenv("XDG_RUNTIME_DIR"); }
    CRuntimeScope(const CRuntimeScope&) = delete;
    CRuntimeScope& operator=(const CRuntimeScope&) = delete;
};

class SystemSettingsFlowTest : public WindowFlowTest {
protected:
    // Answers the progress window's error report and keeps its text.
    void keepErrorReports()
    {
        _gui::SetModalHook([this](QWidget* prompt) {
            if (auto* window = qobject_cast<HDRProgressWindow*>(prompt)) {
                m_Reports << window->GetLog()->toPlainText();
                window->GetContinueButton()->click();
            } else {
                ADD_FAILURE() << "unexpected prompt " << prompt->metaObject()->className();
            }
            return int(QDialog::Rejected);
        });
    }
    QString photograph()
    {
        QImage image(160, 120, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(60 + x % 90, 90 + y % 70, 120 + (x ^ y) % 60));
        const QString path = m_Dir.filePath(QStringLiteral("Hafen.png"));
        EXPECT_TRUE(image.save(path));
        return path;
    }
    QStringList m_Reports;
};

} // namespace

// A home folder the program cannot write to: the options dialog built at
// start-up says once that the settings could not be stored, naming the file
// (it said so twice, one box after the other, when "options.ini" was
// missing). A later apply that fails says so again.
TEST_F(SystemSettingsTest, ReadOnlyHomeWarnsOnceAtStartUp)
{
    struct SCase {
        const char* name;
        bool earlierRun;
        qsizetype warnings;
    };
    const SCase cases[] = {{"first start", false, 1}, {"after an earlier run", true, 1}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CReadOnlyDisk disk;
        if (!disk.mounted())
            GTEST_SKIP() << "no tmpfs can be mounted here";
        CHomeScope home(disk.root());
        if (c.earlierRun) {
            HDROptionsWindow earlier(nullptr);
            ASSERT_TRUE(QFileInfo(HDROptionsWindow::OptionsIniPath()).isFile());
        }
        ASSERT_TRUE(disk.makeReadOnly());
        QStringList texts;
        _gui::SetModalHook([&texts](QWidget* prompt) {
            if (auto* box = qobject_cast<QMessageBox*>(prompt))
                texts << box->text();
            return int(QDialog::Rejected);
        });
        HDROptionsWindow window(nullptr);
        ASSERT_EQ(texts.size(), c.warnings) << texts.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(texts[0].contains(HDROptionsWindow::OptionsIniPath())) << texts[0].toStdString();
        window.m_pQualitySlider->SetValueInt(150);
        window.applyClicked();
        EXPECT_EQ(texts.size(), c.warnings + 1);
        _gui::SetModalHook([](QWidget*) { return int(QDialog::Rejected); });
    }
}

// The per-user runtime folder (XDG_RUNTIME_DIR) on a read-only or full
// disk: undo points and projects are saved all the same, in the settings
// folder and the photographer's folder. Both failed before with "Dateifehler:
// ... konnte nicht erstellt werden", naming a file whose folder was fine.
TEST_F(SystemSettingsFlowTest, UndoPointsAndProjectsDoNotNeedTheRuntimeFolder)
{
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full" : "read-only");
        CSmallDisk disk("64k");
        if (!disk.mounted())
            GTEST_SKIP() << "no tmpfs can be mounted here";
        ASSERT_TRUE(QDir().mkdir(disk.path(QStringLiteral("run"))));
        if (full)
            ASSERT_TRUE(disk.leaveFree(0));
        else
            ASSERT_EQ(::mount(nullptr, QFile::encodeName(disk.root()).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                              nullptr),
                      0);
        CRuntimeScope runtime(disk.path(QStringLiteral("run")));
        keepErrorReports();
        m_Reports.clear();

        CAppWindowFactory factory;
        HDRMainWindow window(-1, QString(), &factory);
        window.InterpretReceivedMessage(photograph());
        ASSERT_NE(window.m_pExposureSeries, nullptr);
        settle();
        window.setUndo();
        EXPECT_EQ(window.m_iUndoLevel, 0);
        const QString project = m_Dir.filePath(full ? QStringLiteral("Hafen voll") : QStringLiteral("Hafen"));
        window.m_ProjectDialogHook = [&project](bool) { return project; };
        EXPECT_TRUE(window.saveProjectAs());
        EXPECT_TRUE(m_Reports.isEmpty()) << m_Reports.join(QLatin1Char('\n')).toStdString();

        // Both open again.
        window.getUndo();
        EXPECT_NE(window.m_pExposureSeries, nullptr);
        window.openProject(window.m_sProjectPath);
        EXPECT_NE(window.m_pExposureSeries, nullptr);
        EXPECT_TRUE(m_Reports.isEmpty()) << m_Reports.join(QLatin1Char('\n')).toStdString();
        window.clearUndo();
    }
}

namespace {
struct SLaunchRecorder : lumivex::platform::ILauncher {
    QList<QStringList> arguments;
    bool StartDetached(const QString&, const QStringList& args) override
    {
        arguments << args;
        return true;
    }
};
} // namespace

// The hand-off to another program without XDG_RUNTIME_DIR's folder: a
// relative XDG_RUNTIME_DIR (no folder of the user's) is passed over for
// $HOME/.cache, where it made a folder in the current one, the program's
// own folder after start-up; a $HOME/.cache that is a link is refused with
// a message that names the folder (it named none).
TEST_F(SystemSettingsFlowTest, HandOffWithoutTheRuntimeFolder)
{
    struct SCase {
        const char* what;
        const char* runtime; // nullptr: unset
        bool cacheIsALink;
        bool handedOff;
    };
    const SCase cases[] = {{"relative runtime folder", "run/user", false, true},
                           {"cache folder is a link", nullptr, true, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir home, current;
        ASSERT_TRUE(home.isValid() && current.isValid());
        CHomeScope homeScope(home.path());
        if (c.cacheIsALink) {
            ASSERT_TRUE(QDir().mkdir(home.filePath(QStringLiteral("elsewhere"))));
            ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("elsewhere")), home.filePath(QStringLiteral(".cache"))));
        }
        if (c.runtime)
            qputenv("XDG_RUNTIME_DIR", c.runtime);
        const QString previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(current.path()));
        SLaunchRecorder recorder;
        lumivex::platform::Launcher::SetLauncher(&recorder);
        QStringList messages;
        _gui::SetModalHook([&messages](QWidget* prompt) {
            if (auto* box = qobject_cast<QMessageBox*>(prompt))
                messages << box->text();
            else if (auto* window = qobject_cast<HDRProgressWindow*>(prompt))
                window->GetContinueButton()->click();
            return int(QDialog::Rejected);
        });
        {
            CAppWindowFactory factory;
            HDRMainWindow window(-1, QString(), &factory);
            window.InterpretReceivedMessage(photograph());
            ASSERT_NE(window.m_pExposureSeries, nullptr);
            window.saveResultImageAndSendTo(QStringLiteral("/usr/bin/true"));
        }
        lumivex::platform::Launcher::SetLauncher(nullptr);
        QDir::setCurrent(previous);
        qunsetenv("XDG_RUNTIME_DIR");
        const QString folder = home.path() + QStringLiteral("/.cache/LumivexExport/");
        if (c.handedOff) {
            ASSERT_EQ(recorder.arguments.size(), 1);
            ASSERT_EQ(recorder.arguments[0].size(), 1);
            EXPECT_TRUE(recorder.arguments[0][0].startsWith(folder)) << recorder.arguments[0][0].toStdString();
            EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
        } else {
            EXPECT_TRUE(recorder.arguments.isEmpty());
            ASSERT_EQ(messages.size(), 1);
            EXPECT_EQ(messages[0].toStdString(),
                      (QStringLiteral("Der Übergabeordner kann nicht sicher benutzt werden: ") + folder).toStdString());
            EXPECT_TRUE(QDir(home.filePath(QStringLiteral("elsewhere"))).isEmpty());
        }
        EXPECT_TRUE(QDir(current.path()).isEmpty());
    }
}
