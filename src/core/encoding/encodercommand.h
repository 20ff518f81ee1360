#pragma once

#include "core/filelist/probereport.h"
#include "core/settings/encodesettings.h"

struct LoudnessMeasure;

#include <QByteArray>
#include <QDir>
#include <QSet>
#include <QString>
#include <QStringList>

struct FileEntry;

// One input as the probe left it. A width of 0 means the file has no picture to encode.
struct EncodeInput
{
    QString path;     // absolute, with '/' separators
    QString baseName; // outputNameBase() of the file's name
    int width = 0;    // stored, before the pixels' shape and the rotation
    int height = 0;
    bool hasAudio = true; // false only when the probe found no sound
    int sarNumerator = 1;
    int sarDenominator = 1;
    int rotation = 0; // degrees: 0, 90, 180 or 270
    bool interlaced = false;
    ColourTransfer transfer = ColourTransfer::Standard;
    // The streams' numbers in the file (-1: none), named to ffmpeg only when a cover picture lies beside
    // them, which it might otherwise pick as the picture.
    bool cover = false;
    int videoStream = -1;
    int audioStream = -1;
    QString container{};   // ffprobe's name for the file's container
    double pictureDelay{}; // seconds from the file's start to its picture's
    // The ffmpeg in use has the filters of the tone map (Tools::canToneMap); without them an HDR picture
    // keeps its colours rather than failing.
    bool canToneMap = true;

    PictureShape shape() const { return {width, height, sarNumerator, sarDenominator, rotation}; }
    bool hdr() const { return width != 0 && transfer != ColourTransfer::Standard; }
    bool toneMapped() const { return hdr() && canToneMap; }
};

// The input of an entry whose probe has ended.
EncodeInput encodeInput(const FileEntry &entry);

// The part of a file's name that its outputs keep: everything before the last '.', so that "lecture 1.1
// intro.wav" and "lecture 1.2 intro.wav" keep names of their own; a name whose only '.' leads it is kept
// whole.
QString outputNameBase(const QString &fileName);

// Width of the encoded picture, from the size it is shown at: its area kept within a 16:9 frame of the
// maximum dimension, and the width lowered to a multiple of 64.
int targetWidth(int width, int height, int maxDimension);

// "<base> @[T][r<rate>v<quality>z<side>]a<quality>m<boost>c<channels>": the settings travel in the name. With
// loudness normalisation the boost, which is then not used, gives way to the target: "a<quality>n<-lufs>c…",
// so that a normalised output and a boosted one never share a name.
QString outputName(const EncodeInput &input, const EncodeSettings &settings);

// The name inside the output folder, without extension.
QString outputBasePath(const QDir &folder, const QString &name);

// A base that no earlier job of the same run has written: " (2)", " (3)", ... before the extension.
// `taken` holds keys made by outputKey().
QString uniqueOutputBase(const QString &base, const QSet<QString> &taken);
// How two output bases are compared: the file system's letter-case rule.
QString outputKey(const QString &base);

// The files of one job: ffmpeg writes the temporary file, which takes the output's name only once the job has
// succeeded, so that no broken file ever carries a finished name; the log lies beside them.
QString outputFile(const QString &outputBase);
QString partFile(const QString &outputBase);
QString logFile(const QString &outputBase);
// The other way: the base whose outputFile() or partFile() the path is, or empty text when its name does not
// end so.
QString baseOfOutput(const QString &outputPath);
QString baseOfPart(const QString &partPath);

// ffmpeg's arguments for one job, writing to partFile(outputBase); its format is named since the file's
// ending no longer says it. `videoThreads` above 0 caps the video encoder's threads (see encoderThreads());
// the stream it writes is the same. With loudness normalisation on, `loudness` is what the measure pass
// found (core/encoding/loudness.h); without it (a silent file, a file without sound) the sound is encoded as
// it is. The volume boost applies only with normalisation off.
QStringList encoderArguments(const EncodeInput &input, const EncodeSettings &settings,
                             const QString &outputBase, int videoThreads = 0,
                             const LoudnessMeasure *loudness = nullptr);

// The first two lines of a job's log: the command line and a separator.
QByteArray logHead(const QStringList &arguments);

// The row's message when the ffmpeg process reports an error of this QProcess::ProcessError number.
QString encoderProcessErrorMessage(int processError);
