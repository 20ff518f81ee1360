#pragma once

#include "core/encoding/segments.h"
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
    // A job on a long file in pieces: its folder and pieces, which finished. Named while its job is in hand,
    // and while an entry brought back with finished pieces waits for its job (Pending, `file` the `.part`
    // its job will write).
    JobPieces pieces = {};

    bool operator==(const SavedEntry &other) const;
};

// A run's list as it is kept on disk from the run's start to its end. Probe results are not kept: a file
// may have changed meanwhile, and probing again is cheap.
struct SavedRun
{
    // Raised whenever the meaning of the file changes; a reader takes every version up to its own.
    static constexpr int currentVersion = 1;

    // A list larger than this, or a path longer than this (in UTF-16 units, Windows' own limit), is not
    // one this program wrote: it is read as damaged rather than held in memory.
    static constexpr qint64 maxBytes = 64 * 1024 * 1024;
    static constexpr int maxPathLength = 32767;
    static constexpr int maxMessageLength = 4096;
    // More pieces than a job ever makes of one file, or a cut beyond a day's length, are not this program's.
    static constexpr int maxPieces = 256;
    static constexpr int maxPieceSeconds = 24 * 3600 * 30;

    // False once the run ended as the user meant it to (its end, a stop, a confirmed close).
    bool running = false;
    // When the run started, in milliseconds since the epoch; 0 when not known (a list of an earlier build).
    qint64 startedMs = 0;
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

// What a restore finds at a path, the last component looked at itself rather than where a link leads.
struct FoundFile
{
    enum class Kind
    {
        None,
        Regular,
        Folder, // a folder of its own, not a link to one
        Other,  // a link, a device, a FIFO, a socket
    };
    Kind kind = Kind::None;
    qint64 modifiedMs = 0;
    // A whole MP4 (isWholeMp4); only asked of names ending in ".mp4".
    bool whole = false;
    // Another job, of this copy or another, is writing it (Platform::writeLockedByOther).
    bool lockedByOther = false;
};

// How a saved run comes back into a fresh list.
struct RestorePlan
{
    // In the saved order; `rows[i].state` is Pending, Done (with its output in `file`) or Failed.
    std::vector<SavedEntry> rows;
    // Output keys (outputKey()) of the outputs that the first run after this must leave alone.
    QSet<QString> reserved;
    // The half-written outputs of the jobs that were in hand, to delete: only what this program wrote there
    // and nobody is writing any more (see isOwnPart()).
    QStringList staleParts;
    // In the pieces folders kept for the run that goes on (each a Pending row's `pieces`, its `file` the
    // `.part` its job writes): the files the list names that are not finished pieces, to delete.
    QStringList stalePieces;
    // The pieces folders of those jobs that nothing is kept of (the entry is done, no piece was finished, a
    // list of an earlier build named none), to remove whole.
    QStringList staleFolders;
};

// Whether `part` is a name that a job on `input` gives its temporary output in `folder` with `settings`:
// directly in the folder (both absolute and clean: no "..", no "." and no doubled separator), and
// "<the beginning of the input's file name> @<the settings' code>[ (n)].mp4.part".
bool isOwnPart(const QString &part, const QString &input, const QString &folder,
               const EncodeSettings &settings);

// The output a job on `input` would write in the run's folder with the run's settings, without the " (n)"
// of a name taken twice: one for a file with a picture, one for a file without.
QStringList expectedOutputs(const QString &input, const SavedRun &run);

// `look` tells what is on disk at a path. A done entry whose output is gone has to be encoded again.
// The pieces of a job cut short are kept when its `.part` is this program's and nobody writes it, the list
// names the folder beside it (piecesFolder()), that is a folder of its own, and each piece is named
// finished, is a whole MP4 and no older than its input; the rest of what the list names there goes, and the
// folder goes whole when nothing is kept. An
// entry in hand or still to do whose output exists whole under its final name, written since the run
// started, is done: the list on disk may lag behind the run (a kill between a job's end and the next write,
// a settings disk that could not be written), and another copy may have finished it meanwhile. A `.part`
// is deleted only when it is this program's, a regular file, and nobody is writing it; an entry whose
// `.part` someone is writing stays to do.
RestorePlan planRestore(const SavedRun &run, const std::function<FoundFile(const QString &)> &look);

// What the lock file of a list that another copy seems to hold says, for telling whether that copy is gone.
struct ListLockFacts
{
    enum class Kind
    {
        File,
        Unreadable, // a file that cannot be opened
        NotAFile,   // a folder, a device, anything else under its name
    };
    Kind kind = Kind::File;
    // It names a process and a host (QLockFile::getLockInfo); a power cut can leave it empty.
    bool named = false;
    bool sameHost = false;
    // On this host: a process of that id runs and is this program (QLockFile tells the rest as stale).
    bool holderRuns = false;
    qint64 ageMs = 0;
    // Since the list it guards was written last; negative when there is no list.
    qint64 listAgeMs = -1;
};

// A lock of another host's copy (a shared home folder) is stale this long after it was taken or after its
// list was written last: a run writes its list at every job's start, and no copy can tell whether a process
// on another host still runs.
constexpr qint64 foreignLockStaleMs = 3LL * 60 * 60 * 1000;
// A lock file that names no holder yet may be one that a copy is making this very moment.
constexpr qint64 unnamedLockGraceMs = 5000;

// Whether the lock is left by a copy that is gone, so that this copy takes it over rather than running
// without its list.
bool listLockStale(const ListLockFacts &facts);
