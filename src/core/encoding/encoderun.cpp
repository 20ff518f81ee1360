#include "core/encoding/encoderun.h"

#include "core/encoding/encodercommand.h"
#include "core/encoding/ffmpegreport.h"
#include "core/encoding/jobcount.h"
#include "core/encoding/loudness.h"
#include "core/encoding/mp4check.h"
#include "core/encoding/outputnames.h"
#include "core/encoding/segments.h"
#include "core/filelist/filelist.h"
#include "core/system/localpath.h"
#include "core/system/platform.h"
#include "core/texts.h"
#include "core/tools/tools.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QTimer>

#include <algorithm>

namespace {

// The entry's message for a job's end, in the window's words.
QString endMessage(EncodeRun::JobEnd end, int processError)
{
    switch (end) {
    case EncodeRun::JobEnd::Succeeded:
    case EncodeRun::JobEnd::Stopped:
        break;
    case EncodeRun::JobEnd::EncoderFailed:
        return Texts::encoderFailed();
    case EncodeRun::JobEnd::OutputIncomplete:
        return Texts::incompleteOutput();
    case EncodeRun::JobEnd::OutputFolderUnavailable:
        return Texts::outputFolderUnavailable();
    case EncodeRun::JobEnd::ProcessError:
    case EncodeRun::JobEnd::EncoderCrashed:
        return encoderProcessErrorMessage(processError);
    case EncodeRun::JobEnd::DiskFull:
        return Texts::diskFull();
    case EncodeRun::JobEnd::LoudnessUnmeasured:
        return Texts::loudnessMeasureFailed();
    case EncodeRun::JobEnd::OutputInUse:
        return Texts::outputInUse();
    }
    return QString();
}

// Enough of the measure pass's end to hold loudnorm's report, which it writes last.
constexpr int measureTailBytes = 16 * 1024;

} // namespace

// A job that evens the loudness: its measure pass, then what the encode's loudnorm said.
struct LoudnessPass
{
    // Measured beside the pieces of a long file rather than before the encode: the bar follows the pieces.
    bool beside = false;
    // The commands whose reports are the measure's and the sound encode's: the first of each stage for a
    // file encoded whole.
    int measureCommand = 0;
    int soundCommand = 0;
    bool measuring = true;
    QByteArray measureTail;
    bool silent = false;
    LoudnormSummary summary;
};

EncodeRun::EncodeRun(FileList *files, QObject *parent)
    : QObject(parent), files(files), folderWatch(new QFileSystemWatcher(this)), folderCheck(new QTimer(this))
{
    connect(folderWatch, &QFileSystemWatcher::directoryChanged, this, [this] { checkOutputFolder(); });
    folderCheck->setInterval(1000);
    connect(folderCheck, &QTimer::timeout, this, [this] { checkOutputFolder(); });
    connect(files, &FileList::probeEnded, this, &EncodeRun::onProbeEnded);
    connect(files, &FileList::pendingCountChanged, this, &EncodeRun::onPendingCountChanged);
}

EncodeRun::~EncodeRun()
{
    // Ending the run with its owner (a close, a signal) kills the jobs in hand and deletes their files, as a
    // stop does.
    stopping = true;
    const auto jobs = inHand;
    for (EncodeJob *job : jobs)
        job->kill();
    for (EncodeJob *job : jobs) {
        job->close();
        job->removeFiles();
        // Its deferred deletion would never run once the event loop has ended.
        delete job;
    }
}

void EncodeRun::setJobLimit(int jobs) { limit = std::clamp(jobs, 1, maxJobs); }

QList<quint64> EncodeRun::entriesInHand() const
{
    QList<quint64> entries;
    for (const EncodeJob *job : inHand)
        entries << job->entry();
    return entries;
}

EncodeJob *EncodeRun::job(quint64 entry) const
{
    for (EncodeJob *job : inHand) {
        if (job->entry() == entry)
            return job;
    }
    return nullptr;
}

QProcess *EncodeRun::encoderProcess(quint64 entry) const
{
    const EncodeJob *found = job(entry);
    const QList<QProcess *> processes = found ? found->processes() : QList<QProcess *>();
    return processes.isEmpty() ? nullptr : processes.first();
}

QString EncodeRun::outputBase(quint64 entry) const
{
    const EncodeJob *found = job(entry);
    return found ? found->base() : QString();
}

