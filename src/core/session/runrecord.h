#pragma once

#include "core/encoding/encoderun.h"
#include "core/session/runlist.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class CoalescedWriter;
class FileList;
class QLockFile;

// The run's list on disk, kept from a run's start to its end so that a run cut short (a crash, a kill, a
// power cut, the end of the session) can be brought back at the next start. It follows the file list and
// the run through their signals and owns the list file and its lock; the window only wires it.
//
// A copy of the program that finds the lock held by another running copy neither reads nor writes the file:
// two copies would otherwise overwrite each other's list.
class RunRecord : public QObject
{
    Q_OBJECT

public:
    // Changes that are not a job's start or end (rows removed during the run) are written at most this often.
    static constexpr int writeIntervalMs = 1000;

    RunRecord(const QString &path, FileList *files, EncodeRun *run, QObject *parent = nullptr);
    // Writes what is waiting: a run that goes on when the program ends was not ended by the user.
    ~RunRecord() override;

    // The list file that goes with a settings file: beside it, so that a portable copy keeps its list with
    // itself and an installed one in the user's folder.
    static QString pathBeside(const QString &settingsFile);

    // Whether the run is kept on disk, for the window to tell the user when it is not.
    enum class Keeping
    {
        Kept,          // as far as this copy knows, the list on disk follows the run
        WriteFailing,  // the last write failed (a full or read-only disk, a folder gone): tried again soon
        HeldElsewhere, // another running copy holds the lock: this copy's runs are not kept
    };
    Q_ENUM(Keeping)

    // Takes the lock, taking over one left by a copy that is gone (see listLockStale()). False when another
    // running copy holds it; this copy then leaves the file alone. A lock that cannot be made for the disk
    // (full, read-only) leaves the list this copy's: it is read, and the lock is taken once a write can be.
    bool acquire();
    bool owns() const { return owner; }
    Keeping keeping() const { return state; }

    // The run that the file tells was cut short, if any. A file that cannot be read is moved aside with a
    // ".bad" ending and a line on standard error.
    std::optional<SavedRun> interruptedRun();
    // Brings `saved` back into the list, which is expected empty: finished entries done with a full bar and
    // left alone by the next run, failed ones with their message, the rest to do (see planRestore()). The
    // half-written outputs of the jobs that were in hand are deleted when they are this program's and
    // nobody is writing them; of their pieces, the finished ones stay for the run that goes on
    // (takeKeptPieces()) and the rest go. A path that is no regular file (a device, a FIFO) becomes a
    // rejected row.
    void restore(const SavedRun &saved);
    // Forgets `saved`: its half-written outputs, the pieces folders of its jobs and the file go. A run told
    // by interruptedRun() and neither restored nor discarded (the question escaped) is forgotten the same way
    // when the next run begins, whose list replaces its own.
    void discard(const SavedRun &saved);
    // The outputs of the restored finished entries, for the next run's start to leave alone; asked once.
    QSet<QString> takeReserved();
    // When the restored run started (for EncodeRun::start's `finishedSinceMs`), or 0; asked once. The run
    // that goes on with it keeps that start in its list.
    qint64 takeResumedStart();
    // The finished pieces of the restored entries whose jobs were cut short, by entry (for EncodeRun::start's
    // `keptPieces`); asked once.
    QHash<quint64, JobPieces> takeKeptPieces();

    // The window is about to start a run with these: the record follows it from its first signal.
    void beginRun(const QString &outputFolder, const EncodeSettings &settings);
    // The run ended as the user meant it to (a confirmed close): the file says so before the program goes.
    void endRun();

    // The state as the file would hold it now.
    SavedRun snapshot() const;
    int writes() const;

signals:
    void keepingChanged(RunRecord::Keeping keeping);

private:
    void write();
    void onJobLaunching(quint64 entry, const QString &part);
    void onJobEnded(quint64 entry, EncodeRun::JobEnd end);
    void onJobPieces(quint64 entry, const JobPieces &pieces);
    void onOutputKept(quint64 entry, const QString &output);
    void onRunningChanged(bool running);
    void changed();
    void setKeeping(Keeping keeping);
    enum class LockTaken
    {
        Held,
        HeldByOther,
        CannotBeMade, // neither made nor a dead copy's removed: the disk is full or read-only
    };
    // Takes the lock, taking over one left by a copy that is gone.
    LockTaken takeLock();
    // Whether the lock file there is left by a copy that is gone (listLockStale()).
    bool lockStale() const;
    // Removes a lock file whose holder is gone; false when it could not.
    bool removeStaleLock();
    // Deletes what `saved` left half done that is this program's (see planRestore()).
    void removeLeftovers(const SavedRun &saved);

    QString path;
    FileList *files;
    std::unique_ptr<QLockFile> lock;
    CoalescedWriter *writer;
    bool owner = false;
    // Owner, but the lock file could not be made yet (a full or read-only disk).
    bool lockPending = false;
    bool toldWriteFailure = false;
    Keeping state = Keeping::Kept;
    bool running = false;
    qint64 startedMs = 0;
    qint64 resumedStart = 0;
    QString outputFolder;
    EncodeSettings settings;
    // What this run did to each entry it took; an entry not here is still to do.
    QHash<quint64, SavedEntry> states;
    // Entries brought back done, which the next run skips: they stay done through it.
    QSet<quint64> restoredDone;
    // Entries brought back with finished pieces, named in the list as they are until their jobs start.
    QSet<quint64> restoredPieces;
    QHash<quint64, JobPieces> keptPieces;
    // The run interruptedRun() told, until it is restored or discarded.
    std::optional<SavedRun> unanswered;
    QSet<QString> reserved;
};
