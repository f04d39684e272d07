// The program under the photographer's system settings rather than their
// photographs: a settings folder on a read-only or full disk, a settings
// folder that is a link, unusual umasks, time zones and clocks.

#include "appfixture.h"
#include "smalldisk.h"

#include "app/hdroptionswindow.h"
#include "ui/toolkit/hdrslider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
