#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// Reads the progress reports ffmpeg writes to its standard error, in whatever pieces the pipe delivers them.
// A report is a line that starts with "frame=" (files with video) or "size=" / "Lsize=" (audio only), ended
// by '\r' (or '\n' for the last one); other lines (the input's name, its metadata, warnings) may hold
// "time=" too and are not read.
class FfmpegReport
{
public:
    void feed(const QByteArray &chunk);

    // The furthest "time=" of any report so far; none before the first readable one. "N/A" and negative
    // times (ffmpeg writes them before the first frame of some inputs) are passed over.
    std::optional<qint64> largestTimeMs() const { return largestTime; }
    // The "speed=" factor of the latest report that had one; none when that was "N/A" or 0.
    std::optional<double> speed() const { return latestSpeed; }
    // Whether any line so far named the error of a full disk ("No space left on device"), as ffmpeg writes
    // it when the output cannot be written.
    bool saidDiskFull() const { return diskFull; }

private:
    void readLine(const QByteArray &line);

    QByteArray tail; // the report still being written
    std::optional<qint64> largestTime;
    std::optional<double> latestSpeed;
    bool diskFull = false;
};

// What the progress is a share of, in milliseconds: the duration, or in test mode the first minute of it.
// A duration that is not a positive number gives 0.
int targetMilliseconds(bool testMode, double durationSeconds);

// The bar of a job, in thousandths: the encoded time ffmpeg reported (FfmpegReport::largestTimeMs(), or
// the pieces' together) over the job's target (the same
// target the time left counts down), brought into 0..1000; none before a readable report or without a
// target.
std::optional<int> progressPermille(std::optional<qint64> encodedMs, qint64 targetMs);

// Wall-clock seconds until the target is reached at this speed, rounded up; none without a target or a speed
// above 0, and none before a second of it is encoded: the first reports of a job whose encoder is still
// filling its look-ahead carry times of a few microseconds and speeds such as "1.85e-05x", which made a
// 10-minute file read 9009 hours left. Never negative.
std::optional<int> secondsLeft(qint64 targetMs, qint64 doneMs, double speed);

// True when the output ends clearly before the target: short by more than 2 seconds and by more than 2
// percent, so that ffmpeg's rounding of the last frame or packet does not count.
bool outputShorterThanInput(qint64 largestTimeMs, qint64 targetMs);

// Whether a job that failed did so for want of room in the output folder: ffmpeg said so, or the log could
// not be written while the folder's disk has less than a mebibyte left (`bytesAvailable`, negative when not
// known). A log that could not be written says nothing, so the user must be told in its stead.
bool failedForFullDisk(bool ffmpegSaidDiskFull, bool logUnwritable, qint64 bytesAvailable);
