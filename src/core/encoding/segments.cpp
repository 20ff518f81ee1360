#include "core/encoding/segments.h"

#include "core/encoding/mp4check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

// A file name in the concat demuxer's list: quoted, a quote written as '\''.
QByteArray quoted(const QString &name)
{
    QByteArray text = name.toUtf8();
    text.replace('\'', "'\\''");
    return '\'' + text + '\'';
}

// The moov box, read whole; empty when the file has none. The pieces' boxes are a few hundred kilobytes.
QByteArray movieBox(QFile &file)
{
    constexpr qint64 largestMovie = 256LL << 20;
    qint64 at = 0;
    const qint64 size = file.size();
    while (at + 8 <= size) {
        if (!file.seek(at))
            return {};
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            return {};
        qint64 length = qFromBigEndian<quint32>(head.constData());
        qint64 header = 8;
        if (length == 1) {
            if (head.size() < 16)
                return {};
            length = static_cast<qint64>(qFromBigEndian<quint64>(head.constData() + 8));
            header = 16;
        } else if (length == 0) {
            length = size - at;
        }
        if (length < header)
            return {};
        if (head.mid(4, 4) == "moov") {
            if (length > largestMovie || !file.seek(at + header))
                return {};
            return file.read(length - header);
        }
        at += length;
    }
    return {};
}

} // namespace

int pieceCount(double videoSeconds, bool hasVideo, bool testMode, int freePlaces, const SegmentRule &rule)
{
    if (!rule.offered || !hasVideo || testMode || !(videoSeconds >= rule.thresholdSeconds) || freePlaces < 2)
        return 1;
    const int byLength = static_cast<int>(std::floor(videoSeconds / std::max(rule.shortestPieceSeconds, 1)));
    return std::max(std::min({freePlaces, rule.maxPieces, byLength}), 1);
}

QList<Segment> segmentPlan(double durationSeconds, int pieces)
{
    if (pieces <= 1 || !(durationSeconds > 0))
        return {Segment{}};
    const double share = durationSeconds / pieces;
    const int length = static_cast<int>(std::ceil(share / keyFrameSeconds)) * keyFrameSeconds;
    QList<Segment> plan;
    for (int start = 0; start < durationSeconds && plan.size() < pieces; start += length)
        plan << Segment{start, length};
    // The last runs to the end, whatever is left of the file.
    plan.last().seconds = 0;
    return plan;
}

QByteArray concatList(const QStringList &pieceFiles, const QList<Segment> &plan)
{
    QByteArray list("ffconcat version 1.0\n");
    for (int i = 0; i < pieceFiles.size(); ++i) {
        list += "file " + quoted(pieceFiles.at(i)) + '\n';
        if (i < plan.size() && plan.at(i).seconds > 0)
            list += "duration " + QByteArray::number(plan.at(i).seconds) + '\n';
    }
    return list;
}

std::optional<QStringList> pieceArguments(const QStringList &wholeArguments, const Segment &segment,
                                          const QString &pieceFile)
{
    const int input = wholeArguments.indexOf(QStringLiteral("-i"));
    const int sound = wholeArguments.indexOf(QStringLiteral("-c:a"));
    const int muxer = wholeArguments.indexOf(QStringLiteral("-movflags"));
    if (input < 0 || sound < input || muxer < sound || !wholeArguments.contains(QStringLiteral("libx264")) ||
        wholeArguments.size() < 2)
        return std::nullopt;
    QStringList arguments = wholeArguments.mid(0, input);
    // A seek before the input lands on the cut exactly (ffmpeg decodes from the key frame before it and
    // drops what comes earlier); the output's own length keeps the frame-rate conversion from laying the
    // piece's last frame on the next piece's first slot.
    arguments << QStringLiteral("-ss") << QString::number(segment.startSeconds);
    arguments << wholeArguments.mid(input, sound - input);
    arguments << QStringLiteral("-an");
    if (segment.seconds > 0)
        arguments << QStringLiteral("-t") << QString::number(segment.seconds);
    arguments << wholeArguments.mid(muxer, wholeArguments.size() - 1 - muxer) << pieceFile;
    return arguments;
}

QStringList soundArguments(const QStringList &soundOnlyArguments, const QString &soundFile)
{
    QStringList arguments = soundOnlyArguments;
    if (!arguments.isEmpty())
        arguments.last() = soundFile;
    return arguments;
}

QStringList joinArguments(const QStringList &wholeArguments, const QString &listFile,
                          const QString &soundFile, const QString &output)
{
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-y"), QStringLiteral("-f"),
                          QStringLiteral("concat"),       QStringLiteral("-i"), listFile};
    if (!soundFile.isEmpty())
        arguments << QStringLiteral("-i") << soundFile << QStringLiteral("-map") << QStringLiteral("0:v")
                  << QStringLiteral("-map") << QStringLiteral("1:a");
    arguments << QStringLiteral("-c") << QStringLiteral("copy") << QStringLiteral("-movflags")
              << QStringLiteral("faststart") << QStringLiteral("-max_interleave_delta") << QStringLiteral("0")
              << QStringLiteral("-map_metadata") << QStringLiteral("-1");
    const int metadata = wholeArguments.indexOf(QStringLiteral("-metadata"));
    if (metadata >= 0 && metadata + 1 < wholeArguments.size())
        arguments << QStringLiteral("-metadata") << wholeArguments.at(metadata + 1);
    arguments << QStringLiteral("-f") << QStringLiteral("mp4") << output;
    return arguments;
}

std::optional<QByteArray> avcConfiguration(const QString &mp4File)
{
    QFile file(mp4File);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray movie = movieBox(file);
    const int type = movie.indexOf("avcC");
    if (type < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(movie.constData() + type - 4);
    if (length < 8 || type - 4 + static_cast<qint64>(length) > movie.size())
        return std::nullopt;
    return movie.mid(type + 4, static_cast<int>(length) - 8);
}

QString piecesFolder(const QString &outputBase)
{
    // The base's own spelling ('/' separators, as outputBasePath() gives it): a file system's view of it
    // would add a drive letter on Windows.
    const int slash = static_cast<int>(outputBase.lastIndexOf(QLatin1Char('/')));
    return outputBase.left(slash + 1) + QLatin1Char('.') + outputBase.mid(slash + 1) +
           QStringLiteral(".parts");
}

QString baseOfPiecesFolder(const QString &folder)
{
    const int slash = static_cast<int>(folder.lastIndexOf(QLatin1Char('/')));
    const QString name = folder.mid(slash + 1);
    const QString ending = QStringLiteral(".parts");
    if (name.size() <= ending.size() + 1 || !name.startsWith(QLatin1Char('.')) || !name.endsWith(ending))
        return QString();
    return folder.left(slash + 1) + name.mid(1, name.size() - 1 - ending.size());
}

QList<Segment> JobPieces::plan() const
{
    QList<Segment> plan;
    for (const PieceFile &piece : pieces)
        plan << piece.segment;
    return plan;
}

bool pieceFinished(const QString &pieceFile) { return isWholeMp4(pieceFile) && avcConfiguration(pieceFile); }

bool plainFileName(const QString &name)
{
    return !name.isEmpty() && name.size() <= 255 && name != QLatin1String(".") &&
           name != QLatin1String("..") && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0)) && !name.contains(QLatin1Char(':'));
}

void removePiecesFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || info.isSymLink() || info.isJunction() || !info.isDir())
        return;
    QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A link goes itself, never what it leads to.
        if (entry.isSymLink() || !entry.isDir())
            QFile::remove(entry.filePath());
    }
    QDir().rmdir(folder);
}
