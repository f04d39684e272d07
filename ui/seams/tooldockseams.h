#pragma once
// The tool docks and windows as the main window sees them: the exposure-series
// dock, the information, EXIF and histogram docks, the usage counters and the
// batch window.
//
// The main window reaches the windows other parts of the program build
// through narrow interfaces like these, made by its window factory. A window
// that is not built yet is null and every call on it is skipped.

#include "document/imageloader.h"
#include "ui/toolkit/toolkitseams.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

class CExposure;
class CExposureSeries;
class QDockWidget;
class QPixmap;

// The exposure-series dock (HDRExposureSeriesDockWidget).
class IExposureSeriesDock {
public:
    virtual ~IExposureSeriesDock() = default;
    virtual QDockWidget* Dock() = 0;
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

// The docks around the stage. Each is a QDockWidget; the main window connects
// the signals it finds on it by name: "closeClicked()" of the information,
// EXIF and histogram docks, "updateHistogram()" and "showHistogram()" of the
// histogram dock, "SigClosed()" of the compare dock.

// An information dock (HDRInfoDockWidget): the information dock and the
// start-page dock.
class IMainInfoDock : public IInfoDock {
public:
    virtual QDockWidget* Dock() = 0;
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
    virtual void UpdateExif(CExposure*) {}
    virtual void ShowDefaultCategories() {}
};

// The histogram dock (HDRHistogramDockWidget).
class IHistogramDock {
public:
    virtual ~IHistogramDock() = default;
    virtual QDockWidget* Dock() = 0;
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
};
