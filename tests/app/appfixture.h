#pragma once
// Common state of the application tests: the engine's settings at start,
// the build's application folder, no "options.ini", "language.ini" or
// "stylecode.ini", no options singleton, and a modal hook that fails the test
// on any prompt it did not expect (a test replaces it to answer one).

#include "document/documentseams.h"
#include "document/series/seriesseams.h"
#include "engine/MP_calc.h"
#include "platform/userpaths.h"
#include "ui/options/apppaths.h"
#include "ui/options/options.h"
#include "ui/toolkit/modalhook.h"
#include "ui/toolkit/styleengine.h"
#include "ui/toolkit/toolkitseams.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <sstream>

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        m_pOldCout = std::cout.rdbuf(m_Log.rdbuf());
    }
    void TearDown() override
    {
        std::cout.rdbuf(m_pOldCout);
        reset();
    }

    static void reset()
    {
        MP_ResetSettingsToInitial();
        MP_UI_SetIdealThreadCount(4);
        lumivex::SetApplicationFolder(QStringLiteral(LUMIVEX_APP_DIR));
        const QString user = lumivex::platform::userSettingsFolder();
        for (const char* name : {"options.ini", "language.ini", "stylecode.ini", "oem.ini"})
            QFile::remove(user + QLatin1String(name));
        CStyleEngine::instance().SetStyle(CStyleEngine::kDefaultStyleCode, CStyleEngine::kDefaultStyleColor,
                                          CStyleEngine::kDefaultStyleBorder);
        COptions::destroy();
        // The document reads the options' preview and realtime flags, as
        // main wires it.
        CDocumentSettings::SetPreviewModeSource(COptions::getInstance());
        CSeriesSeams::SetRealTimeModeSource(COptions::getInstance());
        _gui::SetModalHook([](QWidget* prompt) {
            ADD_FAILURE() << "unexpected prompt " << (prompt ? prompt->metaObject()->className() : "null");
            return int(QDialog::Rejected);
        });
        ToolkitSeams::SetMainWindow(nullptr);
        ToolkitSeams::SetInfoDock(nullptr);
    }

    // The interface in the given language (a locale such as "en_GB"), as a
    // start with that choice has it: the program's and Qt's translations.
    static void ChooseLanguage(const char* locale)
    {
        RemoveTranslations();
        COptions* options = COptions::getInstance();
        options->SetLocale(QLatin1String(locale));
        options->init();
        options->InstallTranslators(qApp);
    }
    static void RemoveTranslations()
    {
        QCoreApplication::removeTranslator(&COptions::getInstance()->m_translator);
        QCoreApplication::removeTranslator(&COptions::getInstance()->m_qtTranslator);
    }

    // A landscape photograph of the given size saved at path: a sky gradient
    // over a darker, textured ground.
    static bool SaveLandscape(const QString& path, int width = 600, int height = 400)
    {
        QImage image(width, height, QImage::Format_RGB32);
        const int horizon = height * 3 / 5;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, y < horizon ? qRgb(90 + y / 4, 140 + y / 5, 230 - y / 6)
                                                 : qRgb(60 + (x * 7 + y * 3) % 50, 80 + (x ^ y) % 40, 40 + x % 30));
        return image.save(path);
    }

    std::ostringstream m_Log;
    std::streambuf* m_pOldCout = nullptr;
};
