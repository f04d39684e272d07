// Project files and undo points: the file logic on its own with fake
// participants (names, folder helpers, the all-or-nothing save, the undo
// copies, the undo root, the picture arithmetic), then the main window with
// a real photograph: save and open round trip, damaged and missing files,
// the save questions, undo points set, restored and trimmed.

#include "fifowatch.h"
#include "foldertree.h"
#include "killedsave.h"
#include "mainwindowfakes.h"
#include "mainwindowfixture.h"
#include "smalldisk.h"

#include "document/documentseams.h"
#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "document/files/projectfiles.h"
#include "document/kernelrunner.h"
#include "document/series/takeover.h"
#include "document/postprocessing/postprocessing.h"
#include "document/project.h"
#include "engine/core/settings.h"
#include "platform/safesave.h"
#include "tests/support/documentfakes.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/mainwindow/presettimerstophelper.h"
#include "ui/mainwindow/projectseams.h"
#include "ui/options/apppaths.h"
#include "ui/options/options.h"
#include "ui/options/optionswindow.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/hdrexposurelabel.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/views/hdrimagepreview.h"
#include "ui/views/hdrtimelinedockwidget.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QKeyEvent>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <random>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace PF = ProjectFiles;

namespace {

// Every file below a folder with a hash of its content, by relative path.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            files.insert(QDir(root).relativeFilePath(path),
                         QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1));
    }
    return files;
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A participant writing one key and one data file (through QSaveFile).
struct FakeParticipant {
    QString key = QStringLiteral("Fake/Value");
    QString value = QStringLiteral("one");
    QString file = QStringLiteral("fake.dat");
    QByteArray data = "fake data";
    bool fail = false;
    bool operator()(QSettings& settings, const QString& folder) const
    {
        settings.setValue(key, value);
        QSaveFile out(folder + QLatin1Char('/') + file);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
            return false;
        return out.commit() && !fail;
    }
};

class ProjectFilesTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        m_pOldCout = std::cout.rdbuf(m_Log.rdbuf());
        root = m_Dir.filePath(QStringLiteral("settings")) + QLatin1Char('/');
        QDir().mkpath(root);
    }
    void TearDown() override
    {
        std::cout.rdbuf(m_pOldCout);
        UiTest::TearDown();
    }
    PF::SSaveRequest request(const QString& path, const FakeParticipant& participant)
    {
        PF::SSaveRequest r;
        r.projectPath = path;
        r.undoRoot = root;
        r.participants = participant;
        return r;
    }
    // Undo folder i of a root with a marker naming its origin.
    void makeUndo(const QString& base, int i, const QByteArray& origin)
    {
        writeFile(PF::UndoFolder(base, i) + QStringLiteral("/undo.dat"), origin + QByteArray::number(i));
    }
    // Leftovers of a save beside a project: temporary files and folders.
    QStringList leftovers() const
    {
        QStringList found;
        QDirIterator it(m_Dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            if (name.contains(QStringLiteral(".saving")) || name.contains(QStringLiteral(".old")) ||
                name.endsWith(QStringLiteral(".commit")) || name.endsWith(QStringLiteral(".lock")))
                found << name;
        }
        return found;
    }

    QTemporaryDir m_Dir;
    QString root;
    std::ostringstream m_Log;
    std::streambuf* m_pOldCout = nullptr;
};

} // namespace

TEST_F(ProjectFilesTest, DerivedNames)
{
    struct SCase {
        const char* path;
        const char* base;
        const char* folder;
        const char* data;
    };
    const SCase cases[] = {
        {"/p/abc", "abc", "/p", "/p/abc.lumivexdata"},
        {"/p/holiday.lumivexProject", "holiday", "/p", "/p/holiday.lumivexdata"},
        {"/p.q/a.b.lumivexProject", "a.b", "/p.q", "/p.q/a.b.lumivexdata"},
        {"/p/.hidden", "", "/p", "/p/.lumivexdata"},
    };
    for (const SCase& c : cases) {
        const PF::SNames n = PF::Names(QString::fromUtf8(c.path));
        EXPECT_EQ(n.baseName, QString::fromUtf8(c.base)) << c.path;
        EXPECT_EQ(n.folder, QString::fromUtf8(c.folder)) << c.path;
        EXPECT_EQ(n.dataFolder, QString::fromUtf8(c.data)) << c.path;
    }
    EXPECT_EQ(PF::WithProjectSuffix(QStringLiteral("/p/a")), QStringLiteral("/p/a.lumivexProject"));
    EXPECT_EQ(PF::WithProjectSuffix(QStringLiteral("/p/a.lumivexProject")), QStringLiteral("/p/a.lumivexProject"));
    EXPECT_EQ(PF::WithProjectSuffix(QStringLiteral("/p/a.LUMIVEXPROJECT")),
              QStringLiteral("/p/a.LUMIVEXPROJECT.lumivexProject"));
}

