// The program under a German system locale. Its application object takes
// the user's locale for the C library as well (as every Qt program does); the
// image library then prints and writes numbers with a decimal comma unless
// the program keeps numbers in the C notation. The check runs in a child
// process of this suite started under "de_DE.UTF-8", built for the test with
// localedef into a folder of its own, so that the application object is made
// under that locale just as at the program's start.

#include "appfixture.h"

#include "document/series/exposure.h"
#include "document/files/resultimagewriter.h"
#include "tests/document/exifwriter.h"
#include "ui/toolkit/hdrprogresswindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <FreeImage.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kChildMark = "LUMIVEX_GERMAN_LOCALE_CHILD";

class SystemLocaleTest : public AppTest {};

// What the child checks, under the German locale.
void checkUnderTheGermanLocale(const QString& folder)
{
    // The locale took: the application object set the user's locale, of
    // which the program keeps everything but the numbers.
    const char* monetary = std::setlocale(LC_MONETARY, nullptr);
    ASSERT_NE(monetary, nullptr);
    ASSERT_STREQ(monetary, "de_DE.UTF-8") << "the German locale did not take in the child";
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");

    // Camera data the image library prints: the GPS position is read from
    // seconds with hundredths ("12.34"), the exposure time stays a fraction.
    FIBITMAP* photo = FreeImage_Allocate(64, 32, 24);
    ASSERT_NE(photo, nullptr);
    ASSERT_TRUE(attachExifRaw(photo, standardExifBlock(1)));
    const QString jpeg = folder + QStringLiteral("/gps.jpg");
    ASSERT_TRUE(FreeImage_Save(FIF_JPEG, photo, QFile::encodeName(jpeg).constData(), JPEG_QUALITYSUPERB));
    FreeImage_Unload(photo);
    CExposure exposure;
    exposure.SetFilePath(jpeg);
    const QMap<unsigned, QString>& tables = exposure.GetExif();
    EXPECT_EQ(exposure.GetGPSNSvalue(), QStringLiteral("N48.1368"));
    EXPECT_EQ(exposure.GetGPSWEvalue(), QStringLiteral("E120.501"));
    EXPECT_FLOAT_EQ(exposure.m_fExposureTime, 10.0f / 2503.0f);
    EXPECT_TRUE(tables.value(FIMD_EXIF_GPS).contains(QStringLiteral(":12.34<"))) << tables.value(FIMD_EXIF_GPS).toStdString();

    // A 32-bit result as .pfm: its scale line is "-1.000000", which every
    // reader takes; "-1,000000" is no number for them.
    const int w = 6, h = 4;
    std::vector<uint16_t> rgb48(size_t(w) * h * 3, 0x8000);
    const QString pfm = folder + QStringLiteral("/result.pfm");
    bool saved = false;
    {
        HDRProgressThread guard(5, 3600 * 1000);
        HDRProgressThread::OpenCategory(4, false);
        saved = ResultImageWriter::SaveImageFile(pfm, rgb48.data(), 100, false, w, h, QString(), nullptr);
    }
    ASSERT_TRUE(saved);
    QFile file(pfm);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(17), QByteArray("PF\n6 4\n-1.000000\n"));
}

} // namespace

TEST_F(SystemLocaleTest, AGermanSystemLocaleChangesNoNumberOfCameraDataOrResults)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    if (qEnvironmentVariableIsSet(kChildMark)) {
        checkUnderTheGermanLocale(folder.path());
        return;
    }

    // The German locale, compiled for this run only.
    const QString locales = folder.filePath(QStringLiteral("locales"));
    ASSERT_TRUE(QDir().mkpath(locales));
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                     locales + QStringLiteral("/de_DE.UTF-8")});
    ASSERT_TRUE(localedef.waitForFinished(120000)) << "localedef (Debian package libc-bin, data in locales) did not run";
    ASSERT_TRUE(QFile::exists(locales + QStringLiteral("/de_DE.UTF-8/LC_NUMERIC")))
        << localedef.readAllStandardError().constData();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildMark), QStringLiteral("1"));
    env.insert(QStringLiteral("LOCPATH"), locales);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SystemLocaleTest.AGermanSystemLocaleChangesNoNumberOfCameraDataOrResults")});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();
}