void EncodeRun::setRunning(bool value)
{
    if (running == value)
        return;
    running = value;
    if (running) {
        folderWatch->addPath(outputDir.absolutePath());
        folderCheck->start();
    } else {
        if (!folderWatch->directories().isEmpty())
            folderWatch->removePaths(folderWatch->directories());
        folderCheck->stop();
        // No run goes on with them: the list on disk says this run ended.
        for (const JobPieces &pieces : qAsConst(keptPieces))
            dropKeptPieces(pieces);
        keptPieces.clear();
    }
    emit runningChanged(value);
}

void EncodeRun::checkOutputFolder()
{
    // The watcher reports every file the jobs make or remove in the folder too: only its loss counts.
    if (!running || stopping || inHand.empty() || QFileInfo(outputDir.absolutePath()).isDir())
        return;
    // The first job in hand fails for the folder; its end stops the others and ends the run.
    inHand.front()->loseFolder();
}

void EncodeRun::start(const QDir &folder, const EncodeSettings &chosen, const QSet<QString> &reserved,
                      qint64 finishedSinceMs, const QHash<quint64, JobPieces> &kept)
{
    if (isRunning())
        return;
    outputDir = folder;
    settings = chosen;
    stopping = false;
    noMore = false;
    folderLost = false;
    nextRow = 0;
    files->resetForRun();
    runOutputs = reserved;
    finishedSince = finishedSinceMs;
    keptPieces = kept;
    taken = 0;
    succeeded = 0;
    failed = 0;
    toldFirst = 0;
    toldLast = 0;
    toldTotal = 0;
    fill();
}

int EncodeRun::runTotal() const
{
    // The entries in hand are taken and still have work left: they must not count twice.
    int inHandPending = 0;
    for (const EncodeJob *job : inHand) {
        const FileEntry *entry = files->find(job->entry());
        inHandPending += entry && !entry->done ? 1 : 0;
    }
    return taken + files->pendingCount() - inHandPending;
}

void EncodeRun::tellPlace()
{
    if (!running || stopping || taken == 0)
        return;
    int first = taken;
    int last = taken;
    if (!inHand.empty()) {
        first = inHand.front()->position();
        last = first;
        for (const EncodeJob *job : inHand) {
            first = std::min(first, job->position());
            last = std::max(last, job->position());
        }
    }
    const int total = runTotal();
    if (first == toldFirst && last == toldLast && total == toldTotal)
        return;
    toldFirst = first;
    toldLast = last;
    toldTotal = total;
    emit placeChanged(first, last, total);
}

void EncodeRun::onPendingCountChanged()
{
    tellPlace();
    // Entries added during the run (files handed over, dropped) are taken at once when a job's place is
    // free; queued, since the count changes inside the list's own calls, some of them made by a job's end.
    if (running && !stopping && placesInHand() < limit && awaited == 0)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (running && !stopping)
                    fill();
            },
            Qt::QueuedConnection);
}

void EncodeRun::setPaused(bool pause)
{
    if (pause == paused || (pause && !isRunning()))
        return;
    paused = pause;
    for (const auto &job : inHand)
        job->setPaused(pause);
    emit pausedChanged(pause);
    if (!pause)
        fill();
}

void EncodeRun::finishInHand()
{
    if (!isRunning() || noMore)
        return;
    noMore = true;
    // An entry whose probe the run waits for is one it had not started.
    awaited = 0;
    fill();
}

void EncodeRun::killJobsInHand()
{
    const auto jobs = inHand;
    // Each is told first, so that they all end together rather than one after the other.
    for (EncodeJob *job : jobs)
        job->kill();
    for (EncodeJob *job : jobs) {
        // Returns only once its processes have ended and the job's end has been handled. ffmpeg may have
        // ended by itself just before, with success: then its files stay.
        job->close();
        job->removeFiles();
    }
}

void EncodeRun::stop()
{
    if (!isRunning())
        return;
    stopping = true;
    // A job waiting for a probe has not started: nothing to delete for it.
    awaited = 0;
    killJobsInHand();
    fill();
}