// What a save flushes to the disk: every new file once (those their writers
// flush not again), the staged data folder once and the project's folder
// twice, with the commit record's name and after the renames of the commit;
// nothing where there is nothing to undo. The first save and one over it.
TEST_F(ProjectFilesTest, ASaveFlushesEachFileOnceAndTheProjectsFolderTwice)
{
    const QString folder = m_Dir.filePath(QStringLiteral("temp0"));
    const QString path = folder + QStringLiteral("/undo.lumivexProject");
    QStringList flushed;
    lumivex::platform::SetSyncObserverForTesting([&flushed](const QString& p) { flushed << QDir::cleanPath(p); });
    const auto stop = qScopeGuard([] { lumivex::platform::SetSyncObserverForTesting(nullptr); });
    for (const char* name : {"first save", "saved over"}) {
        SCOPED_TRACE(name);
        flushed.clear();
        PF::SSaveRequest r = request(path, FakeParticipant());
        r.besideFiles = {{QStringLiteral("datetime.ini"),
                          [](const QString& to) {
                              return lumivex::platform::WriteSettings(to, [](QSettings& s) {
                                  s.setValue(QStringLiteral("datetime"), QStringLiteral("now"));
                                  return true;
                              });
                          },
                          true},
                         {QStringLiteral("undo.dat"),
                          [](const QString& to) {
                              QFile f(to);
                              return f.open(QIODevice::WriteOnly) && f.write("thumbnail") == 9;
                          }}};
        ASSERT_EQ(PF::SaveProject(r), PF::ESaveResult::Saved);
        EXPECT_EQ(flushed.count(QDir::cleanPath(folder)), 2) << flushed.join(QLatin1Char(' ')).toStdString();
        for (const QString& p : flushed)
            EXPECT_EQ(flushed.count(p), p == QDir::cleanPath(folder) ? 2 : 1) << p.toStdString();
        // The files of the new version were flushed, under the names they had then.
        for (const char* file : {".saving0", ".saving0-datetime.ini", ".saving0-undo.dat", ".saving0.commit"})
            EXPECT_EQ(flushed.count(path + QLatin1String(file)), 1) << file;
        EXPECT_EQ(flushed.count(folder + QStringLiteral("/undo.lumivexdata.saving0")), 1);
        EXPECT_EQ(flushed.count(folder + QStringLiteral("/undo.lumivexdata.saving0/fake.dat")), 1);
        EXPECT_EQ(readFile(folder + QStringLiteral("/undo.dat")), QByteArray("thumbnail"));
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(ProjectFilesTest, SavingTwiceLeavesNoOldKeyButKeepsUnwrittenDataFiles)
{
    const QString path = m_Dir.filePath(QStringLiteral("sub/dir/p.lumivexProject")); // folders made on the way
    FakeParticipant first;
    first.key = QStringLiteral("First/Only");
    ASSERT_EQ(PF::SaveProject(request(path, first)), PF::ESaveResult::Saved);
    writeFile(m_Dir.filePath(QStringLiteral("sub/dir/p.lumivexdata/extra.dat")), "kept");

    FakeParticipant second;
    second.data = "second data";
    PF::SSaveRequest r = request(path, second);
    r.postProcessing = true;
    ASSERT_EQ(PF::SaveProject(r), PF::ESaveResult::Saved);

    QSettings ini(path, QSettings::IniFormat);
    EXPECT_FALSE(ini.contains(QStringLiteral("First/Only")));
    EXPECT_EQ(ini.value(QStringLiteral("Fake/Value")).toString(), QStringLiteral("one"));
    EXPECT_EQ(ini.value(QStringLiteral("Version")).toInt(), 300);
    EXPECT_EQ(ini.value(QStringLiteral("SaveMode")).toInt(), 1);
    EXPECT_TRUE(ini.value(QStringLiteral("PostProcessing")).toBool());
    EXPECT_EQ(readFile(m_Dir.filePath(QStringLiteral("sub/dir/p.lumivexdata/fake.dat"))), QByteArray("second data"));
    EXPECT_EQ(readFile(m_Dir.filePath(QStringLiteral("sub/dir/p.lumivexdata/extra.dat"))), QByteArray("kept"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

TEST_F(ProjectFilesTest, AFailedPartLeavesTheOldProjectByteIdentical)
{
    const QString path = m_Dir.filePath(QStringLiteral("p.lumivexProject"));
    FakeParticipant good;
    ASSERT_EQ(PF::SaveProject(request(path, good)), PF::ESaveResult::Saved);
    const auto before = snapshot(m_Dir.path());

    // The participant fails after writing its file: the old one stays.
    FakeParticipant bad;
    bad.value = QStringLiteral("two");
    bad.data = "half written";
    bad.fail = true;
    QString failed;
    EXPECT_EQ(PF::SaveProject(request(path, bad), &failed), PF::ESaveResult::PartFailed);
    EXPECT_EQ(failed, path);
    EXPECT_EQ(snapshot(m_Dir.path()), before);
    EXPECT_TRUE(leftovers().isEmpty());

    // The disk fills up while the data file is written.
    FakeParticipant big;
    big.data = QByteArray(256 * 1024, 'x');
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const PF::ESaveResult result = PF::SaveProject(request(path, big));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, PF::ESaveResult::PartFailed);
    EXPECT_EQ(snapshot(m_Dir.path()), before);
    EXPECT_TRUE(leftovers().isEmpty());

    // A file where the data folder belongs.
    const QString other = m_Dir.filePath(QStringLiteral("q.lumivexProject"));
    writeFile(m_Dir.filePath(QStringLiteral("q.lumivexdata")), "not a folder");
    EXPECT_EQ(PF::SaveProject(request(other, good), &failed), PF::ESaveResult::DataFolderFailed);
    EXPECT_EQ(failed, m_Dir.path());
    EXPECT_FALSE(QFileInfo::exists(other));

    // A folder where the project file belongs.
    QDir().mkpath(m_Dir.filePath(QStringLiteral("r.lumivexProject")));
    EXPECT_EQ(PF::SaveProject(request(m_Dir.filePath(QStringLiteral("r.lumivexProject")), good)),
              PF::ESaveResult::ProjectNotWritable);
}

// A project saved over an old one on a disk that fills up (1 MB tmpfs, 0 to
// 20 KB left), with a big project file or a big INI file of a participant in
// the data folder: either the save reports success and the new project is
// whole, or it fails and the old project is byte-identical, with nothing left
// beside it. Plain QSettings reported success for files cut to 4 KB, and the
// commit record made them the project.
TEST_F(ProjectFilesTest, FullDiskNeverCommitsATruncatedFile)
{
    CSmallDisk disk("1m");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString path = disk.path(QStringLiteral("p.lumivexProject"));
    const QString data = disk.path(QStringLiteral("p.lumivexdata"));
    auto bigChain = [] {
        CPostProcessing chain;
        chain.SetDisplayName(QStringLiteral("Neu"));
        for (int i = 0; i < 12; ++i) {
            SOperator op;
            op.kernel = QStringLiteral("MP_calcPixelSharpen");
            SParameter p;
            for (int v = 0; v < 8; ++v)
                p.pfValues[v] = 0.25f * float(v + 1);
            op.parameters = {p, p};
            chain.m_vecOperators.append(op);
        }
        return chain;
    };
    struct SCase {
        const char* name;
        std::function<bool(QSettings&, const QString&)> participants;
        std::function<bool()> whole; // the new project reads back whole
    };
    const SCase cases[] = {
        {"many keys in the project file",
         [](QSettings& settings, const QString&) {
             for (int i = 0; i < 300; ++i)
                 settings.setValue(QStringLiteral("Part/key%1").arg(i), QStringLiteral("value %1").arg(i));
             return true;
         },
         [&] {
             QSettings ini(path, QSettings::IniFormat);
             return ini.value(QStringLiteral("Version")).toInt() == 300 &&
                    ini.value(QStringLiteral("Part/key299")).toString() == QStringLiteral("value 299");
         }},
        {"a big preset in the data folder",
         [&](QSettings& settings, const QString& folder) {
             settings.setValue(QStringLiteral("Part/key"), 1);
             return bigChain().ToSettings(folder + QStringLiteral("/lumivexpp_000000.ini"));
         },
         [&] {
             CPostProcessing back;
             back.SetSettingsPath(data + QStringLiteral("/lumivexpp_000000.ini"));
             back.FromSettings();
             return back.m_vecOperators.size() == 12 && QSettings(path, QSettings::IniFormat).contains("Part/key");
         }},
    };
    for (const SCase& c : cases) {
        int failed = 0;
        for (qint64 free = 0; free <= 20480; free += 4096) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << free << " bytes free");
            QFile::remove(disk.path(QStringLiteral("filler")));
            QFile::remove(path);
            ASSERT_TRUE(PF::RemoveDir(data));
            FakeParticipant old;
            ASSERT_EQ(PF::SaveProject(request(path, old)), PF::ESaveResult::Saved);
            ASSERT_TRUE(disk.leaveFree(free));
            const auto before = snapshot(disk.root());
            const QStringList entries = QDir(disk.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

            PF::SSaveRequest r = request(path, old);
            r.participants = c.participants;
            if (PF::SaveProject(r) == PF::ESaveResult::Saved) {
                EXPECT_TRUE(c.whole());
            } else {
                ++failed;
                EXPECT_EQ(snapshot(disk.root()), before);
                EXPECT_EQ(QDir(disk.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries);
            }
        }
        EXPECT_GT(failed, 0) << c.name;
    }
}

TEST_F(ProjectFilesTest, UndoCopiesFollowTheSwitchAndTheLevel)
{
    const QString path = m_Dir.filePath(QStringLiteral("p.lumivexProject"));
    const QString data = m_Dir.filePath(QStringLiteral("p.lumivexdata"));
    FakeParticipant part;

    // Switch off: no copy, an old "timeline.ini" stays.
    for (int i = 0; i < 3; ++i)
        makeUndo(root, i, "root");
    writeFile(data + QStringLiteral("/timeline.ini"), "undolevel=7\n");
    PF::SSaveRequest off = request(path, part);
    off.undoLevel = 2;
    ASSERT_EQ(PF::SaveProject(off), PF::ESaveResult::Saved);
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/temp0")));
    EXPECT_EQ(readFile(data + QStringLiteral("/timeline.ini")), QByteArray("undolevel=7\n"));

    struct SCase {
        int level;
        std::vector<int> present; // copies in the data folder before
        std::vector<int> after;   // copies after
        std::vector<int> fromRoot;
    };
    const SCase cases[] = {
        {2, {0, 1, 2, 3, 4, 5}, {0, 1, 2}, {0, 1, 2}},
        {2, {0, 1, 2, 3, 5}, {0, 1, 2, 5}, {0, 1, 2}}, // the gap at 4 ends the removal
        {-1, {0, 1, 2, 4}, {4}, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.level);
        PF::RemoveDir(data);
        for (int i : c.present)
            makeUndo(data, i, "old");
        PF::SSaveRequest on = request(path, part);
        on.saveTimeline = true;
        on.undoLevel = c.level;
        std::vector<float> progress;
        on.progress = [&](float f) { progress.push_back(f); };
        ASSERT_EQ(PF::SaveProject(on), PF::ESaveResult::Saved);
        std::vector<int> after;
        for (int i = 0; i < 8; ++i)
            if (QFileInfo::exists(PF::UndoFolder(data, i)))
                after.push_back(i);
        EXPECT_EQ(after, c.after);
        for (int i : c.fromRoot)
            EXPECT_EQ(readFile(PF::UndoFolder(data, i) + QStringLiteral("/undo.dat")), "root" + QByteArray::number(i));
        EXPECT_EQ(QSettings(data + QStringLiteral("/timeline.ini"), QSettings::IniFormat)
                      .value(QStringLiteral("undolevel"))
                      .toInt(),
                  c.level);
        EXPECT_EQ(progress.size(), size_t(c.level + 1));
        if (!progress.empty()) {
            EXPECT_FLOAT_EQ(progress.back(), 1.0f);
        }
    }
    EXPECT_NE(m_Log.str().find("copyDir: " + (root + QStringLiteral("temp0")).toStdString() + " -> " +
                               (data + QStringLiteral("/temp0")).toStdString()),
              std::string::npos);
    EXPECT_NE(m_Log.str().find("removeDir: " + (data + QStringLiteral("/temp3")).toStdString()), std::string::npos);
}

namespace {

// Counts the file operations of a save; at step `stopAt` it either fails
// that step or ends the process on the spot (no clean-up of any kind).
class StepOperations : public PF::IFileOperations {
public:
    // Throw: stops the caller in this process by an exception (no file is
    // touched on the way out), where a real kill is not practical.
    enum class EMode { Count, Fail, Kill, Throw };
    struct Stopped {};
    explicit StepOperations(EMode mode = EMode::Count, int stopAt = 0) : m_eMode(mode), m_iStopAt(stopAt) {}
    bool Rename(const QString& a, const QString& b) override { return step() && IFileOperations::Rename(a, b); }
    bool Link(const QString& a, const QString& b) override { return step() && IFileOperations::Link(a, b); }
    bool Copy(const QString& a, const QString& b) override { return step() && IFileOperations::Copy(a, b); }
    bool MakeDir(const QString& a) override { return step() && IFileOperations::MakeDir(a); }
    bool RemoveFile(const QString& a) override { return step() && IFileOperations::RemoveFile(a); }
    bool RemoveTree(const QString& a) override { return step() && IFileOperations::RemoveTree(a); }
    int steps = 0;

private:
    bool step()
    {
        ++steps;
        if (steps != m_iStopAt || m_eMode == EMode::Count)
            return true;
        if (m_eMode == EMode::Kill)
            _exit(9);
        if (m_eMode == EMode::Throw)
            throw Stopped();
        return false;
    }
    EMode m_eMode;
    int m_iStopAt;
};

struct OperationsScope {
    explicit OperationsScope(PF::IFileOperations* o) { PF::SetFileOperations(o); }
    ~OperationsScope() { PF::SetFileOperations(nullptr); }
};

// Runs the save in a child process killed at its file operation `step`;
// the child's exit status (9 when the kill came, -1 when it did not end).
int SaveKilledAtStep(int step, const PF::SSaveRequest& request)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        StepOperations kill(StepOperations::EMode::Kill, step);
        PF::SetFileOperations(&kill);
        PF::SaveProject(request);
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// One version of an undo point: the participant's key and data file and the
// pictures beside the project file.
struct SVersion {
    FakeParticipant part;
    QByteArray picture;
    QByteArray thumbnail;
    bool withPictures = true;
};

} // namespace

// A save stopped at any one of its file operations, by a kill or by a
// failing step, opens as exactly the old or exactly the new version, whole,
// with nothing of the attempt left beside it.
TEST_F(ProjectFilesTest, ASaveStoppedAtAnyStepOpensAsOldOrNewWhole)
{
    const QString folder = m_Dir.filePath(QStringLiteral("temp0"));
    const QString pristine = m_Dir.filePath(QStringLiteral("pristine"));
    const QString path = folder + QStringLiteral("/undo.lumivexProject");
    const QString data = folder + QStringLiteral("/undo.lumivexdata");

    SVersion oldVersion;
    oldVersion.part.value = QStringLiteral("old");
    oldVersion.part.data = "old data";
    oldVersion.picture = "old jpg";
    oldVersion.thumbnail = "old thumbnail";
    SVersion newVersion;
    newVersion.part.value = QStringLiteral("new");
    newVersion.part.data = "new data";
    newVersion.picture = "new jpg";
    newVersion.thumbnail = "new thumbnail";
    auto requestFor = [&](const SVersion& v) {
        PF::SSaveRequest r = request(path, v.part);
        auto write = [](const QByteArray& content) {
            return [content](const QString& to) {
                QFile f(to);
                return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
            };
        };
        const bool pictures = v.withPictures;
        r.besideFiles = {{QStringLiteral("undo.jpg"),
                          [w = write(v.picture), pictures](const QString& to) { return pictures && w(to); }},
                         {QStringLiteral("undo.dat"), write(v.thumbnail)}};
        return r;
    };

    struct SCase {
        const char* name;
        bool oldExists;       // a saved version is there before
        bool newHasPictures;  // the new version writes its picture
    };
    const SCase cases[] = {
        {"over an old version", true, true},
        {"over an old version, the new one without picture", true, false},
        {"a first save", false, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        PF::RemoveDir(folder);
        PF::RemoveDir(pristine);
        QDir().mkpath(folder);
        if (c.oldExists) {
            ASSERT_EQ(PF::SaveProject(requestFor(oldVersion)), PF::ESaveResult::Saved);
            // Data no save rewrites: a file of the participants' part and the undo copies.
            writeFile(data + QStringLiteral("/keep.dat"), "kept");
            writeFile(data + QStringLiteral("/temp0/undo.dat"), "undo copy");
            writeFile(data + QStringLiteral("/timeline.ini"), "undolevel=0\n");
        }
        ASSERT_TRUE(PF::CopyDir(folder, pristine, true));
        const auto oldTree = FolderTree(folder);

        newVersion.withPictures = c.newHasPictures;
        StepOperations counting;
        {
            OperationsScope scope(&counting);
            ASSERT_EQ(PF::SaveProject(requestFor(newVersion)), PF::ESaveResult::Saved);
        }
        const auto newTree = FolderTree(folder);
        ASSERT_FALSE(oldTree == newTree);
        ASSERT_GT(counting.steps, 3);

        // Opens the project the way the main window does; "" when incomplete.
        auto open = [&]() -> QString {
            PF::RecoverProject(path);
            if (!PF::ProjectComplete(path))
                return QString();
            QSettings ini(path, QSettings::IniFormat);
            if (PF::ReadVersion(ini) != PF::kVersion)
                return QStringLiteral("incompatible");
            return ini.value(QStringLiteral("Fake/Value")).toString() + QLatin1Char('/') +
                   QString::fromLatin1(readFile(data + QStringLiteral("/fake.dat")));
        };
        auto reset = [&] {
            PF::RemoveDir(folder);
            ASSERT_TRUE(PF::CopyDir(pristine, folder, true));
            ASSERT_TRUE(FolderTree(folder) == oldTree);
        };
        auto expectOldOrNew = [&](const QString& opened) {
            const auto now = FolderTree(folder);
            if (now == newTree) {
                EXPECT_EQ(opened, QStringLiteral("new/new data"));
            } else {
                EXPECT_TRUE(now == oldTree) << "neither old nor new: " << DescribeFolderTree(now).toStdString();
                EXPECT_EQ(opened, c.oldExists ? QStringLiteral("old/old data") : QString());
            }
            return now == newTree;
        };

        int sawNew = 0;
        for (int k = 1; k <= counting.steps; ++k) {
            SCOPED_TRACE(testing::Message() << "killed at step " << k << " of " << counting.steps);
            reset();
            EXPECT_EQ(SaveKilledAtStep(k, requestFor(newVersion)), 9);
            sawNew += expectOldOrNew(open()) ? 1 : 0;
        }
        EXPECT_GT(sawNew, 0); // the late kills leave the new version
        for (int k = 1; k <= counting.steps; ++k) {
            SCOPED_TRACE(testing::Message() << "failed at step " << k << " of " << counting.steps);
            reset();
            PF::ESaveResult result;
            {
                StepOperations failing(StepOperations::EMode::Fail, k);
                OperationsScope scope(&failing);
                result = PF::SaveProject(requestFor(newVersion));
            }
            const bool isNew = expectOldOrNew(open());
            if (result == PF::ESaveResult::Saved) {
                EXPECT_TRUE(isNew);
            }
        }
    }
}

// A project named near the file system's limit (255 bytes a name): the files
// its save names after the project file and its data folder (".saving0",
// ".saving0.commit", ".lock", ".old0") would have names too long to exist,
// and every save failed with a file error. Such a save names them after a
// shortened name of the project's own; it saves, saves over itself, and a
// save that fails or is killed at any of its steps opens as the old or the
// new version, with nothing of it left beside the project.
TEST_F(ProjectFilesTest, AProjectNamedNearTheLimitSavesAndRecoversWhole)
{
    const QString folder = m_Dir.filePath(QStringLiteral("long"));
    const QString pristine = m_Dir.filePath(QStringLiteral("pristine"));
    // Names of 241, 248 and 255 bytes, and one of 240 bytes that always fitted.
    for (const QString& stem : {QString(113, QChar(0x00E4)), QStringLiteral("a") + QString(116, QChar(0x00E4)),
                                QString(120, QChar(0x00E4)), QStringLiteral("a") + QString(112, QChar(0x00E4))}) {
        const QString path = folder + QLatin1Char('/') + stem + QStringLiteral(".lumivexProject");
        const QString data = PF::Names(path).dataFolder;
        SCOPED_TRACE(testing::Message() << QFile::encodeName(QFileInfo(path).fileName()).size() << " bytes");
        PF::RemoveDir(folder);
        PF::RemoveDir(pristine);
        QDir().mkpath(folder);
        FakeParticipant oldPart, newPart;
        oldPart.value = QStringLiteral("old");
        oldPart.data = "old data";
        newPart.value = QStringLiteral("new");
        newPart.data = "new data";
        auto open = [&]() -> QString {
            PF::RecoverProject(path);
            if (!PF::ProjectComplete(path))
                return QString();
            QSettings ini(path, QSettings::IniFormat);
            return ini.value(QStringLiteral("Fake/Value")).toString() + QLatin1Char('/') +
                   QString::fromLatin1(readFile(data + QStringLiteral("/fake.dat")));
        };
        ASSERT_EQ(PF::SaveProject(request(path, oldPart)), PF::ESaveResult::Saved);
        EXPECT_EQ(open(), QStringLiteral("old/old data"));
        ASSERT_TRUE(PF::CopyDir(folder, pristine, true));
        const auto oldTree = FolderTree(folder);
        StepOperations counting;
        {
            OperationsScope scope(&counting);
            ASSERT_EQ(PF::SaveProject(request(path, newPart)), PF::ESaveResult::Saved);
        }
        EXPECT_EQ(open(), QStringLiteral("new/new data"));
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
        const auto newTree = FolderTree(folder);
        auto reset = [&] {
            PF::RemoveDir(folder);
            ASSERT_TRUE(PF::CopyDir(pristine, folder, true));
        };
        auto expectOldOrNew = [&] {
            const QString opened = open();
            const auto now = FolderTree(folder);
            EXPECT_TRUE(now == oldTree || now == newTree) << DescribeFolderTree(now).toStdString();
            EXPECT_EQ(opened, now == newTree ? QStringLiteral("new/new data") : QStringLiteral("old/old data"));
        };
        for (int k = 1; k <= counting.steps; ++k) {
            SCOPED_TRACE(testing::Message() << "stopped at step " << k << " of " << counting.steps);
            reset();
            {
                StepOperations failing(StepOperations::EMode::Fail, k);
                OperationsScope scope(&failing);
                PF::SaveProject(request(path, newPart));
            }
            expectOldOrNew();
            reset();
            EXPECT_EQ(SaveKilledAtStep(k, request(path, newPart)), 9);
            expectOldOrNew();
        }
    }
}

// A save killed at any instant, also inside the writing of its files (where
// no file operation of the save can stop it), leaves the old or the new
// version once the project is opened again, and nothing of the attempt
// beside it. The kill instants are spread over the length of a whole save.
TEST_F(ProjectFilesTest, ASaveKilledAtAnyInstantOpensAsOldOrNewWithoutLeftovers)
{
    const QString folder = m_Dir.filePath(QStringLiteral("shoot"));
    const QString pristine = m_Dir.filePath(QStringLiteral("pristine"));
    const QString path = folder + QStringLiteral("/shot.lumivexProject");
    const QString data = folder + QStringLiteral("/shot.lumivexdata");
    FakeParticipant oldPart;
    oldPart.value = QStringLiteral("old");
    oldPart.data = "old data";
    FakeParticipant newPart;
    newPart.value = QStringLiteral("new");
    newPart.data = "new data";
    auto requestFor = [&](const FakeParticipant& part, const QByteArray& picture) {
        PF::SSaveRequest r = request(path, part);
        r.besideFiles = {{QStringLiteral("undo.jpg"), [picture](const QString& to) {
                              QFile f(to);
                              return f.open(QIODevice::WriteOnly) && f.write(picture) == picture.size();
                          }}};
        return r;
    };
    QDir().mkpath(folder);
    ASSERT_EQ(PF::SaveProject(requestFor(oldPart, "old jpg")), PF::ESaveResult::Saved);
    ASSERT_TRUE(PF::CopyDir(folder, pristine, true));
    const auto oldTree = FolderTree(folder);
    ASSERT_EQ(PF::SaveProject(requestFor(newPart, "new jpg")), PF::ESaveResult::Saved);
    const auto newTree = FolderTree(folder);
    ASSERT_FALSE(oldTree == newTree);

    auto reset = [&] {
        PF::RemoveDir(folder);
        ASSERT_TRUE(PF::CopyDir(pristine, folder, true));
    };
    auto killAfter = [&](long long microseconds) {
        return RunKilledAfter([&] { PF::SaveProject(requestFor(newPart, "new jpg")); }, microseconds);
    };

    // The length of a whole save in a child, the slowest of a few.
    const long long length =
        LongestWholeSave(killAfter, reset, [&] { EXPECT_TRUE(FolderTree(folder) == newTree); });
    ASSERT_GE(length, 0);
    ASSERT_FALSE(HasFailure());

    // Also where the file system has no unnamed files (forced here): the
    // settings files of the attempt are written through hidden files of
    // their own beside the project, which go with the attempt.
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        lumivex::platform::SetUnnamedReplacingFilesForTesting(unnamed);
        int sawOld = 0, sawNew = 0;
        for (const long long at : KillInstants(length, 150, 20261212u)) {
            SCOPED_TRACE(testing::Message() << "killed after " << at << " us of " << length);
            reset();
            ASSERT_TRUE(killAfter(at));
            EXPECT_TRUE(PF::RecoverProject(path));
            const auto now = FolderTree(folder);
            EXPECT_TRUE(now == oldTree || now == newTree) << DescribeFolderTree(now).toStdString();
            sawOld += now == oldTree ? 1 : 0;
            sawNew += now == newTree ? 1 : 0;
            EXPECT_EQ(leftovers().join(QLatin1Char(' ')).toStdString(), "");
            if (HasFailure())
                break;
        }
        EXPECT_GT(sawOld, 0);
        EXPECT_GT(sawNew, 0);
    }
    lumivex::platform::SetUnnamedReplacingFilesForTesting(true);
}

// A participant that rewrites its old data file in place and then fails
// leaves the old project's file as it was.
TEST_F(ProjectFilesTest, AParticipantWritingInPlaceNeverTouchesTheOldProject)
{
    const QString path = m_Dir.filePath(QStringLiteral("p.lumivexProject"));
    FakeParticipant good;
    good.data = "the old data";

    struct SCase {
        bool fail;
        QByteArray content; // the same length as the old one: only the content tells
    };
    for (const SCase& c : {SCase{true, "rewritten in place"}, SCase{false, "rewritten in place"},
                           SCase{false, "THE OLD DATA"}}) {
        SCOPED_TRACE(testing::Message() << (c.fail ? "fails" : "succeeds") << " writing " << c.content.constData());
        ASSERT_EQ(PF::SaveProject(request(path, good)), PF::ESaveResult::Saved);
        const auto before = snapshot(m_Dir.path());
        PF::SSaveRequest r = request(path, good);
        QByteArray seen;
        r.participants = [&seen, &c](QSettings& settings, const QString& folder) {
            settings.setValue(QStringLiteral("Fake/Value"), QStringLiteral("two"));
            QFile file(folder + QStringLiteral("/fake.dat"));
            if (!file.open(QIODevice::ReadWrite))
                return false;
            seen = file.readAll(); // the old content is there to be read
            file.resize(0);
            file.seek(0);
            file.write(c.content);
            return !c.fail;
        };
        const PF::ESaveResult result = PF::SaveProject(r);
        EXPECT_EQ(seen, QByteArray("the old data"));
        if (c.fail) {
            EXPECT_EQ(result, PF::ESaveResult::PartFailed);
            EXPECT_EQ(snapshot(m_Dir.path()), before);
        } else {
            EXPECT_EQ(result, PF::ESaveResult::Saved);
            EXPECT_EQ(readFile(m_Dir.filePath(QStringLiteral("p.lumivexdata/fake.dat"))), c.content);
        }
    }
}

namespace {
// The inode of a file (0 when it is missing).
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
}
} // namespace

// Files the participants replace only whole reach the staged folder as the
// old project's files themselves (links, not copies written again): one the
// participant leaves is the same file after the save; one it replaces (a new
// file renamed over it) leaves the old project's file as it was, also when
// the save then fails. Every other file is still a copy for the participant;
// where no link can be made, the whole files are copies too.
TEST_F(ProjectFilesTest, FilesReplacedWholeAreTheOldFilesNotCopies)
{
    const QString path = m_Dir.filePath(QStringLiteral("p.lumivexProject"));
    const QString data = m_Dir.filePath(QStringLiteral("p.lumivexdata"));
    FakeParticipant first;
    first.file = QStringLiteral("big.dat");
    first.data = QByteArray(300000, 'b');
    ASSERT_EQ(PF::SaveProject(request(path, first)), PF::ESaveResult::Saved);
    writeFile(data + QStringLiteral("/other.dat"), "copied for the participant");
    const ino_t big = inodeOf(data + QStringLiteral("/big.dat"));
    const ino_t other = inodeOf(data + QStringLiteral("/other.dat"));

    struct SNoLinks : PF::IFileOperations {
        bool Link(const QString&, const QString&) override { return false; }
    } noLinks;
    for (const bool links : {true, false}) {
        SCOPED_TRACE(links ? "links" : "no links");
        PF::SetFileOperations(links ? nullptr : &noLinks);
        PF::SSaveRequest r = request(path, first);
        r.wholeFiles = {QStringLiteral("big.dat")};
        ino_t seenBig = 0, seenOther = 0;
        QByteArray seen;
        r.participants = [&](QSettings& settings, const QString& folder) {
            settings.setValue(QStringLiteral("Fake/Value"), QStringLiteral("kept"));
            seenBig = inodeOf(folder + QStringLiteral("/big.dat"));
            seenOther = inodeOf(folder + QStringLiteral("/other.dat"));
            seen = readFile(folder + QStringLiteral("/big.dat"));
            return true;
        };
        ASSERT_EQ(PF::SaveProject(r), PF::ESaveResult::Saved);
        EXPECT_EQ(seen, first.data);
        EXPECT_EQ(seenBig == big, links);
        EXPECT_NE(seenOther, other);
        EXPECT_EQ(inodeOf(data + QStringLiteral("/big.dat")) == big, links);
        EXPECT_EQ(readFile(data + QStringLiteral("/big.dat")), first.data);
        EXPECT_EQ(readFile(data + QStringLiteral("/other.dat")), QByteArray("copied for the participant"));
    }
    PF::SetFileOperations(nullptr);

    FakeParticipant replacing = first;
    replacing.data = "replaced whole";
    replacing.fail = true;
    const auto before = snapshot(m_Dir.path());
    PF::SSaveRequest r = request(path, replacing);
    r.wholeFiles = {QStringLiteral("big.dat")};
    EXPECT_EQ(PF::SaveProject(r), PF::ESaveResult::PartFailed);
    EXPECT_EQ(snapshot(m_Dir.path()), before);
    replacing.fail = false;
    r = request(path, replacing);
    r.wholeFiles = {QStringLiteral("big.dat")};
    ASSERT_EQ(PF::SaveProject(r), PF::ESaveResult::Saved);
    EXPECT_EQ(readFile(data + QStringLiteral("/big.dat")), QByteArray("replaced whole"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

// A new project file gets the mode the data files get (the user's umask);
// a project file saved again keeps its own.
TEST_F(ProjectFilesTest, TheProjectFileGetsTheModeOfTheDataFiles)
{
    auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    FakeParticipant part;
    const mode_t oldMask = ::umask(022);
    for (mode_t mask : {mode_t(022), mode_t(027), mode_t(002), mode_t(077)}) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << int(mask));
        ::umask(mask);
        const QString name = QStringLiteral("m%1").arg(int(mask), 3, 8, QLatin1Char('0'));
        const QString path = m_Dir.filePath(name + QStringLiteral(".lumivexProject"));
        ASSERT_EQ(PF::SaveProject(request(path, part)), PF::ESaveResult::Saved);
        const int expected = int(0666 & ~mask);
        EXPECT_EQ(modeOf(m_Dir.filePath(name + QStringLiteral(".lumivexdata/fake.dat"))), expected);
        EXPECT_EQ(modeOf(path), expected);
        EXPECT_EQ(modeOf(m_Dir.filePath(name + QStringLiteral(".lumivexdata"))), int(0777 & ~mask));
    }
    ::umask(022);
    const QString path = m_Dir.filePath(QStringLiteral("m022.lumivexProject"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_EQ(PF::SaveProject(request(path, part)), PF::ESaveResult::Saved);
    EXPECT_EQ(modeOf(path), 0640);
    ::umask(oldMask);
}

// What interrupted saves left behind goes when the project is opened or
// saved again; a data folder that an earlier program version moved aside
// and never put back is the project's data again.
TEST_F(ProjectFilesTest, LeftoversOfInterruptedSavesAreCleanedUp)
{
    const QString path = m_Dir.filePath(QStringLiteral("p.lumivexProject"));
    const QString data = m_Dir.filePath(QStringLiteral("p.lumivexdata"));
    FakeParticipant old;
    old.data = "old data";
    ASSERT_EQ(PF::SaveProject(request(path, old)), PF::ESaveResult::Saved);
    const auto saved = FolderTree(m_Dir.path());

    // An earlier version stopped after moving the data folder aside.
    ASSERT_TRUE(QDir().rename(data, data + QStringLiteral(".old3")));
    writeFile(data + QStringLiteral(".saving3/fake.dat"), "new data");
    writeFile(path + QStringLiteral(".saving-Ab12Cd"), "Version=300\n");
    // A save of this version stopped before its commit record, and a lock of a process that died.
    writeFile(data + QStringLiteral(".saving0/fake.dat"), "newer data");
    writeFile(path + QStringLiteral(".saving0"), "Version=300\n");
    writeFile(path + QStringLiteral(".saving0-undo.jpg"), "jpg");
    writeFile(path + QStringLiteral(".lock"), "999999\nlumivex\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    // Names that only look alike stay.
    writeFile(m_Dir.filePath(QStringLiteral("p.lumivexdata.older")), "mine");
    writeFile(m_Dir.filePath(QStringLiteral("p.lumivexProject.savings")), "mine");
    EXPECT_FALSE(PF::ProjectComplete(path));

    EXPECT_TRUE(PF::RecoverProject(path));
    auto expected = saved;
    expected.insert(QStringLiteral("p.lumivexdata.older"), QCryptographicHash::hash("mine", QCryptographicHash::Sha1));
    expected.insert(QStringLiteral("p.lumivexProject.savings"),
                    QCryptographicHash::hash("mine", QCryptographicHash::Sha1));
    EXPECT_TRUE(FolderTree(m_Dir.path()) == expected) << DescribeFolderTree(FolderTree(m_Dir.path())).toStdString();
    EXPECT_TRUE(PF::ProjectComplete(path));

    // The same leftovers go when the project is saved again.
    writeFile(data + QStringLiteral(".saving0/fake.dat"), "newer data");
    writeFile(path + QStringLiteral(".lock"), "999999\nlumivex\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    ASSERT_EQ(PF::SaveProject(request(path, old)), PF::ESaveResult::Saved);
    EXPECT_TRUE(FolderTree(m_Dir.path()) == expected) << DescribeFolderTree(FolderTree(m_Dir.path())).toStdString();

    // Killed between making a lock file and writing its owner into it: the
    // project's own lock and the lock of the project file's writing, empty.
    writeFile(path + QStringLiteral(".lock"), "");
    writeFile(path + QStringLiteral(".saving0.lock"), "");
    EXPECT_TRUE(PF::RecoverProject(path));
    EXPECT_TRUE(FolderTree(m_Dir.path()) == expected) << DescribeFolderTree(FolderTree(m_Dir.path())).toStdString();
    writeFile(path + QStringLiteral(".lock"), "");
    EXPECT_EQ(PF::SaveProject(request(path, old)), PF::ESaveResult::Saved);
    EXPECT_TRUE(FolderTree(m_Dir.path()) == expected) << DescribeFolderTree(FolderTree(m_Dir.path())).toStdString();

    // A save running in this process holds the lock: nothing is touched meanwhile.
    PF::SSaveRequest r = request(path, old);
    bool recovered = true;
    r.participants = [&](QSettings& settings, const QString& folder) {
        recovered = PF::RecoverProject(path);
        return old(settings, folder);
    };
    ASSERT_EQ(PF::SaveProject(r), PF::ESaveResult::Saved);
    EXPECT_FALSE(recovered);
}

// A commit record with no save of its own behind it (written by hand, copied
// in with the folder, or left after its save was complete) removes nothing:
// the photographer's files it names stay, and the project stays as saved.
TEST_F(ProjectFilesTest, ACommitRecordWithoutItsSaveRemovesNothing)
{
    const QString path = m_Dir.filePath(QStringLiteral("p.lumivexProject"));
    FakeParticipant part;
    part.data = "data";
    ASSERT_EQ(PF::SaveProject(request(path, part)), PF::ESaveResult::Saved);
    writeFile(m_Dir.filePath(QStringLiteral("street.jpg")), "photo");
    writeFile(m_Dir.filePath(QStringLiteral("other.lumivexProject")), "Version=300\n");
    const auto saved = FolderTree(m_Dir.path());
    for (const char* token : {"0", "7"}) {
        SCOPED_TRACE(token);
        writeFile(path + QStringLiteral(".commit"),
                  QByteArray("Token=") + token +
                      "\nFiles=p.lumivexProject, street.jpg\nRemoved=street.jpg, other.lumivexProject\n");
        EXPECT_TRUE(PF::RecoverProject(path));
        EXPECT_TRUE(FolderTree(m_Dir.path()) == saved) << DescribeFolderTree(FolderTree(m_Dir.path())).toStdString();
    }
    // A save goes through the same recovery first.
    writeFile(path + QStringLiteral(".commit"), "Token=3\nFiles=p.lumivexProject\nRemoved=street.jpg\n");
    ASSERT_EQ(PF::SaveProject(request(path, part)), PF::ESaveResult::Saved);
    EXPECT_EQ(readFile(m_Dir.filePath(QStringLiteral("street.jpg"))), QByteArray("photo"));
}

// Named pipes where the program reads a file of a project (a commit record,
// a thumbnail) are no files: nothing waits for a writer.
TEST_F(ProjectFilesTest, PipesInPlaceOfFilesAreNotWaitedFor)
{
    const QString path = m_Dir.filePath(QStringLiteral("p.lumivexProject"));
    FakeParticipant part;
    part.data = "data";
    ASSERT_EQ(PF::SaveProject(request(path, part)), PF::ESaveResult::Saved);
    const auto saved = FolderTree(m_Dir.path());
    {
        CFifoWatch pipe({path + QStringLiteral(".commit")});
        ASSERT_TRUE(pipe.Made());
        PF::RecoverProject(path);
        EXPECT_FALSE(pipe.Hung());
    }
    EXPECT_TRUE(PF::ProjectComplete(path));
    EXPECT_TRUE(FolderTree(m_Dir.path()) == saved) << DescribeFolderTree(FolderTree(m_Dir.path())).toStdString();

    std::vector<uint16_t> thumbnail(size_t(PF::kThumbBytes / 2), 0x1234);
    CFifoWatch pipe({m_Dir.filePath(QStringLiteral("undo.dat"))});
    PF::ReadThumbnail(m_Dir.filePath(QStringLiteral("undo.dat")), thumbnail.data());
    EXPECT_FALSE(pipe.Hung());
    EXPECT_TRUE(std::all_of(thumbnail.begin(), thumbnail.end(), [](uint16_t v) { return v == 0; }));
}

TEST_F(ProjectFilesTest, FolderHelpersNeverFollowLinks)
{
    // Nothing there: removing succeeds, copying fails and makes nothing.
    EXPECT_TRUE(PF::RemoveDir(m_Dir.filePath(QStringLiteral("none"))));
    EXPECT_FALSE(PF::CopyDir(m_Dir.filePath(QStringLiteral("none")), m_Dir.filePath(QStringLiteral("target")), true));
    EXPECT_FALSE(QFileInfo::exists(m_Dir.filePath(QStringLiteral("target"))));

    const QString outside = m_Dir.filePath(QStringLiteral("outside"));
    writeFile(outside + QStringLiteral("/precious.jpg"), "precious");
    const QString tree = m_Dir.filePath(QStringLiteral("tree"));
    writeFile(tree + QStringLiteral("/a.dat"), "a");
    writeFile(tree + QStringLiteral("/.hidden"), "h");
    writeFile(tree + QStringLiteral("/sub/b.dat"), "b");
    ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("/linkdir")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/precious.jpg"), tree + QStringLiteral("/linkfile")));

    const QString copy = m_Dir.filePath(QStringLiteral("copy"));
    EXPECT_TRUE(PF::CopyDir(tree, copy, true));
    EXPECT_EQ(readFile(copy + QStringLiteral("/sub/b.dat")), QByteArray("b"));
    EXPECT_EQ(readFile(copy + QStringLiteral("/.hidden")), QByteArray("h"));
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/linkdir")));
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/linkfile")));
    // Overwriting replaces; without overwrite the old file stays and the copy reports it.
    writeFile(tree + QStringLiteral("/a.dat"), "new a");
    EXPECT_FALSE(PF::CopyDir(tree, copy, false));
    EXPECT_EQ(readFile(copy + QStringLiteral("/a.dat")), QByteArray("a"));
    EXPECT_TRUE(PF::CopyDir(tree, copy, true));
    EXPECT_EQ(readFile(copy + QStringLiteral("/a.dat")), QByteArray("new a"));

    EXPECT_TRUE(PF::RemoveDir(tree));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(readFile(outside + QStringLiteral("/precious.jpg")), QByteArray("precious"));
    // A link given itself goes, its target stays.
    const QString link = m_Dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(outside, link));
    EXPECT_TRUE(PF::RemoveDir(link));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/precious.jpg")));
}

TEST_F(ProjectFilesTest, RecoverableUndoLevelAndOpeningChecks)
{
    const QString data = m_Dir.filePath(QStringLiteral("p.lumivexdata"));
    QDir().mkpath(data);
    EXPECT_EQ(PF::RecoverableUndoLevel(data), -2);
    for (int i = 0; i < 3; ++i)
        makeUndo(data, i, "x");
    struct SCase {
        QByteArray ini;
        int level;
    };
    const SCase cases[] = {
        {"undolevel=2147483647\n", 2}, {"undolevel=1\n", 1},  {"undolevel=-1\n", -1},
        {"\n", 0},                      {"undolevel=abc\n", -1}, {"[x\n\x01\x02junk=\"\n", -1},
    };
    for (const SCase& c : cases) {
        writeFile(data + QStringLiteral("/timeline.ini"), c.ini);
        EXPECT_EQ(PF::RecoverableUndoLevel(data), c.level) << c.ini.constData();
    }
    // A copy that is a link (to a folder outside the project) ends the
    // copies as a gap does: nothing is read through it.
    const QString outside = m_Dir.filePath(QStringLiteral("outside"));
    makeUndo(outside, 0, "outside");
    ASSERT_TRUE(QFile::link(PF::UndoFolder(outside, 0), PF::UndoFolder(data, 3)));
    makeUndo(data, 4, "x");
    writeFile(data + QStringLiteral("/timeline.ini"), "undolevel=40\n");
    EXPECT_EQ(PF::RecoverableUndoLevel(data), 2);
    QFile::remove(PF::UndoFolder(data, 3));

    const QString path = m_Dir.filePath(QStringLiteral("p.lumivexProject"));
    EXPECT_FALSE(PF::ProjectComplete(path));
    writeFile(path, "Version=300\n");
    EXPECT_TRUE(PF::ProjectComplete(path));
    {
        QSettings ini(path, QSettings::IniFormat);
        EXPECT_EQ(PF::ReadVersion(ini), 300);
        EXPECT_EQ(PF::ReadSaveMode(ini), 3);
    }
    writeFile(path, "Version=300\nSaveMode=8\n");
    EXPECT_EQ(PF::ReadSaveMode(QSettings(path, QSettings::IniFormat)), 8);
    writeFile(path, "SaveMode=99\n");
    EXPECT_EQ(PF::ReadVersion(QSettings(path, QSettings::IniFormat)), 0);
    EXPECT_EQ(PF::ReadSaveMode(QSettings(path, QSettings::IniFormat)), 3);
}

TEST_F(ProjectFilesTest, UndoFolderNamesAndRoots)
{
    for (const char* name : {"temp0", "temp12", "temp3.deleted0", "temp3.deleted12"})
        EXPECT_TRUE(PF::IsUndoFolderName(QString::fromLatin1(name))) << name;
    for (const char* name : {"mytemplates", "temp", "tempx", "temp1a", "Temp1", "undo1", "xtemp1", "temp1.old"})
        EXPECT_FALSE(PF::IsUndoFolderName(QString::fromLatin1(name))) << name;

    auto first = std::make_unique<PF::CUndoRoot>(root);
    EXPECT_EQ(first->Number(), 0);
    EXPECT_EQ(first->Root(), root);
    {
        PF::CUndoRoot second(root);
        EXPECT_EQ(second.Number(), 1);
        EXPECT_EQ(second.Root(), root + QStringLiteral("undo1/"));
        EXPECT_TRUE(QFileInfo(second.Root()).isDir());
        PF::CUndoRoot third(root);
        EXPECT_EQ(third.Number(), 2);
    }
    PF::CUndoRoot again(root);
    EXPECT_EQ(again.Number(), 1);
    first.reset();
    PF::CUndoRoot lowest(root);
    EXPECT_EQ(lowest.Number(), 0);

    // A lock left behind by a process that died is taken.
    const QString dead = m_Dir.filePath(QStringLiteral("dead")) + QLatin1Char('/');
    QDir().mkpath(dead);
    writeFile(dead + QStringLiteral("undo0.lock"), "999999\nlumivex\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    PF::CUndoRoot taken(dead);
    EXPECT_EQ(taken.Number(), 0);

    // And one it left empty, killed between making the lock file and writing
    // itself into it: the undo points of that root are not left for good.
    const QString empty = m_Dir.filePath(QStringLiteral("empty")) + QLatin1Char('/');
    QDir().mkpath(empty);
    writeFile(empty + QStringLiteral("undo0.lock"), "");
    PF::CUndoRoot emptyTaken(empty);
    EXPECT_EQ(emptyTaken.Number(), 0);
}

// An instance killed while it makes undo points: the next instance never
// shows them and they do not stay on the disk for good. The root it takes
// starts empty; a killed instance's root it does not take is emptied and its
// lock goes; a living instance's points stay.
TEST_F(ProjectFilesTest, UndoPointsOfAKilledInstanceGoAtTheNextStart)
{
    auto living = std::make_unique<PF::CUndoRoot>(root); // instance 0 stays
    ASSERT_EQ(living->Number(), 0);
    makeUndo(root, 0, "living");
    auto second = std::make_unique<PF::CUndoRoot>(root); // instance 1, closed before the next start
    ASSERT_EQ(second->Number(), 1);
    const QString dead = root + QStringLiteral("undo2/");
    const QByteArray picture(256 * 1024, 'p');
    // The killed instance: number 2, making points until it is killed.
    const auto work = [&] {
        PF::CUndoRoot mine(root);
        if (mine.Number() != 2)
            _exit(3);
        for (int i = 0; i < 6; ++i) {
            writeFile(PF::UndoFolder(mine.Root(), i) + QStringLiteral("/undo.dat"), picture);
            writeFile(PF::UndoFolder(mine.Root(), i) + QStringLiteral("/undo.lumivexdata/CMap0000.dat"), picture);
        }
        _exit(0); // as killed: the lock stays
    };
    const auto undoFolders = [](const QString& folder) {
        QStringList found;
        for (const QString& name : QDir(folder).entryList(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden))
            if (PF::IsUndoFolderName(name))
                found << name;
        return found;
    };
    const long long length = WholeSaveLength([&](long long us) { return RunKilledAfter(work, us); });
    ASSERT_GE(length, 0);
    for (const long long at : KillInstants(length, 30, 20261214u)) {
        SCOPED_TRACE(testing::Message() << "killed after " << at << " us of " << length);
        second.reset();
        second = std::make_unique<PF::CUndoRoot>(root);
        ASSERT_EQ(second->Number(), 1);
        // What an instance killed before left: its points and its lock.
        for (int i = 0; i < 3; ++i)
            makeUndo(dead, i, "dead");
        if (!QFileInfo::exists(root + QStringLiteral("undo2.lock")))
            writeFile(root + QStringLiteral("undo2.lock"),
                      "999999\nlumivex\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        ASSERT_TRUE(RunKilledAfter(work, at));
        // Instance 1 closes; the next start takes its number.
        second.reset();
        PF::CUndoRoot next(root);
        EXPECT_EQ(next.Number(), 1);
        EXPECT_EQ(undoFolders(next.Root()), QStringList());
        EXPECT_EQ(undoFolders(dead), QStringList());
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("undo2.lock")));
        EXPECT_EQ(readFile(root + QStringLiteral("temp0/undo.dat")), QByteArray("living0"));
        // Taking a killed instance's own number starts with an empty root too.
        makeUndo(next.Root(), 0, "next");
    }
    living.reset();
}

TEST_F(ProjectFilesTest, UndoPictureFitAndPlacement)
{
    struct SCase {
        int w, h, sw, sh, column, row;
    };
    // A 1440-pixel-wide screen: the undo picture is 480 x 360.
    const SCase cases[] = {
        {4000, 1000, 480, 120, 0, 120},
        {6000, 4000, 480, 320, 0, 20},
        {1000, 800, 450, 360, 15, 0},
        {400, 300, 400, 300, 40, 30},
        {480, 360, 480, 360, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        int sw = 0, sh = 0;
        ASSERT_TRUE(PF::FitSize(c.w, c.h, 480, 360, &sw, &sh));
        EXPECT_EQ(sw, c.sw);
        EXPECT_EQ(sh, c.sh);
        std::vector<uint16_t> canvas(size_t(480) * 360 * 3);
        PF::FillCanvas(canvas.data(), 480, 360, 0x102030u);
        std::vector<uint16_t> picture(size_t(sw) * size_t(sh) * 3, 7);
        PF::PlaceCentred(canvas.data(), 480, 360, picture.data(), sw, sh);
        auto at = [&](int x, int y) { return canvas[(size_t(y) * 480 + size_t(x)) * 3]; };
        EXPECT_EQ(at(c.column, c.row), 7);
        EXPECT_EQ(at(c.column + sw - 1, c.row + sh - 1), 7);
        if (c.row > 0) {
            EXPECT_EQ(at(c.column, c.row - 1), 0x1000);
        }
        if (c.column > 0) {
            EXPECT_EQ(at(c.column - 1, c.row), 0x1000);
        }
    }
    EXPECT_EQ(std::vector<uint16_t>({0x1000, 0x2000, 0x3000}), [] {
        std::vector<uint16_t> px(3);
        PF::FillCanvas(px.data(), 1, 1, 0xFF102030u);
        return px;
    }());
    int sw = -1, sh = -1;
    EXPECT_FALSE(PF::FitSize(100, 100, 0, 0, &sw, &sh));
    EXPECT_FALSE(PF::FitSize(0, 100, 480, 360, &sw, &sh));
}

TEST_F(ProjectFilesTest, ThumbnailsAreExactAndShortFilesReadBlack)
{
    std::vector<uint16_t> thumb(size_t(PF::kThumbBytes / 2));
    for (size_t i = 0; i < thumb.size(); ++i)
        thumb[i] = uint16_t(i * 31);
    const QString path = m_Dir.filePath(QStringLiteral("undo.dat"));
    ASSERT_TRUE(PF::WriteThumbnail(path, thumb.data()));
    EXPECT_EQ(QFileInfo(path).size(), 115200);
    std::vector<uint16_t> back(thumb.size(), 0xffff);
    PF::ReadThumbnail(path, back.data());
    EXPECT_EQ(back, thumb);
    // Short and missing: what the file lacks is black, nothing of the earlier read stays.
    writeFile(path, QByteArray(10, '\x7f'));
    PF::ReadThumbnail(path, back.data());
    EXPECT_EQ(back[0], 0x7f7f);
    EXPECT_EQ(back[5], 0);
    EXPECT_EQ(back.back(), 0);
    PF::ReadThumbnail(m_Dir.filePath(QStringLiteral("missing.dat")), back.data());
    EXPECT_EQ(std::count(back.begin(), back.end(), 0), std::ptrdiff_t(back.size()));
}

// ---- the main window --------------------------------------------------------------------------

// A thumbnail written over an old, shorter one on a disk that fills up fails
// and leaves the old file as it was (it used to be cut first and then only
// partly written).
TEST_F(ProjectFilesTest, ThumbnailOnAFullDiskKeepsTheOldFile)
{
    CSmallDisk disk("1m");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString path = disk.path(QStringLiteral("undo.dat"));
    writeFile(path, "the old thumbnail");
    ASSERT_TRUE(disk.leaveFree(16384));
    const QStringList entries = disk.entries();
    std::vector<uint16_t> thumbnail(size_t(PF::kThumbBytes / 2), 0x1234);
    EXPECT_FALSE(PF::WriteThumbnail(path, thumbnail.data()));
    EXPECT_EQ(readFile(path), QByteArray("the old thumbnail"));
    EXPECT_EQ(disk.entries(), entries);
    // With room it is written whole.
    QFile::remove(disk.path(QStringLiteral("filler")));
    ASSERT_TRUE(PF::WriteThumbnail(path, thumbnail.data()));
    EXPECT_EQ(readFile(path), QByteArray(reinterpret_cast<const char*>(thumbnail.data()), int(PF::kThumbBytes)));
}

namespace {

class FakeOptions : public IOptionsWindow {
public:
    QString GetPath(EPaths) const override { return QString(); }
    QString GetExternal(EExternals) const override { return QString(); }
    int GetExternalIndex() const override { return 0; }
    bool IsGammaViewChecked() const override { return false; }
    int GetUndoMaxAmountIndex() const override { return maxIndex; }
    double GetUndoSafetyGB() const override { return 0.0; }
    bool IsApplied() const override { return applied; }
    int Exec() override { return 0; }
    QDialog* Dialog() override { return nullptr; }
    int maxIndex = 5;
    bool applied = false;
};

using Counters = uitest::RecordingCounters;

class ProjectFactory : public IWindowFactory {
public:
    IOptionsWindow* CreateOptionsWindow(QWidget*) override { return &options; }
    IStyleColorDialog* CreateStyleSelectWindow(QWidget*) override { return nullptr; }
    IUsageCounters* CreateStatistic(QObject*) override { return &counters; }
    HDRTimelineDockWidget* CreateTimelineDock(QWidget* parent) override
    {
        return new HDRTimelineDockWidget(QStringLiteral("Timeline Window"), parent);
    }
    FakeOptions options;
    Counters counters;
};

// A preset tile as the main window sees it.
class FakeTile : public IPresetTile {
public:
    QSize LabelSize() const override { return QSize(40, 30); }
    void ShowThumbnail(const CPostProcessingResult&) override {}
    void SetCalculated(bool) override {}
    void EnableModifiedButtons() override {}
};

// A participant that fails on request (registered while it lives).
class FailingParticipant : public IProject {
public:
    bool SaveProject(QSettings&, const QString&) const override { return !failSave; }
    bool LoadProject(QSettings&, const QString&) override { return !failLoad; }
    bool failSave = false;
    bool failLoad = false;
};

// Answers prompts: message boxes by button text (in order), progress
// windows with their continue button; records what each showed.
struct Prompts {
    QStringList answers;
    QStringList seen;
    void install()
    {
        _gui::SetModalHook([this](QWidget* prompt) {
            if (uitest::ConfirmProgress(prompt, seen))
                return 0;
            if (auto* box = qobject_cast<QMessageBox*>(prompt)) {
                seen << uitest::PromptText(box);
                const QString want = answers.isEmpty() ? QString() : answers.takeFirst();
                for (QAbstractButton* button : box->buttons()) {
                    if (button->text() == want || (want.isEmpty() && box->buttons().size() == 1)) {
                        button->click();
                        return 0;
                    }
                }
                ADD_FAILURE() << "no button " << want.toStdString() << " on " << box->text().toStdString();
                box->reject();
                return 0;
            }
            ADD_FAILURE() << "unexpected prompt " << prompt->metaObject()->className();
            return 0;
        });
    }
    bool saw(const QString& text) const { return uitest::AnySaw(seen, text); }
};

class ProjectWindowTest : public MainWindowUiTest {
protected:
    void SetUp() override
    {
        MainWindowUiTest::SetUp();
        HDRPresetTimerStopHelper::m_uiRefCnt = 0;
        ASSERT_TRUE(m_Dir.isValid());
        prompts.install();
        MP_UI_SetAskForSaveProjectMode(1);
        window = std::make_unique<HDRMainWindow>(0, QString(), &factory);
        window->m_ProjectDialogHook = [this](bool save) {
            ++dialogs;
            (void)save;
            return dialogAnswer;
        };
    }
    void TearDown() override
    {
        if (window) {
            window->clearUndo();
            window.reset();
        }
        MainWindowUiTest::TearDown();
    }
    QString photo(const QString& name, int w = 96, int h = 64)
    {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, (x > 20 && x < 40 && y > 10 && y < 30) ? qRgb(220, 30, 30)
                                                                             : qRgb(x * 255 / w, (x * y) & 255, 90));
        const QString path = m_Dir.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // Opens a photograph and applies a preset, so there is a result to show.
    void loadPhoto(HDRMainWindow* into = nullptr, const QString& name = QStringLiteral("street.png"))
    {
        HDRMainWindow* w = into ? into : window.get();
        // The photograph replaces the open one without the save question.
        const int ask = MP_UI_GetAskForSaveProjectMode();
        MP_UI_SetAskForSaveProjectMode(0);
        w->InterpretReceivedMessage(photo(name));
        MP_UI_SetAskForSaveProjectMode(ask);
        ASSERT_NE(w->m_pExposureSeries, nullptr);
        ASSERT_EQ(w->m_pExposureSeries->m_vExposures.size(), 1);
        w->updatePostProcessing(&chain, &tile);
        int rw = 0, rh = 0;
        ASSERT_NE(w->GetActualResultBuffer(&rw, &rh), nullptr);
    }
    std::vector<uint16_t> exposurePixels() const
    {
        const CExposure* e = window->m_pExposureSeries->m_vExposures.first();
        return std::vector<uint16_t>(e->m_pusBuffer, e->m_pusBuffer + e->PixelCount() * 3);
    }
    QString saveAs(const QString& name)
    {
        dialogAnswer = m_Dir.filePath(name);
        EXPECT_TRUE(window->saveProjectAs());
        return window->m_sProjectPath;
    }
    QString undoRoot() const { return window->UndoRoot(); }
    QString iconName() const { return window->getUndoAct->property("iconName").toString(); }

    CPostProcessing chain;
    FakeTile tile;
    CProgressRecorder progress;
    ProjectFactory factory;
    Prompts prompts;
    std::unique_ptr<HDRMainWindow> window;
    QTemporaryDir m_Dir;
    QString dialogAnswer;
    int dialogs = 0;
};

} // namespace

TEST_F(ProjectWindowTest, SavedProjectOpensWithTheSamePixels)
{
    loadPhoto();
    const std::vector<uint16_t> pixels = exposurePixels();
    window->MarkChanged();
    ASSERT_TRUE(window->saveProjectAct->isEnabled());

    const QString path = saveAs(QStringLiteral("shot"));
    EXPECT_EQ(path, m_Dir.filePath(QStringLiteral("shot.lumivexProject")));
    EXPECT_TRUE(QFileInfo(m_Dir.filePath(QStringLiteral("shot.lumivexdata/CMap0000.dat"))).isFile());
    EXPECT_FALSE(window->saveProjectAct->isEnabled());
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" - ") + path));
    EXPECT_EQ(factory.counters.values.value(QStringLiteral("m_iProjectsSaved")), 1);
    {
        QSettings ini(path, QSettings::IniFormat);
        EXPECT_EQ(ini.value(QStringLiteral("Version")).toInt(), 300);
        EXPECT_EQ(ini.value(QStringLiteral("SaveMode")).toInt(), 1);
        EXPECT_TRUE(ini.value(QStringLiteral("PostProcessing")).toBool());
        EXPECT_EQ(ini.value(QStringLiteral("ExposureSeries/Size")).toInt(), 1);
    }

    ASSERT_TRUE(window->newProject());
    EXPECT_EQ(window->m_pExposureSeries, nullptr);
    EXPECT_TRUE(window->m_sProjectPath.isEmpty());

    window->openProject(path);
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(exposurePixels(), pixels);
    EXPECT_EQ(window->m_sProjectPath, path);
    EXPECT_EQ(window->m_iSaveMode, 1);
    EXPECT_FALSE(window->saveProjectAct->isEnabled());
    EXPECT_TRUE(window->saveProjectAsAct->isEnabled());
    EXPECT_NE(m_Log.str().find("Loading with Mode: 1"), std::string::npos);
    // A path passed in is not counted.
    EXPECT_EQ(factory.counters.values.value(QStringLiteral("m_iProjectsLoaded")), 0);

    // A file-open message naming a project opens it, as a drop does.
    ASSERT_TRUE(window->newProject());
    window->InterpretReceivedMessage(path);
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(exposurePixels(), pixels);
    EXPECT_EQ(window->m_sProjectPath, path);
    EXPECT_TRUE(prompts.seen.isEmpty()) << prompts.seen.join(QLatin1Char('\n')).toStdString();
}

// A project of a real photograph saved over an earlier version and killed at
// any instant: the next opening (which finishes or undoes the stopped save)
// shows the exposure of the old version or of the new one, exactly.
TEST_F(ProjectWindowTest, ASeriesProjectKilledAtAnyInstantOpensAsOldOrNew)
{
    MP_UI_SetAskForSaveProjectMode(0);
    loadPhoto();
    const std::vector<uint16_t> oldPixels = exposurePixels();
    const QString path = saveAs(QStringLiteral("shot"));
    const QString data = m_Dir.filePath(QStringLiteral("shot.lumivexdata"));
    const QString pristine = m_Dir.filePath(QStringLiteral("pristine"));
    ASSERT_TRUE(QDir().mkpath(pristine));
    ASSERT_TRUE(QFile::copy(path, pristine + QStringLiteral("/shot.lumivexProject")));
    ASSERT_TRUE(PF::CopyDir(data, pristine + QStringLiteral("/shot.lumivexdata"), true));
    const auto restore = [&] {
        QFile::remove(path);
        PF::RemoveDir(data);
        for (const QString& name : QDir(m_Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            if (name.startsWith(QStringLiteral("shot.")))
                PF::RemoveDir(m_Dir.filePath(name)); // what a stopped save left
        return QFile::copy(pristine + QStringLiteral("/shot.lumivexProject"), path) &&
               PF::CopyDir(pristine + QStringLiteral("/shot.lumivexdata"), data, true);
    };

    // The new version: another photograph in the same project.
    window->InterpretReceivedMessage(photo(QStringLiteral("wide.png"), 120, 80));
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    window->updatePostProcessing(&chain, &tile);
    const std::vector<uint16_t> newPixels = exposurePixels();
    ASSERT_NE(newPixels, oldPixels);
    window->m_sProjectPath = path;
    const auto save = [&](long long microseconds) {
        return RunKilledAfter(
            [&] {
                MP_UI_SetIdealThreadCount(1); // the workers of the engine are not in the child
                window->saveProjectFile();
            },
            microseconds);
    };

    // Each look opens the project in a window of its own that is gone again
    // before the next save: the participants of a project are registered per
    // process, so a reader's series still there would be saved with the
    // window's (and the later one in the registry would win).
    const auto opened = [&] {
        ProjectFactory readerFactory;
        HDRMainWindow reader(0, QString(), &readerFactory);
        reader.openProject(path);
        std::vector<uint16_t> pixels;
        if (reader.m_pExposureSeries && !reader.m_pExposureSeries->m_vExposures.isEmpty()) {
            const CExposure* e = reader.m_pExposureSeries->m_vExposures.first();
            pixels.assign(e->m_pusBuffer, e->m_pusBuffer + e->PixelCount() * 3);
        }
        reader.newProject();
        reader.clearUndo();
        return pixels;
    };
    const long long length = WholeSaveLength(save);
    ASSERT_GE(length, 0);
    ASSERT_EQ(opened(), newPixels);

    int sawOld = 0, sawNew = 0;
    for (const long long at : KillInstants(length, 40, 20261219u)) {
        SCOPED_TRACE(testing::Message() << "killed after " << at << " us of " << length);
        ASSERT_TRUE(restore());
        ASSERT_TRUE(save(at));
        const std::vector<uint16_t> now = opened();
        EXPECT_TRUE(now == oldPixels || now == newPixels) << now.size() << " samples";
        sawOld += now == oldPixels ? 1 : 0;
        sawNew += now == newPixels ? 1 : 0;
        QStringList beside = QDir(m_Dir.path()).entryList({QStringLiteral("shot.*")},
                                                          QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        beside.removeAll(QStringLiteral("shot.lumivexProject"));
        beside.removeAll(QStringLiteral("shot.lumivexdata"));
        EXPECT_EQ(beside, QStringList());
        if (HasFailure())
            break;
    }
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

TEST_F(ProjectWindowTest, FailedSavesKeepTheOldProjectAndTheWork)
{
    loadPhoto();
    const QString path = saveAs(QStringLiteral("shot"));
    const auto before = snapshot(m_Dir.path());
    window->MarkChanged();

    // A participant fails.
    {
        FailingParticipant failing;
        failing.failSave = true;
        EXPECT_FALSE(window->saveProject());
        EXPECT_EQ(snapshot(m_Dir.path()), before);
        EXPECT_TRUE(window->saveProjectAct->isEnabled());
        EXPECT_TRUE(prompts.saw(QStringLiteral("Dateifehler: ") + path + QStringLiteral(" konnte nicht erstellt werden")));
    }
    // The disk fills up while the series writes its data file.
    {
        struct rlimit old {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 200;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool saved = window->saveProject();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(saved);
        EXPECT_EQ(snapshot(m_Dir.path()), before);
        EXPECT_TRUE(window->saveProjectAct->isEnabled());
    }
    // "Ja" in the discard question, then the save fails: the work is kept.
    {
        FailingParticipant failing;
        failing.failSave = true;
        prompts.answers = {QStringLiteral("Ja")};
        EXPECT_EQ(window->askToSaveProject(true), -1);
    }
    // "Ja", then the save-as dialog is cancelled: kept too.
    window->m_sProjectPath.clear();
    dialogAnswer.clear();
    prompts.answers = {QStringLiteral("Ja")};
    EXPECT_EQ(window->askToSaveProject(true), -1);
    prompts.answers = {QStringLiteral("Ja")};
    EXPECT_FALSE(window->newProject());
    EXPECT_NE(window->m_pExposureSeries, nullptr);
}

// A photograph named near the file system's limit: the project name the
// save dialog proposed (its name and ".lumivexProject") was too long for a
// file name, and saving it as proposed failed. The proposal is shortened by
// whole characters as far as needed; a name that fits stays as it is.
TEST_F(ProjectWindowTest, TheProposedProjectNameCanBeSaved)
{
    struct Case {
        QString photo;    // without ".png"
        QString proposed; // without ".lumivexProject"
    };
    const Case cases[] = {
        {QStringLiteral("x") + QString(125, QChar(0x00E4)), QStringLiteral("x") + QString(119, QChar(0x00E4))},
        {QString(120, QChar(0x00E4)), QString(120, QChar(0x00E4))}, // 240 + 15 bytes: fits
        {QStringLiteral("bay"), QStringLiteral("bay")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photo.toStdString());
        loadPhoto(nullptr, c.photo + QStringLiteral(".png"));
        const QString proposal = window->ProjectDialogProposal();
        EXPECT_EQ(QFileInfo(proposal).fileName(), c.proposed);
        dialogAnswer = proposal;
        EXPECT_TRUE(window->saveProjectAs());
        EXPECT_TRUE(PF::ProjectComplete(proposal + QStringLiteral(".lumivexProject")));
        EXPECT_FALSE(prompts.saw(QStringLiteral("Dateifehler")));
        window->m_sProjectPath.clear();
    }
}

TEST_F(ProjectWindowTest, SaveQuestionsOnNewProjectAndClose)
{
    loadPhoto();
    window->MarkChanged();
    MP_UI_SetDisplayGammaHDRMode(1);

    // "Abbrechen" keeps the document; the gamma mode is off all the same.
    prompts.answers = {QStringLiteral("Abbrechen")};
    EXPECT_FALSE(window->newProject());
    EXPECT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(MP_UI_GetDisplayGammaHDRMode(), 0);
    EXPECT_TRUE(prompts.saw(QStringLiteral("Warnung|Projekt nicht gespeichert. Speichern?")));

    // Closing a modified document asks too; "Abbrechen" keeps the window open.
    prompts.answers = {QStringLiteral("Abbrechen")};
    QCloseEvent close;
    QCoreApplication::sendEvent(window.get(), &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(prompts.seen.size(), 2);

    // "Nein" discards; the editors' painters forget their strokes.
    struct Painter : IProjectPainter {
        void Clear() override { ++clears; }
        int clears = 0;
    } painter;
    ProjectSeams::AddPainter(&painter);
    prompts.answers = {QStringLiteral("Nein")};
    EXPECT_TRUE(window->newProject());
    ProjectSeams::RemovePainter(&painter);
    EXPECT_EQ(painter.clears, 1);
    EXPECT_EQ(window->m_pExposureSeries, nullptr);
    EXPECT_FALSE(window->saveProjectAsAct->isEnabled());
    EXPECT_FALSE(window->setUndoAct->isEnabled());
    EXPECT_EQ(window->m_iUndoLevel, -1);
}

// The save question closed with Escape or by its window's close button, as
// a photographer leaves a question they did not mean to get: the work stays,
// as with "Abbrechen".
TEST_F(ProjectWindowTest, SaveQuestionLeftWithEscapeOrCloseKeepsTheWork)
{
    loadPhoto();
    window->MarkChanged();
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "escape" : "close button");
        bool asked = false;
        _gui::SetModalHook([&](QWidget* prompt) {
            auto* box = qobject_cast<QMessageBox*>(prompt);
            if (!box) {
                ADD_FAILURE() << "unexpected prompt " << prompt->metaObject()->className();
                return 0;
            }
            asked = true;
            box->show();
            if (escape) {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(box, &key);
            } else {
                box->close();
            }
            return 0;
        });
        QCloseEvent close;
        QCoreApplication::sendEvent(window.get(), &close);
        EXPECT_TRUE(asked);
        EXPECT_FALSE(close.isAccepted());
        ASSERT_NE(window->m_pExposureSeries, nullptr);
        EXPECT_TRUE(window->saveProjectAct->isEnabled());
        EXPECT_FALSE(window->newProject());
        EXPECT_NE(window->m_pExposureSeries, nullptr);
    }
    prompts.install();
}

// A project on a disk that became read-only (a card locked, a share mounted
// read-only): it opens, a save says that it failed and keeps the work, and a
// save under another name elsewhere succeeds and opens again.
TEST_F(ProjectWindowTest, AProjectOnAReadOnlyDiskOpensAndIsSavedElsewhere)
{
    CSmallDisk disk("8m");
    if (!disk.mounted())
        GTEST_SKIP() << "needs a disk of its own";
    loadPhoto();
    const std::vector<uint16_t> pixels = exposurePixels();
    dialogAnswer = disk.path(QStringLiteral("card"));
    ASSERT_TRUE(window->saveProjectAs());
    const QString path = window->m_sProjectPath;
    ASSERT_TRUE(window->newProject());
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(disk.root()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const auto before = snapshot(disk.root());

    prompts.seen.clear();
    window->openProject(path);
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(exposurePixels(), pixels);
    EXPECT_EQ(window->m_sProjectPath, path);
    EXPECT_TRUE(prompts.seen.isEmpty()) << prompts.seen.join(QLatin1Char('\n')).toStdString();

    window->MarkChanged();
    EXPECT_FALSE(window->saveProject());
    EXPECT_TRUE(prompts.saw(QStringLiteral("Dateifehler: ") + path + QStringLiteral(" konnte nicht erstellt werden")));
    EXPECT_TRUE(window->saveProjectAct->isEnabled());
    EXPECT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(snapshot(disk.root()), before);

    const QString elsewhere = saveAs(QStringLiteral("copy"));
    EXPECT_EQ(elsewhere, m_Dir.filePath(QStringLiteral("copy.lumivexProject")));
    EXPECT_FALSE(window->saveProjectAct->isEnabled());
    ASSERT_TRUE(window->newProject());
    window->openProject(elsewhere);
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(exposurePixels(), pixels);
    ::mount(nullptr, QFile::encodeName(disk.root()).constData(), nullptr, MS_REMOUNT, nullptr);
}

TEST_F(ProjectWindowTest, SaveAsAsksBeforeReplacingAnotherProject)
{
    loadPhoto();
    const QString path = saveAs(QStringLiteral("shot"));
    const auto before = snapshot(m_Dir.path());
    window->m_sProjectPath.clear();
    window->MarkChanged();

    dialogAnswer = m_Dir.filePath(QStringLiteral("shot")); // the extension is added to it
    prompts.answers = {QStringLiteral("Nein")};
    EXPECT_FALSE(window->saveProjectAs());
    EXPECT_TRUE(prompts.saw(path));
    EXPECT_EQ(snapshot(m_Dir.path()), before);
    EXPECT_TRUE(window->m_sProjectPath.isEmpty());

    prompts.answers = {QStringLiteral("Ja")};
    EXPECT_TRUE(window->saveProjectAs());
    EXPECT_EQ(window->m_sProjectPath, path);
}

TEST_F(ProjectWindowTest, DamagedOrMissingProjectFiles)
{
    loadPhoto();
    const QString path = saveAs(QStringLiteral("shot"));
    const QByteArray good = readFile(path);
    const QString data = m_Dir.filePath(QStringLiteral("shot.lumivexdata"));
    const QString backup = m_Dir.filePath(QStringLiteral("backup"));
    ASSERT_TRUE(PF::CopyDir(data, backup, true));

    struct SCase {
        const char* name;
        std::function<void()> damage;
        QString message; // shown in a box; empty: the participant's own message
        int mode;
    };
    const QString incomplete = QStringLiteral("Projektdateien unvollständig.");
    const QString incompatible = QStringLiteral("Projektdateien sind nicht kompatibel.");
    const SCase cases[] = {
        {"version 299", [&] { writeFile(path, QByteArray(good).replace("Version=300", "Version=299")); },
         incompatible, 1},
        {"no version", [&] { writeFile(path, QByteArray(good).replace("Version=300", "")); }, incompatible, 1},
        {"junk", [&] { writeFile(path, QByteArray("\x01\x02[[[\nVersion=\"300\n\xff\xfe", 16)); }, incompatible, 3},
        {"no data folder", [&] { QDir(data).rename(data, data + QStringLiteral(".away")); }, incomplete, -1},
        {"no file", [&] { QFile::remove(path); }, incomplete, -1},
        {"short data file",
         [&] {
             QFile f(data + QStringLiteral("/CMap0000.dat"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.resize(f.size() / 2);
         },
         QString(), 1},
        // A project whose series holds no picture (a count of 0, or one that
        // does not read as a number) is as incomplete as one without files.
        {"no picture", [&] { QSettings(path, QSettings::IniFormat).setValue("ExposureSeries/Size", 0); }, incomplete, 1},
        {"count unreadable",
         [&] { QSettings(path, QSettings::IniFormat).setValue("ExposureSeries/Size", "one"); }, incomplete, 1},
        // The photograph edited into a synthetic exposure: nothing to make
        // it from (it used to open as a black picture).
        {"only exposure synthetic",
         [&] { QSettings(path, QSettings::IniFormat).setValue("Exposure0000/Synthetic", true); }, QString(), 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        prompts.seen.clear();
        progress.Clear();
        prompts.answers = {QString()};
        window->openProject(path);
        if (c.mode < 0) {
            // Found incomplete before the open project closes: it stays.
            EXPECT_NE(window->m_pExposureSeries, nullptr);
        } else {
            EXPECT_EQ(window->m_pExposureSeries, nullptr);
            EXPECT_TRUE(window->m_sProjectPath.isEmpty());
        }
        if (c.message.isEmpty()) {
            EXPECT_TRUE(progress.HasMessage(QStringLiteral("Projekt could not be loaded"), 10, 2));
        } else {
            EXPECT_TRUE(prompts.saw(c.message)) << prompts.seen.join(QLatin1Char('\n')).toStdString();
        }
        if (c.mode >= 0) {
            EXPECT_EQ(window->m_iSaveMode, c.mode);
        }
        // Back to the good project.
        PF::RemoveDir(data + QStringLiteral(".away"));
        PF::RemoveDir(data);
        ASSERT_TRUE(PF::CopyDir(backup, data, true));
        writeFile(path, good);
        prompts.answers = {QString()};
        window->openProject(path);
        ASSERT_NE(window->m_pExposureSeries, nullptr) << prompts.seen.join(QLatin1Char('\n')).toStdString();
    }
    // Without "SaveMode" the data load with mode 3.
    writeFile(path, QByteArray(good).replace("SaveMode=1", ""));
    window->openProject(path);
    EXPECT_EQ(window->m_iSaveMode, 3);

    // A cancelled open dialog is counted all the same.
    dialogAnswer.clear();
    window->openProject();
    EXPECT_EQ(factory.counters.values.value(QStringLiteral("m_iProjectsLoaded")), 1);
}

// Ctrl+U flushes each new file of the point once and the point's folder
// twice (its preview picture's folder among them), whatever thread wrote
// the file; Ctrl+Z and the close of the project in it load no translator
// again: no language change goes through the windows.
TEST_F(ProjectWindowTest, AnUndoPointFlushesItsFolderTwiceAndARestoreTranslatesNothingAgain)
{
    COptions* options = COptions::getInstance();
    options->init();
    options->InstallTranslators(QCoreApplication::instance());
    const auto uninstall = qScopeGuard([options] {
        QCoreApplication::removeTranslator(&options->m_translator);
        QCoreApplication::removeTranslator(&options->m_qtTranslator);
    });
    loadPhoto();
    window->m_sProjectPath = m_Dir.filePath(QStringLiteral("mine.lumivexProject"));
    const QString folder = QDir::cleanPath(undoRoot() + QStringLiteral("temp0"));
    QStringList flushed;
    lumivex::platform::SetSyncObserverForTesting([&flushed](const QString& p) { flushed << QDir::cleanPath(p); });
    {
        const auto stop = qScopeGuard([] { lumivex::platform::SetSyncObserverForTesting(nullptr); });
        ASSERT_TRUE(window->SaveUndo());
    }
    EXPECT_EQ(flushed.count(folder), 2) << flushed.join(QLatin1Char(' ')).toStdString();
    for (const QString& p : flushed)
        EXPECT_EQ(flushed.count(p), p == folder ? 2 : 1) << p.toStdString();
    EXPECT_FALSE(QImage(folder + QStringLiteral("/undo.jpg")).isNull());

    class CLanguageChanges : public QObject {
    public:
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::LanguageChange;
            return false;
        }
    } changes;
    QCoreApplication::processEvents();
    QCoreApplication::instance()->installEventFilter(&changes);
    window->RestoreTimeline(0);
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(&changes);
    EXPECT_TRUE(window->m_pExposureSeries);
    EXPECT_EQ(changes.count, 0);
}

TEST_F(ProjectWindowTest, UndoPointsAreSetRestoredAndTrimmed)
{
    loadPhoto();
    const QString root = undoRoot();
    window->m_sProjectPath = m_Dir.filePath(QStringLiteral("mine.lumivexProject"));
    MP_UI_SetSaveTimeLineMode(1);
    MP_UI_SetBufferCompressionMode(0);

    window->SaveUndo();
    EXPECT_EQ(window->m_iUndoLevel, 0);
    EXPECT_EQ(window->m_iChangeCounter, 2);
    EXPECT_EQ(iconName(), QStringLiteral("UndoLaden01"));
    EXPECT_TRUE(window->getUndoAct->isEnabled());
    EXPECT_EQ(window->m_sProjectPath, m_Dir.filePath(QStringLiteral("mine.lumivexProject")));
    EXPECT_EQ(MP_UI_GetSaveTimeLineMode(), 1);
    EXPECT_EQ(MP_UI_GetBufferCompressionMode(), 0);
    const QString folder = root + QStringLiteral("temp0/");
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("undo.lumivexProject")).isFile());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("undo.lumivexdata/CMap0000.dat")).isFile());
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("undo.dat")).size(), 115200);
    EXPECT_FALSE(QImage(folder + QStringLiteral("undo.jpg")).isNull());
    EXPECT_EQ(QImage(folder + QStringLiteral("undo.jpg")).size(), window->GetTimeLineImageSize());
    EXPECT_FALSE(QSettings(folder + QStringLiteral("datetime.ini"), QSettings::IniFormat)
                     .value(QStringLiteral("datetime"))
                     .toString()
                     .isEmpty());
    EXPECT_EQ(window->m_pTimelineDock->EntryCount(), 1);
    EXPECT_EQ(factory.counters.values.value(QStringLiteral("m_iUndoSaved")), 1);

    // Change marking: the first change after a point clears the selection.
    EXPECT_TRUE(window->m_pTimelineDock->Label(0)->m_bChecked);
    window->MarkChanged();
    EXPECT_FALSE(window->m_pTimelineDock->Label(0)->m_bChecked);

    // Ten points: "UndoLaden10"; eleven: "UndoLaden10p".
    for (int i = 1; i < 10; ++i)
        window->SaveUndo();
    EXPECT_EQ(iconName(), QStringLiteral("UndoLaden10"));
    window->SaveUndo();
    EXPECT_EQ(window->m_iUndoLevel, 10);
    EXPECT_EQ(iconName(), QStringLiteral("UndoLaden10p"));
    EXPECT_EQ(window->m_pTimelineDock->EntryCount(), 11);

    // "Undopunkt holen": point 10 comes back and goes; the user's path stays.
    window->getUndo();
    EXPECT_EQ(window->m_iUndoLevel, 9);
    EXPECT_EQ(iconName(), QStringLiteral("UndoLaden10"));
    EXPECT_EQ(window->m_pTimelineDock->EntryCount(), 10);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("temp10")));
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(window->m_sProjectPath, m_Dir.filePath(QStringLiteral("mine.lumivexProject")));
    // The restored state is not the saved project: closing would ask.
    EXPECT_TRUE(window->saveProjectAct->isEnabled());
    EXPECT_EQ(factory.counters.values.value(QStringLiteral("m_iUndoLoaded")), 1);
    EXPECT_EQ(MP_UI_GetAskForSaveProjectMode(), 1);
    EXPECT_EQ(MP_UI_GetBufferCompressionMode(), 0);

    // The load button on point 3 keeps every entry and selects it.
    window->m_iChangeCounter = 3;
    window->m_pTimelineDock->LoadButton(3)->click();
    EXPECT_EQ(window->m_pTimelineDock->EntryCount(), 10);
    EXPECT_EQ(window->m_iUndoLevel, 9);
    EXPECT_EQ(iconName(), QStringLiteral("UndoLaden")); // until the level changes again
    EXPECT_TRUE(window->m_pTimelineDock->Label(3)->m_bChecked);
    // With four changes the current state becomes a point first.
    window->m_iChangeCounter = 4;
    window->m_pTimelineDock->LoadButton(3)->click();
    EXPECT_EQ(window->m_pTimelineDock->EntryCount(), 11);
    EXPECT_EQ(window->m_iUndoLevel, 10);

    // Saving the project copies the points; opening it brings them back.
    const QString path = saveAs(QStringLiteral("withundo"));
    EXPECT_TRUE(QFileInfo(m_Dir.filePath(QStringLiteral("withundo.lumivexdata/temp10/undo.dat"))).isFile());
    window->clearUndo();
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("temp0")));
    prompts.answers = {QStringLiteral("Nein")};
    window->MarkChanged();
    window->openProject(path);
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(window->m_iUndoLevel, 10);
    EXPECT_EQ(window->m_pTimelineDock->EntryCount(), 11);
    EXPECT_EQ(QFileInfo(root + QStringLiteral("temp10/undo.dat")).size(), 115200);

    // The limit "1": setting a point leaves one, renumbered to 0.
    factory.options.maxIndex = 0;
    window->setUndo();
    EXPECT_EQ(window->m_iUndoLevel, 0);
    EXPECT_EQ(window->m_pTimelineDock->EntryCount(), 1);
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("temp0")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("temp1")));
    MP_UI_SetSaveTimeLineMode(0);
}

