#pragma once
// The tool docks and windows as the main window sees them: the exposure-series
// dock, the information, EXIF and histogram docks, the usage counters and the
// batch window.
//
// The main window reaches the windows other parts of the program build
// through narrow interfaces like these, made by its window factory. A window
// that is not built yet is null and every call on it is skipped.

#include "document/loader/imageloader.h"
#include "ui/toolkit/toolkitseams.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class CExposure;
class CExposureSeries;
class IOptionsWindow;
class QDockWidget;
class QObject;
class QPixmap;

// The docks' signals reach the main window through the Connect... methods of
// these interfaces: each connects the dock's signal of that name to the slot,
// with the receiver as the connection's context (the connection ends with
// it). A stand-in without the signal keeps the default, which connects
// nothing; the real docks override them.

// The exposure-series dock (HDRExposureSeriesDockWidget).
class IExposureSeriesDock {
public:
    virtual ~IExposureSeriesDock() = default;
    virtual QDockWidget* Dock() = 0;
    // The signals of the exposure's panel.
    virtual void ConnectActivateExposure(QObject*, std::function<void(CExposure*, bool)>) {}
    virtual void ConnectDeleteExposure(QObject*, std::function<void(CExposure*)>) {}
    virtual void ConnectDisplayExposureColour(QObject*, std::function<void(CExposure*)>) {}
    virtual void ConnectDisplayExposureWeightmap(QObject*, std::function<void(CExposure*)>) {}
    virtual void ConnectGlobalWeightChanged(QObject*, std::function<void(CExposure*, float)>) {}
    virtual void ConnectSynExposureValueChanged(QObject*, std::function<void(CExposure*, float)>) {}
    virtual void UpdateDisplay(CExposureSeries* series, bool refreshOnly) = 0;
    virtual void resetLabelHighlights() = 0;
    virtual void ScrollToCenter() = 0;
    // Clears the selection of the series' exposures.
    virtual void ClearAllSelectedStates(CExposureSeries*) {}
    // Selects an entry of the weighting-preset combo box, signals blocked.
    virtual void ResetPresetToIndex(int) {}
};

// The usage counters (HDRStatistic::HandleValue).
class IUsageCounters {
public:
    virtual ~IUsageCounters() = default;
    virtual void HandleValue(const QString& key, int value) = 0;
};

// The docks around the stage. Each is a QDockWidget whose close button
// signals "closeClicked"; the histogram dock also asks for its picture
// ("updateHistogram") and to be shown ("showHistogram").

// An information dock (HDRInfoDockWidget): the information dock and the
// start-page dock.
class IMainInfoDock : public IInfoDock {
public:
    virtual QDockWidget* Dock() = 0;
    virtual void ConnectCloseClicked(QObject*, std::function<void()>) {}
    // True fixes the dock's size; false lifts every size limit.
    virtual void EnableFixedSize(bool) {}
    // Marks the dock as the start page.
    virtual void SetIsTitleScreen(bool) {}
};

// The EXIF dock (HDRExifDockwidget).
class IExifDock {
public:
    virtual ~IExifDock() = default;
    virtual QDockWidget* Dock() = 0;
    virtual void ConnectCloseClicked(QObject*, std::function<void()>) {}
    virtual void UpdateExif(CExposure*) {}
    virtual void ShowDefaultCategories() {}
};

// The histogram dock (HDRHistogramDockWidget).
class IHistogramDock {
public:
    virtual ~IHistogramDock() = default;
    virtual QDockWidget* Dock() = 0;
    virtual void ConnectCloseClicked(QObject*, std::function<void()>) {}
    virtual void ConnectUpdateHistogram(QObject*, std::function<void()>) {}
    virtual void ConnectShowHistogram(QObject*, std::function<void()>) {}
    virtual void SetPixmap(const QPixmap&) {}
    // The size of the dock's picture label.
    virtual QSize PictureSize() const { return QSize(256, 128); }
    // The check boxes: luminance, red, green, blue, cumulative.
    virtual void Channels(bool* luminance, bool* red, bool* green, bool* blue, bool* cumulative) const
    {
        *luminance = true;
        *red = *green = *blue = *cumulative = false;
    }
};

// The batch window (HDRBatchWindow) in its two modes.
class IBatchWindow {
public:
    virtual ~IBatchWindow() = default;
    // 0 batch processing, 1 image-data browser.
    virtual void setWindowMode(int mode) = 0;
    virtual void setDragDropFolder(const QString& folder) = 0;
    virtual int Exec() = 0;
    // What the browser chose, read after it closes: series to open, or files.
    virtual QVector<SExposure> OpenAsProject() const { return {}; }
    virtual QStringList SelectedFiles() const = 0;
    // The options window whose default folders the path fields start from.
    virtual void SetOptionsWindow(IOptionsWindow*) {}
};
