/*
 * Keeps the files to encode as a flat Qt list model, in encoding order. An added path becomes an
 * entry with its own id, is announced to the views and goes to the probe queue, which reports back
 * by id so that the entry is filled in or rejected. A run resets the entries, asks for the next
 * pending row and writes progress, pace and messages back through the setters. The id-to-row hash,
 * the set of paths and the pending count mirror the entry vector and must change with it.
 */
#include "core/filelist/filelist.h"

#include "core/clocktext.h"
#include "core/encoding/encodercommand.h"
#include "core/filelist/probequeue.h"
#include "core/texts.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

// The queue reports with the entry's id, not its row, because rows can shift or vanish while a
// probe runs.
FileList::FileList(QObject *parent)
    : QAbstractListModel(parent), probes(std::make_unique<ProbeQueue>(
                                      [this](quint64 id, int processError) { probeFailed(id, processError); },
                                      [this](quint64 id, int exitCode, const QByteArray &output) {
                                          probeFinished(id, exitCode, output);
                                      }))
{}

// The probes go before the entries do, so that no probe reports to an entry being destroyed.
FileList::~FileList() { probes.reset(); }

int FileList::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant FileList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return QVariant();
    if (role == Qt::DisplayRole)
        return at(index.row()).absolutePath;
    return QVariant();
}

int FileList::rowOf(quint64 id) const { return rows.value(id, -1); }

const FileEntry *FileList::find(quint64 id) const
{
    const int row = rowOf(id);
    return row < 0 ? nullptr : &entries[static_cast<size_t>(row)];
}

// The pointer goes into the vector, so it must not be kept across a change that adds, removes or
// moves entries. Callers take null as an entry that has gone and do nothing.
FileEntry *FileList::entry(quint64 id)
{
    const int row = rowOf(id);
    return row < 0 ? nullptr : &entries[static_cast<size_t>(row)];
}

// `paths` keeps out what is listed already, `seen` the repeats within this call. Paths are
// compared as the text given, so two spellings of one file make two entries. Ids count up and are
// not used again, so a late report for a removed entry finds nothing.
int FileList::append(const QStringList &newPaths)
{
    std::vector<FileEntry> added;
    QSet<QString> seen;
    for (const QString &path : newPaths) {
        if (paths.contains(path) || seen.contains(path))
            continue;
        seen.insert(path);
        FileEntry e;
        e.id = ++lastId;
        e.path = path;
        const QFileInfo info(path);
        e.absolutePath = info.absoluteFilePath();
        e.baseName = outputNameBase(info.fileName());
        added.push_back(std::move(e));
    }
    if (added.empty())
        return 0;
    const int first = count();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(added.size()) - 1);
    for (FileEntry &e : added) {
        paths.insert(e.path);
        rows.insert(e.id, count());
        entries.push_back(std::move(e));
    }
    endInsertRows();
    // Counted before the probes start, since a failing one takes its entry off the count again.
    setPending(pending + count() - first);
    // Queued once the views know the rows: a probe that cannot start reports from inside the queue.
    for (int row = first; row < count(); ++row)
        probes->enqueue(entries[static_cast<size_t>(row)].id, entries[static_cast<size_t>(row)].path);
    return count() - first;
}

bool FileList::appendRejected(const QString &shownPath, const QString &message)
{
    if (paths.contains(shownPath))
        return false;
    FileEntry e;
    e.id = ++lastId;
    e.path = shownPath;
    e.absolutePath = shownPath;
    // Done from the start, so the pending count stays as it is and no signal about it is needed.
    e.probed = true;
    e.done = true;
    e.invalid = true;
    e.message = message;
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    paths.insert(e.path);
    rows.insert(e.id, row);
    entries.push_back(std::move(e));
    endInsertRows();
    return true;
}

void FileList::remove(quint64 id)
{
    const int row = rowOf(id);
    if (row < 0)
        return;
    probes->cancel(id);
    const bool wasPending = !entries[static_cast<size_t>(row)].done;
    beginRemoveRows(QModelIndex(), row, row);
    paths.remove(entries[static_cast<size_t>(row)].path);
    rows.remove(id);
    entries.erase(entries.begin() + row);
    // The rows behind moved up by one; the hash is put right before endRemoveRows(), when views
    // may ask for rows again.
    reindex(row);
    endRemoveRows();
    if (wasPending)
        setPending(pending - 1);
}

bool FileList::move(quint64 id, int to)
{
    const int from = rowOf(id);
    if (from < 0 || to < 0 || to >= count() || to == from)
        return false;
    // Qt counts the destination before the row leaves: one further down when moving down.
    if (!beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to))
        return false;
    // With A B C D, moving A to row 2 rotates the first three into B C A D, while Qt was told
    // destination 3; moving D to row 1 rotates the last three into A D B C.
    const auto begin = entries.begin();
    if (to > from)
        std::rotate(begin + from, begin + from + 1, begin + to + 1);
    else
        std::rotate(begin + to, begin + from, begin + from + 1);
    reindex(std::min(from, to));
    endMoveRows();
    return true;
}

int reachableRow(int from, int to, int count, const std::function<bool(int)> &movable)
{
    if (from < 0 || from >= count || !movable(from))
        return -1;
    // An empty list has already returned -1, so the upper bound here is at least 0. Going from 0
    // to 3 with row 2 fixed ends at 1.
    to = std::clamp(to, 0, count - 1);
    const int step = to > from ? 1 : -1;
    int reached = from;
    while (reached != to && movable(reached + step))
        reached += step;
    return reached;
}

