/*
 * Walks a file's top-level MP4 boxes by their size fields and classifies the file by where its
 * index and media data lie. mp4Layout() opens the file and turns the offsets from findBoxes() into
 * a verdict, which isWholeMp4() reduces to yes or no.
 */
#include "core/encoding/mp4check.h"

#include <QFile>
#include <QtEndian>

#include <limits>

namespace {

constexpr qint64 plainHeader = 8;
constexpr qint64 wideHeader = 16;
// A "uuid" box carries its 16-byte extended type after the usual header.
constexpr qint64 extendedTypeSize = 16;

// Offsets of the first "moov" and "mdat" boxes that fit the file; -1 for one not found.
struct BoxOffsets
{
    qint64 index = -1;
    qint64 data = -1;
};

BoxOffsets findBoxes(QFile &file)
{
    BoxOffsets found;
    const qint64 fileSize = file.size();
    qint64 offset = 0;
    // Ends once both boxes are found, so damage after the second goes unnoticed.
    while (offset < fileSize && (found.index < 0 || found.data < 0)) {
        uchar header[wideHeader];
        if (!file.seek(offset) || file.read(reinterpret_cast<char *>(header), plainHeader) != plainHeader)
            break;
        const quint32 shortSize = qFromBigEndian<quint32>(header);
        const QByteArray type(reinterpret_cast<const char *>(header + 4), 4);
        qint64 headerSize = plainHeader;
        qint64 size = 0;
        // A size of 1 means the real size follows the type as 64 bits; 0 means the box runs to the
        // end of the file.
        if (shortSize == 1) {
            if (file.read(reinterpret_cast<char *>(header + plainHeader), 8) != 8)
                break;
            const quint64 wideSize = qFromBigEndian<quint64>(header + plainHeader);
            // Checked before the cast, which would otherwise turn such a size negative.
            if (wideSize > quint64(std::numeric_limits<qint64>::max()))
                break;
            headerSize = wideHeader;
            size = qint64(wideSize);
        } else if (shortSize == 0) {
            size = fileSize - offset;
        } else {
            size = shortSize;
        }
        if (type == "uuid")
            headerSize += extendedTypeSize;
        // Compared as a remainder so that a huge 64-bit size cannot overflow the sum.
        if (size < headerSize || size > fileSize - offset)
            break;
        if (type == "moov" && found.index < 0)
            found.index = offset;
        else if (type == "mdat" && found.data < 0)
            found.data = offset;
        // The size is at least the header's 8 bytes here, so each round moves forward and the walk
        // must end.
        offset += size;
    }
    return found;
}

} // namespace

Mp4Layout mp4Layout(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Mp4Layout::Missing;
    if (file.size() == 0)
        return Mp4Layout::Empty;
    const BoxOffsets found = findBoxes(file);
    // Tested first, so a file with neither box reports NoIndex.
    if (found.index < 0)
        return Mp4Layout::NoIndex;
    if (found.data < 0)
        return Mp4Layout::NoData;
    return found.index < found.data ? Mp4Layout::IndexFirst : Mp4Layout::DataFirst;
}

bool isWholeMp4(const QString &path) { return mp4Layout(path) == Mp4Layout::IndexFirst; }
