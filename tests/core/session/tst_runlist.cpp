/*
 * Checks how a saved list of encoding jobs is written to JSON, read back, judged damaged or too
 * new, and turned into a plan for going on after a kill, and when a lock on that list counts as
 * stale. The tests are tables: a slot ending in `_data` fills rows, and the slot of the same name
 * runs once for each of them. No file is touched. The plan tests hand planRestore a lookup into a
 * hash that stands for the disk, and the lock test hands listLockStale a struct of facts. File
 * times are set relative to `started`, the start that `run` gives its lists, so the two have to
 * stay in step.
 */
#include "core/encoding/encodercommand.h"
#include "core/session/runlist.h"

#include <QTest>

#include <utility>

// Qt Test keeps table cells as metatypes, so both types must be declared here, at global scope and
// before addColumn and QFETCH first use them.
Q_DECLARE_METATYPE(SavedRun)
Q_DECLARE_METATYPE(RunListRead::Status)

namespace {

using State = SavedEntry::State;

// The defaults describe a job not yet begun: pending, with no file and no message. A row spells
// out just what differs from that.
SavedEntry entry(const QString &path, State state = State::Pending, const QString &file = QString(),
                 const QString &message = QString())
{
    SavedEntry e;
    e.path = path;
    e.state = state;
    e.file = file;
    e.message = message;
    return e;
}

// When the runs of the plans started.
const qint64 started = Q_INT64_C(1798761600000);

// The lists built here start at `started` and write to /home/u/out. The plan tables spell that
// folder out again as `out`, so the two must change together, or the rows' files would lie outside
// the run's folder and be refused.
SavedRun run(std::vector<SavedEntry> entries, bool running = true)
{
    SavedRun r;
    r.running = running;
    r.startedMs = started;
    r.outputFolder = QStringLiteral("/home/u/out");
    r.entries = std::move(entries);
    return r;
}

// A list as this version writes it, with `entries` and `extra` spliced in as raw JSON.
QByteArray listJson(const QByteArray &entries, const QByteArray &extra = QByteArray(), int version = 1)
{
    // Put together as text, not through runListToJson, so that a row can hold JSON the writer
    // would not produce. `extra` lands behind the entries and must bring its own leading comma, as
    // in `, "jobs": 4`. Neither a start time nor settings are given, and rows built on this still
    // expect Read, so a list has to be readable without them.
    return "{\"format\": \"ZorvEncoder run list\", \"version\": " + QByteArray::number(version) +
           ", \"running\": true, \"outputFolder\": \"/out\", \"entries\": " + entries + extra + "}";
}

// Four pieces of a long file in `folder`, the first `finished` of them finished, with its sound and list.
JobPieces pieces(const QString &folder, int finished)
{
    JobPieces p;
    p.folder = folder;
    // The cuts start at 0, 15, 30 and 45 seconds. The first three last 15 seconds, and the last
    // has 0, which stands for "to the end of the input". With `finished` at 2, piece-01 and
    // piece-02 are marked finished, piece-03 and piece-04 are not.
    for (int i = 0; i < 4; ++i)
        p.pieces << PieceFile{Segment{i * 15, i < 3 ? 15 : 0}, QStringLiteral("piece-0%1.mp4").arg(i + 1),
                              i < finished};
    p.others = QStringList{QStringLiteral("sound.m4a"), QStringLiteral("pieces.ffconcat")};
    return p;
}

// An entry that has both a part and pieces. The state is left to the caller because a pending
// entry can carry them too: a job that was brought back waits with its finished pieces still
// attached.
SavedEntry cut(const QString &path, State state, const QString &part, const JobPieces &p)
{
    SavedEntry e = entry(path, state, part);
    e.pieces = p;
    return e;
}

} // namespace

// Qt Test finds the private slots through the meta object and pairs them by name. A new test
// therefore needs its two slots declared here with matching names; a `_data` slot without its
// partner would not run.
class RunListTest : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void read_data();
    void read();
    void settingsRead_data();
    void settingsRead();
    void plan_data();
    void plan();
    void planPieces_data();
    void planPieces();
    void lockStale_data();
    void lockStale();
};

