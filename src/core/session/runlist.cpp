/*
 * Turns the list of an encoding run into JSON and back, and works out from a list read back what a
 * fresh start can keep. Reading goes from the whole to the parts: size, syntax, marker, version,
 * then each entry, and the first thing out of place makes the whole list unreadable rather than
 * dropping one row. planRestore() then compares the entries with the disk through the caller's
 * `look` and returns rows plus names to delete; it deletes nothing itself. isOwnPart() guards that
 * step, so a `.part` or pieces folder is listed for removal only when its name fits the entry's
 * input, folder and settings. listLockStale() decides separately, from facts already gathered,
 * whether another copy's lock can be taken over.
 */
#include "core/session/runlist.h"

#include "core/encoding/encodercommand.h"
#include "core/encoding/outputnames.h"
#include "core/settings/settingfields.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <array>
#include <utility>

namespace {

// A marker that tells this program's list from any other JSON file that might lie under its name.
const char *const formatName = "ZorvEncoder run list";

// Used in both directions, by stateName() and stateOf(). The texts are stored in lists on disk, so
// changing one makes existing lists unreadable; a new state needs a row here, and the array's size
// raised with it.
const std::array<std::pair<SavedEntry::State, const char *>, 4> stateNames{{
    {SavedEntry::State::Pending, "pending"},
    {SavedEntry::State::InHand, "inHand"},
    {SavedEntry::State::Done, "done"},
    {SavedEntry::State::Failed, "failed"},
}};

QString stateName(SavedEntry::State state)
{
    for (const auto &[value, name] : stateNames) {
        if (value == state)
            return QString::fromLatin1(name);
    }
    // Reached only for a state without a row in the table; the reader would refuse the entry
    // written with this empty name.
    return QString();
}

// Leaves `*state` untouched when the name is unknown, so the caller must check the result.
bool stateOf(const QString &name, SavedEntry::State *state)
{
    for (const auto &[value, text] : stateNames) {
        if (name == QLatin1String(text)) {
            *state = value;
            return true;
        }
    }
    return false;
}

// The settings under the names a reader of the file understands, rather than the INI's short keys.
QJsonObject settingsObject(const EncodeSettings &s)
{
    QJsonObject object;
    // Both directions walk the same settingFields() table, so a setting added there is written and
    // read without a change here. Each field points at either a flag or a number member, and the
    // null one tells which.
    for (const SettingField &field : settingFields()) {
        const QString name = QLatin1String(field.jsonName);
        if (field.flag)
            object.insert(name, s.*field.flag);
        else
            object.insert(name, s.*field.number);
    }
    return object;
}

// A missing value keeps its default, and every value lands in the range its control offers.
EncodeSettings settingsFrom(const QJsonObject &o)
{
    // Starts from the defaults, and each value passes its own current value as the fallback, so a
    // key that is missing or of the wrong type changes nothing. A list without a settings object
    // therefore reads as all defaults.
    EncodeSettings s;
    for (const SettingField &field : settingFields()) {
        const QJsonValue value = o.value(QLatin1String(field.jsonName));
        if (field.flag)
            s.*field.flag = value.toBool(s.*field.flag);
        else
            s.*field.number = value.toInt(s.*field.number);
    }
    return s.clamped();
}

// A path as this program writes it into a list: absolute, of a length a file system can hold.
bool plausiblePath(const QString &path)
{
    return !path.isEmpty() && path.size() <= SavedRun::maxPathLength && QDir::isAbsolutePath(path) &&
           !path.contains(QChar(0));
}

// The " @<code>" that follows the base in an output's name, for a file with a picture and without.
QStringList nameCodes(const EncodeSettings &settings)
{
    return {outputName(EncodeInput{QString(), QString(), 1, 1}, settings),
            outputName(EncodeInput{QString(), QString(), 0, 0}, settings)};
}

// Drops a " (n)" of a name taken twice in one run (uniqueOutputBase()).
QString withoutSerial(const QString &base)
{
    // For "a @c (2)" the last " (" is at 4, the text between the brackets is "2", and "a @c" is
    // returned. A bracket that holds no number, or a number below 2, belongs to the name and
    // stays.
    if (!base.endsWith(QLatin1Char(')')))
        return base;
    const int open = base.lastIndexOf(QStringLiteral(" ("));
    if (open < 0)
        return base;
    bool number = false;
    const int n = base.mid(open + 2, base.size() - open - 3).toInt(&number);
    return number && n >= 2 ? base.left(open) : base;
}

// A count in a list: a whole number within 0..`most`.
bool countOf(const QJsonValue &value, int most, int *count)
{
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined. Both ends are allowed; 2.5 fails the last test, and a value that is not a number
    // fails isDouble().
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number < 0 || number > most || number != static_cast<int>(number))
        return false;
    *count = static_cast<int>(number);
    return true;
}

