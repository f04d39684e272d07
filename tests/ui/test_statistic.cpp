// The usage statistics: counting, the file, the report, the two threads that
// report, and the statistics window.

#include "uifixture.h"
#include "killedsave.h"
#include "smalldisk.h"

#include "document/series/seriesseams.h"
#include "ui/tools/hdrstatistic.h"
#include "ui/tools/hdrstatisticwindow.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <algorithm>
#include <climits>
#include <memory>
#include <thread>

namespace {

// Each test gets its own temporary folder. m_strFolder ends in '/', because both HDRStatistic and
// iniFile append "statistic.ini" to it.
class StatisticTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        m_strFolder = m_Dir.path() + QLatin1Char('/');
    }
    QString iniFile() const { return m_strFolder + QStringLiteral("statistic.ini"); }
    // A fresh QSettings on each call, so the file is read again from disk.
    QSettings ini() const { return QSettings(iniFile(), QSettings::IniFormat); }
    // SHA-1 of the raw bytes, or empty if the file can't be opened; used to prove the file did not
    // change.
    QByteArray fileHash() const
    {
        QFile file(iniFile());
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
    }
    // The value text of the report line with the given label.
    static QString lineValue(const QString& report, const QString& label)
    {
        // Finds "label: " and returns the text up to the next "<br/>"; "<missing>" makes a failed
        // lookup show up in the failure message.
        const qsizetype at = report.indexOf(label + QStringLiteral(": "));
        if (at < 0)
            return QStringLiteral("<missing>");
        const qsizetype start = at + label.size() + 2;
        return report.mid(start, report.indexOf(QStringLiteral("<br/>"), start) - start);
    }

    QTemporaryDir m_Dir;
    QString m_strFolder;
};

TEST_F(StatisticTest, FirstStartWritesTheHeaderAndEveryCounter)
{
    {
        // The constructor writes the file straight away.
        HDRStatistic statistic(m_strFolder);
        ASSERT_TRUE(QFile::exists(iniFile()));
        // The main window's first reports.
        statistic.HandleValue(QStringLiteral("m_iProgramStarted"), 1);
        statistic.HandleValue(QStringLiteral("m_iWindowsResetted"), 1);
        // A report of +1 followed by -1 leaves the counter at 0.
        statistic.HandleValue(QStringLiteral("m_iWindowsResetted"), -1);
    }
    QSettings file = ini();
    // 6 header keys plus 66 counters, 72 in all.
    EXPECT_EQ(file.allKeys().size(), 6 + 66);
    EXPECT_EQ(file.value("Title").toString(), QStringLiteral("This values are generated for support and debug purposes."));
    EXPECT_EQ(file.value("VERSION_FAMILY").toString(), QStringLiteral("Lumivex"));
    EXPECT_EQ(file.value("VERSION").toInt(), 300);
    EXPECT_EQ(file.value("VERSION_MAJOR").toInt(), 1);
    EXPECT_EQ(file.value("VERSION_MINOR").toInt(), 14);
    EXPECT_EQ(file.value("VERSION_BUILD").toInt(), 2132);
    for (const QString& key : HDRStatistic::CounterKeys())
        EXPECT_TRUE(file.contains(key)) << key.toStdString();
    EXPECT_EQ(file.value("m_iProgramStarted").toInt(), 1);
    EXPECT_EQ(file.value("m_iWindowsResetted").toInt(), 0);
    // The next start adds up.
    HDRStatistic next(m_strFolder);
    next.HandleValue(QStringLiteral("m_iProgramStarted"), 1);
    EXPECT_EQ(next.m_iProgramStarted, 2);
}

