// Where a drop lands in the program as it is built (events sent through the
// application, which passes a refused drag up to the parents): over the
// window's panels a dragged photograph reaches the main window, and a folder
// dropped on a path field of the batch window becomes that field's path.

#include "appfixture.h"

#include "app/windowfactory.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/tools/hdrbatchwindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QUrl>

#include <memory>

namespace {

class DropTargetTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        _gui::SetModalHook([](QWidget*) { return int(QDialog::Rejected); });
        window = std::make_unique<HDRMainWindow>(-1, QString(), &factory);
    }
    void TearDown() override
    {
        window.reset();
        AppTest::TearDown();
    }
    // A drag as file managers offer it: the addresses and, as text, the first one.
    static void fill(QMimeData& data, const QList<QUrl>& urls)
    {
        data.setUrls(urls);
        data.setText(urls.first().toString());
    }
    static bool enter(QWidget* target, QMimeData* data)
    {
        QDragEnterEvent event(QPoint(2, 2), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        event.ignore();
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    static bool drop(QWidget* target, QMimeData* data)
    {
        QDropEvent event(QPointF(2, 2), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        event.ignore();
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }

    QTemporaryDir m_Dir;
    CAppWindowFactory factory;
    std::unique_ptr<HDRMainWindow> window;
};

} // namespace

// The start page's text and the information panel cover most of the window
// before and after a photograph opens; their read-only texts refuse the drag,
// which passes up to the window: a photograph dragged over them is the
// window's drop.
TEST_F(DropTargetTest, APhotographDraggedOverTheWindowsTextsReachesTheWindow)
{
    QMimeData data;
    fill(data, {QUrl::fromLocalFile(m_Dir.filePath(QStringLiteral("gone.jpg")))});
    int texts = 0;
    for (QTextBrowser* text : window->findChildren<QTextBrowser*>()) {
        if (text->window() != window.get())
            continue; // a floating panel or a dialog of its own
        ++texts;
        QWidget* dock = text;
        while (dock->parentWidget() && !dock->inherits("QDockWidget"))
            dock = dock->parentWidget();
        EXPECT_TRUE(enter(text->viewport(), &data)) << dock->objectName().toStdString();
        EXPECT_TRUE(drop(text->viewport(), &data)) << dock->objectName().toStdString();
    }
    EXPECT_GT(texts, 0);
}

// A folder dropped on the source or target field of the batch window becomes
// the field's path (a photograph stands for its folder); an address of
// another machine is refused and the path stays.
TEST_F(DropTargetTest, AFolderDroppedOnABatchPathFieldBecomesItsPath)
{
    auto* batch = dynamic_cast<HDRBatchWindow*>(window->m_pBatchWindow);
    ASSERT_NE(batch, nullptr);
    const QString folder = m_Dir.filePath(QStringLiteral("Urlaub 2024"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString inside = m_Dir.filePath(QStringLiteral("Urlaub 2024/IMG_0001.jpg"));
    {
        QFile file(inside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString before = m_Dir.path();
    struct Case {
        const char* what;
        QUrl url;
        bool taken;
        QString path;
    } cases[] = {
        {"a folder", QUrl::fromLocalFile(folder), true, folder},
        {"a folder with a trailing slash", QUrl::fromLocalFile(folder + QLatin1Char('/')), true, folder},
        {"a photograph", QUrl::fromLocalFile(inside), true, folder},
        {"a web address", QUrl(QStringLiteral("https://example.invalid/photos/")), false, before},
        {"a vanished folder", QUrl::fromLocalFile(m_Dir.filePath(QStringLiteral("gone"))), false, before},
    };
    for (QLineEdit* field : {batch->m_pTargetPathEdit, batch->m_pSourcePathEdit}) {
        for (const Case& c : cases) {
            field->setText(before);
            field->setCursorPosition(3);
            QMimeData data;
            fill(data, {c.url});
            EXPECT_EQ(enter(field, &data), c.taken) << c.what;
            EXPECT_EQ(drop(field, &data), c.taken) << c.what;
            EXPECT_EQ(field->text(), c.path) << c.what;
        }
    }

    // Under the progress window of a running batch the fields take nothing.
    QDialog progress(batch);
    progress.setModal(true);
    progress.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &progress);
    QMimeData data;
    fill(data, {QUrl::fromLocalFile(folder)});
    batch->m_pTargetPathEdit->setText(before);
    EXPECT_FALSE(enter(batch->m_pTargetPathEdit, &data));
    EXPECT_FALSE(drop(batch->m_pTargetPathEdit, &data));
    EXPECT_EQ(batch->m_pTargetPathEdit->text(), before);
    progress.hide();
    batch->stopImageLoading();
}
