#pragma once
// The central preview: the current picture (always a finished pixmap from the
// main window) in a panning scroll area at 5..1000 %, with the image toolbar's
// mode, zoom and orientation buttons and a status bar of size, camera, mouse
// position and pixel colour. The label inside draws the picture, a navigator
// while panning, the playback overlay and a 7 x 7 magnifier.

#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QScrollArea>
#include <QString>
#include <QWidget>

class HDRSlider;
class QAction;
class QPushButton;
class QToolBar;
class _QPreviewLabel;

class _QScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit _QScrollArea(QWidget* parent) : QScrollArea(parent) {}
    ~_QScrollArea() override = default;
    bool IsPanning() const { return m_bPanning; }

signals:
    void cursorDrag(qint32 dx, qint32 dy, quint32 hStart, quint32 vStart);
    void sizeUpdated();
    void drawQuit(); // never emitted
    void doubleClick();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPoint m_ptPressPos;
    int m_iPressH = 0;
    int m_iPressV = 0;
    bool m_bPanning = false;
};

class _QPreviewLabel : public QLabel {
    Q_OBJECT
public:
    explicit _QPreviewLabel(QWidget* scrollArea);
    ~_QPreviewLabel() override;

    // The pixmap pixel drawn at a widget position (_gui::ShownPixelToPixmap
    // along each side; the paint draws by the same rule).
    QPoint PixmapPixel(const QPointF& pos) const;
    QLabel* Magnifier() const { return m_pMagnifier; }
    int AnimationFrame() const { return m_iAnimationFrame; }
    // Reports the pixel under a resting pointer as a move there would; false
    // when the pointer is not over the picture.
    bool ReportPointer();

signals:
    void moveSignal(QPoint pixel, QRgb colour);
    void leaveSignal();
    void wheelZoom(qint32 delta, QPoint pixel);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateMagnifier(const QPixmap& pm, int px, int py);
    // Below and right of the pointer, or above and left of it where the
    // pointer's screen ends, so that the whole magnifier stays in sight.
    QPoint MagnifierPlace(const QPoint& pointer) const;
    void PaintPicture(QPainter& painter, const QPixmap& pm, const QRect& area);
    void PaintNavigator(QPainter& painter, const QPixmap& pm);
    void PaintPlaybackOverlay(QPainter& painter);

    _QScrollArea* m_pScrollArea;
    QLabel* m_pMagnifier;
    int m_iAnimationFrame = 0;
    QImage m_imgFilmStrip;
    // The pixels of the pixmap on show, taken once per pixmap for the paint.
    QImage m_imgShown;
    qint64 m_llShownKey = 0;
};

class QHBoxLayout;

class HDRImagePreview : public QWidget {
    Q_OBJECT
public:
    HDRImagePreview(QWidget* parent, QToolBar* toolBar, QToolBar* secondToolBar);
    ~HDRImagePreview() override;

    void SetPixmap(const QPixmap& pixmap);
    void Clear();
    // A notice about the open photograph (a damaged file) in the status bar,
    // between the file's data and the pixel readout; it stays until it is
    // replaced (the next load) or cleared with an empty list. Several notices
    // share the line; the tooltip lists each on its own line.
    void SetNotices(const QStringList& notices);
    void SetRefreshButtonEnabled(bool enabled);
    void SetNextRefreshButtonEnabledIgnore(bool ignore) { m_bIgnoreNextRefreshEnable = ignore; }
    bool GetRefreshButtonEnabled() const;
    void SetInitialButtonState();
    void SetPreviewButtonVisible(bool visible);
    void EnableShowLimits();
    void DisableShowLimits();
    void EnableShowHeatmap() {}
    void DisableShowHeatmap() {}
    void SetIsHistogram(bool histogram);
    void SetDisplayText(const QString& text) { m_strDisplayText = text; }
    void SetRadiusText(const QString& text) { m_strRadiusText = text; }
    // The scroll area's size (the visible part of the picture).
    QSize GetScrollAreaSize() const;

    QPushButton* m_pPreviewModeButton = nullptr;
    QPushButton* m_pAdditionalButton = nullptr;
    bool m_bIsHistogram = false;
    bool m_bFrameFromImage = false;
    QString m_strDisplayText;