TEST_F(StatisticTest, SumsAndMaxima)
{
    HDRStatistic statistic(m_strFolder);
    // Summed counters take negative reports and can go below zero.
    statistic.HandleValue(QStringLiteral("m_iWindowsResetted"), -1);
    EXPECT_EQ(statistic.m_iWindowsResetted, -1);

    struct SCase {
        int iHeld;
        int iReported;
        int iExpected;
    };
    // The maxima keep the larger of held and reported; {0, -2, 0} shows that a negative report
    // cannot lower a held 0.
    const SCase cases[] = {{5, 3, 5}, {5, 5, 5}, {5, 7, 7}, {0, -2, 0}};
    for (const char* key : {"m_iLargestImageLoaded", "m_iSeriesHighestImageAmount", "m_iHighestPPCalcTime"})
        for (const SCase& c : cases) {
            HDRStatistic fresh(m_strFolder);
            // Written to the file behind the instance's back; FromSettings then reads it in again.
            QSettings(iniFile(), QSettings::IniFormat).setValue(QLatin1String(key), c.iHeld);
            fresh.FromSettings();
            fresh.HandleValue(QLatin1String(key), c.iReported);
            EXPECT_EQ(fresh.Value(QLatin1String(key)), c.iExpected) << key << " " << c.iHeld << " " << c.iReported;
        }
}

TEST_F(StatisticTest, UnknownKeysCountNothingButRewriteTheFile)
{
    HDRStatistic statistic(m_strFolder);
    // Key matching is case-sensitive, so both case variants are unknown, as is the third name.
    // Each unknown report still rewrites the file, which was removed first.
    for (const char* key : {"m_iprogramstarted", "m_iSequencePlayerOpened", "M_IPROGRAMSTARTED"}) {
        QFile::remove(iniFile());
        statistic.HandleValue(QLatin1String(key), 1);
        statistic.Flush();
        EXPECT_TRUE(QFile::exists(iniFile())) << key;
    }
    for (const QString& key : HDRStatistic::CounterKeys())
        EXPECT_EQ(statistic.Value(key), 0) << key.toStdString();
    // Still only header and counters, so unknown keys are not added to the file.
    EXPECT_EQ(ini().allKeys().size(), 72);
}

TEST_F(StatisticTest, FileOfAnotherVersionLoadsByKeyAndKeepsItsExtraKeys)
{
    {
        QSettings file(iniFile(), QSettings::IniFormat);
        file.setValue("VERSION", 100);
        file.setValue("m_iImagesSaved", 12);
        // A value that is not a number loads as 0 and is written back as 0.
        file.setValue("m_iUndoSaved", QStringLiteral("abc"));
        file.setValue("m_iLargestImageLoaded", 24000000);
        file.setValue("SomethingElse", QStringLiteral("kept"));
    }
    HDRStatistic statistic(m_strFolder);
    EXPECT_EQ(statistic.m_iImagesSaved, 12);
    EXPECT_EQ(statistic.m_iUndoSaved, 0);
    EXPECT_EQ(statistic.m_iLargestImageLoaded, 24000000);
    EXPECT_EQ(statistic.m_iProgramStarted, 0);
    QSettings file = ini();
    EXPECT_EQ(file.value("SomethingElse").toString(), QStringLiteral("kept"));
    EXPECT_EQ(file.value("VERSION").toInt(), 300);
    EXPECT_EQ(file.value("m_iUndoSaved").toInt(), 0);
    // The 72 standard keys plus SomethingElse, which the rewrite keeps.
    EXPECT_EQ(file.allKeys().size(), 73);
}

TEST_F(StatisticTest, SumNearTheLimitSaturates)
{
    QSettings(iniFile(), QSettings::IniFormat).setValue("m_iImagesSaved", INT_MAX);
    QSettings(iniFile(), QSettings::IniFormat).setValue("m_iUndoSaved", INT_MIN);
    HDRStatistic statistic(m_strFolder);
    // INT_MAX + 1 stays at INT_MAX, and INT_MIN - 1 stays at INT_MIN, instead of wrapping.
    statistic.HandleValue(QStringLiteral("m_iImagesSaved"), 1);
    statistic.HandleValue(QStringLiteral("m_iUndoSaved"), -1);
    EXPECT_EQ(statistic.m_iImagesSaved, INT_MAX);
    EXPECT_EQ(statistic.m_iUndoSaved, INT_MIN);
    statistic.HandleValue(QStringLiteral("m_iImagesSaved"), -2);
    // The clamp does not stick: -2 from INT_MAX gives INT_MAX - 2.
    EXPECT_EQ(statistic.m_iImagesSaved, INT_MAX - 2);
}