QJsonObject piecesObject(const JobPieces &pieces)
{
    QJsonArray items;
    for (const PieceFile &piece : pieces.pieces)
        items.append(QJsonObject{{QStringLiteral("file"), piece.file},
                                 {QStringLiteral("start"), piece.segment.startSeconds},
                                 {QStringLiteral("seconds"), piece.segment.seconds},
                                 {QStringLiteral("finished"), piece.finished}});
    return QJsonObject{{QStringLiteral("folder"), pieces.folder},
                       {QStringLiteral("items"), items},
                       {QStringLiteral("others"), QJsonArray::fromStringList(pieces.others)}};
}

// False when the value is not pieces as this program writes them.
bool piecesFrom(const QJsonValue &value, JobPieces *pieces)
{
    // No pieces at all is valid: `*pieces` stays as the caller made it, which is how an entry of
    // an ordinary job reads.
    if (value.isUndefined())
        return true;
    const QJsonObject o = value.toObject();
    const QJsonValue folder = o.value(QStringLiteral("folder"));
    const QJsonValue items = o.value(QStringLiteral("items"));
    const QJsonValue others = o.value(QStringLiteral("others"));
    // One piece is not a plan, so at least two are asked for. `others` may be missing, and then
    // counts as an empty array. The sizes are checked before anything is copied.
    if (!value.isObject() || !folder.isString() || !plausiblePath(folder.toString()) || !items.isArray() ||
        items.toArray().size() < 2 || items.toArray().size() > SavedRun::maxPieces ||
        !(others.isUndefined() || others.isArray()) || others.toArray().size() > SavedRun::maxPieces)
        return false;
    pieces->folder = folder.toString();
    // `*pieces` is filled while the checks go on, so after a false result it may hold some of the
    // pieces; runListFromJson() then throws the whole list away.
    for (const QJsonValue &item : items.toArray()) {
        const QJsonObject i = item.toObject();
        PieceFile piece;
        piece.file = i.value(QStringLiteral("file")).toString();
        const QJsonValue finished = i.value(QStringLiteral("finished"));
        // A piece must be a plain file name, because planRestore() joins it to the folder and may
        // list the result for deletion.
        if (!item.isObject() || !plainFileName(piece.file) ||
            !countOf(i.value(QStringLiteral("start")), SavedRun::maxPieceSeconds,
                     &piece.segment.startSeconds) ||
            !countOf(i.value(QStringLiteral("seconds")), SavedRun::maxPieceSeconds, &piece.segment.seconds) ||
            !finished.isBool())
            return false;
        piece.finished = finished.toBool();
        pieces->pieces << piece;
    }
    for (const QJsonValue &other : others.toArray()) {
        if (!other.isString() || !plainFileName(other.toString()))
            return false;
        pieces->others << other.toString();
    }
    // A plan: from the start, each piece where the one before ends, the last to the end of the file.
    int next = 0;
    // Two pieces of {0, 600} and {600, 0} pass: `next` goes from 0 to 600, and only the last has 0
    // seconds, which means up to the end of the file. A gap, an overlap, a 0 in the middle or a
    // length on the last piece is refused.
    for (int i = 0; i < pieces->pieces.size(); ++i) {
        const Segment &cut = pieces->pieces.at(i).segment;
        const bool last = i == pieces->pieces.size() - 1;
        if (cut.startSeconds != next || (cut.seconds == 0) != last)
            return false;
        next += cut.seconds;
    }
    return true;
}

