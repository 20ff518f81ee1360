#include "core/session/runlist.h"

#include "core/encoding/encodercommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <array>
#include <utility>

namespace {

// A marker that tells this program's list from any other JSON file that might lie under its name.
const char *const formatName = "ZorvEncoder run list";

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
    return QString();
}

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
    return QJsonObject{
        {QStringLiteral("testMode"), s.testMode},
        {QStringLiteral("mono"), s.mono},
        {QStringLiteral("videoQuality"), s.videoQuality},
        {QStringLiteral("audioQuality"), s.audioQuality},
        {QStringLiteral("volumeBoost"), s.volumeBoost},
        {QStringLiteral("frameRate"), s.frameRate},
        {QStringLiteral("resolutionIndex"), s.resolutionIndex},
        {QStringLiteral("loudness"), s.loudness},
        {QStringLiteral("lufs"), s.lufs},
    };
}

// A missing value keeps its default, and every value lands in the range its control offers.
EncodeSettings settingsFrom(const QJsonObject &o)
{
    EncodeSettings s;
    s.testMode = o.value(QStringLiteral("testMode")).toBool(s.testMode);
    s.mono = o.value(QStringLiteral("mono")).toBool(s.mono);
    s.videoQuality = o.value(QStringLiteral("videoQuality")).toInt(s.videoQuality);
    s.audioQuality = o.value(QStringLiteral("audioQuality")).toInt(s.audioQuality);
    s.volumeBoost = o.value(QStringLiteral("volumeBoost")).toInt(s.volumeBoost);
    s.frameRate = o.value(QStringLiteral("frameRate")).toInt(s.frameRate);
    s.resolutionIndex = o.value(QStringLiteral("resolutionIndex")).toInt(s.resolutionIndex);
    s.loudness = o.value(QStringLiteral("loudness")).toBool(s.loudness);
    s.lufs = o.value(QStringLiteral("lufs")).toInt(s.lufs);
    return s.clamped();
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
    return path == o.path && state == o.state && file == o.file && message == o.message;
}

bool SavedRun::operator==(const SavedRun &o) const
{
    return running == o.running && outputFolder == o.outputFolder && settings == o.settings &&
           entries == o.entries;
}

QByteArray runListToJson(const SavedRun &run)
{
    QJsonArray entries;
    for (const SavedEntry &e : run.entries) {
        QJsonObject o{{QStringLiteral("path"), e.path}, {QStringLiteral("state"), stateName(e.state)}};
        if (!e.file.isEmpty())
            o.insert(QStringLiteral("file"), e.file);
        if (!e.message.isEmpty())
            o.insert(QStringLiteral("message"), e.message);
        entries.append(o);
    }
    const QJsonObject root{
        {QStringLiteral("format"), QString::fromLatin1(formatName)},
        {QStringLiteral("version"), SavedRun::currentVersion},
        {QStringLiteral("running"), run.running},
        {QStringLiteral("outputFolder"), run.outputFolder},
        {QStringLiteral("settings"), settingsObject(run.settings)},
        {QStringLiteral("entries"), entries},
    };
    // Compact: the file of a long list is written often during a run.
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

RunListRead runListFromJson(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return damaged(
            QStringLiteral("not JSON (%1 at byte %2)").arg(parseError.errorString()).arg(parseError.offset));
    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(QStringLiteral("format")).toString() != QLatin1String(formatName))
        return damaged(QStringLiteral("not a run list"));
    const QJsonValue version = root.value(QStringLiteral("version"));
    if (!version.isDouble() || version.toInt() < 1)
        return damaged(QStringLiteral("no version"));
    if (version.toInt() > SavedRun::currentVersion) {
        RunListRead read = damaged(QStringLiteral("written by a later version (%1)").arg(version.toInt()));
        read.status = RunListRead::Status::Newer;
        return read;
    }
    const QJsonValue running = root.value(QStringLiteral("running"));
    const QJsonValue folder = root.value(QStringLiteral("outputFolder"));
    const QJsonValue entries = root.value(QStringLiteral("entries"));
    if (!running.isBool() || !folder.isString() || !entries.isArray())
        return damaged(QStringLiteral("a field is missing or of the wrong type"));

    RunListRead read;
    read.status = RunListRead::Status::Read;
    read.run.running = running.toBool();
    read.run.outputFolder = folder.toString();
    read.run.settings = settingsFrom(root.value(QStringLiteral("settings")).toObject());
    const QJsonArray array = entries.toArray();
    read.run.entries.reserve(static_cast<size_t>(array.size()));
    for (const QJsonValue &value : array) {
        const QJsonObject o = value.toObject();
        SavedEntry e;
        e.path = o.value(QStringLiteral("path")).toString();
        if (e.path.isEmpty() || !stateOf(o.value(QStringLiteral("state")).toString(), &e.state))
            return damaged(
                QStringLiteral("entry %1 has no path or no known state").arg(read.run.entries.size()));
        e.file = o.value(QStringLiteral("file")).toString();
        e.message = o.value(QStringLiteral("message")).toString();
        read.run.entries.push_back(std::move(e));
    }
    return read;
}

RestorePlan planRestore(const SavedRun &run, const std::function<bool(const QString &)> &exists)
{
    RestorePlan plan;
    plan.rows.reserve(run.entries.size());
    const QString partEnding = QStringLiteral(".mp4.part");
    const QString outputEnding = QStringLiteral(".mp4");
    for (const SavedEntry &saved : run.entries) {
        SavedEntry row;
        row.path = saved.path;
        switch (saved.state) {
        case SavedEntry::State::Pending:
            break;
        case SavedEntry::State::InHand:
            if (saved.file.endsWith(partEnding))
                plan.staleParts << saved.file;
            break;
        case SavedEntry::State::Done:
            if (saved.file.endsWith(outputEnding) && exists(saved.file)) {
                row.state = SavedEntry::State::Done;
                row.file = saved.file;
                plan.reserved.insert(outputKey(saved.file.chopped(outputEnding.size())));
            }
            break;
        case SavedEntry::State::Failed:
            row.state = SavedEntry::State::Failed;
            row.message = saved.message;
            break;
        }
        plan.rows.push_back(std::move(row));
    }
    return plan;
}