TEST_F(StatisticTest, ReportValues)
{
    HDRStatistic statistic(m_strFolder);
    QString report = statistic.CreateText();
    EXPECT_TRUE(report.startsWith(QStringLiteral("<center>")));
    EXPECT_TRUE(report.endsWith(QStringLiteral("</center>")));
    EXPECT_EQ(lineValue(report, QStringLiteral("Größte geladene Bilddatei (in Megapixel)")), QStringLiteral("  0.00"));
    EXPECT_EQ(lineValue(report, QStringLiteral("Aufwendigste Berechnung (in Sekunden)")), QStringLiteral("0.00"));
    EXPECT_EQ(lineValue(report, QStringLiteral("Programmstarts")), QStringLiteral("0"));

    // 24000000 pixels shows as " 24.00" megapixels, padded to six places; 1500 shows as 1.50
    // seconds.
    statistic.HandleValue(QStringLiteral("m_iLargestImageLoaded"), 24000000);
    statistic.HandleValue(QStringLiteral("m_iHighestPPCalcTime"), 1500);
    statistic.HandleValue(QStringLiteral("m_iUndoSaved"), 1);
    statistic.HandleValue(QStringLiteral("m_iUndoSaved"), 1);
    statistic.HandleValue(QStringLiteral("m_iUndoLoaded"), 1);
    statistic.HandleValue(QStringLiteral("m_iWindowsResetted"), -3);
    report = statistic.CreateText();
    EXPECT_EQ(lineValue(report, QStringLiteral("Größte geladene Bilddatei (in Megapixel)")), QStringLiteral(" 24.00"));
    EXPECT_EQ(lineValue(report, QStringLiteral("Aufwendigste Berechnung (in Sekunden)")), QStringLiteral("1.50"));
    EXPECT_EQ(lineValue(report, QStringLiteral("Gesicherte Wiederherstellungspunkte")), QStringLiteral("2"));
    EXPECT_EQ(lineValue(report, QStringLiteral("Geladene Wiederherstellungspunkte")), QStringLiteral("1"));
    EXPECT_EQ(lineValue(report, QStringLiteral("Fenster zurückgesetzt")), QStringLiteral("-3"));
    // CreateText returns a reference to m_strText, the same object on every call.
    EXPECT_EQ(&statistic.CreateText(), &statistic.m_strText);
}

TEST_F(StatisticTest, ReportHasItsLinesAndHeadsInOrder)
{
    HDRStatistic statistic(m_strFolder);
    const QString report = statistic.CreateText();
    // Only the part after the first size-4 font tag is split into rows; rows starting with <b> are
    // heads, and rows with ": " are counter lines.
    const QString body = report.section(QStringLiteral("<font size=\"4\">"), 1);
    const QStringList rows = body.split(QStringLiteral("<br/>"));
    QStringList lines;
    QStringList heads;
    for (const QString& row : rows) {
        if (row.startsWith(QStringLiteral("<b>")))
            heads << row.mid(3, row.indexOf(QStringLiteral("</b>")) - 3);
        else if (row.contains(QStringLiteral(": ")))
            lines << row.section(QStringLiteral(": "), 0, 0);
    }
    EXPECT_EQ(lines.size(), 36);
    EXPECT_EQ(heads, QStringList({QStringLiteral("Laden & Speichern"), QStringLiteral("Post-Processing & Voreinstellungen"),
                                  QStringLiteral("Modulnutzung"), QStringLiteral("Zusatzfunktionen")}));
    // Asserted before lines[35] is indexed, so a short list fails cleanly instead of reading out
    // of range.
    ASSERT_GE(lines.size(), 36);
    EXPECT_EQ(lines.first(), QStringLiteral("Programmstarts"));
    EXPECT_EQ(lines[1], QStringLiteral("Einzelbilder eingeladen"));
    EXPECT_EQ(lines[35], QStringLiteral("Belichtungsreihe nach rechts rotiert"));
    // The version line is built from major 1, minor 14 and build 2132, with minor padded to two
    // digits and build to five.
    EXPECT_TRUE(report.contains(QStringLiteral("V1.14.02132 - ")));
}

