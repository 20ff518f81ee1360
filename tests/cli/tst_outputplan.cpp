// What the command-line program does with each usable file before the run: the names it gives, the files it
// leaves out, the commands it prints and the names it refuses to print on a line.
#include "cli/outputplan.h"

#include <QTest>

namespace {

// Absolute as the system spells it: "C:/out" on Windows.
const QString folder = QDir(QStringLiteral("/out")).absolutePath();

// The base name is the text before the first dot, so "tone.wav" and "tone.flac" become two files
// that both ask for "tone". The rows use that to force a name clash while the input paths stay
// different.
PlanInput audioFile(quint64 id, const QString &name)
{
    const QString baseName = name.section(QLatin1Char('.'), 0, 0);
    return {id, {QStringLiteral("/in/") + name, baseName, 0, 0}};
}

QString actionLetter(PlannedFile::Action action)
{
    switch (action) {
    case PlannedFile::Action::Encode:
        return QStringLiteral("E");
    case PlannedFile::Action::Skip:
        return QStringLiteral("S");
    case PlannedFile::Action::Refuse:
        return QStringLiteral("R");
    }
    // The switch has no default, so a compiler can warn when an action is added without a letter.
    // Such an action would add nothing to the string, and the comparison in plan() would fail on
    // its length.
    return QString();
}

} // namespace

class TestOutputPlan : public QObject
{
    Q_OBJECT

private slots:
    void plan_data();
    void plan();
    void commandsEndAsAsked_data();
    void commandsEndAsAsked();
};

void TestOutputPlan::plan_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QStringList>("existing"); // output files already in the folder
    QTest::addColumn<bool>("skipExisting");
    QTest::addColumn<bool>("printCommands");
    QTest::addColumn<QString>("actions");     // one letter a file: Encode, Skip, Refuse
    QTest::addColumn<QStringList>("outputs"); // each file's output base, in the folder
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<int>("commands"); // printed commands

    const QString tone = QStringLiteral("tone @a14m0c1");
    const QString toneMp4 = tone + QStringLiteral(".mp4");
    const QString tone2 = tone + QStringLiteral(" (2)");
    const QString tone2Mp4 = tone2 + QStringLiteral(".mp4");
    const QStringList twoTones{QStringLiteral("tone.wav"), QStringLiteral("tone.flac")};

    QTest::newRow("one name each") << QStringList{QStringLiteral("a.wav"), QStringLiteral("b.wav")}
                                   << QStringList() << false << false << QStringLiteral("EE")
                                   << QStringList{QStringLiteral("a @a14m0c1"), QStringLiteral("b @a14m0c1")}
                                   << QStringList() << 0;
    QTest::newRow("a base name twice") << twoTones << QStringList() << false << false << QStringLiteral("EE")
                                       << QStringList{tone, tone2} << QStringList() << 0;
    // The first file still gets the plain name although that output is there: an existing file
    // does not push a new name to "(2)", only a clash between the inputs does.
    QTest::newRow("an existing output is replaced without --skip-existing")
        << twoTones << QStringList{toneMp4} << false << false << QStringLiteral("EE")
        << QStringList{tone, tone2} << QStringList() << 0;
    // The skipped file's name stays taken: the next file of that base name must not look done.
    QTest::newRow("skipped, its name kept")
        << twoTones << QStringList{toneMp4} << true << false << QStringLiteral("SE")
        << QStringList{tone, tone2} << QStringList{folder + QLatin1Char('/') + tone} << 0;
    QTest::newRow("both skipped") << twoTones << QStringList{toneMp4, tone2Mp4} << true << false
                                  << QStringLiteral("SS") << QStringList{tone, tone2}
                                  << QStringList{folder + QLatin1Char('/') + tone,
                                                 folder + QLatin1Char('/') + tone2}
                                  << 0;
    // Names are handed out in input order: tone.wav takes the plain name and is encoded, tone.flac
    // takes "(2)", which is already there, and is skipped.
    QTest::newRow("only the second exists")
        << twoTones << QStringList{tone2Mp4} << true << false << QStringLiteral("ES")
        << QStringList{tone, tone2} << QStringList{folder + QLatin1Char('/') + tone2} << 0;
    QTest::newRow("a part or a log is no output")
        << QStringList{QStringLiteral("tone.wav")}
        << QStringList{tone + QStringLiteral(".mp4.part"), tone + QStringLiteral(".log")} << true << false
        << QStringLiteral("E") << QStringList{tone} << QStringList() << 0;
    QTest::newRow("printed, skipped ones left out")
        << twoTones << QStringList{toneMp4} << true << true << QStringLiteral("SE")
        << QStringList{tone, tone2} << QStringList{folder + QLatin1Char('/') + tone} << 1;
    // Refused files keep an output base with the break still in it, so a refusal shows in the
    // action and in the missing command, not in the name. A carriage return counts as a line break
    // just as a newline does.
    QTest::newRow("a line break in a name is refused on lines")
        << QStringList{QStringLiteral("a\nb.wav"), QStringLiteral("c\rd.wav"), QStringLiteral("e.wav")}
        << QStringList() << false << true << QStringLiteral("RRE")
        << QStringList{QStringLiteral("a\nb @a14m0c1"), QStringLiteral("c\rd @a14m0c1"),
                       QStringLiteral("e @a14m0c1")}
        << QStringList() << 1;
}

