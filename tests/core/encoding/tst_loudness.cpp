// Loudness normalisation's decisions: the measure pass's arguments, reading what it found, the encode's
// filter and the name that says an output was normalised.
#include "core/encoding/encodercommand.h"
#include "core/encoding/loudness.h"

#include "support/testsupport.h"

#include <QFileInfo>
#include <QTest>

#include <cmath>

namespace {

using TestSupport::valueAfter;
using TestSupport::words;

// Builds the input from a fixed path. With the default width of 0 the height is 0 too, which gives
// a source with no picture; 1280 gives 1280 * 9 / 16 = 720.
EncodeInput talkInput(int width = 0)
{
    // baseName() stops at the first dot, so this name yields "talk" and not "talk.part1"; the
    // names expected in outputName_data() begin with it.
    const QFileInfo info(QStringLiteral("/media/talk.part1.mp4"));
    // absoluteFilePath() works on the path alone, so no such file has to exist.
    return EncodeInput{info.absoluteFilePath(), info.baseName(), width, width * 9 / 16};
}

// What ffmpeg 5.1 wrote to its standard error at the end of a measure pass over a quiet recording, the
// progress reports' carriage returns included.
const QByteArray realReport =
    "Output #0, null, to 'pipe:':\n"
    "  Stream #0:0: Audio: pcm_s16le, 192000 Hz, mono, s16, 3072 kb/s\n"
    "size=N/A time=00:00:00.00 bitrate=N/A speed=N/A    \r"
    "size=N/A time=00:00:08.00 bitrate=N/A speed=  57x    \n"
    "video:0kB audio:3000kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: unknown\n"
    "[Parsed_loudnorm_1 @ 0x560e7e95cf00] \n"
    "{\n"
    "\t\"input_i\" : \"-32.02\",\n"
    "\t\"input_tp\" : \"-18.69\",\n"
    "\t\"input_lra\" : \"0.50\",\n"
    "\t\"input_thresh\" : \"-42.35\",\n"
    "\t\"output_i\" : \"-16.03\",\n"
    "\t\"output_tp\" : \"-2.61\",\n"
    "\t\"output_lra\" : \"0.60\",\n"
    "\t\"output_thresh\" : \"-26.37\",\n"
    "\t\"normalization_type\" : \"dynamic\",\n"
    "\t\"target_offset\" : \"0.03\"\n"
    "}\n";

// The same pass over a silent file.
const QByteArray silentReport = "[Parsed_loudnorm_0 @ 0x55f790e00600] \n"
                                "{\n"
                                "\t\"input_i\" : \"-inf\",\n"
                                "\t\"input_tp\" : \"-inf\",\n"
                                "\t\"input_lra\" : \"0.00\",\n"
                                "\t\"input_thresh\" : \"-70.00\",\n"
                                "\t\"output_i\" : \"-inf\",\n"
                                "\t\"output_tp\" : \"-inf\",\n"
                                "\t\"output_lra\" : \"0.00\",\n"
                                "\t\"output_thresh\" : \"-70.00\",\n"
                                "\t\"normalization_type\" : \"dynamic\",\n"
                                "\t\"target_offset\" : \"inf\"\n"
                                "}\n";

// Takes the text by value, so the shared reports stay unchanged for the other rows. Each
// occurrence of `from` is replaced; callers that put the quotes into the pattern match a whole
// value or key.
QByteArray replaced(QByteArray text, const char *from, const char *to) { return text.replace(from, to); }

} // namespace

// Lets the enum travel through QVariant, as addColumn() and QFETCH need. It has to stand at global
// scope, outside the unnamed namespace, and before the first use of the type as a column.
Q_DECLARE_METATYPE(LoudnessReading::Kind)

class LoudnessTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the private slots as tests. A slot ending in _data is not a test itself: it
    // fills the table for the slot of the same name, which then runs once per row. logLines() has
    // no table and runs once.
    void measureArguments_data();
    void measureArguments();
    void encodeFilter_data();
    void encodeFilter();
    void outputName_data();
    void outputName();
    void readReport_data();
    void readReport();
    void logLines();
    void summary_data();
    void summary();
    void progress_data();
    void progress();
};

