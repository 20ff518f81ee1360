#pragma once

#include "core/filelist/probereport.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ProbeQueue;

// How fast the entry's job goes, while it goes.
struct EncodePace
{
    double speed = 0;    // times real time
    int secondsLeft = 0; // of the job
    bool operator==(const EncodePace &o) const { return speed == o.speed && secondsLeft == o.secondsLeft; }
};

// "سرعت 2.4x · 00:01:23 مانده" with a right-to-left mark right after the "x", which keeps the Latin speed
// from pulling the separator and the time to its side: the speed with one decimal, the time left as hh:mm:ss.
QString speedLabelText(double speed, int secondsLeft);

// Remarks about a job that succeeded, which each front end words in its own language.
struct JobNotes
{
    bool outputShorter = false;   // ffmpeg wrote less than the input's duration (or the test's minute)
    bool colourNotMapped = false; // an HDR picture kept its colours: the ffmpeg in use cannot tone map
    bool loudnessSilent = false;  // the sound was too quiet to measure: its loudness was not evened
    bool loudnessLimited = false; // loudnorm could not keep one gain within the peak ceiling
    bool any() const { return outputShorter || colourNotMapped || loudnessSilent || loudnessLimited; }
    bool operator==(const JobNotes &o) const
    {
        return outputShorter == o.outputShorter && colourNotMapped == o.colourNotMapped &&
               loudnessSilent == o.loudnessSilent && loudnessLimited == o.loudnessLimited;
    }
};

// Where a row moved from `from` towards `to` lands: as near `to` as it gets crossing only rows that may move
// (`movable(row)`), so that it never passes a row in hand or done; -1 when the row at `from` may not move
// itself. The last row crossed is the one the moved row takes.
int reachableRow(int from, int to, int count, const std::function<bool(int)> &movable);

// One file of the list: what was added, what its probe found and how its encoding went.
struct FileEntry
{
    quint64 id = 0;
    QString path;         // as it was added; two entries never share one
    QString absolutePath; // what is shown and encoded
    QString baseName;     // what its outputs' names start with: outputNameBase()
    bool probed = false;  // the probe has ended, whichever way
    bool done = false;    // nothing left to do for this run
    bool invalid = false; // rejected by its probe: never encoded
    int duration = 0;     // whole seconds
    QString durationText;
    std::optional<VideoFacts> video; // the picture to encode; none for sound alone
    std::optional<AudioFacts> audio;
    bool cover = false;             // a cover picture lies beside the streams
    QString message;                // the row's error line; empty when hidden
    JobNotes notes;                 // of the job that succeeded in this run
    std::optional<EncodePace> pace; // once ffmpeg has reported a speed, until the job ends
    bool measuring = false;         // the job measures the sound's loudness before it encodes
    int progress = -1;              // thousandths; -1 until a run first sets it
    bool keptFinished = false;      // finished by an earlier run: the next run leaves it done
};

// What the row says of its job beside the bar: the loudness being measured, else the pace; empty for neither.
QString jobStatusText(const FileEntry &entry);

// The file list: its entries in encoding order, and the probes that fill them in. Views watch it through
// the model's signals; the run changes it through the calls below.
class FileList : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit FileList(QObject *parent = nullptr);
    ~FileList() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    int count() const { return static_cast<int>(entries.size()); }
    const FileEntry &at(int row) const { return entries[static_cast<size_t>(row)]; }
    // The row of an entry, or -1 once it has gone.
    int rowOf(quint64 id) const;
    const FileEntry *find(quint64 id) const;
    bool contains(const QString &path) const { return paths.contains(path); }

    // Appends an entry for each path not listed yet and queues its probe. Returns the number added.
    int append(const QStringList &paths);
    // Appends an entry, shown as `shownPath`, that is rejected from the start with `message`: a file the
    // program cannot open, so no probe. Returns whether it was added (a path already listed is not).
    bool appendRejected(const QString &shownPath, const QString &message);
    // The entry leaves the list; a probe it still waits for or runs is dropped.
    void remove(quint64 id);
    // The entry takes row `to` (counted after it left its own), the rows between moving up or down by one.
    // Returns whether it moved.
    bool move(quint64 id, int to);

    // The first entry at or after `from` with work left, or -1.
    int nextPending(int from = 0) const;
    // How many entries have work left; kept as entries change, so that asking costs nothing.
    int pendingCount() const { return pending; }

    // Every entry that can be encoded gets a clean slate for a new run.
    void resetForRun();
    void setProgress(quint64 id, int value);
    // An empty message leaves the line as it is.
    void showMessage(quint64 id, const QString &message);
    // Remarks about a job that succeeded; with any, the entry's error line is cleared.
    void setNotes(quint64 id, const JobNotes &notes);
    void setPace(quint64 id, const std::optional<EncodePace> &pace);
    void setMeasuring(quint64 id, bool measuring);
    // The entry's job has ended; it is not picked again in this run.
    void markDone(quint64 id);
    // The entry's output was finished by an earlier run that was cut short: it shows done with a full bar,
    // and the next run's reset leaves it done; the runs after that take it again as any other.
    void keepFinished(quint64 id);

    ProbeQueue *probeQueue() const { return probes.get(); }

signals:
    // How ffprobe ended for the entry, before the entry shows it: `processError` is the QProcess::
    // ProcessError number when it could not run, crashed or ran out of time (else -1); `output` is its
    // standard output after exit code 0. For a front end that words the outcome in a language of its own.
    void probeReported(quint64 id, int processError, int exitCode, const QByteArray &output);
    void probeEnded(quint64 id);
    // The number of entries with work left changed: entries came, went, were rejected or were done.
    void pendingCountChanged(int count);

private:
    void probeFailed(quint64 id, int processError);
    void probeFinished(quint64 id, int exitCode, const QByteArray &output);
    void reject(FileEntry &entry, const QString &message);
    void changed(int row);
    FileEntry *entry(quint64 id);
    void reindex(int from);
    // Sets the entry's `done`, keeping the count of entries with work left.
    void setDone(FileEntry &entry, bool done);
    void setPending(int count);

    std::vector<FileEntry> entries;
    QHash<quint64, int> rows;
    QSet<QString> paths;
    quint64 lastId = 0;
    int pending = 0;
    std::unique_ptr<ProbeQueue> probes;
};
