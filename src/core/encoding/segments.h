#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// A long file encoded as pieces at once: the video cut on the forced key-frame grid into pieces, each its own
// ffmpeg, the sound encoded once for the whole file beside them (AAC's priming would click at every join),
// then one join of the pieces and the sound without encoding again.

// The forced key frames fall every this many seconds of the output (encoderArguments()): every cut lies on
// this grid, so that each piece starts where a single encode would put a key frame anyway.
constexpr int keyFrameSeconds = 5;

// Which files are cut, and how far. A file with less video than `thresholdSeconds` is encoded whole: below
// it the pieces' set-up, the join and the restart of the rate control at each join cost more than the cores
// they fill gain (a lone 720p file of a minute on 8 processors: 0.90 of its whole time for still slides,
// 1.02 for a moving picture; of two minutes, 0.69 and 0.78). No piece is shorter than
// `shortestPieceSeconds`, and a file has at most `maxPieces`: each piece takes a job's memory (a 720p piece
// peaks near 210 MiB), and beyond a few x264's own threads fill the cores (0.63 to 0.66 with 8 pieces from
// 5 minutes on). Measured in docs/segments.md; `offered` false encodes every file whole.
struct SegmentRule
{
    bool offered = true;
    int thresholdSeconds = 120;
    int shortestPieceSeconds = 30;
    int maxPieces = 8;
};

struct Segment
{
    int startSeconds = 0;
    int seconds = 0; // 0 for the last piece, which runs to the end of the file

    bool operator==(const Segment &o) const { return startSeconds == o.startSeconds && seconds == o.seconds; }
};

// One piece of a job on a long file as the job left it, for a run that goes on after a kill.
struct PieceFile
{
    Segment segment;
    QString file; // a name in the job's pieces folder
    // Its ffmpeg ended with success and it is what the join takes (pieceFinished()).
    bool finished = false;

    bool operator==(const PieceFile &o) const
    {
        return segment == o.segment && file == o.file && finished == o.finished;
    }
};

// The pieces of a job on a long file: what the run list keeps of them so that a run cut short by a kill can
// go on with the finished ones and encode only the rest.
struct JobPieces
{
    QString folder;          // piecesFolder() of the job's output base, absolute
    QList<PieceFile> pieces; // in the plan's order
    // The job's other files in the folder (the sound, the join's list): never kept, made again by a job that
    // goes on.
    QStringList others;

    bool isEmpty() const { return folder.isEmpty(); }
    QList<Segment> plan() const;
    bool operator==(const JobPieces &o) const
    {
        return folder == o.folder && pieces == o.pieces && others == o.others;
    }
};
Q_DECLARE_METATYPE(JobPieces)

// How many pieces a file is encoded in: 1 (whole) when the rule is not offered, without a picture, in test
// mode, for video shorter than
// the rule's threshold, or when fewer than two places are free; else as many as the free places give
// within the rule. `freePlaces` counts the places of the run that no job holds, less one for each other
// file still to start: those would take them anyway.
int pieceCount(double videoSeconds, bool hasVideo, bool testMode, int freePlaces,
               const SegmentRule &rule = SegmentRule());

// Where `pieces` pieces of a file of `durationSeconds` are cut: equal lengths rounded up to the key-frame
// grid, so that every cut lies on it; the last runs to the end. Fewer pieces when the rounding leaves the
// last ones nothing to cover; one piece without a duration.
QList<Segment> segmentPlan(double durationSeconds, int pieces);

// The concat demuxer's list of the pieces (file names beside the list), each but the last with its exact
// length as a `duration` line: a piece whose last frames were dropped as duplicates must not pull the next
// one early, nor may a frame laid on a piece's end take the next one's first slot. Each piece is read from
// its own time 0 (`inpoint 0`), not from its first frame: a picture that starts after the sound keeps its
// delay, and a piece whose first frame lies a slot after its cut keeps its place.
// The first piece runs from the file's start to its cut, `firstFrame` (firstFrameTime()) later than the
// plan's.
QByteArray concatList(const QStringList &pieceFiles, const QList<Segment> &plan, double firstFrame);

// Where a single encode lays the first frame of a picture that starts `pictureDelay` seconds after the file:
// on the output's frame slot nearest it. x264's forced key frames count their 5 s from that frame, so the
// cuts lie that much after the plan's whole seconds: a picture 0.5 s after the sound is cut at 10.5 s, 20.5 s
// and so on. 0 for a picture that starts with the file.
double firstFrameTime(double pictureDelay, int frameRate);

// How many seconds before a cut a piece's input seek goes, so that a key frame lies between the place the
// seek lands and the cut. Containers with an index of key frames (MP4 and QuickTime, Matroska and WebM) land
// on the key frame before the cut: none. Others (MPEG-TS, MPEG-PS, ...) land on whatever packet lies there,
// and the picture decodes only from the next key frame on: an MPEG-2 clip in MPEG-TS lost up to 0.4 s at
// every cut. The margin covers groups of pictures up to its length (x264's default is about 10 s); the
// piece decodes it and throws it away before the filters.
int seekMarginSeconds(const QString &container);

// The arguments of one video piece, from the file's own arguments for a single encode (encoderArguments()
// with a picture): the input seek and the output length of the cut, no sound, written to `pieceFile`. None
// when `wholeArguments` are not such a list. `seekMargin` is seekMarginSeconds() of the file's container,
// `firstFrame` firstFrameTime() of its picture: every cut lies that much after the segment's start.
//
// A piece past the first takes the frames from half an output frame before its cut on: those are the ones
// the single encode's frame-rate conversion lays on the cut's slot or after it (a phone's frames, a little
// early or late, fall on either side of the cut), and the piece before, held to its length, ends on the slot
// before. Its times are counted from the cut itself, so that such a frame takes the cut's slot.
std::optional<QStringList> pieceArguments(const QStringList &wholeArguments, const Segment &segment,
                                          const QString &pieceFile, int seekMargin, double firstFrame);

// The arguments of the sound for the whole file, from encoderArguments() of the file without its picture:
// the same list written to `soundFile`, its times counted from the file's earliest stream as in the single
// encode.
QStringList soundArguments(const QStringList &soundOnlyArguments, const QString &soundFile);

// The join: the pieces through the concat demuxer from `listFile` and, when `soundFile` is not empty, the
// sound, copied without encoding into `output` with the single encode's index first and its metadata (the
// comment of `wholeArguments`). The times are kept as they are (`-copyts`): each input would otherwise be
// moved to start at 0, and a picture or a sound that starts late against the other would lose its delay.
QStringList joinArguments(const QStringList &wholeArguments, const QString &listFile,
                          const QString &soundFile, const QString &output);

// The H.264 parameter sets (the avcC box) of an MP4's video, or none when it has none. Every piece must carry
// the same bytes: the join keeps only the first piece's.
std::optional<QByteArray> avcConfiguration(const QString &mp4File);

// The folder beside the output where a job's pieces lie while it runs: hidden, named after the output.
QString piecesFolder(const QString &outputBase);
// The output base whose pieces folder `folder` is, or an empty text when it is no such folder's name.
QString baseOfPiecesFolder(const QString &folder);

// Whether a piece's file is one the join can take: a whole MP4 carrying its H.264 parameter sets.
bool pieceFinished(const QString &pieceFile);

// Whether `name` can be a file of a pieces folder as a job names them: a plain name, no path.
bool plainFileName(const QString &name);

// Removes a pieces folder and the files in it, unless it is no folder of its own (a link, a junction, a
// file): what it holds is then not the job's. A folder inside it, which no job makes, stays, and so does the
// folder then.
void removePiecesFolder(const QString &folder);
