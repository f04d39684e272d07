// Test entry of the application suite: offscreen platform, HOME in a fresh
// temporary folder, the application object of the program, the "silk" icon
// theme and an explicit engine thread count.

#include "app/hdrapplication.h"
#include "document/files/resultimagewriter.h"
#include "engine/MP_calc.h"
#include "ui/toolkit/resourceinit.h"

#include <QDateTime>
#include <QIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include <malloc.h>

int main(int argc, char** argv)
{
    // One heap for every thread, so that a step held to a given address
    // space (tests/lowmemory.h) cannot grow into room another heap reserved.
    mallopt(M_ARENA_MAX, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    HDRApplication app(argc, argv);
    LumivexInitResources();
    QIcon::setThemeName(QStringLiteral("silk"));
    ::testing::InitGoogleTest(&argc, argv);
    MP_ResetSettingsToInitial();
    MP_UI_SetIdealThreadCount(4);
    // Results state their save time: one fixed time, so that two saves of one
    // picture a second apart still give the same bytes.
    ResultImageWriter::SetSaveTimeForTesting(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    return RUN_ALL_TESTS();
}
