#pragma once
// The batch window's operator source for the benchmarks: no HDR presets, the
// fusion kernel and all parameters zero.

#include "ui/tools/batchseams.h"

#include <QString>
#include <QStringList>

#include <cstring>

namespace bench {

class NoHdrOperators : public IBatchOperatorSource {
public:
    QStringList HDRPresetTexts() const override { return {}; }
    QString CurrentHDRPresetText() const override { return QString(); }
    void SelectHDRPresetText(const QString&) override {}
    QString GetKernelName() const override { return QStringLiteral("MP_calcHDRfusion"); }
    void GetParameterValues(float values[10][256]) const override { std::memset(values, 0, sizeof(float) * 2560); }
};

} // namespace bench