void RunListTest::roundTrip_data()
{
    QTest::addColumn<SavedRun>("saved");

    // No entries and `running` false must come back as they are. An empty list is a valid one and
    // not a sign of damage.
    QTest::newRow("empty, over") << run({}, false);
    QTest::newRow("every state") << run({
        entry(QStringLiteral("/m/a.mp4")),
        entry(QStringLiteral("/m/b.mp4"), State::InHand, QStringLiteral("/out/b @r24.mp4.part")),
        entry(QStringLiteral("/m/c.mp4"), State::Done, QStringLiteral("/out/c @r24 (2).mp4")),
        entry(QStringLiteral("/m/d.mp4"), State::Failed, QString(), QStringLiteral("ffmpeg failed")),
    });
    // The quote and the backslash must be escaped in JSON, and a raw line break or tab is not
    // allowed inside a JSON string. The emoji takes two UTF-16 units, so a writer that works unit
    // by unit could break it. The drive path is tried on Windows alone, because elsewhere it does
    // not count as absolute and the read rows expect relative paths to be refused.
    QTest::newRow("odd paths") << run({
        entry(QStringLiteral("/m/quote\" back\\slash {brace} [x].mp4")),
        entry(QStringLiteral("/m/line\nbreak\ttab.mp4")),
#ifdef Q_OS_WIN
        entry(QStringLiteral("C:\\Users\\u\\Videos\\clip.mp4")),
#endif
        entry(QStringLiteral("/m/emoji \U0001F3AC.mp4"), State::Done,
              QStringLiteral("/o/emoji \U0001F3AC.mp4")),
    });
    // Paths and a message outside Latin-1, with a zero-width non-joiner in the folder's name. The
    // text must come back character for character, since a path that differs in one invisible
    // character names another file.
    QTest::newRow("Persian names") << run({
        entry(QStringLiteral("/فیلم‌ها/جلسه اول.mp4"), State::Done,
              QStringLiteral("/خروجی/جلسه اول @a14.mp4")),
        entry(QStringLiteral("/فیلم‌ها/جلسه دوم.mp4"), State::Failed, QString(),
              QStringLiteral("فایل خروجی کامل نیست.")),
    });
    // Values exactly at a limit must pass unchanged. The reader brings numbers beyond the limits
    // back into range, as the settingsRead rows show, so a limit that is off by one in the reader
    // would show up here.
    SavedRun changed = run({entry(QStringLiteral("/m/a.mp4"))});
#ifdef Q_OS_WIN
    changed.outputFolder = QStringLiteral("D:/خروجی ها");
#else
    changed.outputFolder = QStringLiteral("/media/u/خروجی ها");
#endif
    changed.settings.testMode = true;
    changed.settings.mono = false;
    changed.settings.videoQuality = 0;
    changed.settings.audioQuality = EncodeSettings::maxQuality;
    changed.settings.volumeBoost = EncodeSettings::maxVolumeBoost;
    changed.settings.frameRate = EncodeSettings::minFrameRate;
    changed.settings.resolutionIndex = EncodeSettings::maxResolutionIndex;
    changed.settings.loudness = true;
    changed.settings.lufs = EncodeSettings::minLufs;
    QTest::newRow("settings at their limits, Persian folder") << changed;
    // This local hides the file's constant of the same name. The value ends in 123 milliseconds,
    // so a start stored in whole seconds would come back as 1798761600000 and fail. It is too
    // large for 32 bits but far below 2^53, so a JSON number held as a double keeps it exactly.
    SavedRun started = run({entry(QStringLiteral("/m/a.mp4"))});
    started.startedMs = Q_INT64_C(1798761600123);
    QTest::newRow("its start") << started;
    // The second job is pending and yet has a part and four finished pieces. Dropping these for
    // entries that are not in hand would lose work that the next run could use.
    QTest::newRow("jobs in pieces, in hand and waiting")
        << run({cut(QStringLiteral("/m/a.mp4"), State::InHand, QStringLiteral("/out/a @r24.mp4.part"),
                    pieces(QStringLiteral("/out/.a @r24.parts"), 2)),
                cut(QStringLiteral("/m/b.mp4"), State::Pending, QStringLiteral("/out/b @r24.mp4.part"),
                    pieces(QStringLiteral("/out/.b @r24.parts"), 4))});
}

// The status is compared first, and a failed QCOMPARE leaves the function, so the runs are
// compared just for a list that was read. The last check relies on SavedRun's ==: a new field is
// covered once that operator compares it and a row gives it a value other than its default.
void RunListTest::roundTrip()
{
    QFETCH(SavedRun, saved);
    const RunListRead read = runListFromJson(runListToJson(saved));
    QCOMPARE(read.status, RunListRead::Status::Read);
    QVERIFY(read.error.isEmpty());
    QVERIFY(read.run == saved);
}

