#pragma once

#include "core/encoding/encodercommand.h"

#include <QByteArray>
#include <QDir>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>

// What the command-line program does with each usable file once every probe has ended: encode it, leave it
// out because its output is there already (--skip-existing), or, when it prints commands, print its command
// or refuse a name that a reader of lines would cut in two. Decided in one pass over the files in their
// order, so that each file's output name is the one the run itself would give it.
struct OutputPlanOptions
{
    EncodeSettings encode;
    QDir outputFolder;
    bool skipExisting = false;
    bool printCommands = false;
    bool nulTerminated = false;
    bool idle = false;
    QString ffmpegPath; // absolute; named in printed commands
};

struct PlannedFile
{
    enum class Action
    {
        Encode, // the run takes it, or its command is printed
        Skip,   // its output exists and --skip-existing was given
        Refuse, // its printed command would split a line
    };
    quint64 id = 0;
    Action action = Action::Encode;
    int position = 0;   // from 1, among the usable files
    QString outputBase; // the output's path without its ending
};

struct OutputPlan
{
    std::vector<PlannedFile> files; // one for each usable file, in their order
    int count = 0;                  // the usable files
    // The outputs that are left alone: their names stay taken, so that a later file of the same base name
    // goes to the next free name instead of looking like it was done, and the run never writes over a kept
    // output.
    QSet<QString> kept;
    QByteArray commands; // printed commands, each ended by a new line or a NUL byte
};

struct PlanInput
{
    quint64 id = 0;
    EncodeInput input;
};

// `exists` tells whether a file is there (QFileInfo::exists outside the tests).
OutputPlan planOutputs(const std::vector<PlanInput> &files, const OutputPlanOptions &options,
                       const std::function<bool(const QString &path)> &exists);
