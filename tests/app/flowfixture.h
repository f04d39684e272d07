#pragma once
// The fixture of the tests that follow a photographer's work through the
// real main window: every dialog is answered by the test (else rejected),
// closing a project never asks, and the test has a folder of its own.

#include "appfixture.h"

#include "engine/core/tables.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/mainwindow/presettimerstophelper.h"
#include "ui/mainwindow/resultsaveformat.h"
#include "ui/toolkit/modalhook.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>

class WindowFlowTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        MP_fillLookupTables();
        HDRPresetTimerStopHelper::m_uiRefCnt = 0;
        ASSERT_TRUE(m_Dir.isValid());
        _gui::SetModalHook([](QWidget*) { return int(QDialog::Rejected); });
        MP_UI_SetAskForSaveProjectMode(0);
    }
    void TearDown() override
    {
        QFile::remove(ResultSaveFormat::IniPath()); // the remembered dialog folder
        AppTest::TearDown();
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    QTemporaryDir m_Dir;
};