// Options applied with a lower limit of undo points: the oldest points go at
// once, as when the next point is set.
TEST_F(ProjectWindowTest, OptionsAppliedWithALowerUndoLimitTrimTheUndoPoints)
{
    loadPhoto();
    const QString root = undoRoot();
    MP_UI_SetSaveTimeLineMode(1);
    for (int i = 0; i < 3; ++i)
        window->SaveUndo();
    ASSERT_EQ(window->m_pTimelineDock->EntryCount(), 3);
    factory.options.maxIndex = 0;
    // Options left without applying change nothing.
    window->properties();
    EXPECT_EQ(window->m_pTimelineDock->EntryCount(), 3);
    factory.options.applied = true;
    window->properties();
    EXPECT_EQ(window->m_pTimelineDock->EntryCount(), 1);
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("temp0")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("temp1")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("temp2")));
    MP_UI_SetSaveTimeLineMode(0);
}

// Ctrl+Z closes the document and opens the undo point's own project. The
// window used to show the start page all that time (seconds for a large
// photograph, behind the progress window) and its title lost the project's
// name. Until the restored state is ready it shows what it showed before,
// title included; then the restored state.
TEST_F(ProjectWindowTest, RestoringAnUndoPointKeepsThePictureAndTitleUntilItIsReady)
{
    loadPhoto();
    window->m_sProjectPath = m_Dir.filePath(QStringLiteral("mine.lumivexProject"));
    MP_UI_SetSaveTimeLineMode(1);
    ASSERT_TRUE(window->SaveUndo());
    window->resize(900, 640);
    window->show();
    QCoreApplication::processEvents();
    const QString title = window->windowTitle();
    ASSERT_TRUE(title.contains(QStringLiteral("mine.lumivexProject"))) << title.toStdString();
    const QImage before = window->grab().toImage();

    // Every pass of the event loop during the restore looks at the window.
    int passes = 0, otherTitles = 0, otherPictures = 0;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        ++passes;
        if (window->windowTitle() != title)
            ++otherTitles;
        if (passes <= 40 && window->grab().toImage() != before)
            ++otherPictures;
    });
    watch.start();
    window->getUndo();
    watch.stop();
    EXPECT_GT(passes, 0);
    EXPECT_EQ(otherTitles, 0);
    EXPECT_EQ(otherPictures, 0);

    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_FALSE(window->m_pImagePreview->isHidden());
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("mine.lumivexProject")));
    EXPECT_TRUE(window->windowTitle().contains(QLatin1Char('*'))); // the restored state is not the saved one
    for (QLabel* label : window->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(label->pixmap().isNull()) << "no still stays over the window";
    MP_UI_SetSaveTimeLineMode(0);
}