void LoudnessTest::measureArguments_data()
{
    QTest::addColumn<bool>("mono");
    QTest::addColumn<bool>("testMode");
    QTest::addColumn<int>("lufs");
    QTest::addColumn<QStringList>("middle"); // between the input and "-af"
    QTest::addColumn<QString>("filter");

    // The sound is mixed down before loudnorm, so the measure is of the mono signal that the
    // encode will produce. dual_mono counts that one channel as played on two speakers; without it
    // the reading would come out about 3 LU lower.
    QTest::newRow("mono") << true << false << -16 << words("-vn -sn -dn -ac 1")
                          << QStringLiteral("aformat=channel_layouts=mono,loudnorm=I=-16:TP=-1.5:LRA=11:"
                                            "print_format=json:dual_mono=true");
    QTest::newRow("stereo") << false << false << -16 << words("-vn -sn -dn")
                            << QStringLiteral("loudnorm=I=-16:TP=-1.5:LRA=11:print_format=json");
    // Test mode limits the measure to the same 60 seconds that encodeFilter() expects of the
    // encode, so the gain is worked out from the sound that is kept.
    QTest::newRow("mono, test mode")
        << true << true << -16 << words("-vn -sn -dn -ac 1 -t 60")
        << QStringLiteral(
               "aformat=channel_layouts=mono,loudnorm=I=-16:TP=-1.5:LRA=11:print_format=json:dual_mono=true");
    // The target goes into I= alone; the true peak and range limits stay as they are for -16.
    QTest::newRow("stereo, test mode, other target")
        << false << true << -23 << words("-vn -sn -dn -t 60")
        << QStringLiteral("loudnorm=I=-23:TP=-1.5:LRA=11:print_format=json");
}

void LoudnessTest::measureArguments()
{
    QFETCH(bool, mono);
    QFETCH(bool, testMode);
    QFETCH(int, lufs);
    QFETCH(QStringList, middle);
    QFETCH(QString, filter);

    EncodeSettings settings;
    settings.loudness = true;
    settings.mono = mono;
    settings.testMode = testMode;
    settings.lufs = lufs;
    // The picture changes nothing: only the sound is decoded.
    for (const int width : {0, 1280}) {
        const EncodeInput input = talkInput(width);
        // The whole list is compared, so order counts: ffmpeg applies options after the input to
        // the output, and the null format at the end decodes the sound without writing a file.
        const QStringList expected = words("-hide_banner -i") + QStringList{input.path} + middle +
                                     QStringList{QStringLiteral("-af"), filter} + words("-f null -");
        QCOMPARE(loudnessMeasureArguments(input, settings), expected);
    }
}

void LoudnessTest::encodeFilter_data()
{
    QTest::addColumn<bool>("mono");
    QTest::addColumn<bool>("testMode");
    QTest::addColumn<int>("volumeBoost");
    QTest::addColumn<bool>("measured");  // false: a silent file
    QTest::addColumn<QString>("filter"); // null: no -filter:a

    // The values of `measure` below as the second pass gets them: input_i becomes measured_I, the
    // target offset becomes offset, and 0.50 is written as 0.5. linear=true asks for one gain over
    // the whole file, and print_format=summary makes ffmpeg print the text that LoudnormSummary
    // reads.
    const QString measured =
        QStringLiteral("loudnorm=I=-16:TP=-1.5:LRA=11:measured_I=-32.02:measured_TP=-18.69:measured_LRA=0.5:"
                       "measured_thresh=-42.35:offset=0.03:linear=true:print_format=summary");
    QTest::newRow("mono") << true << false << 0 << true
                          << QStringLiteral("aformat=channel_layouts=mono,") + measured +
                                 QStringLiteral(":dual_mono=true");
    QTest::newRow("stereo") << false << false << 0 << true << measured;
    QTest::newRow("mono, test mode") << true << true << 0 << true
                                     << QStringLiteral("aformat=channel_layouts=mono,") + measured +
                                            QStringLiteral(":dual_mono=true");
    // The boost is not used while the loudness is set, not even for a file that cannot be normalised.
    QTest::newRow("stereo, boost set") << false << false << 50 << true << measured;
    // A file without a measure gets no filter at all: neither loudnorm nor, in the next row, the
    // boost.
    QTest::newRow("silent") << true << false << 0 << false << QString();
    QTest::newRow("silent, boost set") << false << true << 50 << false << QString();
}