void EncodeRun::fill()
{
    // A job that fails to start (inside QProcess::start on Windows, inside waitForStarted elsewhere) asks for
    // the next one from in there; the call that is starting takes it once that has returned, so a list of
    // failures never nests.
    if (launching) {
        relaunch = true;
        return;
    }
    do {
        relaunch = false;
        while (!stopping && !paused && !noMore && awaited == 0 && placesInHand() < limit) {
            const int row = files->nextPending(nextRow);
            if (row < 0)
                break;
            nextRow = row;
            // A copy: those told of the job's start may change the list.
            const FileEntry entry = files->at(row);
            setRunning(true);
            if (!entry.probed) {
                // Encoding now would drop the picture of a file whose size is not known yet; the jobs in
                // hand go on meanwhile.
                awaited = entry.id;
                break;
            }
            nextRow = row + 1;
            if (!keepFinishedOutput(entry))
                startJob(entry);
        }
    } while (relaunch);
    if (!inHand.empty() || awaited != 0) {
        tellPlace();
        return;
    }
    // Paused with nothing in hand (the last job ended as it was paused): the run waits to go on.
    if (!running || (paused && !stopping && !noMore && files->nextPending(nextRow) >= 0))
        return;
    if (paused) {
        paused = false;
        emit pausedChanged(false);
    }
    setRunning(false);
    if (taken > 0 && (!stopping || folderLost))
        emit runFinished(taken, succeeded, failed);
}

bool EncodeRun::keepFinishedOutput(const FileEntry &entry)
{
    if (finishedSince <= 0)
        return false;
    const EncodeInput input = encodeInput(entry);
    const QString base = outputBasePath(outputDir, fittedOutputName(input, settings, outputDir));
    // A name this run has given already is another entry's.
    if (runOutputs.contains(outputKey(base)))
        return false;
    const QString output = outputFile(base);
    const QFileInfo info(output);
    // Two seconds of slack for a FAT disk's clock.
    if (!info.isFile() || info.lastModified().toMSecsSinceEpoch() < finishedSince - 2000 ||
        !isWholeMp4(output))
        return false;
    runOutputs.insert(outputKey(base));
    files->setProgress(entry.id, 1000);
    emit outputKept(entry.id, output);
    files->markDone(entry.id);
    return true;
}

void EncodeRun::startJob(const FileEntry &entry)
{
    EncodeInput input = encodeInput(entry);
    if (input.hdr())
        input.canToneMap = Tools::canToneMap(Tools::programPath(QStringLiteral("ffmpeg")));
    // Fixed now and taken at once: a later job of the same name, which may start before this one ends,
    // goes to the next free name, as it would one job at a time.
    const QString base =
        uniqueOutputBase(outputBasePath(outputDir, fittedOutputName(input, settings, outputDir)), runOutputs);
    runOutputs.insert(outputKey(base));
    auto *job = new EncodeJob(
        entry.id, outputDir, base, targetMilliseconds(settings.testMode, entry.duration),
        [this](const QString &other) { return runOutputs.contains(outputKey(other)); }, this);
    job->setPosition(++taken);
    // A file without sound has nothing to measure; one with sound is measured once, whatever follows.
    std::shared_ptr<LoudnessPass> loudness;
    if (settings.loudness && input.hasAudio) {
        loudness = std::make_shared<LoudnessPass>();
        loudnessPasses[job] = loudness;
    }
    connect(job, &EncodeJob::launching, this,
            [this, job](const QString &part) { emit jobLaunching(job->entry(), part); });
    connect(job, &EncodeJob::reported, this, [this, job, loudness](int command, const QByteArray &chunk) {
        if (loudness && loudness->measuring && command == loudness->measureCommand)
            loudness->measureTail = (loudness->measureTail + chunk).right(measureTailBytes);
        else if (loudness && !loudness->measuring && command == loudness->soundCommand)
            loudness->summary.feed(chunk);
        onJobReported(job, loudness && !loudness->beside ? loudness.get() : nullptr);
    });
    connect(job, &EncodeJob::ended, this,
            [this, job](EncodeJob::End end, int processError) { endJob(job, end, processError); });
    inHand.push_back(job);
    emit jobStarted(job->entry(), job->position(), runTotal(), base);
    tellPlace();
    if (stopping) {
        // Those told of the start stopped the run.
        job->kill();
        return;
    }
    // A long file cut into pieces takes the places that the files still to start leave free; the jobs that
    // will run beside each piece share the processors with it, itself included. One that a run cut short
    // left pieces of goes on with them, as the plan they were made by, and takes a place for each piece
    // still to encode.
    const int toStart = runTotal() - taken;
    const JobPieces kept = takeKeptPieces(entry.id, base);
    const QList<Segment> plan =
        !kept.isEmpty()
            ? kept.plan()
            : segmentPlan(entry.duration, pieceCount(entry.duration, input.width != 0, settings.testMode,
                                                     limit - placesInHand() + 1 - toStart, segmentRule));
    const bool cut = plan.size() > 1 && QDir().mkpath(piecesFolder(base));
    if (cut) {
        int left = 0;
        for (int i = 0; i < plan.size(); ++i)
            left += i < kept.pieces.size() && kept.pieces.at(i).finished ? 0 : 1;
        job->setPlaces(std::max(left, 1));
    }
    const int atOnce = jobsAtOnce(placesInHand(), toStart, limit);
    const int threads = encoderThreads(Platform::logicalCores(), atOnce);
    launching = true;
    if (!cut ||
        !startPieces(job, input, plan, encoderArguments(input, settings, base, threads), kept, loudness))
        startWhole(job, input, threads, loudness);
    launching = false;
}

