#include "core/encoding/encodercommand.h"
#include "core/session/runlist.h"

#include <QTest>

Q_DECLARE_METATYPE(SavedRun)
Q_DECLARE_METATYPE(RunListRead::Status)

namespace {

using State = SavedEntry::State;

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

SavedRun run(std::vector<SavedEntry> entries, bool running = true)
{
    SavedRun r;
    r.running = running;
    r.outputFolder = QStringLiteral("/home/u/out");
    r.entries = std::move(entries);
    return r;
}

// A list as this version writes it, with `entries` and `extra` spliced in as raw JSON.
QByteArray listJson(const QByteArray &entries, const QByteArray &extra = QByteArray(), int version = 1)
{
    return "{\"format\": \"ZorvEncoder run list\", \"version\": " + QByteArray::number(version) +
           ", \"running\": true, \"outputFolder\": \"/out\", \"entries\": " + entries + extra + "}";
}

} // namespace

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
};

void RunListTest::roundTrip_data()
{
    QTest::addColumn<SavedRun>("saved");

    QTest::newRow("empty, over") << run({}, false);
    QTest::newRow("every state") << run({
        entry(QStringLiteral("/m/a.mp4")),
        entry(QStringLiteral("/m/b.mp4"), State::InHand, QStringLiteral("/out/b @r24.mp4.part")),
        entry(QStringLiteral("/m/c.mp4"), State::Done, QStringLiteral("/out/c @r24 (2).mp4")),
        entry(QStringLiteral("/m/d.mp4"), State::Failed, QString(), QStringLiteral("ffmpeg failed")),
    });
    QTest::newRow("odd paths") << run({
        entry(QStringLiteral("/m/quote\" back\\slash {brace} [x].mp4")),
        entry(QStringLiteral("/m/line\nbreak\ttab.mp4")),
        entry(QStringLiteral("C:\\Users\\u\\Videos\\clip.mp4")),
        entry(QStringLiteral("/m/emoji \U0001F3AC.mp4"), State::Done,
              QStringLiteral("/o/emoji \U0001F3AC.mp4")),
    });
    QTest::newRow("Persian names") << run({
        entry(QStringLiteral("/فیلم‌ها/جلسه اول.mp4"), State::Done,
              QStringLiteral("/خروجی/جلسه اول @a14.mp4")),
        entry(QStringLiteral("/فیلم‌ها/جلسه دوم.mp4"), State::Failed, QString(),
              QStringLiteral("فایل خروجی کامل نیست.")),
    });
    SavedRun changed = run({entry(QStringLiteral("/m/a.mp4"))});
    changed.outputFolder = QStringLiteral("D:/خروجی ها");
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
}

void RunListTest::roundTrip()
{
    QFETCH(SavedRun, saved);
    const RunListRead read = runListFromJson(runListToJson(saved));
    QCOMPARE(read.status, RunListRead::Status::Read);
    QVERIFY(read.error.isEmpty());
    QVERIFY(read.run == saved);
}

void RunListTest::read_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<RunListRead::Status>("status");
    QTest::addColumn<int>("entries");

    const QByteArray good =
        runListToJson(run({entry(QStringLiteral("/m/a.mp4")), entry(QStringLiteral("/m/b"))}));
    QTest::newRow("as written") << good << RunListRead::Status::Read << 2;
    QTest::newRow("empty file") << QByteArray() << RunListRead::Status::Damaged << 0;
    QTest::newRow("cut short") << good.left(good.size() / 2) << RunListRead::Status::Damaged << 0;
    QTest::newRow("zeros of a lost write") << QByteArray(4096, '\0') << RunListRead::Status::Damaged << 0;
    QTest::newRow("not JSON") << QByteArray("[conf]\nmono=true\n") << RunListRead::Status::Damaged << 0;
    QTest::newRow("a JSON array") << QByteArray("[1, 2]") << RunListRead::Status::Damaged << 0;
    QTest::newRow("another program's JSON")
        << QByteArray("{\"version\": 1, \"running\": true, \"entries\": []}") << RunListRead::Status::Damaged
        << 0;
    QTest::newRow("no version") << QByteArray(R"({"format": "ZorvEncoder run list", "running": true,
        "outputFolder": "/o", "entries": []})")
                                << RunListRead::Status::Damaged << 0;
    QTest::newRow("a later version") << listJson("[]", QByteArray(), 2) << RunListRead::Status::Newer << 0;
    QTest::newRow("running missing") << QByteArray(R"({"format": "ZorvEncoder run list", "version": 1,
        "outputFolder": "/o", "entries": []})")
                                     << RunListRead::Status::Damaged << 0;
    QTest::newRow("entries not a list") << listJson("{}") << RunListRead::Status::Damaged << 0;
    QTest::newRow("entry without a path")
        << listJson(R"([{"state": "pending"}])") << RunListRead::Status::Damaged << 0;
    QTest::newRow("unknown state") << listJson(R"([{"path": "/a", "state": "paused"}])")
                                   << RunListRead::Status::Damaged << 0;
    // Fields this version does not know, as a later version of the same format may add, are passed over.
    QTest::newRow("unknown fields") << listJson(R"([{"path": "/a", "state": "done", "file": "/o/a.mp4",
        "size": 12}])",
                                                R"(, "jobs": 4)")
                                    << RunListRead::Status::Read << 1;
}

