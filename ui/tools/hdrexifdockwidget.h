#pragma once
// HDRExifDockwidget, the metadata dock: eight collapsible sections, section k
// showing the exposure's metadata group k (1 main EXIF, 2 advanced EXIF,
// 3 GPS, 4 maker note, 5 interoperability, 6 IPTC, 7 XMP, 8 GeoTIFF) as an
// HTML table. The dock keeps the row counts of the tables it shows, not the
// exposure's record, so a later resize never reads a discarded document.

#include "ui/seams/tooldockseams.h"
#include "ui/toolkit/hdrdockwidget.h"

class HDRCollapsible;
class QTextBrowser;

class HDRExifDockwidget : public HDRDockWidget, public IExifDock {
    Q_OBJECT
public:
    static constexpr int kSections = 8;

    HDRExifDockwidget(const QString& title, QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());

    // ---- IExifDock ----
    QDockWidget* Dock() override { return this; }
    void ConnectCloseClicked(QObject* receiver, std::function<void()> slot) override
    {
        connect(this, &HDRExifDockwidget::closeClicked, receiver, std::move(slot));
    }
    void UpdateExif(CExposure* exposure) override;
    void ShowDefaultCategories() override;

    // Shows the given groups (header and table by key); what UpdateExif does
    // with the exposure's record.
    void ShowMetadata(const QString& fileName, const QMap<unsigned int, QString>& headers,
                      const QMap<unsigned int, QString>& tables);
    void GetInfoText(QString&) override {}

    HDRCollapsible* m_apSections[kSections] = {};
    QTextBrowser* m_apBrowsers[kSections] = {};

signals:
    void closeClicked();

public slots:
    void resizeContent();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Shown in the main window's dock area (not floating): the sections take
    // the dock's width and their tables two columns.
    bool Docked() const;
    // The sections' width that fits the view left of its scroll bar.
    int FittedSectionWidth() const;
    // Docked, or floating narrower than the full tables: the sections fit
    // the view and their tables read in two columns; floating wide enough,
    // they keep their full width with the descriptions.
    bool NarrowTables() const;

    // What the last UpdateExif showed: "<tr>" rows of each section's table,
    // the tables as the document gave them and the makes of maker notes.
    bool m_bShowsMetadata = false;
    int m_aiRowCounts[kSections] = {};
    QString m_astrTables[kSections];
    QString m_astrMakers[kSections]; // the camera make of a maker note's section
    bool m_bNarrow = false;   // the tables as shown are the two-column ones, fitted to the view
    bool m_bResizing = false; // a table set anew reports its size meanwhile
};