TEST_F(StatisticTest, TwoThreadsCountEveryReportAndLeaveACompleteFile)
{
    HDRStatistic statistic(m_strFolder);
    auto work = [&statistic] {
        for (int i = 0; i < 100; ++i) {
            statistic.HandleValue(QStringLiteral("m_iImagesSaved"), 1);
            statistic.HandleValue(QStringLiteral("m_iLargestImageLoaded"), i);
        }
    };
    std::thread batch(work);
    work();
    batch.join();
    statistic.Flush();
    // 2 threads × 100 reports each gives 200; the maximum of 0..99 is 99, so no report was lost
    // between the threads.
    EXPECT_EQ(statistic.m_iImagesSaved, 200);
    EXPECT_EQ(statistic.m_iLargestImageLoaded, 99);
    QSettings file = ini();
    // After writes from both threads the file still holds exactly the 72 keys.
    EXPECT_EQ(file.allKeys().size(), 72);
    EXPECT_EQ(file.value("m_iImagesSaved").toInt(), 200);
}

// Two instances of the program running at once count into one file: each
// write adds what that instance counted since its last write to what the file
// holds then and keeps the larger extreme, so neither instance's counts are
// lost, also at exit (the destructor's write).
TEST_F(StatisticTest, TwoInstancesAddUpTheirCountsInTheFile)
{
    auto first = std::make_unique<HDRStatistic>(m_strFolder);
    first->HandleValue(QStringLiteral("m_iProgramStarted"), 1);
    // The file now holds 1 start; the second instance reads that on construction.
    first->Flush();
    {
        HDRStatistic second(m_strFolder); // started while the first runs
        second.HandleValue(QStringLiteral("m_iProgramStarted"), 1);
        second.HandleValue(QStringLiteral("m_iImagesSaved"), 3);
        second.HandleValue(QStringLiteral("m_iLargestImageLoaded"), 24000000);
        second.HandleValue(QStringLiteral("m_iHighestPPCalcTime"), 800);
        second.Flush();
        first->HandleValue(QStringLiteral("m_iImagesSaved"), 2);
        first->HandleValue(QStringLiteral("m_iLargestImageLoaded"), 12000000);
        first->HandleValue(QStringLiteral("m_iHighestPPCalcTime"), 900);
        first->HandleValue(QStringLiteral("m_iWindowsResetted"), -1);
        // Trace: starts 1 + 1 = 2; images 3 + 2 = 5; largest max(24000000, 12000000); calc time
        // max(800, 900) = 900.
        first->Flush();
        EXPECT_EQ(first->m_iProgramStarted, 2); // the report shows the totals
        EXPECT_EQ(first->m_iImagesSaved, 5);
        EXPECT_EQ(first->m_iLargestImageLoaded, 24000000);
        second.HandleValue(QStringLiteral("m_iImagesSaved"), 1);
    } // the second ends first, its last count pending
    first->HandleValue(QStringLiteral("m_iUndoSaved"), 4);
    // The first instance's destructor writes its pending undo count of 4.
    first.reset();
    QSettings file = ini();
    EXPECT_EQ(file.allKeys().size(), 72);
    EXPECT_EQ(file.value("m_iProgramStarted").toInt(), 2);
    EXPECT_EQ(file.value("m_iImagesSaved").toInt(), 6);
    EXPECT_EQ(file.value("m_iUndoSaved").toInt(), 4);
    EXPECT_EQ(file.value("m_iWindowsResetted").toInt(), -1);
    EXPECT_EQ(file.value("m_iLargestImageLoaded").toInt(), 24000000);
    EXPECT_EQ(file.value("m_iHighestPPCalcTime").toInt(), 900);
}

