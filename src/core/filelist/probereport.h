#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Why a file cannot be encoded, as its probe tells it; each front end words it in its own language.
enum class ProbeRefusal
{
    None,
    SeveralAudioTracks,
    SeveralVideoTracks,
};

// How the picture's brightness is coded: ordinary screens show only the standard range.
enum class ColourTransfer
{
    Standard,
    Hlg, // "arib-std-b67", what phones record in HDR by default
    Pq,  // "smpte2084"
};

// The picture as it is stored and as it is shown: pixels that are not square stretch it, a rotation of a
// quarter turn stands it on its side.
struct PictureShape
{
    int width = 0; // stored
    int height = 0;
    int sarNumerator = 1; // the sample aspect ratio; 1:1 when the file says nothing
    int sarDenominator = 1;
    int rotation = 0; // degrees, one of 0, 90, 180, 270

    bool squarePixels() const { return sarNumerator == sarDenominator; }
    bool sideways() const { return rotation == 90 || rotation == 270; }
    int shownWidth() const;
    int shownHeight() const;
};

// The chosen video stream.
struct VideoFacts
{
    int index = -1;  // the stream's number in the file
    QString codec;   // as ffprobe names it: "h264"
    QString profile; // may be empty
    PictureShape shape;
    bool interlaced = false;
    ColourTransfer transfer = ColourTransfer::Standard;
    double frameRate = 0; // frames a second; 0 when unknown
    int dataRate = -1;    // kilobytes a second; -1 when unknown
    // The file's container as ffprobe names it ("mov,mp4,m4a,3gp,3g2,mj2"): how exactly a seek into the
    // picture lands depends on it.
    QString container;
    // Seconds from the file's start (its earliest stream's) to the picture's: an edit list's empty edit, a
    // recording whose sound started first.
    double delay = 0;
};

struct AudioFacts
{
    int index = -1;
    QString codec;
    QString profile;
    int channels = 0;
    QString sampleRate; // as ffprobe writes it, "44100"; empty when it says nothing
    int dataRate = -1;  // kilobytes a second; -1 when unknown
};

// What a row learns from ffprobe's JSON report: facts, which the window and the command line word each in
// their own way.
struct ProbeReport
{
    int duration = 0; // whole seconds, truncated
    std::optional<VideoFacts> video;
    std::optional<AudioFacts> audio;
    // A cover picture lies beside the streams; it is never encoded, so the streams must be chosen by number.
    bool cover = false;
    ProbeRefusal refusal = ProbeRefusal::None;
};

// Reads ffprobe's standard output. Output that is not a JSON object reads as an empty report: no streams,
// no duration.
ProbeReport readProbeReport(const QByteArray &output);

// The figures of a stream in one line, as a label shows them: "H264 High / 640x360 / 25.00 FPS / 97 KBs"
// (the shown size), "AAC LC / 2 CH / 44100 Hz / 15 KBs".
QString videoFiguresText(const VideoFacts &video);
QString audioFiguresText(const AudioFacts &audio);

// The duration as clockText() writes it; empty text for one that is not known (negative, or beyond an int).
QString durationText(int seconds);

// The row's message when the ffprobe process reports an error of this QProcess::ProcessError number, and
// when the probe refused the file.
QString probeProcessErrorMessage(int processError);
QString probeRefusalMessage(ProbeRefusal refusal);