void EncodeRun::startWhole(EncodeJob *job, const EncodeInput &input, int threads,
                           const std::shared_ptr<LoudnessPass> &loudness)
{
    emit jobPieces(job->entry(), JobPieces());
    if (!loudness) {
        job->start({encoderArguments(input, settings, job->base(), threads)});
        return;
    }
    files->setMeasuring(job->entry(), true);
    const EncodeSettings chosen = settings;
    const QString base = job->base();
    job->start({loudnessMeasureArguments(input, chosen)},
               [this, job, loudness, input, chosen, base, threads](const EncodeJob &,
                                                                   int stage) -> std::optional<JobStage> {
                   if (stage != 0)
                       return std::nullopt;
                   const LoudnessReading reading = readLoudnessReport(loudness->measureTail);
                   loudness->measureTail.clear();
                   loudness->measuring = false;
                   job->appendLog(loudnessLogLines(reading));
                   if (reading.kind == LoudnessReading::Kind::Unreadable) {
                       job->fail(JobEnd::LoudnessUnmeasured);
                       return std::nullopt;
                   }
                   files->setMeasuring(job->entry(), false);
                   loudness->silent = reading.kind == LoudnessReading::Kind::Silent;
                   job->resetReport();
                   return JobStage{encoderArguments(input, chosen, base, threads,
                                                    loudness->silent ? nullptr : &reading.measure)};
               });
}

int EncodeRun::placesInHand() const
{
    int places = 0;
    for (const EncodeJob *job : inHand)
        places += job->places();
    return places;
}

JobPieces EncodeRun::takeKeptPieces(quint64 entry, const QString &base)
{
    const auto found = keptPieces.find(entry);
    if (found == keptPieces.end())
        return JobPieces();
    JobPieces pieces = *found;
    keptPieces.erase(found);
    if (!settings.testMode && QDir::cleanPath(pieces.folder) == QDir(piecesFolder(base)).absolutePath())
        return pieces;
    // Made for another name (settings changed since) or another mode: of no use to this job, nor to any
    // other, unless a job in hand works in that folder now.
    for (const EncodeJob *other : inHand) {
        if (QDir::cleanPath(other->scratchFolder()) == QDir::cleanPath(pieces.folder))
            return JobPieces();
    }
    dropKeptPieces(pieces);
    return JobPieces();
}

void EncodeRun::dropKeptPieces(const JobPieces &pieces)
{
    // Another copy's job on the same output (zorvencoder-cli --skip-existing) works in that folder now.
    const QString base = baseOfPiecesFolder(pieces.folder);
    if (!base.isEmpty() && !Platform::writeLockedByOther(localPath(partFile(base)).constData()))
        removePiecesFolder(pieces.folder);
}