// A row is a JSON text with the status and the number of entries expected from it. Refused lists
// expect 0 entries, so a reader must not hand over the entries it had read before it met the bad
// one.
void RunListTest::read_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<RunListRead::Status>("status");
    QTest::addColumn<int>("entries");

    // Made by the writer itself, so that the row "cut short" damages a real list: half of its
    // bytes, without the closing braces, is no longer valid JSON.
    const QByteArray good =
        runListToJson(run({entry(QStringLiteral("/m/a.mp4")), entry(QStringLiteral("/m/b"))}));
    QTest::newRow("as written") << good << RunListRead::Status::Read << 2;
    QTest::newRow("empty file") << QByteArray() << RunListRead::Status::Damaged << 0;
    QTest::newRow("cut short") << good.left(good.size() / 2) << RunListRead::Status::Damaged << 0;
    QTest::newRow("zeros of a lost write") << QByteArray(4096, '\0') << RunListRead::Status::Damaged << 0;
    QTest::newRow("not JSON") << QByteArray("[conf]\nmono=true\n") << RunListRead::Status::Damaged << 0;
    QTest::newRow("a JSON array") << QByteArray("[1, 2]") << RunListRead::Status::Damaged << 0;
    // Well-formed JSON with familiar fields but no `format`. The list must be recognised by that
    // marker and not by fields that happen to fit.
    QTest::newRow("another program's JSON")
        << QByteArray("{\"version\": 1, \"running\": true, \"entries\": []}") << RunListRead::Status::Damaged
        << 0;
    QTest::newRow("no version") << QByteArray(R"({"format": "ZorvEncoder run list", "running": true,
        "outputFolder": "/o", "entries": []})")
                                << RunListRead::Status::Damaged << 0;
    // Nothing is wrong with this list but its version, 2 instead of 1. It has to be told apart
    // from a damaged one, because its contents may be intact for a program that knows the format.
    QTest::newRow("a later version") << listJson("[]", QByteArray(), 2) << RunListRead::Status::Newer << 0;
    // A missing flag must not be read as false, which would quietly turn an interrupted run into
    // one that is over.
    QTest::newRow("running missing") << QByteArray(R"({"format": "ZorvEncoder run list", "version": 1,
        "outputFolder": "/o", "entries": []})")
                                     << RunListRead::Status::Damaged << 0;
    QTest::newRow("entries not a list") << listJson("{}") << RunListRead::Status::Damaged << 0;
    QTest::newRow("entry without a path")
        << listJson(R"([{"state": "pending"}])") << RunListRead::Status::Damaged << 0;
    QTest::newRow("unknown state") << listJson(R"([{"path": "/a", "state": "paused"}])")
                                   << RunListRead::Status::Damaged << 0;
    // Paths this program never writes: a reader must not take them for files, nor hold them in memory.
    QTest::newRow("a relative path") << listJson(R"([{"path": "a.mp4", "state": "pending"}])")
                                     << RunListRead::Status::Damaged << 0;
    QTest::newRow("a relative output")
        << listJson(R"([{"path": "/a.mp4", "state": "inHand", "file": "../a.mp4.part"}])")
        << RunListRead::Status::Damaged << 0;
    QTest::newRow("a relative output folder")
        << QByteArray(R"({"format": "ZorvEncoder run list", "version": 1, "running": true,
        "outputFolder": "out", "entries": []})")
        << RunListRead::Status::Damaged << 0;
    // The slash and maxPathLength letters make a path of maxPathLength + 1 characters, one more
    // than allowed.
    QTest::newRow("a path too long") << listJson("[{\"path\": \"/" +
                                                 QByteArray(SavedRun::maxPathLength, 'a') +
                                                 "\", \"state\": \"pending\"}]")
                                     << RunListRead::Status::Damaged << 0;
    QTest::newRow("a message too long")
        << listJson("[{\"path\": \"/a\", \"state\": \"failed\", \"message\": \"" +
                    QByteArray(SavedRun::maxMessageLength + 1, 'm') + "\"}]")
        << RunListRead::Status::Damaged << 0;
    // The padding is an unknown field, which would otherwise be passed over, and the rest of the
    // list is valid. What makes it Damaged is the size: the padding alone is maxBytes long, and
    // the JSON around it takes the text beyond the limit.
    QTest::newRow("a list too large")
        << listJson("[]", ", \"pad\": \"" + QByteArray(SavedRun::maxBytes, ' ') + "\"")
        << RunListRead::Status::Damaged << 0;
    // Fields this version does not know, as a later version of the same format may add, are passed over.
    QTest::newRow("unknown fields") << listJson(R"([{"path": "/a", "state": "done", "file": "/o/a.mp4",
        "size": 12}])",
                                                R"(, "jobs": 4)")
                                    << RunListRead::Status::Read << 1;

    // A job's pieces: a folder, plain names in it, whole seconds, whether each is finished.
    const auto withPieces = [](const QByteArray &pieces) {
        // Wraps the given text into an otherwise valid list with one entry in hand, so that a
        // row's result depends on its `pieces` value alone.
        return listJson(R"([{"path": "/a.mp4", "state": "inHand", "file": "/o/a.mp4.part", "pieces": )" +
                        pieces + "}]");
    };
    // The smallest valid cut: the first piece covers 0 to 15 seconds, the second runs from 15 to
    // the end, written as 0 seconds. The text has no brackets around it, since the rows place it
    // inside their own `items`.
    const QByteArray two = R"({"file": "piece-01.mp4", "start": 0, "seconds": 15, "finished": true},
        {"file": "piece-02.mp4", "start": 15, "seconds": 0, "finished": false})";
    QTest::newRow("pieces") << withPieces(R"({"folder": "/o/.a.parts", "items": [)" + two +
                                          R"(], "others": ["sound.m4a"]})")
                            << RunListRead::Status::Read << 1;
    // `others` may be left out, whereas the row without `items` is Damaged.
    QTest::newRow("pieces without others")
        << withPieces(R"({"folder": "/o/.a.parts", "items": [)" + two + "]}") << RunListRead::Status::Read
        << 1;
    QTest::newRow("pieces not an object") << withPieces("[]") << RunListRead::Status::Damaged << 0;
    QTest::newRow("pieces in a relative folder")
        << withPieces(R"({"folder": "o/.a.parts", "items": [)" + two + "]}") << RunListRead::Status::Damaged
        << 0;
    QTest::newRow("pieces without items")
        << withPieces(R"({"folder": "/o/.a.parts"})") << RunListRead::Status::Damaged << 0;
    // The cut itself is coherent, from 0 to the end, but a single piece is no division of the
    // file. A job in pieces has at least two.
    QTest::newRow("one piece")
        << withPieces(R"({"folder": "/o/.a.parts", "items": [{"file": "piece-01.mp4", "start": 0,
            "seconds": 0, "finished": true}]})")
        << RunListRead::Status::Damaged << 0;
    // A piece's name is joined to the folder to make a path, so whatever could lead elsewhere is
    // refused, including the drive and backslash forms, on whichever platform the test runs. The
    // four backslashes in the last name are two in the JSON, which decode to one: `sub\piece.mp4`.
    // With fewer, `\p` would be an invalid escape and the row would fail as bad JSON without
    // testing the name.
    for (const char *name :
         {"../piece-01.mp4", "sub/piece-01.mp4", "..", "", "C:piece.mp4", "sub\\\\piece.mp4"}) {
        QTest::newRow(qPrintable(QStringLiteral("a piece named \"%1\"").arg(QLatin1String(name))))
            << withPieces(R"({"folder": "/o/.a.parts", "items": [{"file": ")" + QByteArray(name) +
                          R"(", "start": 0, "seconds": 15, "finished": true}, {"file": "b.mp4", "start": 15,
                "seconds": 0, "finished": true}]})")
            << RunListRead::Status::Damaged << 0;
    }
    // In turn: a negative start, a fraction, a number given as a string, a length left out, and a
    // length that is whole but far above 2147483647, the largest 32-bit int.
    for (const char *cutAt :
         {R"("start": -5, "seconds": 15)", R"("start": 2.5, "seconds": 15)", R"("start": "0", "seconds": 15)",
          R"("start": 0)", R"("start": 0, "seconds": 1e12)"}) {
        QTest::newRow(qPrintable(QStringLiteral("a cut of %1").arg(QLatin1String(cutAt))))
            << withPieces(R"({"folder": "/o/.a.parts", "items": [{"file": "a.mp4", )" + QByteArray(cutAt) +
                          R"(, "finished": true}, {"file": "b.mp4", "start": 15, "seconds": 0,
                "finished": true}]})")
            << RunListRead::Status::Damaged << 0;
    }
    // Cuts that are no plan.
    const std::pair<const char *, const char *> plans[] = {
        {"a gap",
         R"("start": 0, "seconds": 10, "finished": true}, {"file": "b.mp4", "start": 15, "seconds": 0)"},
        {"an overlap",
         R"("start": 0, "seconds": 20, "finished": true}, {"file": "b.mp4", "start": 15, "seconds": 0)"},
        {"not from the start",
         R"("start": 5, "seconds": 10, "finished": true}, {"file": "b.mp4", "start": 15, "seconds": 0)"},
        {"to the end before the last",
         R"("start": 0, "seconds": 0, "finished": true}, {"file": "b.mp4", "start": 15, "seconds": 0)"},
        {"the last not to the end",
         R"("start": 0, "seconds": 15, "finished": true}, {"file": "b.mp4", "start": 15, "seconds": 5)"},
    };
    // Each text closes the first piece and opens the second, and the line below adds the second
    // one's `finished`. A plan starts at 0, each piece starts where the one before ends, and the
    // last alone has 0 seconds. So 0 + 10 leaves a gap before 15, 0 + 20 overlaps it, a start at 5
    // skips the beginning, 0 seconds in the first piece leaves nothing for the second, and 15 + 5
    // stops at 20 instead of at the end.
    for (const auto &[name, cuts] : plans) {
        QTest::newRow(qPrintable(QStringLiteral("cuts with ") + QLatin1String(name)))
            << withPieces(R"({"folder": "/o/.a.parts", "items": [{"file": "a.mp4", )" + QByteArray(cuts) +
                          R"(, "finished": true}]})")
            << RunListRead::Status::Damaged << 0;
    }
    // The first piece does not say whether it is finished. That is damage and not "unfinished",
    // just as a missing `running` is.
    QTest::newRow("a piece without its state")
        << withPieces(R"({"folder": "/o/.a.parts", "items": [{"file": "a.mp4", "start": 0, "seconds": 15},
            {"file": "b.mp4", "start": 15, "seconds": 0, "finished": true}]})")
        << RunListRead::Status::Damaged << 0;
    // The names in `others` are held to the same rule as those of the pieces, because they too can
    // end up in the plan's stalePieces, as sound.m4a does in the planPieces rows.
    QTest::newRow("another file named with a path")
        << withPieces(R"({"folder": "/o/.a.parts", "items": [)" + two + R"(], "others": ["../../.bashrc"]})")
        << RunListRead::Status::Damaged << 0;
}

