// Where a drop lands in the program as it is built: over the window's panels
// a dragged photograph reaches the main window, and a folder dropped on a
// path field of the batch window becomes that field's path.

#include "appfixture.h"

#include "app/windowfactory.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/tools/hdrbatchwindow.h"

#include <QCoreApplication>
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
    // The widget the toolkit hands a drag over `widget` to: the first one up
    // its parents that takes drops, not past its window.
    static QWidget* dropTarget(QWidget* widget)
    {
        while (widget && !widget->acceptDrops() && !widget->isWindow())
            widget = widget->parentWidget();
        return widget && widget->acceptDrops() ? widget : nullptr;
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
    QString photo(const QString& name)
    {
        QFile file(m_Dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return file.fileName();
    }

    QTemporaryDir m_Dir;
    CAppWindowFactory factory;
    std::unique_ptr<HDRMainWindow> window;
};

} // namespace

// The start page's text, the information panel and the EXIF panel cover most
// of the window before and after a photograph opens: a photograph dragged
// over them is the window's drop, not a refused one.
TEST_F(DropTargetTest, APhotographDraggedOverTheWindowsTextsReachesTheWindow)
{
    QMimeData data;
    fill(data, {QUrl::fromLocalFile(photo(QStringLiteral("street.jpg")))});
    const QList<QTextBrowser*> texts = window->findChildren<QTextBrowser*>();
    ASSERT_FALSE(texts.isEmpty());
    for (QTextBrowser* text : texts) {
        if (text->window() != window.get())
            continue; // a floating panel or a dialog of its own
        QWidget* ancestor = text;
        while (ancestor->parentWidget() && !ancestor->inherits("QDockWidget"))
            ancestor = ancestor->parentWidget();
        const std::string where = ancestor->objectName().toStdString();
        QWidget* target = dropTarget(text->viewport());
        EXPECT_EQ(target, window.get()) << where;
        if (target)
            EXPECT_TRUE(enter(target, &data)) << where;
    }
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
    batch->stopImageLoading();
}