bool EncodeRun::startPieces(EncodeJob *job, const EncodeInput &input, const QList<Segment> &plan,
                            const QStringList &arguments, const JobPieces &kept,
                            const std::shared_ptr<LoudnessPass> &loudness)
{
    const QDir folder(piecesFolder(job->base()));
    // Told to whoever keeps the run on disk as each piece is finished; the job's, and dies with it.
    auto pieces = std::make_shared<JobPieces>();
    pieces->folder = folder.absolutePath();
    const double firstFrame = firstFrameTime(input.pictureDelay, settings.frameRate);
    JobStage first;
    // The plan's pieces that this job encodes, in the order of their commands.
    QList<int> encoded;
    for (int i = 0; i < plan.size(); ++i) {
        const QString name = QStringLiteral("piece-%1.mp4").arg(i + 1, 2, 10, QLatin1Char('0'));
        const auto piece = pieceArguments(arguments, plan.at(i), folder.filePath(name),
                                          seekMarginSeconds(input.container), firstFrame);
        if (!piece) {
            // Not a list a piece can be made of: the file is encoded whole.
            removePiecesFolder(folder.absolutePath());
            job->setPlaces(1);
            return false;
        }
        // Looked at again: whatever the list said, the join takes only what it can.
        const bool done = i < kept.pieces.size() && kept.pieces.at(i).finished &&
                          kept.pieces.at(i).file == name && kept.pieces.at(i).segment == plan.at(i) &&
                          pieceFinished(folder.filePath(name));
        pieces->pieces << PieceFile{plan.at(i), name, done};
        if (done) {
            const qint64 startMs = plan.at(i).startSeconds * 1000LL;
            first.doneMs += plan.at(i).seconds > 0 ? plan.at(i).seconds * 1000LL
                                                   : std::max<qint64>(job->targetMs() - startMs, 0);
        } else {
            // A piece cut short by the kill is written over from its start.
            first.commands << *piece;
            encoded << i;
        }
    }
    job->setScratchFolder(folder.absolutePath());
    first.timed = static_cast<int>(encoded.size());
    QString sound;
    EncodeInput soundOnly = input;
    soundOnly.width = 0;
    soundOnly.height = 0;
    if (input.hasAudio) {
        sound = folder.filePath(QStringLiteral("sound.m4a"));
        pieces->others << QStringLiteral("sound.m4a");
        if (loudness) {
            // Measured beside the pieces; the sound is encoded once the measure has ended, beside those left.
            loudness->beside = true;
            loudness->measureCommand = static_cast<int>(first.commands.size());
            first.commands << loudnessMeasureArguments(input, settings);
        } else {
            first.commands << soundArguments(encoderArguments(soundOnly, settings, job->base()), sound);
        }
    }
    const QString list = folder.filePath(QStringLiteral("pieces.ffconcat"));
    pieces->others << QStringLiteral("pieces.ffconcat");
    const QString part = partFile(job->base());
    QStringList pieceFiles;
    for (const PieceFile &piece : qAsConst(pieces->pieces))
        pieceFiles << piece.file;
    const auto join = [=]() -> std::optional<JobStage> {
        // The join keeps the first piece's parameter sets for all: pieces that differ would not play.
        const auto parameters = avcConfiguration(folder.filePath(pieceFiles.first()));
        for (const QString &piece : pieceFiles) {
            if (!parameters || avcConfiguration(folder.filePath(piece)) != parameters) {
                job->appendLog("The pieces' H.264 parameter sets differ: " + piece.toUtf8() + "\r\n");
                job->fail(JobEnd::EncoderFailed);
                return std::nullopt;
            }
        }
        QFile file(list);
        if (!file.open(QIODevice::WriteOnly) || file.write(concatList(pieceFiles, plan, firstFrame)) < 0 ||
            !file.flush()) {
            job->appendLog("The list of the pieces could not be written: " + list.toUtf8() + "\r\n");
            job->fail(JobEnd::EncoderFailed);
            return std::nullopt;
        }
        file.close();
        return JobStage::of({joinArguments(arguments, list, sound, part)}, 0);
    };
    // Every piece kept and no sound: the join is all that is left.
    const bool joinFirst = first.commands.isEmpty();
    if (joinFirst) {
        const qint64 doneMs = first.doneMs;
        const auto joined = join();
        if (!joined)
            return true;
        first = *joined;
        first.doneMs = doneMs;
    }
    const EncodeSettings chosen = settings;
    connect(job, &EncodeJob::commandSucceeded, job, [=](int stage, int command) {
        if (stage != 0 || joinFirst)
            return;
        if (command < encoded.size()) {
            const int i = encoded.at(command);
            if (pieceFinished(folder.filePath(pieceFiles.at(i)))) {
                (*pieces).pieces[i].finished = true;
                emit jobPieces(job->entry(), *pieces);
            }
            return;
        }
        if (!loudness || command != loudness->measureCommand)
            return;
        const LoudnessReading reading = readLoudnessReport(loudness->measureTail);
        loudness->measureTail.clear();
        loudness->measuring = false;
        job->appendLog(loudnessLogLines(reading));
        if (reading.kind == LoudnessReading::Kind::Unreadable) {
            job->fail(JobEnd::LoudnessUnmeasured);
            return;
        }
        loudness->silent = reading.kind == LoudnessReading::Kind::Silent;
        loudness->soundCommand =
            job->startBeside(soundArguments(encoderArguments(soundOnly, chosen, job->base(), 0,
                                                             loudness->silent ? nullptr : &reading.measure),
                                            sound));
    });
    emit jobPieces(job->entry(), *pieces);
    job->start(first, [=](const EncodeJob &, int stage) -> std::optional<JobStage> {
        if (stage > 0 || joinFirst)
            return std::nullopt;
        return join();
    });
    return true;
}