void LoudnessTest::encodeFilter()
{
    QFETCH(bool, mono);
    QFETCH(bool, testMode);
    QFETCH(int, volumeBoost);
    QFETCH(bool, measured);
    QFETCH(QString, filter);

    EncodeSettings settings;
    settings.loudness = true;
    settings.mono = mono;
    settings.testMode = testMode;
    settings.volumeBoost = volumeBoost;
    // Filled by position, in the order input loudness, true peak, range, threshold, offset; the
    // figures are those of realReport.
    const LoudnessMeasure measure{-32.02, -18.69, 0.50, -42.35, 0.03};
    // A null measure stands for a silent file. The settings still ask for normalisation, so it is
    // the pointer that decides here.
    const QStringList arguments = encoderArguments(talkInput(), settings, QStringLiteral("/out/talk"), 0,
                                                   measured ? &measure : nullptr);
    QCOMPARE(valueAfter(arguments, QStringLiteral("-filter:a")), filter);
    // QCOMPARE takes a null and an empty QString as equal, so the count is what tells a missing
    // option from an empty one. It also rules out a second -filter:a.
    QCOMPARE(arguments.count(QStringLiteral("-filter:a")), filter.isNull() ? 0 : 1);
    // The output's rate and layout stay as they are: loudnorm works at 192 kHz inside.
    QCOMPARE(valueAfter(arguments, QStringLiteral("-ar")), QStringLiteral("48000"));
    QCOMPARE(valueAfter(arguments, QStringLiteral("-ac")), mono ? QStringLiteral("1") : QString());
    QCOMPARE(valueAfter(arguments, QStringLiteral("-t")), testMode ? QStringLiteral("60") : QString());

    // Off again, the boost is back.
    settings.loudness = false;
    // The measure is still handed over although the setting is off; it must have no effect then.
    const QStringList boosted =
        encoderArguments(talkInput(), settings, QStringLiteral("/out/talk"), 0, &measure);
    // The boost is a percentage on top of the original level: 50 gives 50 / 100.0 + 1.0, thus
    // volume=1.5. Dividing by 100.0 keeps the fraction that an integer division would drop. A
    // boost of 0 expects no filter.
    QCOMPARE(valueAfter(boosted, QStringLiteral("-filter:a")),
             volumeBoost ? QStringLiteral("volume=%1").arg(volumeBoost / 100.0 + 1.0) : QString());
}

void LoudnessTest::outputName_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("loudness");
    QTest::addColumn<int>("lufs");
    QTest::addColumn<int>("volumeBoost");
    QTest::addColumn<bool>("mono");
    QTest::addColumn<QString>("name");

    // A normalised name carries n and the target without its sign, -16 as n16; otherwise it
    // carries m and the boost, as in m50. The two exclude each other, so a boost that is ignored
    // does not show in the name. c1 or c2 gives the channels.
    QTest::newRow("normalised, mono") << 0 << true << -16 << 0 << true << QStringLiteral("talk @a14n16c1");
    QTest::newRow("normalised, boost ignored")
        << 0 << true << -16 << 50 << false << QStringLiteral("talk @a14n16c2");
    QTest::newRow("normalised, other target")
        << 1280 << true << -23 << 0 << true << QStringLiteral("talk @r24v14z1024a14n23c1");
    QTest::newRow("boosted") << 0 << false << -16 << 50 << true << QStringLiteral("talk @a14m50c1");
    QTest::newRow("neither") << 0 << false << -16 << 0 << true << QStringLiteral("talk @a14m0c1");
}

