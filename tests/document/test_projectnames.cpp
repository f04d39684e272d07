// Project files under names a photographer may give them on Linux: long
// ones (in bytes: umlauts take two), and ones with a newline, a backslash,
// a colon or a leading dash. Each is saved, saved over and read back, and
// leaves nothing of its save beside it.

#include "document/files/projectfiles.h"
#include "engine/MP_calc.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace PF = ProjectFiles;

namespace {

class ProjectNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MP_ResetSettingsToInitial();
        ASSERT_TRUE(m_Dir.isValid());
        m_pOldCout = std::cout.rdbuf(m_Log.rdbuf());
        m_Root = m_Dir.filePath(QStringLiteral("settings")) + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(m_Root));
        ASSERT_TRUE(QDir().mkpath(m_Dir.filePath(QStringLiteral("photos"))));
    }
    void TearDown() override
    {
        std::cout.rdbuf(m_pOldCout);
    }
    // A save of one key and one data file holding `data`.
    PF::SSaveRequest request(const QString& path, const QByteArray& data) const
    {
        PF::SSaveRequest r;
        r.projectPath = path;
        r.undoRoot = m_Root;
        r.participants = [data](QSettings& settings, const QString& folder) {
            settings.setValue(QStringLiteral("Fake/Data"), QString::fromLatin1(data));
            QSaveFile out(folder + QStringLiteral("/fake.dat"));
            return out.open(QIODevice::WriteOnly) && out.write(data) == data.size() && out.commit();
        };
        return r;
    }
    QStringList photos() const
    {
        return QDir(m_Dir.filePath(QStringLiteral("photos")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir m_Dir;
    QString m_Root;
    std::ostringstream m_Log;
    std::streambuf* m_pOldCout = nullptr;
};

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// A project name of more than about 120 bytes could not be saved: the save
// wrote its commit record through a temporary file named with the project
// file's name twice, too long for a file name ("Dateifehler: ... konnte
// nicht erstellt werden"). Names up to 240 bytes were saved then; longer
// ones, up to the file system's 255 bytes, failed the same way with the
// names the save gives its files, and are saved now too.
TEST_F(ProjectNamesTest, UnusualAndLongNamesAreSavedAndReadBack)
{
    const QString suffix = QStringLiteral(".lumivexProject");
    struct SCase {
        const char* what;
        QString name; // without the suffix
    };
    const SCase cases[] = {
        {"umlauts", QStringLiteral("Übersicht Straße Köln")},
        {"newline", QStringLiteral("zwei\nZeilen")},
        {"backslash and colon", QStringLiteral("a\\b:c")},
        {"leading dash", QStringLiteral("-rf Hafen")},
        {"130 bytes", QString(130 - 15, QLatin1Char('a'))},
        {"130 bytes of umlauts", QString((130 - 15) / 2, QChar(0xe4))},
        {"200 bytes", QString(200 - 15, QLatin1Char('b'))},
        {"240 bytes", QString(240 - 15, QLatin1Char('c'))},
        {"240 bytes of umlauts and a dot", QString((240 - 16) / 2, QChar(0xf6)) + QLatin1Char('.')},
        {"241 bytes", QString(241 - 15, QLatin1Char('d'))},
        {"255 bytes", QString(255 - 15, QLatin1Char('e'))},
        {"255 bytes of umlauts", QString((255 - 15) / 2, QChar(0xfc))},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = c.name + suffix;
        const QString path = m_Dir.filePath(QStringLiteral("photos/")) + file;
        ASSERT_LE(QFile::encodeName(file).size(), 255);
        QString failed;
        ASSERT_EQ(PF::SaveProject(request(path, "first"), &failed), PF::ESaveResult::Saved) << failed.toStdString();
        ASSERT_EQ(PF::SaveProject(request(path, "second"), &failed), PF::ESaveResult::Saved) << failed.toStdString();
        EXPECT_TRUE(PF::ProjectComplete(path));
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(QStringLiteral("Fake/Data")).toString(),
                  QStringLiteral("second"));
        EXPECT_EQ(readFile(PF::Names(path).dataFolder + QStringLiteral("/fake.dat")), QByteArray("second"));
        EXPECT_EQ(photos(), QStringList({file, PF::Names(path).baseName + QStringLiteral(".lumivexdata")}));
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(PF::RemoveDir(PF::Names(path).dataFolder));
    }
}

// The commit record's temporary file that a stopped save left, under the
// name written now and under the one written before, goes at the next save.
// Its lock and the temporary file it is written through go with it.
TEST_F(ProjectNamesTest, AStoppedSavesRecordTemporaryIsRemoved)
{
    const QString path = m_Dir.filePath(QStringLiteral("photos/Hafen.lumivexProject"));
    ASSERT_EQ(PF::SaveProject(request(path, "first")), PF::ESaveResult::Saved);
    // (Written beside the file where the private temporary folder cannot
    // take the save, the record leaves its own temporary.)
    for (const QString& name : {QStringLiteral("Hafen.lumivexProject.saving0.commit"),
                                QStringLiteral("Hafen.lumivexProject.saving0.commit.lock"),
                                QStringLiteral("Hafen.lumivexProject.saving0.commit-Ab12Cd"),
                                QStringLiteral("Hafen.lumivexProject.saving3-Hafen.lumivexProject.commit")}) {
        SCOPED_TRACE(name.toStdString());
        QFile left(m_Dir.filePath(QStringLiteral("photos/")) + name);
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.close();
        ASSERT_EQ(PF::SaveProject(request(path, "second")), PF::ESaveResult::Saved);
        EXPECT_EQ(photos(), QStringList({QStringLiteral("Hafen.lumivexProject"), QStringLiteral("Hafen.lumivexdata")}));
    }
}