void RunListTest::read()
{
    QFETCH(QByteArray, json);
    QFETCH(RunListRead::Status, status);
    QFETCH(int, entries);
    const RunListRead read = runListFromJson(json);
    QCOMPARE(read.status, status);
    // Holds both ways: a list that was read has no error text, and one that was refused must have
    // some to show.
    QCOMPARE(read.error.isEmpty(), status == RunListRead::Status::Read);
    QCOMPARE(static_cast<int>(read.run.entries.size()), entries);
}

void RunListTest::settingsRead_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("videoQuality");
    QTest::addColumn<int>("frameRate");
    QTest::addColumn<bool>("mono");

    // The expected values come from a default EncodeSettings and not from literals, so changing a
    // default does not break the rows.
    const EncodeSettings defaults;
    QTest::newRow("missing") << QByteArray() << defaults.videoQuality << defaults.frameRate << defaults.mono;
    QTest::newRow("some given") << QByteArray(R"(, "settings": {"frameRate": 12, "mono": false})")
                                << defaults.videoQuality << 12 << false;
    // As the controls would show them: what is encoded must be what the panel shows.
    QTest::newRow("out of range") << QByteArray(R"(, "settings": {"videoQuality": 99, "frameRate": 2})")
                                  << EncodeSettings::maxQuality << EncodeSettings::minFrameRate
                                  << defaults.mono;
}

// The settings are spliced in at the top level of the list, beside the entries. The status must be
// Read in each row: unlike a bad path, a setting that is missing or out of range does not damage
// the list. A videoQuality of 99 comes back as maxQuality, and a frameRate of 2 as minFrameRate.
void RunListTest::settingsRead()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, videoQuality);
    QFETCH(int, frameRate);
    QFETCH(bool, mono);
    const RunListRead read = runListFromJson(listJson("[]", settings));
    QCOMPARE(read.status, RunListRead::Status::Read);
    QCOMPARE(read.run.settings.videoQuality, videoQuality);
    QCOMPARE(read.run.settings.frameRate, frameRate);
    QCOMPARE(read.run.settings.mono, mono);
}