TEST_F(StatisticTest, RewritesAreCoalescedAndTheTimerWritesThem)
{
    HDRStatistic statistic(m_strFolder);
    // Right after the constructor's write the next one waits for the timer.
    statistic.HandleValue(QStringLiteral("m_iImagesSaved"), 1);
    // The constructor has only just written, so this write is held for the timer and the file
    // still shows 0.
    EXPECT_TRUE(statistic.IsWritePending());
    EXPECT_EQ(ini().value("m_iImagesSaved").toInt(), 0);
    QElapsedTimer clock;
    clock.start();
    // Events are processed for up to 5 s so the timer can fire and write the 1.
    while (statistic.IsWritePending() && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(statistic.IsWritePending());
    EXPECT_EQ(ini().value("m_iImagesSaved").toInt(), 1);
}

TEST_F(StatisticTest, UnwritableFolderKeepsCountingUntilAWriteSucceeds)
{
    const QString blocked = m_strFolder + QStringLiteral("blocked");
    {
        // A plain file at the folder's path makes every write below it fail.
        QFile file(blocked); // a file where the folder should be
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    HDRStatistic statistic(blocked + QStringLiteral("/sub/"));
    statistic.HandleValue(QStringLiteral("m_iImagesSaved"), 2);
    statistic.Flush();
    EXPECT_EQ(statistic.m_iImagesSaved, 2);
    // The count stays in memory and the write stays pending after the failed Flush.
    EXPECT_TRUE(statistic.IsWritePending());
    // The folder becomes writable: the next write stores what was counted.
    ASSERT_TRUE(QFile::remove(blocked));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/sub")));
    statistic.Flush();
    EXPECT_FALSE(statistic.IsWritePending());
    EXPECT_EQ(QSettings(blocked + QStringLiteral("/sub/statistic.ini"), QSettings::IniFormat).value("m_iImagesSaved").toInt(),
              2);
}

// The file on a disk that fills up (1 MB tmpfs, 0 to 12 KB left), a file of
// about 5 KB that keeps another version's keys: a write either stores the whole
// file or leaves the old one byte-identical and stays pending. Plain QSettings
// reported success for a file cut to 4 KB.
TEST_F(StatisticTest, FullDiskNeverLeavesATruncatedFile)
{
    // A 1 MB tmpfs; the test is skipped where none can be mounted.
    CSmallDisk disk("1m");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString folder = disk.root() + QLatin1Char('/');
    const QString file = folder + QStringLiteral("statistic.ini");
    int pending = 0;
    // Four rounds, with 0, 4096, 8192 and 12288 bytes left free.
    for (qint64 free = 0; free <= 12288; free += 4096) {
        SCOPED_TRACE(testing::Message() << free << " bytes free");
        QFile::remove(disk.path(QStringLiteral("filler")));
        QFile::remove(file);
        {
            QSettings old(file, QSettings::IniFormat);
            // 200 extra keys push the old file past 4096 bytes, as the assert below requires.
            for (int i = 0; i < 200; ++i)
                old.setValue(QStringLiteral("Extra/key%1").arg(i), QStringLiteral("kept %1").arg(i));
        }
        HDRStatistic statistic(folder);
        // The constructor's write succeeded while the disk still had room.
        ASSERT_FALSE(statistic.IsWritePending());
        const QByteArray before = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        ASSERT_GT(before.size(), 4096);
        ASSERT_TRUE(disk.leaveFree(free));
        // Compared after the write, so a failed write must leave no extra file on the disk.
        const QStringList entries = disk.entries();
        statistic.HandleValue(QStringLiteral("m_iImagesSaved"), 2);
        statistic.Flush();
        if (statistic.IsWritePending()) {
            ++pending;
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), before);
        } else {
            QSettings back(file, QSettings::IniFormat);
            EXPECT_EQ(back.value(QStringLiteral("m_iImagesSaved")).toInt(), 2);
            EXPECT_EQ(back.value(QStringLiteral("Extra/key199")).toString(), QStringLiteral("kept 199"));
        }
        EXPECT_EQ(disk.entries(), entries);
        QFile::remove(disk.path(QStringLiteral("filler")));
        // With the filler gone there is room, and Flush must complete the pending write.
        statistic.Flush(); // with room again the pending write is done
        EXPECT_FALSE(statistic.IsWritePending());
    }
    // At least one round must take the failure path, or the round-trip above was never exercised.
    EXPECT_GT(pending, 0);
}