// The still laid over the window during a restore is what the window shows
// already: no widget under it is drawn for it, nor while it lies there (a
// grab of the window drew every widget again, and the first one laid out the
// docks never shown yet, a tenth of a second of a photographer's Ctrl+Z). The
// still is the window's picture pixel for pixel.
TEST_F(ProjectWindowTest, TheRestoresStillIsTheShownPictureAndDrawsNoWidgetUnderIt)
{
    loadPhoto();
    MP_UI_SetSaveTimeLineMode(1);
    ASSERT_TRUE(window->SaveUndo());
    window->resize(900, 640);
    window->show();
    QCoreApplication::processEvents();
    const QImage before = window->grab().toImage();
    QSet<QObject*> labelsBefore;
    for (QLabel* label : window->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        labelsBefore.insert(label);

    // Paints of the window's widgets while a still lies over it; the still's
    // own picture as it is first drawn.
    struct SWatch : QObject {
        HDRMainWindow* window = nullptr;
        const QSet<QObject*>* labelsBefore = nullptr;
        int drawnUnder = 0;
        QImage still;
        QLabel* currentStill() const
        {
            for (QLabel* label : window->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
                if (!labelsBefore->contains(label))
                    return label;
            return nullptr;
        }
        bool eventFilter(QObject* object, QEvent* event) override
        {
            if (event->type() != QEvent::Paint)
                return false;
            QLabel* label = currentStill();
            if (!label)
                return false;
            auto* widget = qobject_cast<QWidget*>(object);
            if (widget == label) {
                if (still.isNull())
                    still = label->pixmap().toImage();
            } else if (widget && (widget == window || window->isAncestorOf(widget))) {
                ++drawnUnder;
            }
            return false;
        }
    } watch;
    watch.window = window.get();
    watch.labelsBefore = &labelsBefore;
    qApp->installEventFilter(&watch);
    window->getUndo();
    qApp->removeEventFilter(&watch);

    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(watch.drawnUnder, 0);
    ASSERT_FALSE(watch.still.isNull()) << "the still was shown";
    EXPECT_EQ(watch.still.convertToFormat(before.format()), before);
    MP_UI_SetSaveTimeLineMode(0);
}

// The restore lays a still of the window over it and opens the point anew,
// which clears the status bar below the picture; with the pointer resting on
// the picture the bar stayed blank until the mouse moved. It shows again what
// the pointer is over.
TEST_F(ProjectWindowTest, TheStatusBarShowsThePointersPixelAgainAfterARestore)
{
    loadPhoto();
    ASSERT_TRUE(window->SaveUndo());
    window->resize(900, 640);
    window->show();
    QCoreApplication::processEvents();
    QLabel* label = window->m_pImagePreview->PreviewLabel();
    ASSERT_FALSE(label->pixmap().isNull());
    const QPoint centre = label->rect().center();
    QTest::mouseMove(label, centre);
    QCoreApplication::processEvents();
    const QString shown = window->m_pImagePreview->SizeLabel()->text();
    ASSERT_FALSE(shown.isEmpty()) << "a move over the picture fills the bar";
    ASSERT_TRUE(label->underMouse());

    window->getUndo();
    QCoreApplication::processEvents();
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(window->m_pImagePreview->SizeLabel()->text().toStdString(), shown.toStdString());

    // Without the pointer over the picture the bar stays as the pointer left it.
    QTest::mouseMove(window->m_pImagePreview->SizeLabel(), QPoint(2, 2));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->m_pImagePreview->SizeLabel()->text().isEmpty());
    ASSERT_TRUE(window->SaveUndo());
    window->getUndo();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->m_pImagePreview->SizeLabel()->text().isEmpty());
}