RunListRead damaged(const QString &why)
{
    RunListRead read;
    read.status = RunListRead::Status::Damaged;
    read.error = why;
    return read;
}

} // namespace

bool SavedEntry::operator==(const SavedEntry &o) const
{
    return path == o.path && state == o.state && file == o.file && message == o.message && pieces == o.pieces;
}

bool SavedRun::operator==(const SavedRun &o) const
{
    return running == o.running && startedMs == o.startedMs && outputFolder == o.outputFolder &&
           settings == o.settings && entries == o.entries;
}

QByteArray runListToJson(const SavedRun &run)
{
    QJsonArray entries;
    for (const SavedEntry &e : run.entries) {
        // Path and state are always written; an empty file or message is left out, and a missing
        // key reads back as an empty string.
        QJsonObject o{{QStringLiteral("path"), e.path}, {QStringLiteral("state"), stateName(e.state)}};
        if (!e.file.isEmpty())
            o.insert(QStringLiteral("file"), e.file);
        if (!e.message.isEmpty())
            o.insert(QStringLiteral("message"), e.message);
        // Absent unless a job is in pieces: a list without them reads as before.
        if (!e.pieces.isEmpty())
            o.insert(QStringLiteral("pieces"), piecesObject(e.pieces));
        entries.append(o);
    }
    // JSON numbers are doubles, which hold whole milliseconds since the epoch exactly up to 2^53,
    // far beyond any present date.
    const QJsonObject root{
        {QStringLiteral("format"), QString::fromLatin1(formatName)},
        {QStringLiteral("version"), SavedRun::currentVersion},
        {QStringLiteral("running"), run.running},
        {QStringLiteral("started"), double(run.startedMs)},
        {QStringLiteral("outputFolder"), run.outputFolder},
        {QStringLiteral("settings"), settingsObject(run.settings)},
        {QStringLiteral("entries"), entries},
    };
    // Compact: the file of a long list is written often during a run.
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

RunListRead runListFromJson(const QByteArray &json)
{
    // Checked before parsing, so that an oversized file is not also built up as a document in
    // memory.
    if (json.size() > SavedRun::maxBytes)
        return damaged(
            QStringLiteral("larger than any list this program writes (%1 bytes)").arg(json.size()));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return damaged(
            QStringLiteral("not JSON (%1 at byte %2)").arg(parseError.errorString()).arg(parseError.offset));
    const QJsonObject root = document.object();
    // object() of a document that is an array is empty, so taking it before the isObject() test
    // does no harm.
    if (!document.isObject() || root.value(QStringLiteral("format")).toString() != QLatin1String(formatName))
        return damaged(QStringLiteral("not a run list"));
    const QJsonValue version = root.value(QStringLiteral("version"));
    // toInt() gives 0 for a number that is not whole, so a version such as 1.5 is refused here as
    // well.
    if (!version.isDouble() || version.toInt() < 1)
        return damaged(QStringLiteral("no version"));
    if (version.toInt() > SavedRun::currentVersion) {
        // Borrows the message from damaged() and then replaces the status, so the caller can tell
        // a newer list from a broken one.
        RunListRead read = damaged(QStringLiteral("written by a later version (%1)").arg(version.toInt()));
        read.status = RunListRead::Status::Newer;
        return read;
    }
    const QJsonValue running = root.value(QStringLiteral("running"));
    const QJsonValue folder = root.value(QStringLiteral("outputFolder"));
    const QJsonValue entries = root.value(QStringLiteral("entries"));
    if (!running.isBool() || !folder.isString() || !entries.isArray())
        return damaged(QStringLiteral("a field is missing or of the wrong type"));
    // An empty output folder is accepted; expectedOutputs() then names nothing for such a run.
    if (!folder.toString().isEmpty() && !plausiblePath(folder.toString()))
        return damaged(QStringLiteral("the output folder is not an absolute path of a possible length"));

    RunListRead read;
    read.status = RunListRead::Status::Read;
    read.run.running = running.toBool();
    read.run.outputFolder = folder.toString();
    // A missing start reads as 0, which makes planRestore() count no output as written by this
    // run.
    read.run.startedMs = static_cast<qint64>(root.value(QStringLiteral("started")).toDouble(0));
    read.run.settings = settingsFrom(root.value(QStringLiteral("settings")).toObject());
    const QJsonArray array = entries.toArray();
    read.run.entries.reserve(static_cast<size_t>(array.size()));
    for (const QJsonValue &value : array) {
        const QJsonObject o = value.toObject();
        SavedEntry e;
        e.path = o.value(QStringLiteral("path")).toString();
        // The number in the messages is the count of entries read so far, so the first entry is 0.
        if (e.path.isEmpty() || !stateOf(o.value(QStringLiteral("state")).toString(), &e.state))
            return damaged(
                QStringLiteral("entry %1 has no path or no known state").arg(read.run.entries.size()));
        e.file = o.value(QStringLiteral("file")).toString();
        e.message = o.value(QStringLiteral("message")).toString();
        if (!plausiblePath(e.path) || (!e.file.isEmpty() && !plausiblePath(e.file)) ||
            e.message.size() > SavedRun::maxMessageLength)
            return damaged(QStringLiteral("entry %1 names a path that is not absolute or too long, or its "
                                          "message is too long")
                               .arg(read.run.entries.size()));
        if (!piecesFrom(o.value(QStringLiteral("pieces")), &e.pieces))
            return damaged(
                QStringLiteral("entry %1 names pieces that are not a folder and names of its files "
                               "with their cuts")
                    .arg(read.run.entries.size()));
        read.run.entries.push_back(std::move(e));
    }
    return read;
}

bool isOwnPart(const QString &part, const QString &input, const QString &folder,
               const EncodeSettings &settings)
{
    // cleanPath() must leave both paths unchanged, because the test below compares text:
    // "/out/../x" begins with "/out/" and yet lies elsewhere.
    if (!QDir::isAbsolutePath(part) || !QDir::isAbsolutePath(folder) || QDir::cleanPath(part) != part ||
        QDir::cleanPath(folder) != folder || baseOfPart(part).isEmpty())
        return false;
    // A root such as "/" already ends in a separator; a second one would match no path.
    const QString inFolder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!part.startsWith(inFolder))
        return false;
    const QString name = part.mid(inFolder.size());
    // Only a file directly in the folder counts. The backslash is refused too, since Windows takes
    // it as a separator.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    const QString base = withoutSerial(baseOfPart(name));
    const QString inputName = QFileInfo(input).fileName();
    // With the code " @x" and the input "holiday.mov", "holiday @x (2).mp4.part" loses its ending
    // and its serial, then the code, and leaves "holiday", which the input's name begins with.
    // Both codes are tried because the list does not say whether the input had a picture.
    for (const QString &code : nameCodes(settings)) {
        // The base before the code may have been shortened to fit the file system, never lengthened.
        if (base.endsWith(code) && inputName.startsWith(base.chopped(code.size())))
            return true;
    }
    return false;
}