    // Parts, for the main window and tests.
    QPushButton* RealTimeButton() const { return m_pRealTimeButton; }
    QPushButton* RefreshButton() const { return m_pRefreshButton; }
    QPushButton* BorderPixelButton() const { return m_pBorderPixelButton; }
    QPushButton* FitButton() const { return m_pFitButton; }
    QPushButton* ActualSizeButton() const { return m_pActualSizeButton; }
    HDRSlider* ZoomSlider() const { return m_pZoomSlider; }
    _QScrollArea* ScrollArea() const { return m_pScrollArea; }
    _QPreviewLabel* PreviewLabel() const { return m_pPreviewLabel; }
    // The status bar: the photograph's name (the full name in its tooltip),
    // its size, its ISO speed and camera.
    QLabel* NameLabel() const { return m_pNameLabel; }
    QLabel* SizeLabel() const { return m_pSizeLabel; }
    QLabel* InfoLabel() const { return m_pInfoLabel; }
    QLabel* NoticeLabel() const { return m_pNoticeLabel; }
    QLabel* PositionLabel() const { return m_pPositionLabel; }
    QLabel* RedLabel() const { return m_pRedLabel; }
    int ZoomValue() const;
    QString RadiusText() const { return m_strRadiusText; }

signals:
    void showLimitsClicked();
    void geometryClicked();
    void showHeatmapClicked();
    void alignScrollClicked();
    void alignRotateClicked();
    void alignZoomClicked();
    void alignDetailClicked();
    void alignMikroClicked();
    void weightSliderUpdated();
    void brushSliderUpdated();

public slots:
    void zoomInClicked();
    void zoomOutClicked();
    void actualSizeClicked();
    void fitToScreenClicked();
    void fitToScreenResize();
    void wheelZoom(qint32 delta, QPoint pixel);
    void cursorDrag(qint32 dx, qint32 dy, quint32 hStart, quint32 vStart);
    void doubleClick();
    void previewModeToggled(bool on);
    void realTimeModeToggled(bool on);
    void sliderValueUpdated();
    void resizeLabel(bool keepPosition = true);
    void updateFrameColor(bool fromImage);
    void updateShowLimits();
    void updateMirror();
    void updateFlip();
    void updateRotateLeft();
    void updateRotateRight();
    void updateStatusBar(QPoint pixel, QRgb colour);
    void clearStatusBar();
    void additionalButtonToggled(bool on);

private:
    void SetZoom(int value);
    void Orientation(const char* key, int operation);
    // The photograph's name, size and camera within the status bar's width
    // beside the pointer's readout: where they do not fit whole, the name
    // is shortened first (to a short file name's width), then the size, then
    // ISO speed and camera, then the name further, each cut one with its
    // whole text in its tooltip. They never hold the status bar, and so the
    // window, wider than it is.
    void fitStatusTexts();
    // The least widths of the pointer's caption and readout: the same with
    // the pointer on the picture or off it, wherever it is on the picture
    // (the readout as wide as the picture's widest position).
    void holdStatusWidths();

    QAction* m_pPreviewModeAction = nullptr;
    QPushButton* m_pRealTimeButton = nullptr;
    QPushButton* m_pRefreshButton = nullptr;
    bool m_bIgnoreNextRefreshEnable = false;
    unsigned char m_ucFrameRGB[3] = {46, 46, 46};
    QPushButton* m_pBorderPixelButton = nullptr;
    QAction* m_pBorderPixelAction = nullptr;
    HDRSlider* m_pZoomSlider = nullptr;
    QPushButton* m_pActualSizeButton = nullptr;
    QPushButton* m_pFitButton = nullptr;
    QWidget* m_pAdditionalPlaceholder = nullptr;
    QAction* m_pAdditionalPlaceholderAction = nullptr;
    QPushButton* m_pMirrorButton = nullptr;
    QPushButton* m_pFlipButton = nullptr;
    QPushButton* m_pRotateLeftButton = nullptr;
    QPushButton* m_pRotateRightButton = nullptr;
    _QScrollArea* m_pScrollArea = nullptr;
    _QPreviewLabel* m_pPreviewLabel = nullptr;
    int m_iImageWidth = -1;
    int m_iImageHeight = -1;
    QHBoxLayout* m_pStatusRow = nullptr;
    QHBoxLayout* m_pStatusLeft = nullptr;
    QHBoxLayout* m_pStatusRight = nullptr;
    QLabel* m_pNameLabel = nullptr;
    QLabel* m_pSizeLabel = nullptr;
    QLabel* m_pInfoLabel = nullptr;
    QLabel* m_pNoticeIcon = nullptr;
    QLabel* m_pNoticeLabel = nullptr;
    QLabel* m_pPositionCaptionLabel = nullptr;
    QLabel* m_pPositionLabel = nullptr;
    QLabel* m_pRedLabel = nullptr;
    QLabel* m_pGreenLabel = nullptr;
    QLabel* m_pBlueLabel = nullptr;
    QLabel* m_pSwatchLabel = nullptr;
    QString m_strRadiusText;
};

extern HDRImagePreview* g_pHDRImagePreview;
extern _QPreviewLabel* g_pPreviewImage;