// A project saved under the name of another photograph's project, with the
// timeline not saved: the project replaced takes its undo points with it, so
// that opening the new one brings back none of the other photograph.
TEST_F(ProjectWindowTest, ReplacingAnotherProjectTakesNoneOfItsUndoPoints)
{
    MP_UI_SetAskForSaveProjectMode(0);
    MP_UI_SetSaveTimeLineMode(1);
    loadPhoto();
    window->SaveUndo();
    window->SaveUndo();
    const QString path = saveAs(QStringLiteral("shot"));
    const QString data = m_Dir.filePath(QStringLiteral("shot.lumivexdata"));
    ASSERT_TRUE(QFileInfo(data + QStringLiteral("/temp1")).isDir());
    ASSERT_TRUE(window->newProject());

    MP_UI_SetSaveTimeLineMode(0);
    window->InterpretReceivedMessage(photo(QStringLiteral("other.png"), 64, 48));
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    window->updatePostProcessing(&chain, &tile);
    const QSize other(int(window->m_pExposureSeries->m_uiWidth), int(window->m_pExposureSeries->m_uiHeight));
    prompts.answers = {QStringLiteral("Ja")};
    EXPECT_EQ(saveAs(QStringLiteral("shot")), path);
    EXPECT_TRUE(prompts.saw(path));
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/temp0")));
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/timeline.ini")));
    ASSERT_TRUE(window->newProject());
    window->openProject(path);
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(window->m_iUndoLevel, -1);
    EXPECT_FALSE(window->getUndoAct->isEnabled());
    EXPECT_EQ(window->m_pTimelineDock->EntryCount(), 0);

    // Saving the project over itself keeps its own points, as before.
    MP_UI_SetSaveTimeLineMode(1);
    window->SaveUndo();
    window->MarkChanged();
    ASSERT_TRUE(window->saveProject());
    MP_UI_SetSaveTimeLineMode(0);
    window->MarkChanged();
    ASSERT_TRUE(window->saveProject());
    prompts.answers = {QStringLiteral("Ja")};
    EXPECT_EQ(saveAs(QStringLiteral("shot")), path);
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/temp0")).isDir());
    ASSERT_TRUE(window->newProject());
    window->openProject(path);
    EXPECT_EQ(window->m_iUndoLevel, 0);
    window->getUndo();
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(QSize(int(window->m_pExposureSeries->m_uiWidth), int(window->m_pExposureSeries->m_uiHeight)), other);
}