// `states` runs parallel to the saved entries. `reserved` holds the output paths, without
// extension, of the entries that come back as done, so that a new job does not take their names.
// `staleParts` holds the unfinished files to be deleted.
void RunListTest::plan_data()
{
    QTest::addColumn<SavedRun>("saved");
    // What lies on disk, one file a line: a letter, a space, the path. R: a regular file from before the run,
    // N: one written since, not a whole MP4, W: a whole MP4 written since, w: a whole MP4 from before,
    // L: a file that another job is writing, O: something else (a link, a folder).
    QTest::addColumn<QStringList>("disk");
    QTest::addColumn<QList<int>>("states"); // SavedEntry::State of each row
    QTest::addColumn<QStringList>("reserved");
    QTest::addColumn<QStringList>("staleParts");

    const QString a = QStringLiteral("/m/a.mp4");
    const QString b = QStringLiteral("/m/b.mp4");
    const QString c = QStringLiteral("/m/c.mp4");
    const int pending = int(State::Pending);
    const int done = int(State::Done);
    const int failed = int(State::Failed);
    // The names a job gives its files, with the run's settings: "<base> @<code>", with a picture and without.
    const QString out = QStringLiteral("/home/u/out/");
    // The input has no path and so no base name, which leaves the code alone with its leading
    // space, ready to be put behind a name. Asking outputName for it keeps the rows in step with
    // the default settings.
    const QString video = outputName(EncodeInput{QString(), QString(), 1, 1}, EncodeSettings());
    const QString audio = outputName(EncodeInput{QString(), QString(), 0, 0}, EncodeSettings());
    const auto base = [&](const char *name, const QString &code) {
        return out + QString::fromUtf8(name) + code;
    };
    // Without a code given, the one for a file with a picture is used. For example, part("b") is
    // /home/u/out/b, then that code, then .mp4.part.
    const auto part = [&](const char *name, const QString &code = QString()) {
        return base(name, code.isEmpty() ? video : code) + QStringLiteral(".mp4.part");
    };
    const auto mp4 = [&](const char *name, const QString &code = QString()) {
        return base(name, code.isEmpty() ? video : code) + QStringLiteral(".mp4");
    };
    // Writes one line of `disk`, such as "R /m/a.mp4". The test takes it apart by position, the
    // letter at 0 and the path from 2 on, so the single space matters.
    const auto on = [](char kind, const QString &path) {
        return QString(QLatin1Char(kind)) + QLatin1Char(' ') + path;
    };

    // The finished job stays done and keeps its name reserved, the one in hand goes back to
    // pending and its part is to be deleted, and the waiting one is left as it was. The part
    // counts as stale here although its time lies before the run; in the next row the parts are
    // newer and are stale as well.
    QTest::newRow("killed during the second job")
        << run({entry(a, State::Done, mp4("a")), entry(b, State::InHand, part("b")), entry(c)})
        << QStringList{on('R', mp4("a")), on('R', part("b"))} << QList<int>{done, pending, pending}
        << QStringList{base("a", video)} << QStringList{part("b")};
    // The " (2)" that a taken name receives sits between the code and the extension, and such a
    // part must still be recognised as the entry's own. The failed entry stays failed and is not
    // tried again.
    QTest::newRow("two in hand, one failed, a name taken twice")
        << run({entry(a, State::InHand, part("a", audio)),
                entry(b, State::Failed, QString(), QStringLiteral("no")),
                entry(c, State::InHand, base("c", video) + QStringLiteral(" (2).mp4.part"))})
        << QStringList{on('N', part("a", audio)), on('N', base("c", video) + QStringLiteral(" (2).mp4.part"))}
        << QList<int>{pending, failed, pending} << QStringList()
        << QStringList{part("a", audio), base("c", video) + QStringLiteral(" (2).mp4.part")};
    // An output missing from `disk` sends its entry back to pending and frees its name. The other
    // output is an R, neither new nor known to be whole, and its entry stays done: for a done
    // entry the list is believed as long as a regular file is there.
    QTest::newRow("a finished output gone meanwhile")
        << run({entry(a, State::Done, mp4("a")), entry(b, State::Done, mp4("b"))})
        << QStringList{on('R', mp4("b"))} << QList<int>{pending, done} << QStringList{base("b", video)}
        << QStringList();
    // "a lo" is a beginning of "a long name", so the part is accepted as this entry's. An
    // unrelated name, such as b's part listed for a, is not, as a row further down shows.
    QTest::newRow("a base shortened to fit")
        << run({entry(QStringLiteral("/m/a long name.mov"), State::InHand, part("a lo"))})
        << QStringList{on('R', part("a lo"))} << QList<int>{pending} << QStringList()
        << QStringList{part("a lo")};

    // Earlier versions cut the name at its first dot: what they wrote is trusted under the name they wrote.
    QTest::newRow("outputs named by the earlier rule")
        << run({entry(QStringLiteral("/m/lecture 1.1 intro.wav"), State::Done,
                      out + QStringLiteral("lecture 1 @a14m0c1.mp4")),
                entry(QStringLiteral("/m/lecture 1.2 basics.wav"), State::InHand,
                      out + QStringLiteral("lecture 1 @a14m0c1 (2).mp4.part"))})
        << QStringList{on('R', out + QStringLiteral("lecture 1 @a14m0c1.mp4")),
                       on('R', out + QStringLiteral("lecture 1 @a14m0c1 (2).mp4.part"))}
        << QList<int>{done, pending} << QStringList{out + QStringLiteral("lecture 1 @a14m0c1")}
        << QStringList{out + QStringLiteral("lecture 1 @a14m0c1 (2).mp4.part")};

    // Only what this program wrote, where it wrote it, and nobody is writing, is ever deleted.
    QTest::newRow("foreign names") << run({entry(a, State::InHand, QStringLiteral("/home/u/notes.txt")),
                                           entry(b, State::Done, QStringLiteral("/home/u/notes.txt"))})
                                   << QStringList{on('R', QStringLiteral("/home/u/notes.txt"))}
                                   << QList<int>{pending, pending} << QStringList() << QStringList();
    const QString outside = QStringLiteral("/home/u/a") + video + QStringLiteral(".mp4.part");
    // Resolved, this path lies inside the run's folder, yet it is expected to be refused. A path
    // with `..` is not tidied up first and then believed.
    const QString upAndBack = QStringLiteral("/home/u/out/../out/a") + video + QStringLiteral(".mp4.part");
    const QString upAndAway = QStringLiteral("/home/u/out/../a") + video + QStringLiteral(".mp4.part");
    const QString below = QStringLiteral("/home/u/out/sub/a") + video + QStringLiteral(".mp4.part");
    const QString relative = QStringLiteral("a") + video + QStringLiteral(".mp4.part");
    // The names fit entry a and the files are regular, so their place alone must keep them out of
    // staleParts. The entries still come back as pending: refusing a file does not drop the job.
    QTest::newRow("outside the folder, through .., below it, relative")
        << run({entry(a, State::InHand, outside), entry(a, State::InHand, upAndBack),
                entry(a, State::InHand, upAndAway), entry(a, State::InHand, below),
                entry(a, State::InHand, relative)})
        << QStringList{on('R', outside), on('R', upAndBack), on('R', upAndAway), on('R', below),
                       on('R', relative)}
        << QList<int>{pending, pending, pending, pending, pending} << QStringList() << QStringList();
    // The name and the folder are right, but what lies there is not a regular file, so it is left
    // alone.
    QTest::newRow("a link under the part's name")
        << run({entry(a, State::InHand, part("a"))}) << QStringList{on('O', part("a"))} << QList<int>{pending}
        << QStringList() << QStringList();
    // Being in the right folder is not enough. The first name has no code, the second belongs to
    // another input, and the third has a code that the run's settings do not give.
    QTest::newRow("another program's part in the folder, another entry's part")
        << run({entry(a, State::InHand, out + QStringLiteral("download.mp4.part")),
                entry(a, State::InHand, part("b")),
                entry(a, State::InHand, part("a", QStringLiteral(" @r9")))})
        << QStringList{on('R', out + QStringLiteral("download.mp4.part")), on('R', part("b")),
                       on('R', part("a", QStringLiteral(" @r9")))}
        << QList<int>{pending, pending, pending} << QStringList() << QStringList();
    // The lock protects just the file it is on: a's part is left to the job that writes it, while
    // b's is still listed as stale.
    QTest::newRow("a part another job is writing")
        << run({entry(a, State::InHand, part("a")), entry(b, State::InHand, part("b"))})
        << QStringList{on('L', part("a")), on('R', part("b"))} << QList<int>{pending, pending}
        << QStringList() << QStringList{part("b")};

    // The list lagged behind the run: what was finished since its start is not encoded again.
    QTest::newRow("in hand, its output whole and new")
        << run({entry(a, State::InHand, part("a")), entry(b, State::InHand, part("b", audio))})
        << QStringList{on('W', mp4("a")), on('W', mp4("b", audio))} << QList<int>{done, done}
        << QStringList{base("a", video), base("b", audio)} << QStringList();
    // An output from before the start may come from an earlier run, and one that is not whole
    // cannot be used, so neither makes its entry done. The broken output is not listed for
    // deletion either; b's part is.
    QTest::newRow("in hand, its output old or broken")
        << run({entry(a, State::InHand, part("a")), entry(b, State::InHand, part("b"))})
        << QStringList{on('w', mp4("a")), on('N', mp4("b")), on('R', part("b"))}
        << QList<int>{pending, pending} << QStringList() << QStringList{part("b")};
    // Entries still marked pending are matched too, since the list may not have been written after
    // they were finished. The output of b is found under the code without a picture, so both
    // possible names have to be tried.
    QTest::newRow("to do, its output whole and new")
        << run({entry(a), entry(b), entry(c)})
        << QStringList{on('W', mp4("a")), on('W', mp4("b", audio)), on('w', mp4("c"))}
        << QList<int>{done, done, pending} << QStringList{base("a", video), base("b", audio)}
        << QStringList();
    // Both inputs would give an output named after "a". One file can prove one job, so the first
    // entry takes it and the second is encoded; otherwise the second input would be dropped
    // without an output.
    QTest::newRow("two to do of one name, one output")
        << run({entry(a), entry(QStringLiteral("/n/a.mp4"))}) << QStringList{on('W', mp4("a"))}
        << QList<int>{done, pending} << QStringList{base("a", video)} << QStringList();
    // The done entry comes last here on purpose. Its output must be claimed before pending entries
    // are matched, or a single pass from the top would give the file to /n/a.mp4.
    QTest::newRow("a done entry's output is no other entry's")
        << run({entry(QStringLiteral("/n/a.mp4")), entry(a, State::Done, mp4("a"))})
        << QStringList{on('W', mp4("a"))} << QList<int>{pending, done} << QStringList{base("a", video)}
        << QStringList();
    // A start of 0 means that it is not known. Compared as a plain number, it would make every
    // file on the disk look newer than the run, and both whole outputs would be taken for finished
    // jobs. Both entries must be encoded again instead.
    SavedRun unknownStart = run({entry(a, State::InHand, part("a")), entry(b)});
    unknownStart.startedMs = 0;
    QTest::newRow("a list without its start")
        << unknownStart << QStringList{on('W', mp4("a")), on('W', mp4("b"))} << QList<int>{pending, pending}
        << QStringList() << QStringList();
}

