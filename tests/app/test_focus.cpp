// Where the keyboard is: with the keyboard alone nothing showed which control
// had the focus, under the dark and the light style alike, and Tab passed the
// preset tiles' pictures to reach only their small buttons. Every control
// that Tab reaches now shows a mark while it has the focus, and a tile's
// picture takes the focus and applies its preset with Enter or Space.

#include "appfixture.h"

#include "app/windowfactory.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/postprocessing/hdrpresetgroupbox.h"
#include "ui/postprocessing/hdrpresetsdockwidget.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/hdrexposurelabel.h"
#include "ui/toolkit/textcontrast.h"

#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>

namespace {

class FocusTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        MP_UI_SetCalcForceMode(1);
        ASSERT_TRUE(SaveLandscape(m_Photos.filePath(QStringLiteral("harbour.png"))));
    }
    void TearDown() override
    {
        m_pWindow.reset();
        AppTest::TearDown();
    }
    // The main window with a photograph, in the post-processing stage, active.
    void Open(int style)
    {
        CStyleEngine::instance().StyleCodeToFolderSettings(style, CStyleEngine::kDefaultStyleColor, true);
        m_pWindow = std::make_unique<HDRMainWindow>(-1, QString(), &m_Factory);
        m_pWindow->resize(1400, 860);
        m_pWindow->show();
        m_pWindow->InterpretReceivedMessage(m_Photos.filePath(QStringLiteral("harbour.png")));
        m_pWindow->activateWindow();
        QApplication::processEvents();
    }
    QList<HDRPresetGroupBox*> Tiles() const
    {
        QList<HDRPresetGroupBox*> tiles;
        auto* dock = dynamic_cast<HDRPresetsDockWidget*>(m_pWindow->m_pPresetsDock);
        if (!dock)
            return tiles;
        for (HDRPresetGroupBox* tile : dock->m_PresetGroupBoxes)
            if (tile->isVisibleTo(m_pWindow.get()))
                tiles << tile;
        return tiles;
    }
    static void Press(QWidget* widget, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
        QApplication::processEvents();
    }

    QTemporaryDir m_Photos;
    QString m_Dir = QString::fromLocal8Bit(qgetenv("LUMIVEX_RENDER_DIR"));
    CAppWindowFactory m_Factory;
    std::unique_ptr<HDRMainWindow> m_pWindow;
};

// Pixels of two pictures of the same widget that differ clearly (a contrast
// ratio of 2.5 or more between the two).
int ClearlyChanged(const QImage& before, const QImage& after)
{
    if (before.size() != after.size())
        return before.width() * before.height();
    int changed = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (_gui::ContrastRatio(QColor(before.pixel(x, y)), QColor(after.pixel(x, y))) >= 2.5)
                ++changed;
    return changed;
}

QString Name(const QWidget* widget)
{
    QStringList names;
    for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget())
        names.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    return names.join(QLatin1Char('/'));
}

} // namespace

// Every control Tab reaches in the main window (post-processing stage, with
// its docks) is grabbed without and with the focus: the focused picture must
// differ clearly along at least one side's length.
TEST_F(FocusTest, EveryControlTabReachesShowsTheFocusInBothStyles)
{
    for (const auto& [style, code] : {std::pair{"dark", 0}, std::pair{"light", 3}}) {
        SCOPED_TRACE(style);
        Open(code);
        ASSERT_NE(m_pWindow->m_pExposureSeries, nullptr);
        QList<QWidget*> stops;
        for (QWidget* w = m_pWindow->nextInFocusChain(); w && w != m_pWindow.get(); w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(m_pWindow.get()) &&
                w->window() == m_pWindow.get() && w->width() > 4 && w->height() > 4 && !w->focusProxy())
                stops << w;
        ASSERT_GT(stops.size(), 20);
        QStringList unmarked;
        for (QWidget* w : stops) {
            if (QWidget* focused = QApplication::focusWidget())
                focused->clearFocus();
            QApplication::processEvents();
            const QImage before = w->grab().toImage();
            w->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            if (!w->hasFocus())
                continue; // refused it (the offscreen window may not be active)
            const QImage after = w->grab().toImage();
            const int needed = std::min(w->width(), w->height());
            const int changed = ClearlyChanged(before, after);
            if (changed < needed) {
                unmarked << QStringLiteral("%1 (%2 of %3 px)").arg(Name(w)).arg(changed).arg(needed);
                if (!m_Dir.isEmpty()) {
                    before.save(QStringLiteral("%1/unmarked_%2_%3_before.png").arg(m_Dir, QLatin1String(style)).arg(unmarked.size()));
                    after.save(QStringLiteral("%1/unmarked_%2_%3_after.png").arg(m_Dir, QLatin1String(style)).arg(unmarked.size()));
                }
            }
        }
        EXPECT_TRUE(unmarked.isEmpty()) << unmarked.size() << " of " << stops.size() << " without a focus mark:\n"
                                        << qPrintable(unmarked.join(QLatin1Char('\n')));
        m_pWindow.reset();
    }
}

// Tab goes from one tile's picture through its buttons to the next tile's
// picture; Enter and Space there apply that preset, as a click does.
TEST_F(FocusTest, TabReachesThePresetTilesAndEnterOrSpaceAppliesThem)
{
    Open(0);
    const QList<HDRPresetGroupBox*> tiles = Tiles();
    ASSERT_GE(tiles.size(), 3);
    tiles[0]->m_pLabel->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(tiles[0]->m_pLabel->hasFocus());
    for (int next : {1, 2}) {
        SCOPED_TRACE(next);
        int presses = 0;
        while (QApplication::focusWidget() != tiles[next]->m_pLabel && presses < 12) {
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr) << "the keyboard focus was lost after " << presses << " presses of Tab";
            Press(focused, Qt::Key_Tab);
            ++presses;
        }
        ASSERT_EQ(QApplication::focusWidget(), tiles[next]->m_pLabel) << "after " << presses << " presses of Tab";
        EXPECT_NE(m_pWindow->m_pPostProcessing, tiles[next]->m_pPostProcessing);
        Press(tiles[next]->m_pLabel, next == 1 ? Qt::Key_Return : Qt::Key_Space);
        EXPECT_EQ(m_pWindow->m_pPostProcessing, tiles[next]->m_pPostProcessing);
        EXPECT_TRUE(tiles[next]->IsSelected());
        EXPECT_FALSE(tiles[0]->IsSelected());
        tiles[0]->SetLabelHighlight(false);
    }
    // Back with Shift+Tab, through the buttons again.
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    QApplication::sendEvent(tiles[2]->m_pLabel, &back);
    EXPECT_NE(QApplication::focusWidget(), tiles[2]->m_pLabel);
}