// A participant with a version: its key and data file are saved, and what
// it finds on loading is kept.
class VersionParticipant : public IProject {
public:
    bool SaveProject(QSettings& settings, const QString& folder) const override
    {
        settings.setValue(QStringLiteral("Test/Version"), version);
        QSaveFile file(folder + QStringLiteral("/version.dat"));
        return file.open(QIODevice::WriteOnly) && file.write(version.toUtf8()) > 0 && file.commit();
    }
    bool LoadProject(QSettings& settings, const QString& folder) override
    {
        loaded = settings.value(QStringLiteral("Test/Version")).toString() + QLatin1Char('/') +
                 QString::fromUtf8(readFile(folder + QStringLiteral("/version.dat")));
        return true;
    }
    QString version;
    QString loaded;
};

// A project save and an undo point stopped at any step of their commit: the
// project opens, and the point is restored, as exactly the old or exactly the
// new version, pictures included, and nothing of the attempt stays.
TEST_F(ProjectWindowTest, ASaveOrUndoPointStoppedAtAnyStepOpensWhole)
{
    loadPhoto();
    VersionParticipant part;
    MP_UI_SetAskForSaveProjectMode(0);
    const int background = MP_UI_GetBackgroundColor();
    auto leftovers = [](const QString& root) {
        QStringList found;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            for (const char* mark : {".saving", ".old", ".commit", ".lock"})
                if (name.contains(QLatin1String(mark))) {
                    found << name;
                    break;
                }
        }
        return found.join(QLatin1Char(' ')).toStdString();
    };
    auto stopAt = [](int k, const std::function<void()>& save) {
        StepOperations stop(StepOperations::EMode::Throw, k);
        OperationsScope scope(&stop);
        try {
            save();
        } catch (const StepOperations::Stopped&) {
            return true;
        }
        return false;
    };
    auto countSteps = [](const std::function<void()>& save) {
        StepOperations counting;
        OperationsScope scope(&counting);
        save();
        return counting.steps;
    };

    // The project file.
    part.version = QStringLiteral("old");
    const QString path = saveAs(QStringLiteral("shot"));
    const QString data = m_Dir.filePath(QStringLiteral("shot.lumivexdata"));
    const QString pristine = m_Dir.filePath(QStringLiteral("pristine"));
    ASSERT_TRUE(PF::CopyDir(data, pristine, true));
    const QByteArray oldFile = readFile(path);
    auto reset = [&] {
        PF::RemoveDir(data);
        ASSERT_TRUE(PF::CopyDir(pristine, data, true));
        writeFile(path, oldFile);
    };
    part.version = QStringLiteral("new");
    const int projectSteps = countSteps([&] { EXPECT_TRUE(window->saveProject()); });
    ASSERT_GT(projectSteps, 3);
    for (int k = 1; k <= projectSteps; ++k) {
        SCOPED_TRACE(testing::Message() << "project stopped at step " << k << " of " << projectSteps);
        reset();
        part.version = QStringLiteral("new");
        EXPECT_TRUE(stopAt(k, [&] { window->saveProject(); }));
        window->m_sProjectPath = path;
        part.loaded.clear();
        window->openProject(path);
        ASSERT_NE(window->m_pExposureSeries, nullptr) << prompts.seen.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(part.loaded == QStringLiteral("old/old") || part.loaded == QStringLiteral("new/new"))
            << part.loaded.toStdString();
        EXPECT_EQ(leftovers(m_Dir.path()), "");
    }

    // An undo point written again into the folder of an earlier one.
    const QString folder = undoRoot() + QStringLiteral("temp0");
    const QString keep = m_Dir.filePath(QStringLiteral("pristine-undo"));
    window->m_sProjectPath.clear();
    part.version = QStringLiteral("old");
    MP_UI_SetBackgroundColor(0x102030);
    window->setUndoLevel(-1);
    window->SaveUndo();
    ASSERT_EQ(window->m_iUndoLevel, 0);
    ASSERT_TRUE(PF::CopyDir(folder, keep, true));
    const QByteArray oldThumb = readFile(folder + QStringLiteral("/undo.dat"));
    const QByteArray oldJpg = readFile(folder + QStringLiteral("/undo.jpg"));
    part.version = QStringLiteral("new");
    MP_UI_SetBackgroundColor(0xa0b0c0);
    window->setUndoLevel(-1);
    const int undoSteps = countSteps([&] { window->SaveUndo(); });
    ASSERT_GT(undoSteps, 3);
    for (int k = 1; k <= undoSteps; ++k) {
        SCOPED_TRACE(testing::Message() << "undo point stopped at step " << k << " of " << undoSteps);
        // The new point as a whole save of the current state writes it.
        auto restart = [&] {
            PF::RemoveDir(folder);
            ASSERT_TRUE(PF::CopyDir(keep, folder, true));
            window->setUndoLevel(-1);
            window->m_sProjectPath.clear();
        };
        restart();
        window->SaveUndo();
        const QByteArray newThumb = readFile(folder + QStringLiteral("/undo.dat"));
        const QByteArray newJpg = readFile(folder + QStringLiteral("/undo.jpg"));
        ASSERT_NE(oldThumb, newThumb);
        ASSERT_NE(oldJpg, newJpg);
        restart();
        EXPECT_TRUE(stopAt(k, [&] { window->SaveUndo(); }));
        window->m_sProjectPath.clear();
        window->setUndoLevel(0);
        part.loaded.clear();
        window->RestoreTimeline(0);
        ASSERT_NE(window->m_pExposureSeries, nullptr) << prompts.seen.join(QLatin1Char('\n')).toStdString();
        const QByteArray thumb = readFile(folder + QStringLiteral("/undo.dat"));
        const QByteArray jpg = readFile(folder + QStringLiteral("/undo.jpg"));
        const bool isOld = part.loaded == QStringLiteral("old/old") && thumb == oldThumb && jpg == oldJpg;
        const bool isNew = part.loaded == QStringLiteral("new/new") && thumb == newThumb && jpg == newJpg;
        EXPECT_TRUE(isOld || isNew) << part.loaded.toStdString() << " thumbnail "
                                    << (thumb == oldThumb ? "old" : thumb == newThumb ? "new" : "other") << " picture "
                                    << (jpg == oldJpg ? "old" : jpg == newJpg ? "new" : "other");
        EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/datetime.ini")).isFile());
        EXPECT_EQ(leftovers(folder), "");
    }
    MP_UI_SetBackgroundColor(background);
    MP_UI_SetAskForSaveProjectMode(1);
}