void LoudnessTest::outputName()
{
    QFETCH(int, width);
    QFETCH(bool, loudness);
    QFETCH(int, lufs);
    QFETCH(int, volumeBoost);
    QFETCH(bool, mono);
    QFETCH(QString, name);

    EncodeSettings settings;
    settings.loudness = loudness;
    settings.lufs = lufs;
    settings.volumeBoost = volumeBoost;
    settings.mono = mono;
    // The :: is needed because the test method of the same name hides the free function inside the
    // class.
    QCOMPARE(::outputName(talkInput(width), settings), name);
}

void LoudnessTest::readReport_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<LoudnessReading::Kind>("kind");
    QTest::addColumn<QList<double>>("values"); // for a measured file

    using Kind = LoudnessReading::Kind;
    QTest::newRow("ffmpeg 5.1") << realReport << Kind::Measured
                                << QList<double>{-32.02, -18.69, 0.50, -42.35, 0.03};
    QTest::newRow("silent") << silentReport << Kind::Silent << QList<double>{};
    // This row and the next enclose the limit for silence: -72.50 is silent, -69.99 is still
    // measured. A finite reading can therefore be silent too, not just -inf.
    QTest::newRow("nearly silent") << replaced(realReport, "\"-32.02\"", "\"-72.50\"") << Kind::Silent
                                   << QList<double>{};
    QTest::newRow("just loud enough") << replaced(realReport, "\"-32.02\"", "\"-69.99\"") << Kind::Measured
                                      << QList<double>{-69.99, -18.69, 0.50, -42.35, 0.03};
    // The first report differs only in its input_i of -20.00, so getting -32.02 back shows that
    // the later one was read.
    QTest::newRow("two reports: the last counts")
        << replaced(realReport, "-32.02", "-20.00") + realReport << Kind::Measured
        << QList<double>{-32.02, -18.69, 0.50, -42.35, 0.03};
    // The cut falls after the four input values, so only the offset and the closing brace are
    // missing. A partial report must not pass as a measure.
    QTest::newRow("truncated") << realReport.left(realReport.indexOf("output_tp")) << Kind::Unreadable
                               << QList<double>{};
    // Keeps the opening brace and the two characters after it: an object that begins but holds
    // nothing and never closes.
    QTest::newRow("cut before the values")
        << realReport.left(realReport.indexOf("{") + 3) << Kind::Unreadable << QList<double>{};
    QTest::newRow("no report") << realReport.left(realReport.indexOf("[Parsed")) << Kind::Unreadable
                               << QList<double>{};
    QTest::newRow("empty") << QByteArray() << Kind::Unreadable << QList<double>{};
    QTest::newRow("garbage") << QByteArray("\x01\xff{\"input_i\" : }}}{{\n\"input_i\" ::: ")
                             << Kind::Unreadable << QList<double>{};
    QTest::newRow("a value not a number")
        << replaced(realReport, "\"-18.69\"", "\"loud\"") << Kind::Unreadable << QList<double>{};
    // loudnorm writes its numbers as quoted texts; a bare number in their place is refused.
    QTest::newRow("a value not a text")
        << replaced(realReport, "\"-18.69\"", "-18.69") << Kind::Unreadable << QList<double>{};
    // silentReport has an infinite offset as well and yet reads as Silent. The input loudness
    // therefore has to be judged before the offset; with a loud input the same offset makes the
    // report unreadable.
    QTest::newRow("an infinite offset on a loud file")
        << replaced(realReport, "\"0.03\"", "\"inf\"") << Kind::Unreadable << QList<double>{};
    QTest::newRow("a value missing") << replaced(realReport, "\"input_thresh\"", "\"threshold\"")
                                     << Kind::Unreadable << QList<double>{};
}

void LoudnessTest::readReport()
{
    QFETCH(QByteArray, output);
    QFETCH(LoudnessReading::Kind, kind);
    QFETCH(QList<double>, values);

    const LoudnessReading reading = readLoudnessReport(output);
    QCOMPARE(reading.kind, kind);
    // The measure has a meaning only for a file that was measured, so the empty lists of the other
    // rows are not compared.
    if (kind != LoudnessReading::Kind::Measured)
        return;
    const LoudnessMeasure &m = reading.measure;
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces. The doubles are compared exactly, which holds as long as both sides come from the
    // same decimal text.
    QCOMPARE((QList<double>{m.inputI, m.inputTp, m.inputLra, m.inputThresh, m.targetOffset}), values);
}