void RunListTest::read()
{
    QFETCH(QByteArray, json);
    QFETCH(RunListRead::Status, status);
    QFETCH(int, entries);
    const RunListRead read = runListFromJson(json);
    QCOMPARE(read.status, status);
    QCOMPARE(read.error.isEmpty(), status == RunListRead::Status::Read);
    QCOMPARE(static_cast<int>(read.run.entries.size()), entries);
}

void RunListTest::settingsRead_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("videoQuality");
    QTest::addColumn<int>("frameRate");
    QTest::addColumn<bool>("mono");

    const EncodeSettings defaults;
    QTest::newRow("missing") << QByteArray() << defaults.videoQuality << defaults.frameRate << defaults.mono;
    QTest::newRow("some given") << QByteArray(R"(, "settings": {"frameRate": 12, "mono": false})")
                                << defaults.videoQuality << 12 << false;
    // As the controls would show them: what is encoded must be what the panel shows.
    QTest::newRow("out of range") << QByteArray(R"(, "settings": {"videoQuality": 99, "frameRate": 2})")
                                  << EncodeSettings::maxQuality << EncodeSettings::minFrameRate
                                  << defaults.mono;
}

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

void RunListTest::plan_data()
{
    QTest::addColumn<SavedRun>("saved");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QList<int>>("states"); // SavedEntry::State of each row
    QTest::addColumn<QStringList>("reserved");
    QTest::addColumn<QStringList>("staleParts");

    const QString a = QStringLiteral("/m/a.mp4");
    const QString b = QStringLiteral("/m/b.mp4");
    const QString c = QStringLiteral("/m/c.mp4");
    const int pending = int(State::Pending);
    const int done = int(State::Done);
    const int failed = int(State::Failed);

    QTest::newRow("killed during the second job")
        << run({entry(a, State::Done, QStringLiteral("/o/a @x.mp4")),
                entry(b, State::InHand, QStringLiteral("/o/b @x.mp4.part")), entry(c)})
        << QStringList{QStringLiteral("/o/a @x.mp4")} << QList<int>{done, pending, pending}
        << QStringList{QStringLiteral("/o/a @x")} << QStringList{QStringLiteral("/o/b @x.mp4.part")};
    QTest::newRow("two in hand, one failed")
        << run({entry(a, State::InHand, QStringLiteral("/o/a.mp4.part")),
                entry(b, State::Failed, QString(), QStringLiteral("no")),
                entry(c, State::InHand, QStringLiteral("/o/c (2).mp4.part"))})
        << QStringList() << QList<int>{pending, failed, pending} << QStringList()
        << QStringList{QStringLiteral("/o/a.mp4.part"), QStringLiteral("/o/c (2).mp4.part")};
    QTest::newRow("a finished output gone meanwhile")
        << run({entry(a, State::Done, QStringLiteral("/o/a.mp4")),
                entry(b, State::Done, QStringLiteral("/o/b.mp4"))})
        << QStringList{QStringLiteral("/o/b.mp4")} << QList<int>{pending, done}
        << QStringList{QStringLiteral("/o/b")} << QStringList();
    // Only names the program itself writes are ever deleted or trusted as outputs.
    QTest::newRow("foreign names") << run({entry(a, State::InHand, QStringLiteral("/home/u/notes.txt")),
                                           entry(b, State::Done, QStringLiteral("/home/u/notes.txt"))})
                                   << QStringList{QStringLiteral("/home/u/notes.txt")}
                                   << QList<int>{pending, pending} << QStringList() << QStringList();
}

void RunListTest::plan()
{
    QFETCH(SavedRun, saved);
    QFETCH(QStringList, existing);
    QFETCH(QList<int>, states);
    QFETCH(QStringList, reserved);
    QFETCH(QStringList, staleParts);

    const RestorePlan plan =
        planRestore(saved, [&existing](const QString &file) { return existing.contains(file); });
    QCOMPARE(int(plan.rows.size()), states.size());
    for (int i = 0; i < states.size(); ++i) {
        const SavedEntry &row = plan.rows[size_t(i)];
        QCOMPARE(row.path, saved.entries[size_t(i)].path);
        QCOMPARE(int(row.state), states[i]);
        QCOMPARE(row.file, row.state == State::Done ? saved.entries[size_t(i)].file : QString());
        QCOMPARE(row.message, row.state == State::Failed ? saved.entries[size_t(i)].message : QString());
    }
    QSet<QString> keys;
    for (const QString &base : reserved)
        keys.insert(outputKey(base));
    QCOMPARE(plan.reserved, keys);
    QCOMPARE(plan.staleParts, staleParts);
}

QTEST_GUILESS_MAIN(RunListTest)
#include "tst_runlist.moc"