QStringList expectedOutputs(const QString &input, const SavedRun &run)
{
    QStringList outputs;
    // A relative folder would be resolved against the current directory of this start, which need
    // not be that of the run.
    if (!QDir::isAbsolutePath(run.outputFolder))
        return outputs;
    const QDir folder(run.outputFolder);
    const QString base = outputNameBase(QFileInfo(input).fileName());
    // The number serves as width and height: 1 stands for a file with a picture, 0 for one
    // without.
    for (const int width : {1, 0})
        outputs << outputFile(outputBasePath(
            folder, fittedOutputName(EncodeInput{input, base, width, width}, run.settings, folder)));
    return outputs;
}

// Works in two passes: the outputs of done entries are claimed first, then each entry gets its
// row. A row starts as Pending with only its path, so whatever cannot be confirmed on disk is
// simply encoded again.
RestorePlan planRestore(const SavedRun &run, const std::function<FoundFile(const QString &)> &look)
{
    RestorePlan plan;
    plan.rows.reserve(run.entries.size());
    // Written by this run: whole, under its final name, and no older than the run (with the two seconds of
    // a FAT disk's clock). A list of an earlier build, which has no start, never counts a file this way.
    const auto finishedSinceStart = [&run, &look](const QString &output) {
        if (run.startedMs <= 0)
            return false;
        const FoundFile found = look(output);
        // With a start at 10000, a file modified at 8000 still counts and one at 7999 does not.
        return found.kind == FoundFile::Kind::Regular && found.whole &&
               found.modifiedMs >= run.startedMs - 2000;
    };
    // Each output stands for one entry: two inputs of one base name in one folder would share a name.
    QSet<QString> claimed;
    // `claimed` holds keys of whole output paths and serves this function only; `reserved` holds
    // keys of the bases without their ending and goes to the next run.
    const auto markDone = [&plan, &claimed](SavedEntry &row, const QString &output) {
        row.state = SavedEntry::State::Done;
        row.file = output;
        claimed.insert(outputKey(output));
        plan.reserved.insert(outputKey(baseOfOutput(output)));
    };
    // Done before any row is made, so that a pending entry early in the list cannot take the
    // output of a done entry further down.
    for (const SavedEntry &saved : run.entries) {
        if (saved.state == SavedEntry::State::Done && !baseOfOutput(saved.file).isEmpty())
            claimed.insert(outputKey(saved.file));
    }
    // An entry whose job was cut short: its `.part` and the pieces folder beside it.
    const auto cutShort = [&](const SavedEntry &saved, SavedEntry &row) {
        // A name that does not fit leaves the row Pending without a file, and nothing of it is
        // listed for deletion.
        if (!isOwnPart(saved.file, saved.path, run.outputFolder, run.settings))
            return;
        const QString base = baseOfPart(saved.file);
        const QString folder = piecesFolder(base);
        // `ours` needs a real folder beside the `.part`, nobody writing that `.part`, and a list
        // that names either this folder or none. Without it the folder and its contents are left
        // alone.
        const FoundFile part = look(saved.file);
        // A list of an earlier build names no pieces: the job's folder is the one of its name.
        const bool ours = !part.lockedByOther && look(folder).kind == FoundFile::Kind::Folder &&
                          (saved.pieces.isEmpty() || saved.pieces.folder == folder);
        const QString output = outputFile(base);
        // Looked at before the pieces: if the job got as far as its final output, the pieces have
        // no further use.
        if (!claimed.contains(outputKey(output)) && finishedSinceStart(output)) {
            markDone(row, output);
            if (ours)
                plan.staleFolders << folder;
            return;
        }
        // Comes before the test of `ours`, because a job that was not in pieces leaves a `.part`
        // to delete too.
        if (part.kind == FoundFile::Kind::Regular && !part.lockedByOther)
            plan.staleParts << saved.file;
        if (!ours)
            return;
        // A piece is of use only when made from the input as it is now.
        const FoundFile input = look(saved.path);
        JobPieces kept = saved.pieces;
        QStringList stale;
        bool any = false;
        for (PieceFile &piece : kept.pieces) {
            const QString path = folder + QLatin1Char('/') + piece.file;
            const FoundFile found = look(path);
            // The disk can only take `finished` away, never grant it: a whole file the list calls
            // unfinished counts as stale. If the input is gone, no piece passes.
            piece.finished = piece.finished && found.kind == FoundFile::Kind::Regular && found.whole &&
                             input.kind == FoundFile::Kind::Regular && found.modifiedMs >= input.modifiedMs;
            any = any || piece.finished;
            // Only regular files are listed for deletion; a link or folder under a piece's name is
            // left.
            if (!piece.finished && found.kind == FoundFile::Kind::Regular)
                stale << path;
        }
        for (const QString &other : qAsConst(kept.others)) {
            const QString path = folder + QLatin1Char('/') + other;
            if (look(path).kind == FoundFile::Kind::Regular)
                stale << path;
        }
        // Removing the folder covers the files collected in `stale`, so they are not listed as
        // well.
        if (!any) {
            plan.staleFolders << folder;
            return;
        }
        plan.stalePieces << stale;
        // The row stays Pending but keeps the `.part` name and the pieces, so the next job goes on
        // under the same name. A list saved from it comes back through the Pending case below.
        row.file = saved.file;
        row.pieces = kept;
    };
    for (const SavedEntry &saved : run.entries) {
        SavedEntry row;
        row.path = saved.path;
        switch (saved.state) {
        case SavedEntry::State::Pending:
            // An entry brought back with pieces by an earlier restore and not taken since; it is
            // judged like a job that was in hand.
            if (!saved.pieces.isEmpty() && !saved.file.isEmpty()) {
                cutShort(saved, row);
                break;
            }
            // The first output that fits wins. Once claimed, it cannot also finish a later entry
            // whose input has the same base name.
            for (const QString &output : expectedOutputs(saved.path, run)) {
                if (!claimed.contains(outputKey(output)) && finishedSinceStart(output)) {
                    markDone(row, output);
                    break;
                }
            }
            break;
        case SavedEntry::State::InHand:
            cutShort(saved, row);
            break;
        case SavedEntry::State::Done: {
            const QString base = baseOfOutput(saved.file);
            // When the output is missing or not a regular file, the row keeps its Pending default
            // and is encoded again. Neither age nor wholeness is asked here, as the list itself
            // says the job ended.
            if (!base.isEmpty() && look(saved.file).kind == FoundFile::Kind::Regular) {
                row.state = SavedEntry::State::Done;
                row.file = saved.file;
                plan.reserved.insert(outputKey(base));
            }
            break;
        }
        case SavedEntry::State::Failed:
            row.state = SavedEntry::State::Failed;
            row.message = saved.message;
            break;
        }
        // Reached from every case, so rows[i] belongs to entries[i] of the saved run.
        plan.rows.push_back(std::move(row));
    }
    return plan;
}

// The tests go from the surest fact to the weakest: what lies under the name, whether it names a
// holder, whether that holder runs on this host, and only then the ages.
bool listLockStale(const ListLockFacts &facts)
{
    switch (facts.kind) {
    case ListLockFacts::Kind::NotAFile:
    case ListLockFacts::Kind::Unreadable:
        return true;
    case ListLockFacts::Kind::File:
        break;
    }
    // A negative age means a time in the future, as after a clock was set back. An age of 5000 or
    // -5000 still counts as held, 5001 or -5001 as stale; without the second test such a lock
    // could hold for a long time.
    if (!facts.named)
        return facts.ageMs > unnamedLockGraceMs || facts.ageMs < -unnamedLockGraceMs;
    // On the same host the process decides alone, so a long run does not lose its lock through
    // age.
    if (facts.sameHost)
        return !facts.holderRuns;
    // With no list, listAgeMs is negative and cannot pass the limit, so the age of the lock
    // decides.
    return facts.ageMs > foreignLockStaleMs || facts.listAgeMs > foreignLockStaleMs;
}
