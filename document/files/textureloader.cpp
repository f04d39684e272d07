#include "document/files/textureloader.h"

#include "engine/core/textures.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <cstring>
#include <iostream>

namespace TextureLoader {

QVector<STextureFile> Table()
{
    QVector<STextureFile> table;
    table.append({QStringLiteral("2d_structure.dat"), 2, 993, 993});
    table.append({QStringLiteral("2d_cubes.dat"), 3, 512, 512});
    const struct {
        const char* name;
        int first;
    } families[] = {{"2d_Fabric%1.dat", 4}, {"2d_crack%1.dat", 11}, {"2d_paper%1.dat", 18}, {"2d_metal%1.dat", 25}};
    for (const auto& family : families)
        for (int i = 0; i < 7; ++i)
            table.append({QString::fromLatin1(family.name).arg(i + 1, 2, 10, QLatin1Char('0')), family.first + i, 512,
                          512});
    const int puzzles[7][2] = {{1024, 768}, {768, 1024}, {512, 512}, {1024, 1024}, {1024, 768}, {768, 1024}, {512, 512}};
    for (int i = 0; i < 7; ++i)
        table.append({QStringLiteral("2d_puzzle%1.dat").arg(i + 1), 33 + i, puzzles[i][0], puzzles[i][1]});
    for (int i = 0; i < 6; ++i)
        table.append({QStringLiteral("2d_bubble%1.dat").arg(i + 1), 40 + i, 128, 128});
    return table;
}

namespace {

// The files of the slots whose pixels are read on first use.
QMutex s_filesMutex;
QHash<int, QString>& pendingFiles()
{
    static QHash<int, QString> files;
    return files;
}

bool readableFile(const QString& path, qint64 bytes, QFile& file)
{
    // Only a file is read: a named pipe would hold the reader until a
    // writer came, a device has no size.
    return bytes > 0 && QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) && file.size() >= bytes;
}

// Reads a slot's pixels when an operator first asks for them. A file that
// went away or shrank since the start gives a black texture (and says so).
void fillFromFile(int slot, uint16_t* pixels, size_t bytes)
{
    QString path;
    {
        QMutexLocker lock(&s_filesMutex);
        path = pendingFiles().take(slot);
    }
    QFile file(path);
    char* to = reinterpret_cast<char*>(pixels);
    if (!path.isEmpty() && readableFile(path, qint64(bytes), file) && file.read(to, qint64(bytes)) == qint64(bytes))
        return;
    std::memset(to, 0, bytes);
    std::cout << "Texture missing or short: " << QFileInfo(path).fileName().toStdString() << std::endl;
}

} // namespace

void LoadTexture(const QString& folder, const QString& fileName, int slot, int width, int height, int bytesPerPixel,
                 int type)
{
    if (MP_UI_GetTextureNeeded(slot) == 0)
        return;
    const qint64 bytes = qint64(width) * qint64(height) * qint64(bytesPerPixel);
    const QString path = folder + QLatin1Char('/') + fileName;
    QFile file(path);
    if (!readableFile(path, bytes, file)) {
        MP_UI_AllocTextureData(slot, 0, 0, 0, type); // frees what the slot held; it stays empty
        std::cout << "Texture missing or short: " << fileName.toStdString() << std::endl;
        return;
    }
    MP_UI_AllocTextureData(slot, width, height, bytesPerPixel, type);
    if (!MP_UI_GetTexturePointer(slot))
        return; // no memory: the slot stays empty
    // The pixels are read when an operator first uses the slot: most starts
    // never draw most textures.
    {
        QMutexLocker lock(&s_filesMutex);
        pendingFiles().insert(slot, path);
    }
    MP_UI_SetTextureFill(slot, fillFromFile);
}

void LoadAllTextures(const QString& folder)
{
    MP_UI_SetTextureNeeded(2, 1);
    MP_UI_SetTextureNeeded(3, 1);
    for (const STextureFile& file : Table())
        LoadTexture(folder, file.name, file.slot, file.width, file.height, 6, 0);
    std::cout << "Texture Memory: " << MP_UI_GetTextureMemory() / 1048576.0 << " MB" << std::endl;
}

} // namespace TextureLoader