void TestOutputPlan::plan()
{
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, existing);
    QFETCH(bool, skipExisting);
    QFETCH(bool, printCommands);

    // Ids start at 10 so that an id, an index and a position cannot be mistaken for one another:
    // the second file has index 1, position 2 and id 11.
    std::vector<PlanInput> files;
    for (const QString &name : inputs)
        files.push_back(audioFile(static_cast<quint64>(files.size() + 10), name));
    OutputPlanOptions options;
    options.outputFolder = QDir(folder);
    options.skipExisting = skipExisting;
    options.printCommands = printCommands;
    options.ffmpegPath = QStringLiteral("/usr/bin/ffmpeg");
    // Stands in for the disk: a path counts as there when it lies in the folder and the rest,
    // after the slash, is one of the row's bare file names. The folder's "tone @a14m0c1.mp4" is
    // looked up by that name alone.
    const auto exists = [&existing](const QString &path) {
        return path.startsWith(folder + QLatin1Char('/')) && existing.contains(path.mid(folder.size() + 1));
    };
    const OutputPlan plan = planOutputs(files, options, exists);

    QCOMPARE(plan.count, int(inputs.size()));
    QCOMPARE(int(plan.files.size()), int(inputs.size()));
    QString actions;
    QStringList outputs;
    for (size_t i = 0; i < plan.files.size(); ++i) {
        const PlannedFile &planned = plan.files[i];
        QCOMPARE(planned.id, files[i].id);
        QCOMPARE(planned.position, int(i) + 1);
        actions += actionLetter(planned.action);
        // Checked first because mid() below cuts by length alone and would turn a path in another
        // folder into a misleading name.
        QVERIFY2(planned.outputBase.startsWith(folder + QLatin1Char('/')), qPrintable(planned.outputBase));
        outputs << planned.outputBase.mid(folder.size() + 1);
    }
    QTEST(actions, "actions");
    QTEST(outputs, "outputs");
    // Sorted so that the order in which the kept names come out does not matter. The expected keys
    // are not sorted, so a row has to list its names in the order of their keys, as "both skipped"
    // does.
    QStringList keptKeys = plan.kept.values();
    keptKeys.sort();
    QFETCH(QStringList, kept);
    // Held as the file system compares names.
    QStringList expectedKeys;
    for (const QString &base : kept)
        expectedKeys << outputKey(base);
    QCOMPARE(keptKeys, expectedKeys);
    const QList<QByteArray> lines = plan.commands.split('\n');
    // Each command ends with a newline, so splitting leaves an empty last piece: two commands give
    // three pieces, hence the one taken off.
    QTEST(plan.commands.isEmpty() ? 0 : int(lines.size()) - 1, "commands");
}

void TestOutputPlan::commandsEndAsAsked_data()
{
    QTest::addColumn<bool>("nulTerminated");
    QTest::addColumn<char>("end");
    QTest::newRow("lines") << false << '\n';
    QTest::newRow("NUL") << true << '\0';
}

// With NUL-terminated commands a line break in a name is carried, not refused.
void TestOutputPlan::commandsEndAsAsked()
{
    QFETCH(bool, nulTerminated);
    QFETCH(char, end);
    OutputPlanOptions options;
    options.outputFolder = QDir(folder);
    options.printCommands = true;
    options.nulTerminated = nulTerminated;
    options.ffmpegPath = QStringLiteral("/usr/bin/ffmpeg");
    const OutputPlan plan =
        planOutputs({audioFile(1, QStringLiteral("a\nb.wav")), audioFile(2, QStringLiteral("c.wav"))},
                    options, [](const QString &) { return false; });
    QCOMPARE(plan.files[0].action, nulTerminated ? PlannedFile::Action::Encode : PlannedFile::Action::Refuse);
    QCOMPARE(plan.files[1].action, PlannedFile::Action::Encode);
    QVERIFY(plan.commands.endsWith(end));
    // The count shows that the ending byte appears nowhere but at the ends: with NUL both files
    // are printed, with newlines one, as the first is refused there. The break inside the first
    // name is not counted in the NUL row.
    QCOMPARE(int(plan.commands.count(end)), nulTerminated ? 2 : 1);
    QVERIFY(plan.commands.contains("'/usr/bin/ffmpeg'"));
    // The command names the .part file, which a row of plan_data() shows is not taken for a
    // finished output.
    QVERIFY(plan.commands.contains("c @a14m0c1.mp4.part"));
}

QTEST_GUILESS_MAIN(TestOutputPlan)
#include "tst_outputplan.moc"
