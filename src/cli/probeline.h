#pragma once

#include "core/filelist/probereport.h"

#include <QByteArray>
#include <QString>

// How ffprobe ended for one file.
struct ProbeOutcome
{
    int processError = -1; // the QProcess::ProcessError number when ffprobe failed to run or crashed, else -1
    int exitCode = 0;
    QByteArray output; // its standard output
};

// What the program knows about one input after its probe.
struct ProbedFile
{
    bool read = false;  // ffprobe ran and ended well, so `report` holds what it said
    ProbeReport report; // as the window's row reads it; empty when ffprobe failed
    QString rejection;  // why the file cannot be encoded, in English; empty when it can
};

// Reads the outcome as the window's row does, with the rejection in English.
ProbedFile readProbeOutcome(const ProbeOutcome &outcome);

// One line (no new line at its end) with what the window's row shows for the file: the path, the duration,
// the video and audio lines, or why it is rejected.
QString probeLine(const QString &path, const ProbedFile &file);