TEST_F(StatisticTest, OwnedStatisticIsTheDocumentsSinkUntilItsOwnerGoes)
{
    auto* owner = new QObject();
    HDRStatistic* statistic = HDRStatistic::CreateOwned(owner, m_strFolder);
    // 5000000000 is larger than an int and is stored as INT_MAX.
    CSeriesSeams::HandleStatistic(QStringLiteral("m_iLargestImageLoaded"), 5000000000LL);
    EXPECT_EQ(statistic->m_iLargestImageLoaded, INT_MAX);
    delete owner; // writes and unregisters
    EXPECT_EQ(ini().value("m_iLargestImageLoaded").toInt(), INT_MAX);
    // After the owner is gone the report must go nowhere: no counter receives it.
    CSeriesSeams::HandleStatistic(QStringLiteral("m_iLargestImageLoaded"), 1); // goes nowhere
}

TEST_F(StatisticTest, WindowShowsTheCountersOfEachShowingAndChangesNothing)
{
    HDRStatistic statistic(m_strFolder);
    HDRStatisticWindow window(nullptr, &statistic);
    // The browser is 600 × 600 and stays empty until the window is first shown.
    EXPECT_EQ(window.m_pTextBrowser->size(), QSize(600, 600));
    EXPECT_TRUE(window.m_pTextBrowser->toPlainText().isEmpty());
    window.show();
    EXPECT_TRUE(window.m_pTextBrowser->toPlainText().contains(QStringLiteral("Programmstarts: 0")));
    window.m_pExitButton->click();
    EXPECT_FALSE(window.isVisible());

    statistic.HandleValue(QStringLiteral("m_iProgramStarted"), 1);
    statistic.Flush();
    // Hash taken after a Flush, so showing and closing the window can be shown to write nothing.
    const QByteArray before = fileHash();
    window.show();
    EXPECT_TRUE(window.m_pTextBrowser->toPlainText().contains(QStringLiteral("Programmstarts: 1")));
    window.close();
    EXPECT_FALSE(window.isVisible());
    statistic.Flush();
    EXPECT_EQ(fileHash(), before);
    // The size follows the contents and is fixed.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
}

// A rewrite of the file killed at any instant, with another version's keys
// in it: the next start reads the old counts or the new ones, and the other
// keys stay.
TEST_F(StatisticTest, ARewriteKilledAtAnyInstantLeavesTheOldOrTheNewCounts)
{
    // Removes the file and writes 7 plus 200 extra keys; the QSettings destructor writes them out
    // when the lambda returns.
    auto writeOld = [&] {
        QFile::remove(iniFile());
        QSettings old(iniFile(), QSettings::IniFormat);
        old.setValue(QStringLiteral("m_iImagesSaved"), 7);
        for (int i = 0; i < 200; ++i)
            old.setValue(QStringLiteral("Extra/key%1").arg(i), QStringLiteral("kept %1").arg(i));
    };
    writeOld();
    HDRStatistic statistic(m_strFolder);
    ASSERT_EQ(statistic.Value(QStringLiteral("m_iImagesSaved")), 7);
    const auto count = [&] {
        statistic.HandleValue(QStringLiteral("m_iImagesSaved"), 5);
        statistic.Flush();
    };
    // The length of the whole count-and-flush, found through RunKilledAfter; a negative result
    // fails the assert.
    const long long length = WholeSaveLength([&](long long us) { return RunKilledAfter(count, us); });
    ASSERT_GE(length, 0);
    int olds = 0;
    int news = 0;
    // Forty kill points with a fixed seed, so runs repeat the same instants.
    for (const long long at : KillInstants(length, 40, 20261216u)) {
        SCOPED_TRACE(testing::Message() << "killed after " << at << " us of " << length);
        writeOld();
        ASSERT_TRUE(RunKilledAfter(count, at));
        HDRStatistic next(m_strFolder);
        const int value = next.Value(QStringLiteral("m_iImagesSaved"));
        // 7 is the old count and 7 + 5 = 12 the new; any other value fails the test.
        if (value == 7)
            ++olds;
        else if (value == 12)
            ++news;
        else
            ADD_FAILURE() << "read " << value;
        EXPECT_EQ(ini().value(QStringLiteral("Extra/key199")).toString(), QStringLiteral("kept 199"));
    }
    // Both outcomes must occur, so the kills land both before and after the new file replaces the
    // old one.
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
}

} // namespace