void FileList::setDone(FileEntry &e, bool value)
{
    // Keeps an entry from being counted twice, as when markDone() meets one that is done already.
    if (e.done == value)
        return;
    e.done = value;
    setPending(pending + (value ? -1 : 1));
}

void FileList::setPending(int value)
{
    if (pending == value)
        return;
    pending = value;
    emit pendingCountChanged(value);
}

void FileList::reindex(int from)
{
    for (int row = from; row < count(); ++row)
        rows[entries[static_cast<size_t>(row)].id] = row;
}

int FileList::nextPending(int from) const
{
    for (int row = std::max(0, from); row < count(); ++row) {
        if (!entries[static_cast<size_t>(row)].done)
            return row;
    }
    return -1;
}

void FileList::changed(int row)
{
    const QModelIndex i = index(row);
    emit dataChanged(i, i);
}

// What the probe found survives, so no new probe is queued. The kept mark is cleared as it is
// read, which makes it spare an entry one reset and no more.
void FileList::resetForRun()
{
    int left = 0;
    for (int row = 0; row < count(); ++row) {
        FileEntry &e = entries[static_cast<size_t>(row)];
        // A rejected entry stays done: nothing in it can be encoded. One finished by an earlier run stays
        // done for this run only.
        const bool kept = std::exchange(e.keptFinished, false);
        if (e.invalid || kept)
            continue;
        ++left;
        e.done = false;
        e.message.clear();
        e.notes = JobNotes();
        e.pace.reset();
        e.measuring = false;
        e.progress = 0;
        changed(row);
    }
    // Told once for the whole list rather than once an entry.
    setPending(left);
}

void FileList::setProgress(quint64 id, int value)
{
    FileEntry *e = entry(id);
    if (!e || e->progress == value)
        return;
    e->progress = value;
    changed(rowOf(id));
}

void FileList::showMessage(quint64 id, const QString &message)
{
    FileEntry *e = entry(id);
    if (!e || message.isEmpty())
        return;
    e->message = message;
    changed(rowOf(id));
}

void FileList::setNotes(quint64 id, const JobNotes &notes)
{
    FileEntry *e = entry(id);
    // Equal notes still go through when there are remarks and an error line is left to clear.
    if (!e || (e->notes == notes && (!notes.any() || e->message.isEmpty())))
        return;
    e->notes = notes;
    // The job succeeded: no error of its own stands beside its remarks.
    if (notes.any())
        e->message.clear();
    changed(rowOf(id));
}

void FileList::setPace(quint64 id, const std::optional<EncodePace> &pace)
{
    FileEntry *e = entry(id);
    if (!e || e->pace == pace)
        return;
    e->pace = pace;
    changed(rowOf(id));
}

void FileList::setMeasuring(quint64 id, bool measuring)
{
    FileEntry *e = entry(id);
    if (!e || e->measuring == measuring)
        return;
    e->measuring = measuring;
    changed(rowOf(id));
}

void FileList::markDone(quint64 id)
{
    FileEntry *e = entry(id);
    if (!e)
        return;
    e->measuring = false;
    // resetForRun() passes over invalid entries, so the mark would keep this one out of later
    // runs.
    e->invalid = false;
    setDone(*e, true);
    changed(rowOf(id));
}

void FileList::keepFinished(quint64 id)
{
    FileEntry *e = entry(id);
    if (!e)
        return;
    e->keptFinished = true;
    e->progress = 1000;
    markDone(id);
}

// Sends no change signal for the row itself: both callers call changed() once the entry is
// complete.
void FileList::reject(FileEntry &e, const QString &message)
{
    if (!message.isEmpty())
        e.message = message;
    e.invalid = true;
    setDone(e, true);
}

void FileList::probeFailed(quint64 id, int processError)
{
    FileEntry *e = entry(id);
    if (!e)
        return;
    // Sent first, so that a front end hears the raw outcome before the pending count or the row
    // changes. The exit code 0 is a filler here; probeFinished() in turn sends -1 as the process
    // error.
    emit probeReported(id, processError, 0, QByteArray());
    reject(*e, probeProcessErrorMessage(processError));
    e->probed = true;
    changed(rowOf(id));
    emit probeEnded(id);
}

void FileList::probeFinished(quint64 id, int exitCode, const QByteArray &output)
{
    FileEntry *e = entry(id);
    if (!e)
        return;
    emit probeReported(id, -1, exitCode, output);
    e->probed = true;
    if (exitCode != 0) {
        reject(*e, Texts::probeReadError());
    } else {
        const ProbeReport report = readProbeReport(output);
        // The duration is kept for a refused file too. An accepted one gets its streams and stays
        // not done, waiting for the run.
        e->duration = report.duration;
        e->durationText = durationText(report.duration);
        if (report.refusal != ProbeRefusal::None) {
            reject(*e, probeRefusalMessage(report.refusal));
        } else {
            e->video = report.video;
            e->audio = report.audio;
            e->cover = report.cover;
        }
    }
    changed(rowOf(id));
    emit probeEnded(id);
}

QString speedLabelText(double speed, int secondsLeft)
{
    return Texts::speedLeft().arg(QString::number(speed, 'f', 1), clockText(secondsLeft));
}

QString jobStatusText(const FileEntry &entry)
{
    // Measuring goes first, so a pace still held by the entry does not hide it.
    if (entry.measuring)
        return Texts::measuringLoudness();
    return entry.pace ? speedLabelText(entry.pace->speed, entry.pace->secondsLeft) : QString();
}