void RunListTest::plan()
{
    QFETCH(SavedRun, saved);
    QFETCH(QStringList, disk);
    QFETCH(QList<int>, states);
    QFETCH(QStringList, reserved);
    QFETCH(QStringList, staleParts);

    QHash<QString, FoundFile> found;
    for (const QString &line : qAsConst(disk)) {
        FoundFile file;
        const char kind = line.at(0).toLatin1();
        file.kind = kind == 'O' ? FoundFile::Kind::Other : FoundFile::Kind::Regular;
        file.whole = kind == 'W' || kind == 'w';
        file.lockedByOther = kind == 'L';
        // N and W are dated five seconds after the start, the other letters one hour before it, so
        // no row depends on how files of exactly the start's time are treated.
        file.modifiedMs = kind == 'N' || kind == 'W' ? started + 5000 : started - 3600 * 1000;
        found.insert(line.mid(2), file);
    }
    // The lookup takes the place of the disk. A path that no line of `disk` names gives a default
    // FoundFile, which is how the rows express a missing file.
    const RestorePlan plan = planRestore(saved, [&found](const QString &file) { return found.value(file); });
    QCOMPARE(int(plan.rows.size()), states.size());
    for (int i = 0; i < states.size(); ++i) {
        const SavedEntry &row = plan.rows[size_t(i)];
        QCOMPARE(row.path, saved.entries[size_t(i)].path);
        QCOMPARE(int(row.state), states[i]);
        // Just a failed row keeps its message; the others must come back with an empty one.
        QCOMPARE(row.message, row.state == State::Failed ? saved.entries[size_t(i)].message : QString());
        // A done row must have a reason: its file is whole, or the list already called it done.
        // Other rows carry no file in this table, because the job is given a new name when it
        // starts again. The planPieces test covers the case where the part's name is kept.
        if (row.state == State::Done)
            QVERIFY2(found.value(row.file).whole || saved.entries[size_t(i)].state == State::Done,
                     qPrintable(row.file));
        else
            QVERIFY(row.file.isEmpty());
    }
    // The column holds readable paths, while the plan holds what outputKey makes of them, so they
    // are converted before comparing. Being a set, `reserved` has no order, whereas staleParts is
    // compared as a list and must follow the entries.
    QSet<QString> keys;
    for (const QString &b : reserved)
        keys.insert(outputKey(b));
    QCOMPARE(plan.reserved, keys);
    QCOMPARE(plan.staleParts, staleParts);
}