void LoudnessTest::logLines()
{
    // The full text is pinned here: a rule of 51 dashes, CRLF line ends, and numbers without
    // trailing zeros, so 0.50 is logged as 0.5.
    QCOMPARE(loudnessLogLines(readLoudnessReport(realReport)),
             QByteArray(51, '-') +
                 "\r\nloudness measured: input_i=-32.02 input_tp=-18.69 input_lra=0.5 input_thresh=-42.35 "
                 "target_offset=0.03\r\n");
    QVERIFY(loudnessLogLines(readLoudnessReport(silentReport))
                .contains("input_i=-inf, silent: encoded without normalisation\r\n"));
    QVERIFY(loudnessLogLines(readLoudnessReport("garbage")).contains("loudness not measured"));
}

void LoudnessTest::summary_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("cut"); // where the pipe split it; -1 for one piece
    QTest::addColumn<bool>("limited");

    const QByteArray summary = "[Parsed_loudnorm_1 @ 0x561076d47300] \n"
                               "Input Integrated:    -32.0 LUFS\n"
                               "Output True Peak:     -2.7 dBTP\n"
                               "\n"
                               "Normalization Type:   Linear\n"
                               "Target Offset:        -0.0 LU\n";
    const QByteArray dynamic = replaced(summary, "Linear", "Dynamic");
    QTest::newRow("linear") << summary << -1 << false;
    QTest::newRow("dynamic") << dynamic << -1 << true;
    // Splits the word into "Dyn" and "amic". The cast makes the value an int, since the type
    // streamed into a row must be exactly that of its column.
    QTest::newRow("dynamic, cut in the word")
        << dynamic << static_cast<int>(dynamic.indexOf("Dyn") + 3) << true;
    // Splits the label into "Norma" and "lization", so neither piece holds it whole.
    QTest::newRow("dynamic, cut in the label")
        << dynamic << static_cast<int>(dynamic.indexOf("Normalization") + 5) << true;
    // Without a summary the answer is false: the gain counts as limited only when ffmpeg said so.
    QTest::newRow("no summary") << QByteArray("size=85kB time=00:00:08.00 speed=193x\n") << -1 << false;
}

void LoudnessTest::summary()
{
    QFETCH(QByteArray, output);
    QFETCH(int, cut);
    QFETCH(bool, limited);

    // The reader carries text over from one feed() to the next, which is how it finds a word split
    // between two pieces. Each row needs a fresh one, or an earlier row's output would count.
    LoudnormSummary reader;
    if (cut < 0) {
        reader.feed(output);
    } else {
        reader.feed(output.left(cut));
        reader.feed(output.mid(cut));
    }
    QCOMPARE(reader.gainLimited(), limited);
}

void LoudnessTest::progress_data()
{
    QTest::addColumn<bool>("measuring");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("bar");

    // The bar runs from 0 to 1000. Measuring fills the first tenth, so 500 shows as 50; the encode
    // fills the rest, so 500 shows as 100 + 500 * 9 / 10 = 550. Both meet at 100, and the bar does
    // not jump back when the encode starts.
    QTest::newRow("measure starts") << true << 0 << 0;
    QTest::newRow("measure half way") << true << 500 << 50;
    QTest::newRow("measure done") << true << 1000 << 100;
    QTest::newRow("encode starts where the measure ended") << false << 0 << 100;
    QTest::newRow("encode half way") << false << 500 << 550;
    QTest::newRow("encode done") << false << 1000 << 1000;
    // Values outside the range are held at the ends: 1200 gives 1000, and -5 gives 0.
    QTest::newRow("past the end") << false << 1200 << 1000;
    QTest::newRow("below the start") << true << -5 << 0;
}

void LoudnessTest::progress()
{
    QFETCH(bool, measuring);
    QFETCH(int, value);
    QFETCH(int, bar);
    QCOMPARE(measuredJobProgress(measuring, value), bar);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(LoudnessTest)
#include "tst_loudness.moc"
