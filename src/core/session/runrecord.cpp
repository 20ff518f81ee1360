#include "core/session/runrecord.h"

#include "core/encoding/encodercommand.h"
#include "core/encoding/mp4check.h"
#include "core/encoding/segments.h"
#include "core/filelist/filelist.h"
#include "core/filelist/mediafiles.h"
#include "core/session/coalescedwriter.h"
#include "core/system/localpath.h"
#include "core/system/platform.h"
#include "core/texts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSysInfo>

#include <cstdio>
#include <utility>

namespace {

#ifdef Q_OS_WIN
const Qt::CaseSensitivity fileNameCase = Qt::CaseInsensitive;
#else
const Qt::CaseSensitivity fileNameCase = Qt::CaseSensitive;
#endif

const QString badEnding = QStringLiteral(".bad");

void tell(const QString &line)
{
    std::fprintf(stderr, "ZorvEncoder: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

FoundFile look(const QString &path)
{
    FoundFile found;
    const QFileInfo info(path);
    if (!info.isSymLink() && !info.isJunction() && info.isDir()) {
        found.kind = FoundFile::Kind::Folder;
        return found;
    }
    if (info.isSymLink() || (info.exists() && !info.isFile())) {
        found.kind = FoundFile::Kind::Other;
        return found;
    }
    if (!info.exists())
        return found;
    found.kind = FoundFile::Kind::Regular;
    found.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    found.whole = !baseOfOutput(path).isEmpty() && isWholeMp4(path);
    found.lockedByOther = Platform::writeLockedByOther(localPath(path).constData());
    return found;
}

// Each looked at again just before: the plan was made a moment ago.
void removeParts(const QStringList &parts)
{
    for (const QString &part : parts) {
        const FoundFile found = look(part);
        if (found.kind == FoundFile::Kind::Regular && !found.lockedByOther)
            QFile::remove(part);
    }
}

void removeFiles(const QStringList &files)
{
    for (const QString &file : files) {
        if (look(file).kind == FoundFile::Kind::Regular)
            QFile::remove(file);
    }
}

void removeFolders(const QStringList &folders)
{
    for (const QString &folder : folders)
        removePiecesFolder(folder);
}

} // namespace

RunRecord::RunRecord(const QString &path, FileList *files, EncodeRun *run, QObject *parent)
    : QObject(parent), path(path), files(files), writer(new CoalescedWriter(
                                                     writeIntervalMs, [this] { write(); }, this))
{
    connect(run, &EncodeRun::jobLaunching, this,
            [this](quint64 entry, const QString &part) { onJobLaunching(entry, part); });
    connect(run, &EncodeRun::jobEnded, this,
            [this](quint64 entry, EncodeRun::JobEnd end) { onJobEnded(entry, end); });
    connect(run, &EncodeRun::runningChanged, this, [this](bool value) { onRunningChanged(value); });
    connect(run, &EncodeRun::jobPieces, this,
            [this](quint64 entry, const JobPieces &pieces) { onJobPieces(entry, pieces); });
    connect(run, &EncodeRun::outputKept, this,
            [this](quint64 entry, const QString &output) { onOutputKept(entry, output); });
    // Probes are left out on purpose: their results are not kept, and a list of thousands must not be
    // written once per probe.
    connect(files, &QAbstractItemModel::rowsRemoved, this, [this] { changed(); });
    // Files handed over or dropped during the run are the run's from then on.
    connect(files, &QAbstractItemModel::rowsInserted, this, [this] { changed(); });
    connect(files, &QAbstractItemModel::rowsMoved, this, [this] { changed(); });
}

RunRecord::~RunRecord() { writer->flush(); }

QString RunRecord::pathBeside(const QString &settingsFile)
{
    return QFileInfo(settingsFile).absolutePath() + QStringLiteral("/ZorvEncoder.list.json");
}

bool RunRecord::acquire()
{
    if (owner)
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    // Held for as long as the program runs, hours at a time: only a lock whose holder is gone is stale. Qt
    // itself takes over one that names a process of this host that has ended or is another program; the
    // rest (a file a power cut left empty, garbage, a folder, another host's) is judged here.
    lock->setStaleLockTime(0);
    switch (takeLock()) {
    case LockTaken::Held:
        owner = true;
        setKeeping(Keeping::Kept);
        return true;
    case LockTaken::HeldByOther:
        setKeeping(Keeping::HeldElsewhere);
        return false;
    case LockTaken::CannotBeMade:
        break;
    }
    // The lock file cannot be made, nor a dead copy's removed (a full or read-only disk), by this copy or any
    // other: the list is still this copy's to read and bring back, and the lock is taken at the first write
    // that can be made.
    tell(QStringLiteral("cannot make %1; the run's list cannot be kept until it can")
             .arg(QDir::toNativeSeparators(path + QStringLiteral(".lock"))));
    owner = true;
    lockPending = true;
    setKeeping(Keeping::WriteFailing);
    return true;
}

RunRecord::LockTaken RunRecord::takeLock()
{
    if (lock->tryLock(0))
        return LockTaken::Held;
    if (lock->error() == QLockFile::LockFailedError) {
        if (!lockStale())
            return LockTaken::HeldByOther;
        if (removeStaleLock() && lock->tryLock(0))
            return LockTaken::Held;
        // Another copy may have made it in between; else the dead copy's is still there, for want of room.
        if (lock->error() == QLockFile::LockFailedError && !lockStale())
            return LockTaken::HeldByOther;
    }
    return LockTaken::CannotBeMade;
}

bool RunRecord::lockStale() const
{
    const QString lockPath = path + QStringLiteral(".lock");
    const QFileInfo info(lockPath);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ListLockFacts facts;
    if (info.isSymLink() || !info.isFile()) {
        facts.kind = ListLockFacts::Kind::NotAFile;
    } else if (QFile file(lockPath); !file.open(QIODevice::ReadOnly)) {
        facts.kind = ListLockFacts::Kind::Unreadable;
    } else {
        qint64 pid = 0;
        QString host;
        QString application;
        facts.named = lock->getLockInfo(&pid, &host, &application) && pid > 0;
        facts.sameHost = host.isEmpty() || host == QSysInfo::machineHostName();
        // On this host Qt takes over a lock of a process that has ended or is another program, unless it
        // cannot (its own removal needs a file of its own, which a full disk refuses): asked again here.
        // A process of that id that runs another program holds no lock of this one.
        QString program = QFileInfo(application).fileName();
        if (program.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
            program.chop(4);
        const QString running = QString::fromStdString(Platform::processProgramName(static_cast<long>(pid)));
        facts.holderRuns =
            !facts.sameHost ||
            (Platform::processRuns(static_cast<long>(pid)) &&
             (running.isEmpty() || program.isEmpty() || running.compare(program, fileNameCase) == 0));
        facts.ageMs = info.lastModified().msecsTo(now);
    }
    const QFileInfo list(path);
    facts.listAgeMs = list.exists() ? list.lastModified().msecsTo(now) : -1;
    return listLockStale(facts);
}

bool RunRecord::removeStaleLock()
{
    const QString lockPath = path + QStringLiteral(".lock");
    const QFileInfo info(lockPath);
    bool removed = false;
    if (!info.isSymLink() && info.isDir()) {
        // Whatever it holds is not ours to delete: it is moved out of the way.
        const QString aside = lockPath + badEnding;
        QDir().rmdir(aside);
        removed = QDir().rmdir(lockPath) || QDir().rename(lockPath, aside);
    } else {
        // Checks, under the file's own lock, that no live copy holds it meanwhile.
        removed = lock->removeStaleLockFile() || QFile::remove(lockPath);
    }
    if (removed)
        tell(QStringLiteral("took over %1, left by a copy that is gone")
                 .arg(QDir::toNativeSeparators(lockPath)));
    return removed;
}

void RunRecord::setKeeping(Keeping value)
{
    if (state == value)
        return;
    state = value;
    emit keepingChanged(value);
}

std::optional<SavedRun> RunRecord::interruptedRun()
{
    if (!owner)
        return std::nullopt;
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        tell(QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return std::nullopt;
    }
    const RunListRead read = runListFromJson(file.readAll());
    file.close();
    if (read.status != RunListRead::Status::Read) {
        // Kept for whoever wants to look at it, out of the way of the lists to come.
        const QString aside = path + badEnding;
        QFile::remove(aside);
        const bool moved = QFile::rename(path, aside);
        tell(QStringLiteral("%1 is not a list this version can read (%2); %3")
                 .arg(QDir::toNativeSeparators(path), read.error,
                      moved ? QStringLiteral("moved to ") + QDir::toNativeSeparators(aside)
                            : QStringLiteral("it could not be moved aside")));
        if (!moved)
            QFile::remove(path);
        return std::nullopt;
    }
    if (!read.run.running)
        return std::nullopt;
    unanswered = read.run;
    return read.run;
}

void RunRecord::restore(const SavedRun &saved)
{
    unanswered.reset();
    const RestorePlan plan = planRestore(saved, look);
    removeParts(plan.staleParts);
    removeFiles(plan.stalePieces);
    removeFolders(plan.staleFolders);
    reserved = plan.reserved;
    resumedStart = saved.startedMs;

    // A file edited by hand may name one path twice; the list holds each path once. Appended in runs
    // between rejected rows, so that the rows keep the saved order and a long list makes few inserts.
    QStringList paths;
    std::vector<const SavedEntry *> rows;
    const auto appendWaiting = [&] {
        const int first = files->count();
        files->append(paths);
        for (size_t i = 0; i < rows.size(); ++i) {
            const quint64 id = files->at(first + static_cast<int>(i)).id;
            const SavedEntry &row = *rows[i];
            if (row.state == SavedEntry::State::Done) {
                files->keepFinished(id);
                states.insert(id, row);
                restoredDone.insert(id);
            } else if (row.state == SavedEntry::State::Failed) {
                files->showMessage(id, row.message);
                files->markDone(id);
            } else if (!row.pieces.isEmpty()) {
                // Named in the list until its job takes them, so that another kill keeps them too.
                states.insert(id, row);
                restoredPieces.insert(id);
                keptPieces.insert(id, row.pieces);
            }
        }
        paths.clear();
        rows.clear();
    };
    QSet<QString> seen;
    for (const SavedEntry &row : plan.rows) {
        if (files->contains(row.path) || seen.contains(row.path))
            continue;
        seen.insert(row.path);
        // A device, a FIFO or a socket is no media file, however the list came to name it: reading one
        // would never end or never stop.
        if (isSpecialFile(row.path)) {
            appendWaiting();
            files->appendRejected(row.path, Texts::notAFile());
            continue;
        }
        paths << row.path;
        rows.push_back(&row);
    }
    appendWaiting();
}

void RunRecord::discard(const SavedRun &saved)
{
    unanswered.reset();
    removeLeftovers(saved);
    if (owner)
        QFile::remove(path);
}

void RunRecord::removeLeftovers(const SavedRun &saved)
{
    const RestorePlan plan = planRestore(saved, look);
    removeParts(plan.staleParts);
    removeFolders(plan.staleFolders);
    for (const SavedEntry &row : plan.rows)
        removePiecesFolder(row.pieces.folder);
}

QSet<QString> RunRecord::takeReserved() { return std::exchange(reserved, {}); }

qint64 RunRecord::takeResumedStart() { return std::exchange(resumedStart, 0); }

QHash<quint64, JobPieces> RunRecord::takeKeptPieces() { return std::exchange(keptPieces, {}); }

void RunRecord::beginRun(const QString &folder, const EncodeSettings &chosen)
{
    // The run left unanswered (Escape) cannot come back once this one replaces its list: what it left
    // half done goes, as a fresh start would take it.
    if (unanswered && owner)
        removeLeftovers(*unanswered);
    unanswered.reset();
    outputFolder = folder;
    settings = chosen;
    // A run that goes on with a restored one keeps its start: what was finished since then stays done
    // after another crash too.
    startedMs = resumedStart > 0 ? resumedStart : QDateTime::currentMSecsSinceEpoch();
    // The entries brought back done stay done through the run that skips them, and only through that one.
    QHash<quint64, SavedEntry> kept;
    for (const QSet<quint64> &restored : {restoredDone, restoredPieces}) {
        for (const quint64 id : restored) {
            const auto it = states.constFind(id);
            if (it != states.constEnd())
                kept.insert(id, *it);
        }
    }
    states = kept;
    restoredDone.clear();
    restoredPieces.clear();
}

void RunRecord::endRun()
{
    if (!running)
        return;
    running = false;
    if (owner)
        writer->now();
}

void RunRecord::onRunningChanged(bool value)
{
    if (!value) {
        endRun();
        return;
    }
    running = true;
    // The first job's start, which follows at once when its probe has ended, writes it in the same go.
    if (owner)
        writer->soon();
}

void RunRecord::onJobLaunching(quint64 entry, const QString &part)
{
    if (!running || !owner)
        return;
    SavedEntry &state = states[entry];
    state.state = SavedEntry::State::InHand;
    state.file = QFileInfo(part).absoluteFilePath();
    // Before ffmpeg writes anything: a kill from now on leaves a `.part` that the list names.
    writer->now();
}

void RunRecord::onJobPieces(quint64 entry, const JobPieces &pieces)
{
    if (!running || !owner)
        return;
    const auto it = states.find(entry);
    if (it == states.end()) {
        if (!pieces.isEmpty())
            states[entry].pieces = pieces;
        return;
    }
    it->pieces = pieces;
    // A finished piece is named before anything else can happen: a kill from now on keeps it.
    if (it->state == SavedEntry::State::InHand)
        writer->now();
}

void RunRecord::onJobEnded(quint64 entry, EncodeRun::JobEnd end)
{
    if (!running || !owner)
        return;
    const auto it = states.find(entry);
    // However the job ended, it took its pieces with it.
    if (it != states.end())
        it->pieces = JobPieces();
    const QString part = it == states.end() ? QString() : it->file;
    if (end == EncodeRun::JobEnd::Succeeded && it != states.end() && it->state == SavedEntry::State::Done) {
        // outputKept has told where the output went, a " (n)" name perhaps.
        writer->soon();
        return;
    }
    if (end == EncodeRun::JobEnd::Stopped) {
        states.remove(entry);
    } else {
        SavedEntry &state = states[entry];
        const QString base = baseOfPart(part);
        const bool kept = end == EncodeRun::JobEnd::Succeeded && !base.isEmpty();
        state.state = kept ? SavedEntry::State::Done : SavedEntry::State::Failed;
        state.file = kept ? outputFile(base) : QString();
    }
    // The next job's start, which follows at once, writes it in the same go.
    writer->soon();
}

void RunRecord::onOutputKept(quint64 entry, const QString &output)
{
    if (!running || !owner)
        return;
    SavedEntry &state = states[entry];
    state.state = SavedEntry::State::Done;
    state.file = QFileInfo(output).absoluteFilePath();
    writer->soon();
}

void RunRecord::changed()
{
    if (running && owner)
        writer->changed();
}

SavedRun RunRecord::snapshot() const
{
    SavedRun run;
    run.running = running;
    run.startedMs = startedMs;
    run.outputFolder = outputFolder;
    run.settings = settings;
    run.entries.reserve(static_cast<size_t>(files->count()));
    for (int row = 0; row < files->count(); ++row) {
        const FileEntry &entry = files->at(row);
        SavedEntry saved;
        saved.path = entry.absolutePath;
        const auto it = states.constFind(entry.id);
        if (it != states.constEnd()) {
            saved.state = it->state;
            saved.file = it->file;
            saved.pieces = it->pieces;
            if (saved.state == SavedEntry::State::Failed)
                saved.message = entry.message;
        }
        run.entries.push_back(std::move(saved));
    }
    return run;
}

int RunRecord::writes() const { return writer->writes(); }

void RunRecord::write()
{
    if (lockPending) {
        switch (takeLock()) {
        case LockTaken::Held:
            lockPending = false;
            break;
        case LockTaken::HeldByOther:
            // Another copy made it meanwhile: the list is its own from now on.
            lockPending = false;
            owner = false;
            setKeeping(Keeping::HeldElsewhere);
            return;
        case LockTaken::CannotBeMade:
            break;
        }
    }
    // Through a temporary file renamed over the old one: a power cut leaves the old list or the new one.
    // Unbuffered, so that a write the disk refuses (full, gone) fails here and not unseen in the commit's
    // flush, which would then rename a short file over the old list.
    const QByteArray json = runListToJson(snapshot());
    QSaveFile file(path);
    bool written = false;
    QString error;
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const bool whole = file.write(json) == json.size() && file.flush();
        error = file.errorString();
        if (!whole)
            file.cancelWriting();
        written = file.commit() && whole;
        if (whole)
            error = file.errorString();
    } else {
        error = file.errorString();
    }
    if (written) {
        toldWriteFailure = false;
        setKeeping(Keeping::Kept);
        return;
    }
    // Told once per failure: a folder that cannot be written fails every write of the run the same way.
    if (!toldWriteFailure) {
        toldWriteFailure = true;
        tell(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), error));
    }
    setKeeping(Keeping::WriteFailing);
    // Tried again within the interval: the disk may have room again before the next job starts or ends.
    if (running)
        writer->changed();
}