// One entry a row, since the question is what becomes of its pieces. An empty `kept` means that
// the job starts over without any. A folder goes to `staleFolders` when it can be removed as a
// whole; when pieces in it are kept, the files that must go are named one by one in `stalePieces`.
void RunListTest::planPieces_data()
{
    QTest::addColumn<SavedRun>("saved");
    // What lies on disk, as plan's: R, N, W, w, L, O, and D: a folder of its own.
    QTest::addColumn<QStringList>("disk");
    QTest::addColumn<int>("state");        // SavedEntry::State of the one row
    QTest::addColumn<QList<bool>>("kept"); // its pieces' finished flags, or none kept
    QTest::addColumn<QStringList>("staleParts");
    QTest::addColumn<QStringList>("stalePieces"); // as names in the folder
    QTest::addColumn<QStringList>("staleFolders");

    const QString out = QStringLiteral("/home/u/out/");
    const QString code = outputName(EncodeInput{QString(), QString(), 1, 1}, EncodeSettings());
    const QString input = QStringLiteral("/m/lecture.mp4");
    const QString base = out + QStringLiteral("lecture") + code;
    // The part, the folder and the output are derived from the same base by the program's own
    // functions. The plan accepts pieces just when the names fit together in this way, and the
    // rows below break that fit one name at a time.
    const QString part = partFile(base);
    const QString folder = piecesFolder(base);
    const auto in = [&](const char *name) {
        return folder + QLatin1Char('/') + QLatin1String(name);
    };
    const auto on = [](char kind, const QString &path) {
        return QString(QLatin1Char(kind)) + QLatin1Char(' ') + path;
    };
    const int pending = int(State::Pending);
    const int done = int(State::Done);
    // Killed with two of four pieces finished, the third half written, the fourth not begun.
    const QStringList killed{on('R', input),
                             on('R', part),
                             on('D', folder),
                             on('W', in("piece-01.mp4")),
                             on('W', in("piece-02.mp4")),
                             on('N', in("piece-03.mp4")),
                             on('N', in("sound.m4a"))};
    // The rows below address `killed` by position: the input is at 0, the part at 1 and the folder
    // at 2. mid(2) drops the first two, and `linked` and `locked` overwrite one line each, so new
    // files belong at the end.
    const SavedRun twoOfFour = run({cut(input, State::InHand, part, pieces(folder, 2))});

    // The two finished pieces stay, so the folder must stay too. The half-written third piece and
    // the sound are to be made again and are listed; the fourth was not begun and has no file to
    // list.
    QTest::newRow("killed with two of four pieces finished")
        << twoOfFour << killed << pending << QList<bool>{true, true, false, false} << QStringList{part}
        << QStringList{QStringLiteral("piece-03.mp4"), QStringLiteral("sound.m4a")} << QStringList();
    // Killed again before the job that went on with them started.
    QTest::newRow("brought back and waiting")
        << run({cut(input, State::Pending, part, pieces(folder, 2))})
        << killed.mid(2) + QStringList{on('R', input)} << pending << QList<bool>{true, true, false, false}
        << QStringList() << QStringList{QStringLiteral("piece-03.mp4"), QStringLiteral("sound.m4a")}
        << QStringList();
    // With no piece worth keeping, the folder is listed as a whole and its files are not named
    // singly.
    QTest::newRow("nothing finished")
        << run({cut(input, State::InHand, part, pieces(folder, 0))}) << killed << pending << QList<bool>()
        << QStringList{part} << QStringList() << QStringList{folder};
    // A piece the list calls finished is kept only when it is whole and made from the input as it is.
    QTest::newRow("a finished piece broken, one older than the input")
        << run({cut(input, State::InHand, part, pieces(folder, 3))})
        << QStringList{on('N', input),
                       on('R', part),
                       on('D', folder),
                       on('N', in("piece-01.mp4")),
                       on('w', in("piece-02.mp4")),
                       on('W', in("piece-03.mp4"))}
        << pending << QList<bool>{false, false, true, false} << QStringList{part}
        << QStringList{QStringLiteral("piece-01.mp4"), QStringLiteral("piece-02.mp4")} << QStringList();
    // A whole output newer than the start settles the job, so even the finished pieces have no
    // further use and their folder can go.
    QTest::newRow("the output finished since")
        << twoOfFour << killed + QStringList{on('W', outputFile(base))} << done << QList<bool>()
        << QStringList() << QStringList() << QStringList{folder};
    // An earlier build named no pieces: its job's folder is the one of the part's name.
    QTest::newRow("a list without pieces")
        << run({entry(input, State::InHand, part)}) << killed << pending << QList<bool>() << QStringList{part}
        << QStringList() << QStringList{folder};

    // Nothing but what this program made, beside the output it names, nobody writing it, is touched.
    JobPieces elsewhere = pieces(QStringLiteral("/home/u/.lecture") + code + QStringLiteral(".parts"), 2);
    // The folder has the right name but lies beside the output folder instead of in it. Its pieces
    // are not used and it is not listed for deletion, and neither is the folder in the proper
    // place. The part is judged on its own and is still stale.
    QTest::newRow("a folder named elsewhere")
        << run({cut(input, State::InHand, part, elsewhere)})
        << killed + QStringList{on('D', elsewhere.folder),
                                on('W', elsewhere.folder + QStringLiteral("/piece-01.mp4"))}
        << pending << QList<bool>() << QStringList{part} << QStringList() << QStringList();
    JobPieces upAndBack =
        pieces(out + QStringLiteral("../out/.lecture") + code + QStringLiteral(".parts"), 2);
    // Resolved, this is the same folder as `folder`, but the spelling with `..` is refused, as it
    // is for parts in the plan rows.
    QTest::newRow("a folder named through ..")
        << run({cut(input, State::InHand, part, upAndBack)}) << killed << pending << QList<bool>()
        << QStringList{part} << QStringList() << QStringList();
    // The files beneath the folder's path are still in the lookup, whole and new. Behind a link
    // they may lie anywhere, so none of them is kept or deleted.
    QStringList linked = killed;
    linked[2] = on('O', folder);
    QTest::newRow("a link under the folder's name") << twoOfFour << linked << pending << QList<bool>()
                                                    << QStringList{part} << QStringList() << QStringList();
    // Whoever writes the part is also at work in its folder. So the lock on that one file must
    // keep the pieces and the folder untouched as well.
    QStringList locked = killed;
    locked[1] = on('L', part);
    QTest::newRow("another job writes the part")
        << twoOfFour << locked << pending << QList<bool>() << QStringList() << QStringList() << QStringList();
    // The part and the folder fit each other but not this entry's input, so neither is reused and
    // neither is deleted.
    QTest::newRow("another entry's part")
        << run({cut(QStringLiteral("/m/other.mp4"), State::InHand, part, pieces(folder, 2))}) << killed
        << pending << QList<bool>() << QStringList() << QStringList() << QStringList();
}

