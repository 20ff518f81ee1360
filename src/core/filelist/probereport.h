#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a row learns from ffprobe's JSON report.
struct ProbeReport
{
    int duration = 0; // whole seconds, truncated
    int width = 0;    // of the chosen video stream; 0 without video
    int height = 0;
    bool hasAudio = false;
    QStringList infoLines; // rich-text lines: the video stream first, then the audio stream
    QString error;         // non-empty when the file cannot be encoded
};

// Reads ffprobe's standard output for the file at `path`. Output that is not a JSON object reads as an
// empty report: no streams, no duration.
ProbeReport readProbeReport(const QByteArray &output, const QString &path);

// The duration as clockText() writes it; empty text for one that is not known (negative, or beyond an int).
QString durationText(int seconds);

// The row's message when the ffprobe process reports an error of this QProcess::ProcessError number.
QString probeProcessErrorMessage(int processError);