TEST_F(ProjectWindowTest, AFailedUndoPointChangesNothing)
{
    loadPhoto();
    window->MarkChanged();
    const int counter = window->m_iChangeCounter;
    // Something that is not a folder where the point's folder belongs.
    writeFile(undoRoot() + QStringLiteral("temp0"), "in the way");
    window->SaveUndo();
    EXPECT_EQ(window->m_iUndoLevel, -1);
    EXPECT_EQ(window->m_iChangeCounter, counter);
    EXPECT_TRUE(window->m_sProjectPath.isEmpty());
    EXPECT_TRUE(window->saveProjectAct->isEnabled());
    EXPECT_FALSE(window->getUndoAct->isEnabled());
    EXPECT_EQ(window->m_pTimelineDock->EntryCount(), 0);
    EXPECT_EQ(factory.counters.values.value(QStringLiteral("m_iUndoSaved")), 0);
    EXPECT_TRUE(prompts.saw(QStringLiteral("Dateifehler:")));
    QFile::remove(undoRoot() + QStringLiteral("temp0"));
}

// A point that fails, or is stopped part-way (an exception stands for a kill
// there), leaves the window's project as it was: the project's path and the
// title that names it with the mark of unsaved work, the save action, the
// undo level and the change counter. The point never borrows the project's
// path for its own save.
TEST_F(ProjectWindowTest, AFailedOrStoppedUndoPointLeavesTheProjectsPathAndTitle)
{
    loadPhoto();
    const QString path = saveAs(QStringLiteral("shot"));
    window->MarkChanged();
    struct SState {
        QString path, title;
        bool saveEnabled;
        int level, counter;
    };
    auto state = [&] {
        return SState{window->m_sProjectPath, window->windowTitle(), window->saveProjectAct->isEnabled(),
                      window->m_iUndoLevel, window->m_iChangeCounter};
    };
    const SState before = state();
    ASSERT_TRUE(before.title.endsWith(QStringLiteral(" - *") + path)) << qPrintable(before.title);
    auto shown = [](const SState& s) {
        return (s.path + QStringLiteral(" | ") + s.title + QStringLiteral(" | save %1 level %2 counter %3")
                                                             .arg(s.saveEnabled)
                                                             .arg(s.level)
                                                             .arg(s.counter))
            .toStdString();
    };

    // Failed: something that is not a folder where the point's folder belongs.
    writeFile(undoRoot() + QStringLiteral("temp0"), "in the way");
    EXPECT_FALSE(window->SaveUndo());
    EXPECT_EQ(shown(state()), shown(before));
    QFile::remove(undoRoot() + QStringLiteral("temp0"));

    // Stopped at its first file operation and at its last.
    StepOperations counting;
    {
        OperationsScope scope(&counting);
        ASSERT_TRUE(window->SaveUndo());
    }
    ASSERT_GT(counting.steps, 3);
    for (const int step : {1, counting.steps}) {
        SCOPED_TRACE(testing::Message() << "stopped at step " << step);
        window->setUndoLevel(before.level);
        window->m_iChangeCounter = before.counter;
        window->saveProjectAct->setEnabled(true);
        window->updateWindowTitle();
        ASSERT_EQ(shown(state()), shown(before));
        StepOperations stop(StepOperations::EMode::Throw, step);
        OperationsScope scope(&stop);
        EXPECT_THROW(window->SaveUndo(), StepOperations::Stopped);
        EXPECT_EQ(shown(state()), shown(before));
    }
}

TEST_F(ProjectWindowTest, InstancesKeepTheirOwnUndoFolders)
{
    loadPhoto();
    window->SaveUndo();
    QDir().mkpath(window->SettingsPath() + QStringLiteral("mytemplates"));

    ProjectFactory otherFactory;
    HDRMainWindow other(0, QString(), &otherFactory);
    EXPECT_EQ(other.UndoRoot(), window->SettingsPath() + QStringLiteral("undo1/"));
    loadPhoto(&other, QStringLiteral("other.png"));
    other.SaveUndo();
    EXPECT_TRUE(QFileInfo(other.UndoRoot() + QStringLiteral("temp0/undo.dat")).isFile());

    // Closing one instance clears its own points only, and no user folder.
    other.clearUndo();
    EXPECT_FALSE(QFileInfo::exists(other.UndoRoot() + QStringLiteral("temp0")));
    EXPECT_TRUE(QFileInfo(window->UndoRoot() + QStringLiteral("temp0/undo.dat")).isFile());
    window->clearUndo();
    EXPECT_FALSE(QFileInfo::exists(window->UndoRoot() + QStringLiteral("temp0")));
    EXPECT_TRUE(QFileInfo(window->SettingsPath() + QStringLiteral("mytemplates")).isDir());
    EXPECT_TRUE(QFileInfo(window->SettingsPath() + QStringLiteral("undo1")).isDir());
    EXPECT_EQ(window->m_pTimelineDock->EntryCount(), 0);
    QDir().rmdir(window->SettingsPath() + QStringLiteral("mytemplates"));
}

TEST_F(ProjectFilesTest, UndoPicturesAreTheSameAtAnyThreadCount)
{
    const int w = 1203, h = 797;
    std::vector<uint16_t> result(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = uint16_t((i * 2654435761u) >> 16);
    std::vector<QByteArray> hashes;
    for (int threads : {1, 3, 8}) {
        MP_UI_SetIdealThreadCount(threads);
        PF::SUndoPictures pictures;
        ASSERT_EQ(PF::MakeUndoPictures(result.data(), w, h, 480, 360, 0x336699u, pictures), PF::EUndoPictures::Done);
        QCryptographicHash hash(QCryptographicHash::Sha1);
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(pictures.canvas.get()), 480 * 360 * 6));
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(pictures.thumbnail.get()), PF::kThumbBytes));
        hashes.push_back(hash.result());
        // The background shows above and below the 480 x 318 picture.
        EXPECT_EQ(pictures.canvas[0], 0x3300);
        EXPECT_EQ(pictures.canvas[2], 0x9900);
    }
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(hashes[0], hashes[2]);
    PF::SUndoPictures none;
    EXPECT_EQ(PF::MakeUndoPictures(nullptr, w, h, 480, 360, 0, none), PF::EUndoPictures::NoPicture);
    EXPECT_EQ(PF::MakeUndoPictures(result.data(), w, h, 0, 0, 0, none), PF::EUndoPictures::NoPicture);
    EXPECT_EQ(none.thumbnail, nullptr);
}

// An undo point of a saved project whose thumbnail and time file are named
// pipes opens without waiting for them: the point comes back without its
// picture and time.
TEST_F(ProjectWindowTest, UndoPicturesThatArePipesAreNotWaitedFor)
{
    loadPhoto();
    MP_UI_SetSaveTimeLineMode(1);
    window->m_sProjectPath = m_Dir.filePath(QStringLiteral("mine.lumivexProject"));
    window->SaveUndo();
    window->SaveUndo();
    const QString path = saveAs(QStringLiteral("piped"));
    const QString point = m_Dir.filePath(QStringLiteral("piped.lumivexdata/temp1/"));
    ASSERT_TRUE(QFileInfo(point + QStringLiteral("undo.dat")).isFile());
    window->clearUndo();
    prompts.answers = {QStringLiteral("Nein")};
    window->newProject();

    CFifoWatch pipes({point + QStringLiteral("undo.dat"), point + QStringLiteral("datetime.ini")});
    ASSERT_TRUE(pipes.Made());
    prompts.answers = {QString()};
    window->openProject(path);
    EXPECT_FALSE(pipes.Hung());
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(window->m_iUndoLevel, 1);
    EXPECT_EQ(window->m_pTimelineDock->EntryCount(), 2);
}