void RunListTest::planPieces()
{
    QFETCH(SavedRun, saved);
    QFETCH(QStringList, disk);
    QFETCH(int, state);
    QFETCH(QList<bool>, kept);
    QFETCH(QStringList, staleParts);
    QFETCH(QStringList, stalePieces);
    QFETCH(QStringList, staleFolders);

    QHash<QString, FoundFile> found;
    for (const QString &line : qAsConst(disk)) {
        FoundFile file;
        const char kind = line.at(0).toLatin1();
        file.kind = kind == 'O'   ? FoundFile::Kind::Other
                    : kind == 'D' ? FoundFile::Kind::Folder
                                  : FoundFile::Kind::Regular;
        file.whole = kind == 'W' || kind == 'w';
        file.lockedByOther = kind == 'L';
        // N and W share one time. In the row where the input is an N, piece-03 is a W, exactly as
        // old as its input, and is still kept; piece-02 is a w, 3605 seconds older, and is not.
        // Giving the two letters different times would change what that row tests.
        file.modifiedMs = kind == 'N' || kind == 'W' ? started + 5000 : started - 3600 * 1000;
        found.insert(line.mid(2), file);
    }
    const RestorePlan plan = planRestore(saved, [&found](const QString &file) { return found.value(file); });
    // Must come before the two calls of front(): QCOMPARE leaves the function when it fails, so
    // they are not reached with an empty list of rows.
    QCOMPARE(int(plan.rows.size()), 1);
    const SavedEntry &row = plan.rows.front();
    const SavedEntry &was = saved.entries.front();
    QCOMPARE(int(row.state), state);
    QList<bool> finished;
    for (const PieceFile &piece : row.pieces.pieces)
        finished << piece.finished;
    QCOMPARE(finished, kept);
    // When pieces are kept, the names and cuts have to stay exactly as they were. With another
    // plan, a finished piece would no longer cover the stretch of the input that its place stands
    // for.
    if (!kept.isEmpty()) {
        // The run that goes on writes the same part, in the same folder, by the same plan.
        QCOMPARE(row.file, was.file);
        QCOMPARE(row.pieces.folder, was.pieces.folder);
        QCOMPARE(row.pieces.plan(), was.pieces.plan());
    }
    QCOMPARE(plan.staleParts, staleParts);
    QStringList names;
    for (const QString &path : plan.stalePieces) {
        // Checked before the folder is cut off, because mid() would shorten a path from elsewhere
        // just as readily and hide the mistake. With the folder and its slash removed, what
        // remains is a name such as piece-03.mp4.
        QVERIFY2(path.startsWith(was.pieces.folder + QLatin1Char('/')), qPrintable(path));
        names << path.mid(was.pieces.folder.size() + 1);
    }
    QCOMPARE(names, stalePieces);
    QCOMPARE(plan.staleFolders, staleFolders);
}

// Ages are in milliseconds, and a list age of -1 means that there is no list. `holderRuns` says
// something just when `sameHost` is true, as a process on another machine cannot be looked up
// here.
void RunListTest::lockStale_data()
{
    QTest::addColumn<int>("kind"); // ListLockFacts::Kind
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("sameHost");
    QTest::addColumn<bool>("holderRuns");
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<qint64>("listAgeMs");
    QTest::addColumn<bool>("stale");

    const int file = int(ListLockFacts::Kind::File);
    const qint64 minute = 60 * 1000;
    // One minute past the limit for another host's lock, so the rows stay right if that limit
    // changes.
    const qint64 hours = foreignLockStaleMs + minute;
    // A holder that still runs keeps its lock however old it is, since a long run may take hours.
    // When the holder has ended, as in the next row, a lock one minute old is already stale.
    QTest::newRow("held by this program here") << file << true << true << true << hours << minute << false;
    QTest::newRow("its holder ended") << file << true << true << false << minute << minute << true;
    // A lock that names no holder is judged by its age alone. One minute is past the grace time
    // and 100 ms, in the next row, is within it, because a program that has just created the file
    // may not have written its name yet.
    QTest::newRow("empty, as a power cut leaves it")
        << file << false << false << false << minute << -1LL << true;
    QTest::newRow("empty, being made this moment")
        << file << false << false << false << 100LL << -1LL << false;
    // The file's time lies further ahead than the grace time. If a negative age simply counted as
    // "younger than the grace", such a lock would hold until the clock caught up with it, so the
    // limit has to work in both directions.
    QTest::newRow("garbage from the future")
        << file << false << false << false << -unnamedLockGraceMs - minute << minute << true;
    // There is no grace for something that cannot be read, nor for a folder in the next row: both
    // are stale even at age 0.
    QTest::newRow("unreadable") << int(ListLockFacts::Kind::Unreadable) << false << false << false << 0LL
                                << -1LL << true;
    QTest::newRow("a folder") << int(ListLockFacts::Kind::NotAFile) << false << false << false << 0LL << -1LL
                              << true;
    // `holderRuns` is false here just because it cannot be known, so it must not count as "ended"
    // the way it does on the same host. The ages decide instead.
    QTest::newRow("another host's, fresh") << file << true << false << false << minute << minute << false;
    // The -1 for a missing list must not be compared as if it were an age; the lock's own age is
    // then what counts.
    QTest::newRow("another host's, no list, fresh")
        << file << true << false << false << minute << -1LL << false;
    // Either age past the limit is enough: here the lock's own, with the list written a minute
    // ago, and in the next row the list's, with the lock just taken.
    QTest::newRow("another host's, taken hours ago")
        << file << true << false << false << hours << minute << true;
    QTest::newRow("another host's, its list not written for hours")
        << file << true << false << false << minute << hours << true;
}

void RunListTest::lockStale()
{
    QFETCH(int, kind);
    QFETCH(bool, named);
    QFETCH(bool, sameHost);
    QFETCH(bool, holderRuns);
    QFETCH(qint64, ageMs);
    QFETCH(qint64, listAgeMs);
    QFETCH(bool, stale);
    ListLockFacts facts;
    // The column is an int because Kind is not declared as a metatype in this test, so it is cast
    // back here. The facts go in as plain values, which lets rows describe other hosts and dead
    // processes without creating either.
    facts.kind = ListLockFacts::Kind(kind);
    facts.named = named;
    facts.sameHost = sameHost;
    facts.holderRuns = holderRuns;
    facts.ageMs = ageMs;
    facts.listAgeMs = listAgeMs;
    QCOMPARE(listLockStale(facts), stale);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(RunListTest)
#include "tst_runlist.moc"
