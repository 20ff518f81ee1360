#pragma once

#include "core/settings/encodesettings.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// One entry of a run as it is kept on disk: what a later start needs to bring the row back and to know
// which of its files are finished and which were half written.
struct SavedEntry
{
    enum class State
    {
        Pending, // not taken yet, or ended by a stop
        InHand,  // its ffmpeg was writing `file`, a `.part`
        Done,    // its output is `file`
        Failed,  // ended with `message` on its row
    };

    QString path; // absolute
    State state = State::Pending;
    QString file;
    QString message;

    bool operator==(const SavedEntry &other) const;
};

// A run's list as it is kept on disk from the run's start to its end. Probe results are not kept: a file
// may have changed meanwhile, and probing again is cheap.
struct SavedRun
{
    // Raised whenever the meaning of the file changes; a reader takes every version up to its own.
    static constexpr int currentVersion = 1;

    // False once the run ended as the user meant it to (its end, a stop, a confirmed close).
    bool running = false;
    QString outputFolder;
    EncodeSettings settings;
    std::vector<SavedEntry> entries;

    bool operator==(const SavedRun &other) const;
};

QByteArray runListToJson(const SavedRun &run);

// What reading a list file found.
struct RunListRead
{
    enum class Status
    {
        Read,
        Damaged, // not JSON, or not the shape of a list
        Newer,   // written by a later version of the program
    };
    Status status = Status::Damaged;
    SavedRun run;
    // Why it could not be read, in English, for a line on standard error.
    QString error;
};

RunListRead runListFromJson(const QByteArray &json);

// How a saved run comes back into a fresh list.
struct RestorePlan
{
    // In the saved order; `rows[i].state` is Pending, Done (with its output in `file`) or Failed.
    std::vector<SavedEntry> rows;
    // Output keys (outputKey()) of the outputs that the first run after this must leave alone.
    QSet<QString> reserved;
    // The half-written outputs of the jobs that were in hand: only names ending in ".mp4.part", so that a
    // damaged or foreign file never makes the program delete anything else.
    QStringList staleParts;
};

// `exists` tells whether a file is on disk: a done entry whose output is gone has to be encoded again.
RestorePlan planRestore(const SavedRun &run, const std::function<bool(const QString &)> &exists);