// The timeline's load button after several changes first sets a point of
// the current state. When that point cannot be written (here something that
// is no folder stands where it belongs, as a full disk would also stop it),
// the load stops there: the photographer keeps the changes, which the
// restore used to discard all the same.
TEST_F(ProjectWindowTest, ALoadFromTheTimelineKeepsTheWorkWhenItsPointCannotBeSet)
{
    loadPhoto();
    window->SaveUndo();
    const std::vector<uint16_t> pointPixels = exposurePixels();
    window->synExposureValueChanged(window->m_pExposureSeries->m_vExposures.first(), 0.8f);
    window->MarkChanged();
    window->MarkChanged();
    ASSERT_GT(window->m_iChangeCounter, 3);
    const std::vector<uint16_t> changed = exposurePixels();
    ASSERT_NE(changed, pointPixels);
    writeFile(undoRoot() + QStringLiteral("temp1"), "in the way");
    prompts.answers = {QString()};
    window->m_pTimelineDock->LoadButton(0)->click();
    EXPECT_TRUE(prompts.saw(QStringLiteral("Dateifehler:")));
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_TRUE(exposurePixels() == changed);
    EXPECT_TRUE(window->saveProjectAct->isEnabled());
    EXPECT_EQ(window->m_iUndoLevel, 0);
    EXPECT_EQ(window->m_pTimelineDock->EntryCount(), 1);
    QFile::remove(undoRoot() + QStringLiteral("temp1"));

    // With the way free the point is set and the first one restored.
    window->m_pTimelineDock->LoadButton(0)->click();
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_TRUE(exposurePixels() == pointPixels);
    EXPECT_EQ(window->m_pTimelineDock->EntryCount(), 2);
}

// "Undopunkt holen" on a point whose data cannot be read (cut short on a
// full disk, or damaged in the project it came from): the load says so, and
// the point stays on the timeline and on the disk for another try.
TEST_F(ProjectWindowTest, AnUndoPointThatFailsToLoadIsKept)
{
    loadPhoto();
    MP_UI_SetSaveTimeLineMode(1);
    window->m_sProjectPath = m_Dir.filePath(QStringLiteral("mine.lumivexProject"));
    window->SaveUndo();
    window->SaveUndo();
    const QString point = undoRoot() + QStringLiteral("temp1/");
    const QString data = point + QStringLiteral("undo.lumivexdata/CMap0000.dat");
    {
        QFile f(data);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(f.size() / 2));
    }
    const QByteArray damaged = readFile(data);
    window->MarkChanged();
    progress.Clear();
    prompts.answers = {QString(), QString()};
    window->getUndo();
    EXPECT_TRUE(progress.HasMessage(QStringLiteral("Projekt could not be loaded"), 10, 2));
    EXPECT_EQ(window->m_iUndoLevel, 1);
    EXPECT_EQ(window->m_pTimelineDock->EntryCount(), 2);
    EXPECT_EQ(readFile(data), damaged);
    EXPECT_TRUE(QFileInfo(point + QStringLiteral("undo.lumivexProject")).isFile());
}

// An undo point keeps the photograph's geometry: a turned photograph and
// crops down to one pixel come back from their point as they were.
TEST_F(ProjectWindowTest, UndoPointsKeepTurnedAndTinyCroppedPhotographs)
{
    MP_UI_SetSaveTimeLineMode(1);
    const QRect crops[] = {QRect(), QRect(10, 10, 1, 1), QRect(0, 0, 1, 400), QRect(0, 0, 400, 1), QRect(3, 3, 2, 2)};
    for (const QRect& r : crops) {
        SCOPED_TRACE(r.isNull() ? std::string("turned") : std::to_string(r.width()) + "x" + std::to_string(r.height()));
        loadPhoto();
        if (r.isNull())
            window->ChangeOrientation(IViewHost::eROTATE_RIGHT);
        else
            ASSERT_EQ(window->m_pExposureSeries->Resize(r.left(), r.top(), r.right() + 1, r.bottom() + 1), 0);
        window->geometryClicked();
        const QSize size(int(window->m_pExposureSeries->m_uiWidth), int(window->m_pExposureSeries->m_uiHeight));
        const std::vector<uint16_t> pixels = exposurePixels();
        window->SaveUndo();
        window->ChangeOrientation(IViewHost::eMIRROR);
        window->geometryClicked();
        window->getUndo();
        ASSERT_NE(window->m_pExposureSeries, nullptr);
        ASSERT_EQ(window->m_pExposureSeries->m_vExposures.size(), 1);
        EXPECT_EQ(QSize(int(window->m_pExposureSeries->m_uiWidth), int(window->m_pExposureSeries->m_uiHeight)), size);
        EXPECT_TRUE(exposurePixels() == pixels);
        window->clearUndo();
    }
    EXPECT_EQ(prompts.seen, QStringList());
    MP_UI_SetSaveTimeLineMode(0);
}

// The photographer's edits of the exposure in the HDR stage (exposure value
// and global weight) come back with an undo point and with the project, and
// so does the HDR result they gave.
TEST_F(ProjectWindowTest, ExposureEditsComeBackWithUndoPointsAndProjects)
{
    loadPhoto();
    MP_UI_SetBufferCompressionMode(0);
    CExposureSeries* series = window->m_pExposureSeries;
    CExposure* exposure = series->m_vExposures.first();
    window->synExposureValueChanged(exposure, 0.7f);
    window->globalWeightChanged(exposure, 0.2f);
    auto result = [this]() {
        CExposureSeries* s = window->m_pExposureSeries;
        const bool preview = CDocumentSettings::PreviewMode();
        const unsigned short* b = preview ? s->m_pusPreviewBuffer : s->m_pusBuffer;
        const size_t n = size_t(preview ? s->m_uiPreviewWidth : s->m_uiWidth) *
                         size_t(preview ? s->m_uiPreviewHeight : s->m_uiHeight) * 3;
        return b ? std::vector<uint16_t>(b, b + n) : std::vector<uint16_t>();
    };
    const std::vector<uint16_t> pixels = exposurePixels();
    const std::vector<uint16_t> fused = result();
    ASSERT_FALSE(fused.empty());
    window->SaveUndo();

    exposure = window->m_pExposureSeries->m_vExposures.first();
    window->synExposureValueChanged(exposure, 0.3f);
    window->globalWeightChanged(exposure, 0.9f);
    EXPECT_NE(exposurePixels(), pixels);

    window->getUndo();
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    exposure = window->m_pExposureSeries->m_vExposures.first();
    EXPECT_FLOAT_EQ(exposure->m_fExposureValue, 0.7f);
    EXPECT_FLOAT_EQ(exposure->m_fGlobalWeight, 0.2f);
    EXPECT_EQ(exposurePixels(), pixels);
    EXPECT_EQ(result(), fused);

    const QString path = saveAs(QStringLiteral("edited"));
    ASSERT_TRUE(window->newProject());
    window->openProject(path);
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    exposure = window->m_pExposureSeries->m_vExposures.first();
    EXPECT_FLOAT_EQ(exposure->m_fExposureValue, 0.7f);
    EXPECT_FLOAT_EQ(exposure->m_fGlobalWeight, 0.2f);
    EXPECT_EQ(exposurePixels(), pixels);
    EXPECT_EQ(result(), fused);
}

// An undo point or a project save of a picture that has not changed since
// its last point, restore or save takes the picture's data files over (the
// same files, linked), so a preset click costs no packing of the picture;
// every point stays whole on its own (the point the files came from removed,
// a later point of a changed picture) and opens to its own picture.
TEST_F(ProjectWindowTest, AnUnchangedPicturesFilesAreTakenOverNotPackedAgain)
{
    loadPhoto();
    MP_UI_SetBufferCompressionMode(1);
    const QString root = undoRoot();
    auto file = [&](int point, const char* name) {
        return PF::UndoFolder(root, point) + QStringLiteral("/undo.lumivexdata/") + QLatin1String(name);
    };
    const std::vector<uint16_t> pixels = exposurePixels();
    ASSERT_TRUE(window->SaveUndo());
    window->updatePostProcessing(&chain, &tile); // the preset clicked again
    ASSERT_TRUE(window->SaveUndo());
    for (const char* name : {"CMap0000.dat", "MWMap0000.dat"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(inodeOf(file(0, name)), ino_t(0));
        EXPECT_EQ(inodeOf(file(1, name)), inodeOf(file(0, name)));
    }

    // The point the files came from goes; the other opens whole.
    ASSERT_TRUE(PF::RemoveDir(PF::UndoFolder(root, 0)));
    window->RestoreTimeline(1);
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(exposurePixels(), pixels);

    // Restored, then the picture changed: a new image file; the restored
    // point keeps its own.
    window->synExposureValueChanged(window->m_pExposureSeries->m_vExposures.first(), 0.3f);
    const std::vector<uint16_t> changed = exposurePixels();
    ASSERT_NE(changed, pixels);
    ASSERT_TRUE(window->SaveUndo());
    EXPECT_NE(inodeOf(file(2, "CMap0000.dat")), inodeOf(file(1, "CMap0000.dat")));
    window->RestoreTimeline(1);
    EXPECT_EQ(exposurePixels(), pixels);
    window->RestoreTimeline(2);
    EXPECT_EQ(exposurePixels(), changed);

    // A project saved and saved again after a preset click keeps the data
    // files of its first save: they are neither copied nor packed again.
    const QString path = saveAs(QStringLiteral("kept"));
    const QString image = PF::Names(path).dataFolder + QStringLiteral("/CMap0000.dat");
    const ino_t saved = inodeOf(image);
    ASSERT_NE(saved, ino_t(0));
    window->updatePostProcessing(&chain, &tile);
    window->MarkChanged();
    ASSERT_TRUE(window->saveProjectFile());
    EXPECT_EQ(inodeOf(image), saved);
    ASSERT_TRUE(window->newProject());
    window->openProject(path);
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(exposurePixels(), changed);
}

// Ctrl+U, then Ctrl+S on a saved project: the re-save writes only what
// changed. The picture's data files are the project's own files again (no
// copy made for the participants, none packed anew), the project reopens
// with the same pixels, and a re-save stopped at any step leaves the old
// project byte-identical.
TEST_F(ProjectWindowTest, AReSaveAfterAnUndoPointWritesOnlyWhatChanged)
{
    loadPhoto();
    const QString path = saveAs(QStringLiteral("resaved"));
    const QString data = PF::Names(path).dataFolder;
    const std::vector<uint16_t> pixels = exposurePixels();
    QMap<QString, ino_t> inodes;
    for (const QFileInfo& entry : QDir(data).entryInfoList(QDir::Files))
        inodes.insert(entry.fileName(), inodeOf(entry.absoluteFilePath()));
    ASSERT_TRUE(inodes.contains(QStringLiteral("CMap0000.dat")));
    ASSERT_TRUE(inodes.contains(QStringLiteral("MWMap0000.dat")));

    // Copies made through the save's file operations, in bytes.
    struct SCountingOperations : PF::IFileOperations {
        qint64 copied = 0;
        bool Copy(const QString& from, const QString& to) override
        {
            copied += QFileInfo(from).size();
            return IFileOperations::Copy(from, to);
        }
    } counting;
    auto pointThenResave = [&] {
        window->updatePostProcessing(&chain, &tile);
        window->MarkChanged();
        EXPECT_TRUE(window->SaveUndo());
        return window->saveProjectFile();
    };

    // A re-save stopped at any of its steps leaves the old project whole.
    const auto before = snapshot(data);
    const QByteArray oldFile = readFile(path);
    int steps = 0;
    {
        StepOperations count;
        OperationsScope scope(&count);
        window->updatePostProcessing(&chain, &tile);
        window->MarkChanged();
        ASSERT_TRUE(window->SaveUndo());
        steps = count.steps;
    }
    {
        StepOperations count;
        OperationsScope scope(&count);
        ASSERT_TRUE(window->saveProjectFile());
        steps = count.steps;
    }
    ASSERT_GT(steps, 0);
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE(testing::Message() << "stopped at step " << k << " of " << steps);
        const auto saved = snapshot(data);
        const QByteArray savedFile = readFile(path);
        window->updatePostProcessing(&chain, &tile);
        window->MarkChanged();
        ASSERT_TRUE(window->SaveUndo());
        StepOperations fail(StepOperations::EMode::Fail, k);
        OperationsScope scope(&fail);
        if (!window->saveProjectFile()) {
            EXPECT_EQ(snapshot(data), saved);
            EXPECT_EQ(readFile(path), savedFile);
        }
    }
    EXPECT_EQ(snapshot(data).value(QStringLiteral("CMap0000.dat")), before.value(QStringLiteral("CMap0000.dat")));
    EXPECT_EQ(readFile(path).isEmpty(), oldFile.isEmpty());

    {
        OperationsScope scope(&counting);
        ASSERT_TRUE(pointThenResave());
    }
    EXPECT_EQ(counting.copied, 0);
    for (auto it = inodes.cbegin(); it != inodes.cend(); ++it)
        if (it.key().endsWith(QLatin1String(".dat")) || it.key().endsWith(QLatin1String(".pieces"))) {
            SCOPED_TRACE(it.key().toStdString());
            EXPECT_EQ(inodeOf(data + QLatin1Char('/') + it.key()), it.value());
        }

    ASSERT_TRUE(window->newProject());
    window->openProject(path);
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(exposurePixels(), pixels);
}

// After a photograph opens, its picture's data file is packed while the
// program is idle (never while the engine is held), into a folder of the
// instance's undo root; the first undo point takes that file over instead of
// packing the picture, and the file is byte for byte the one a point packs.
TEST_F(ProjectWindowTest, APhotographIsPackedWhileIdleAndTheFirstPointTakesItOver)
{
    MP_UI_SetBufferCompressionMode(1);
    TakeOver::ForgetKeptFiles();
    const QString ahead = undoRoot() + QStringLiteral("packed-ahead/CMap0000.dat");
    ASSERT_TRUE(PF::RemoveDir(QFileInfo(ahead).absolutePath()));
    auto pointFile = [&](int point, const QString& name) {
        return PF::UndoFolder(undoRoot(), point) + QStringLiteral("/undo.lumivexdata/") + name;
    };
    auto pumpWhile = [](const std::function<bool()>& condition) {
        QElapsedTimer t;
        t.start();
        while (condition() && t.elapsed() < 20000)
            QTest::qWait(10);
    };
    {
        // Opened while the engine is held: nothing is packed meanwhile.
        CEngineGuard held;
        window->InterpretReceivedMessage(photo(QStringLiteral("large.png"), 1000, 700)); // three pieces
        QTest::qWait(300);
        EXPECT_FALSE(QFileInfo::exists(ahead));
    }
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    pumpWhile([&] { return !QFileInfo::exists(ahead); });
    ASSERT_TRUE(QFileInfo::exists(ahead));
    const ino_t packed = inodeOf(ahead);
    window->updatePostProcessing(&chain, &tile);
    ASSERT_TRUE(window->SaveUndo());
    EXPECT_EQ(inodeOf(pointFile(0, QStringLiteral("CMap0000.dat"))), packed);

    // The same picture packed by a point with nothing kept: the same bytes.
    TakeOver::ForgetKeptFiles();
    ASSERT_TRUE(window->SaveUndo());
    for (const QString& name : {QStringLiteral("CMap0000.dat"), QStringLiteral("CMap0000.dat.pieces")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_NE(inodeOf(pointFile(1, name)), inodeOf(pointFile(0, name)));
        EXPECT_EQ(readFile(pointFile(1, name)), readFile(pointFile(0, name)));
        EXPECT_FALSE(readFile(pointFile(0, name)).isEmpty());
    }
    // It goes with the undo points.
    window->clearUndo();
    EXPECT_FALSE(QFileInfo::exists(ahead));
}

// A restore takes the photograph's metadata from what was read when it was
// opened, not from its file again: they are there even where the file has
// gone since.
TEST_F(ProjectWindowTest, ARestoreTakesThePhotographsMetadataWithoutReadingItsFileAgain)
{
    QImage image(96, 64, QImage::Format_RGB32);
    image.fill(qRgb(120, 80, 40));
    image.setText(QStringLiteral("Description"), QStringLiteral("Harbour at dusk"));
    const QString path = m_Dir.filePath(QStringLiteral("described.png"));
    ASSERT_TRUE(image.save(path, "PNG"));
    window->InterpretReceivedMessage(path);
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    const QMap<unsigned int, QString> tables = window->m_pExposureSeries->m_vExposures.first()->GetExif();
    ASSERT_TRUE(std::any_of(tables.cbegin(), tables.cend(),
                            [](const QString& t) { return t.contains(QLatin1String("Harbour at dusk")); }));
    window->updatePostProcessing(&chain, &tile);
    ASSERT_TRUE(window->SaveUndo());
    ASSERT_TRUE(QFile::remove(path));
    window->RestoreTimeline(0);
    ASSERT_NE(window->m_pExposureSeries, nullptr);
    EXPECT_EQ(window->m_pExposureSeries->m_vExposures.first()->GetExif(), tables);
}