void EncodeRun::onJobReported(EncodeJob *job, const LoudnessPass *loudness)
{
    // The bar and the time left read the same reports against the same target.
    if (const auto value = progressPermille(job->encodedMs(), job->targetMs()))
        files->setProgress(job->entry(),
                           loudness ? measuredJobProgress(loudness->measuring, *value) : *value);
    // The measure pass's pace would say nothing of the job's: the row names the pass instead.
    if (loudness && loudness->measuring)
        return;
    const auto speed = job->speed();
    const auto left = secondsLeft(job->targetMs(), job->encodedMs().value_or(0), speed.value_or(0.0));
    if (speed && left)
        files->setPace(job->entry(), EncodePace{*speed, *left});
}

void EncodeRun::endJob(EncodeJob *job, JobEnd end, int processError)
{
    inHand.erase(std::remove(inHand.begin(), inHand.end(), job), inHand.end());
    const quint64 id = job->entry();
    std::shared_ptr<LoudnessPass> loudness;
    if (const auto found = loudnessPasses.find(job); found != loudnessPasses.end()) {
        loudness = found->second;
        loudnessPasses.erase(found);
    }
    // ffmpeg failing in the measure pass is the measure's failure: the file was never encoded. Beside the
    // pieces, only the measure's own process says so.
    if (loudness && loudness->measuring && (end == JobEnd::EncoderFailed || end == JobEnd::EncoderCrashed) &&
        (!loudness->beside || job->failedCommand() == loudness->measureCommand))
        end = JobEnd::LoudnessUnmeasured;
    if (job->entry() == removing || (stopping && end != JobEnd::Succeeded))
        end = JobEnd::Stopped;
    if (end == JobEnd::Succeeded) {
        ++succeeded;
        const QString kept = job->keptOutput();
        runOutputs.insert(outputKey(kept.chopped(4)));
        files->setProgress(id, 1000);
        JobNotes notes;
        notes.outputShorter = outputShorterThanInput(job->encodedMs().value_or(0), job->targetMs());
        // Asked once when the job started: the answer is kept.
        if (const FileEntry *entry = files->find(id)) {
            notes.colourNotMapped =
                encodeInput(*entry).hdr() && !Tools::canToneMap(Tools::programPath(QStringLiteral("ffmpeg")));
        }
        notes.loudnessSilent = loudness && loudness->silent;
        notes.loudnessLimited = loudness && !loudness->silent && loudness->summary.gainLimited();
        files->setNotes(id, notes);
        emit outputKept(id, kept);
    } else if (end != JobEnd::Stopped) {
        ++failed;
    } else if (id == removing) {
        // A job ended by its entry's removal was never one of the run's: the places after it move up.
        --taken;
        for (EncodeJob *other : inHand) {
            if (other->position() > job->position())
                other->setPosition(other->position() - 1);
        }
    }
    job->deleteLater();
    if (files->find(id)) {
        files->setPace(id, std::nullopt);
        files->showMessage(id, endMessage(end, processError));
        files->markDone(id);
    }
    emit jobEnded(id, end);
    if (end == JobEnd::OutputFolderUnavailable && !stopping) {
        // The other jobs in hand could not keep their outputs either: they end as stopped, their files
        // deleted, and the run ends with this one.
        stopping = true;
        folderLost = true;
        awaited = 0;
        killJobsInHand();
    }
    fill();
}

void EncodeRun::onProbeEnded(quint64 id)
{
    if (id != awaited)
        return;
    awaited = 0;
    fill();
}

void EncodeRun::removeEntry(quint64 id)
{
    // Closing kills ffmpeg and waits for it; the run has handled the job's end, and may have started the
    // next entry, by the time close returns.
    if (EncodeJob *found = job(id)) {
        removing = id;
        found->kill();
        found->close();
        removing = 0;
    }
    const int row = files->rowOf(id);
    if (row >= 0 && row < nextRow)
        --nextRow;
    files->remove(id);
    if (id == awaited) {
        awaited = 0;
        fill();
    }
}
