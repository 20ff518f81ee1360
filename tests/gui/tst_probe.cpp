/*
 * Adds one file at a time to a window and compares the resulting row with a table: its info lines,
 * duration, picture size and error. realFiles runs the real ffprobe on media made in initTestCase,
 * among them covers, double tracks, noise and a missing file. faults puts a fake ffprobe in its
 * place, or takes it away, to give crashes, bad exits and odd reports. Both go through probe(),
 * which adds the file, then wait for the queue to fall idle, and then call compareRow, which reads
 * the columns that addRowColumns declared.
 */
#include "core/filelist/probequeue.h"
#include "core/texts.h"

#include "gui/addfiles.h"
#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <limits>
#include <optional>

namespace {

// A folder and a file whose names hold quotes, in the media folder. Windows allows no double quotes in names.
#ifdef Q_OS_WIN
const QString quotedFolder = QStringLiteral("پوشه 'نمونه' دوم");
const QString quotedFile = quotedFolder + QStringLiteral("/گفتگوی اول 'ضبط شده'.mp4");
#else
// Spaces, both kinds of quotes and letters outside ASCII in one path: splitting or unquoting it on
// the way to ffprobe would lose the file.
const QString quotedFolder = QStringLiteral("پوشه 'نمونه' \"دوم\"");
const QString quotedFile = quotedFolder + QStringLiteral("/گفتگوی \"اول\" 'ضبط شده'.mp4");
#endif

// Milliseconds, for one probe to finish.
constexpr int patience = 30000;

// The row's text is compared whole, markup included, so a change to the markup in the program has
// to be made here and in audioLine too.
QString videoLine(const QString &text)
{
    return QStringLiteral("<div style='color:#888'><b>Video:</b> ") + text + QStringLiteral("</div>");
}

QString audioLine(const QString &text)
{
    return QStringLiteral("<div style='color:#888'><b>Audio:</b> ") + text + QStringLiteral("</div>");
}

// The first stream of this kind, as the system's ffprobe sees it.
QJsonObject systemStream(const QString &file, const QString &type)
{
    // Output that is not JSON gives a null document, and the chain then ends in an empty array
    // instead of failing.
    const QJsonArray streams =
        QJsonDocument::fromJson(TestSupport::probeJson(file, {QStringLiteral("-show_streams")}))
            .object()
            .value(QLatin1String("streams"))
            .toArray();
    for (const QJsonValue &stream : streams) {
        if (stream.toObject().value(QLatin1String("codec_type")).toString() == type)
            return stream.toObject();
    }
    // An empty object makes later look-ups give empty strings, which dataRate turns into an empty
    // rate.
    return {};
}

// An encoder's measured data rate is not worth predicting: take it from ffprobe, in KBs.
QString dataRate(const QString &file, const QString &type)
{
    // ffprobe writes bit_rate as a string, not as a number.
    const QString bitRate = systemStream(file, type).value(QLatin1String("bit_rate")).toString();
    if (bitRate.isEmpty())
        return QString();
    // From bits a second to units of 1024 bytes, with the fraction dropped: 131072 gives 16, and
    // 64000 gives 7, not 7.8.
    return QString::number(bitRate.toInt() / 8192) + QStringLiteral(" KBs");
}

QStringList infoLines(TestSupport::RowRef row) { return row->infoLines(); }

// The fake program's directive that prints this line, as echo does.
QByteArray echo(const QByteArray &line)
{
    // fakeWord makes the line, with its line end, one word of the directive, so that quotes and
    // spaces in a JSON report survive.
    return "stdout " + TestSupport::fakeWord(QString::fromUtf8(line + '\n'));
}

// The same on standard error.
QByteArray echoError(const QByteArray &line)
{
    return "stderr " + TestSupport::fakeWord(QString::fromUtf8(line + '\n'));
}

// Shared by both tables, so a row holds its own first column and then these seven in this order.
// compareRow fetches them by name and type, and a change here must be made there as well.
void addRowColumns()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("durationText");
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("rejected");
    QTest::addColumn<QString>("error");
}

// Compares the probed row with the current data row's columns.
void compareRow(TestSupport::RowRef row)
{
    QFETCH(QStringList, lines);
    QFETCH(QString, durationText);
    QFETCH(int, duration);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, rejected);
    QFETCH(QString, error);

    QCOMPARE(infoLines(row), lines);
    auto *durationLabel = row->widget()->findChild<QLabel *>(QStringLiteral("durationLabel"));
    QVERIFY(durationLabel);
    QCOMPARE(durationLabel->text(), durationText);
    QCOMPARE(row->duration(), duration);
    QCOMPARE(row->width(), width);
    QCOMPARE(row->height(), height);
    // A rejected file counts as done as well as invalid; a good one has been neither encoded nor
    // refused, so both are false.
    QCOMPARE(row->done(), rejected);
    QCOMPARE(row->invalid(), rejected);
    auto *errorLabel = row->widget()->findChild<QLabel *>(QStringLiteral("errorLabel"));
    QVERIFY(errorLabel);
    // isHidden() and not isVisible(), as the window is never shown and a visible check would fail
    // for each label.
    QCOMPARE(errorLabel->isHidden(), error.isEmpty());
    if (!error.isEmpty())
        QCOMPARE(errorLabel->text(), error);
}

} // namespace

class ProbeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void realFiles_data();
    void realFiles();
    void faults_data();
    void faults();

private:
    QString media(const QString &name) const { return dir.filePath(name); }
    TestSupport::RowRef probe(Window &window, const QString &path);

    QTemporaryDir dir;
};

void ProbeTest::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY2(!TestSupport::systemTool(QStringLiteral("ffmpeg")).isEmpty(), "the system's ffmpeg is needed");
    // ffmpeg makes the test picture itself; its size, rate and two seconds come back in the
    // expected lines, as "160x120", "25.00 FPS" and "00:00:02".
    const QStringList picture{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("testsrc2=size=160x120:rate=25:duration=2")};
    const QStringList secondPicture{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                    QStringLiteral("testsrc2=size=96x64:rate=25:duration=2")};
    const QStringList tone{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=440:sample_rate=44100:duration=2")};
    const QStringList secondTone{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("sine=frequency=880:sample_rate=44100:duration=2")};
    // The 4:2:0 pixel format goes with the High profile that the expected lines name; a 4:4:4
    // picture would be encoded with another profile.
    const QStringList h264{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                           QStringLiteral("yuv420p")};
    // Without the maps ffmpeg would pick a single stream of each kind, and the files meant to have
    // two tracks would have one.
    const QStringList both{QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"),
                           QStringLiteral("1")};

    QVERIFY(TestSupport::makeMedia(media(QStringLiteral("talk.mp4")),
                                   picture + tone + h264 +
                                       QStringList{QStringLiteral("-c:a"), QStringLiteral("aac"),
                                                   QStringLiteral("-ac"), QStringLiteral("1")}));
    QVERIFY(TestSupport::makeMedia(media(QStringLiteral("silent.mp4")), picture + h264));
    QVERIFY(TestSupport::makeMedia(media(QStringLiteral("tone.mp3")),
                                   tone + QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                                                      QStringLiteral("-b:a"), QStringLiteral("64k")}));
    // A single frame, to be the cover in the next file.
    QVERIFY(TestSupport::makeMedia(media(QStringLiteral("cover.png")),
                                   {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                    QStringLiteral("color=c=red:s=64x48"), QStringLiteral("-frames:v"),
                                    QStringLiteral("1")}));
    // Needs tone.mp3 and cover.png from above. The sound is copied, not encoded again, so its info
    // line equals that of tone.mp3; attached_pic marks the picture as a cover instead of a video
    // track.
    QVERIFY(TestSupport::makeMedia(media(QStringLiteral("cover.mp3")),
                                   {QStringLiteral("-i"), media(QStringLiteral("tone.mp3")),
                                    QStringLiteral("-i"), media(QStringLiteral("cover.png")),
                                    QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-map"),
                                    QStringLiteral("1:v"), QStringLiteral("-c:a"), QStringLiteral("copy"),
                                    QStringLiteral("-c:v"), QStringLiteral("mjpeg"),
                                    QStringLiteral("-disposition:v"), QStringLiteral("attached_pic")}));
    // A name of its own: Windows takes cover.MP3 for cover.mp3.
    QVERIFY(QFile::copy(media(QStringLiteral("cover.mp3")), media(QStringLiteral("COVER COPY.MP3"))));
    QVERIFY(TestSupport::makeMedia(media(QStringLiteral("two tracks.mkv")),
                                   tone + secondTone + both +
                                       QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")}));
    QVERIFY(TestSupport::makeMedia(media(QStringLiteral("two pictures.mkv")),
                                   picture + secondPicture + both +
                                       QStringList{QStringLiteral("-c:v"), QStringLiteral("mpeg4")}));
    QVERIFY(TestSupport::makeMedia(media(QStringLiteral("tone.wav")),
                                   tone + QStringList{QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")}));

    // Opening for writing creates the file, and closing it at once leaves it with no bytes.
    QFile empty(media(QStringLiteral("empty.mp4")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    // Fixed noise, so that every run probes the same bytes.
    QRandomGenerator noise(20240611);
    // Left uninitialized because the loop below fills each byte, with values from 0 to 255.
    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = static_cast<char>(noise.bounded(256));
    QFile noiseFile(media(QStringLiteral("noise.mp4")));
    QVERIFY(noiseFile.open(QIODevice::WriteOnly));
    noiseFile.write(bytes);
    noiseFile.close();

    // The path goes to ffprobe as one argument, whatever it holds.
    QVERIFY(QDir(dir.path()).mkpath(quotedFolder));
    // QFile::copy makes no folders, so the quoted folder has to exist by now.
    QVERIFY(QFile::copy(media(QStringLiteral("talk.mp4")), media(quotedFile)));
}

void ProbeTest::init()
{
    TestSupport::useRealTools();
    TestSupport::removeSettings();
}

// faults replaces or removes ffprobe; this puts the real tools back even when a test has failed
// halfway.
void ProbeTest::cleanup() { TestSupport::useRealTools(); }

// Returns a null reference when the file was not taken or did not add exactly one row, so callers
// check it before use.
TestSupport::RowRef ProbeTest::probe(Window &window, const QString &path)
{
    // A new row goes to the end, so the old row count is its index.
    const int before = TestSupport::rowCount(&window);
    if ((&window)->appendFiles({path}) != 1 || TestSupport::rowCount(&window) != before + 1)
        return nullptr;
    return TestSupport::rowRef(&window, before);
}

// Runs after initTestCase, so the media exist by now and dataRate can ask the system's ffprobe
// about them while the table is built.
void ProbeTest::realFiles_data()
{
    QTest::addColumn<QString>("file");
    addRowColumns();

    const QString talk = media(QStringLiteral("talk.mp4"));
    const QStringList talkLines{
        videoLine(QStringLiteral("H264 High / 160x120 / 25.00 FPS / ") +
                  dataRate(talk, QStringLiteral("video"))),
        audioLine(QStringLiteral("AAC LC / 1 CH / 44100 Hz / ") + dataRate(talk, QStringLiteral("audio")))};
    // The tone was encoded at 64k: 64000 / 8192 is 7 after the fraction is dropped.
    const QString mp3Line = audioLine(QStringLiteral("MP3 / 1 CH / 44100 Hz / 7 KBs"));
    const QString two = QStringLiteral("00:00:02");

    QTest::newRow("video with audio") << talk << talkLines << two << 2 << 160 << 120 << false << QString();
    QTest::newRow("video without audio")
        << media(QStringLiteral("silent.mp4"))
        << QStringList{videoLine(QStringLiteral("H264 High / 160x120 / 25.00 FPS / ") +
                                 dataRate(media(QStringLiteral("silent.mp4")), QStringLiteral("video")))}
        << two << 2 << 160 << 120 << false << QString();
    // A file with sound only has no picture size, so width and height are 0.
    QTest::newRow("mp3") << media(QStringLiteral("tone.mp3")) << QStringList{mp3Line} << two << 2 << 0 << 0
                         << false << QString();
    // The cover is a video stream to ffprobe, yet the row must look like plain sound: no video
    // line and no size.
    QTest::newRow("mp3 with cover picture") << media(QStringLiteral("cover.mp3")) << QStringList{mp3Line}
                                            << two << 2 << 0 << 0 << false << QString();
    // The ending does not matter: a cover is a cover.
    QTest::newRow("MP3 with cover picture") << media(QStringLiteral("COVER COPY.MP3")) << QStringList{mp3Line}
                                            << two << 2 << 0 << 0 << false << QString();
    // 44100 samples of 16 bits make 705600 bits a second, and 705600 / 8192 gives 86.
    QTest::newRow("wav") << media(QStringLiteral("tone.wav"))
                         << QStringList{audioLine(QStringLiteral("PCM_S16LE / 1 CH / 44100 Hz / 86 KBs"))}
                         << two << 2 << 0 << 0 << false << QString();
    // The file could be read, so the duration is known, but a refused row shows no info lines.
    QTest::newRow("two audio streams")
        << media(QStringLiteral("two tracks.mkv")) << QStringList() << two << 2 << 0 << 0 << true
        << QStringLiteral("این فایل بیش از یک ترک صوتی دارد.");
    // The pictures are 160x120 and 96x64; neither size is taken over, as the row is refused.
    QTest::newRow("two video streams")
        << media(QStringLiteral("two pictures.mkv")) << QStringList() << two << 2 << 0 << 0 << true
        << QStringLiteral("این فایل بیش از یک ترک تصویری دارد.");
    // When nothing could be read, the duration text is empty, which is not the same as the
    // "00:00:00" of an accepted file.
    QTest::newRow("zero bytes") << media(QStringLiteral("empty.mp4")) << QStringList() << QString() << 0 << 0
                                << 0 << true << QStringLiteral("خطایی در خواندن اطلاعات فایل روی داد.");
    QTest::newRow("noise") << media(QStringLiteral("noise.mp4")) << QStringList() << QString() << 0 << 0 << 0
                           << true << Texts::probeReadError();
    // This file is never created. Adding it still has to give a row; the failure shows only when
    // it is probed.
    QTest::newRow("no such file") << media(QStringLiteral("gone.mp4")) << QStringList() << QString() << 0 << 0
                                  << 0 << true << Texts::probeReadError();
    // A copy of talk.mp4, so the same lines show that ffprobe was given the right path.
    QTest::newRow("Persian name with spaces and quotes")
        << media(quotedFile) << talkLines << two << 2 << 160 << 120 << false << QString();
}

void ProbeTest::realFiles()
{
    QFETCH(QString, file);
    Window window;
    TestSupport::RowRef row = probe(window, file);
    QVERIFY(row);
    QCOMPARE(row->path(), file);
    QTRY_VERIFY_WITH_TIMEOUT(row->isProbed(), patience);
    // A row may be marked as probed before its process has ended, and a late end could still
    // change it; comparing waits until no probe runs.
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::fileList(&window)->probeQueue()->running(), 0, patience);
    compareRow(row);
}

void ProbeTest::faults_data()
{
    // The fake program's directives for ffprobe; none: no ffprobe at all.
    QTest::addColumn<QByteArray>("directives");
    addRowColumns();

    const QString readError = Texts::probeReadError();
    // A complete and valid report, used below to show that a crash or a bad exit still counts. Its
    // 131072 bits a second become 16 KBs.
    const QByteArray report = R"({"format":{"duration":"5.000000"},"streams":[{"codec_type":"audio",)"
                              R"("codec_name":"aac","profile":"LC","channels":2,"sample_rate":"48000",)"
                              R"("bit_rate":"131072"}]})";
    const QString reportLine = audioLine(QStringLiteral("AAC LC / 2 CH / 48000 Hz / 16 KBs"));

    QTest::newRow("ffprobe missing") << QByteArray() << QStringList() << QString() << 0 << 0 << 0 << true
                                     << QStringLiteral("برنامه ffprobe پیدا نشد یا اجرا نشد.");
    // A crash reports the process error, then the end with a non-zero code: the last message stays.
    QTest::newRow("crash") << QByteArray("crash") << QStringList() << QString() << 0 << 0 << 0 << true
                           << readError;
    // The report alone would be accepted, so the refusal can only come from the way the program
    // ended.
    QTest::newRow("crash after writing a report")
        << (echo(report) + "\ncrash") << QStringList() << QString() << 0 << 0 << 0 << true << readError;
    QTest::newRow("non-zero exit after writing a report")
        << (echo(report) + "\nexit 1") << QStringList() << QString() << 0 << 0 << 0 << true << readError;
    // The braces on standard error would spoil the JSON if the two outputs were read as one.
    QTest::newRow("report with noise on standard error")
        << (echoError("Input #0, mov,mp4,m4a: {") + "\n" + echo(report) + "\n" + echoError("}"))
        << QStringList{reportLine} << QStringLiteral("00:00:05") << 5 << 0 << 0 << false << QString();
    // The exit code is zero, so the file is accepted with nothing known about it: no lines, zero
    // duration and no error.
    QTest::newRow("not JSON") << echo("Invalid data found when processing input") << QStringList()
                              << QStringLiteral("00:00:00") << 0 << 0 << 0 << false << QString();
    QTest::newRow("no output") << QByteArray("exit 0") << QStringList() << QStringLiteral("00:00:00") << 0
                               << 0 << 0 << false << QString();
    // Each value has an unexpected type or is absent. The width as text, the height with a
    // fraction and the channels as text become 0, and the numeric duration reads as zero. The
    // numeric sample rate leaves only "Hz". The video stream has no rate and shows "? KBs", while
    // the audio rate, present but a number, shows 0.
    QTest::newRow("missing and mistyped fields")
        << echo(R"({"format":{"duration":12},"streams":[{"codec_type":"video","codec_name":"h264",)"
                R"("width":"640","height":360.5,"nb_frames":250},{"codec_type":"audio","channels":"2",)"
                R"("sample_rate":44100,"bit_rate":128000}]})")
        << QStringList{videoLine(QStringLiteral("H264 / 0x0 / ? FPS / ? KBs")),
                       audioLine(QStringLiteral("/ 0 CH / Hz / 0 KBs"))}
        << QStringLiteral("00:00:00") << 0 << 0 << 0 << false << QString();
    // Fractions of a second are cut off, not rounded: 0.9 becomes 0.
    QTest::newRow("under a second") << echo(R"({"format":{"duration":"0.900000"},"streams":[]})")
                                    << QStringList() << QStringLiteral("00:00:00") << 0 << 0 << 0 << false
                                    << QString();
    // Hours run on past 23: 86400 / 3600 is 24, and the text does not start again at zero.
    QTest::newRow("a whole day") << echo(R"({"format":{"duration":"86400.000000"},"streams":[]})")
                                 << QStringList() << QStringLiteral("24:00:00") << 86400 << 0 << 0 << false
                                 << QString();
    // A duration beyond the range of int is held at its largest value and shown as empty text, but
    // the file is not refused.
    QTest::newRow("longer than an int")
        << echo(R"({"format":{"duration":"1e300"},"streams":[]})") << QStringList() << QString()
        << std::numeric_limits<int>::max() << 0 << 0 << false << QString();
}

void ProbeTest::faults()
{
    QFETCH(QByteArray, directives);
    // The window's start-up check wants both tools; the fault comes after.
    Window window;
    // A missing ffprobe must be missing from the PATH too, or the system's copy is started instead.
    std::optional<TestSupport::ToolsOnPath> nothingOnPath;
    // Empty directives stand for a missing ffprobe, which is why "no output" in the table says
    // "exit 0" instead of being empty.
    if (directives.isEmpty()) {
        // Held in the optional declared outside this block, so it lasts until the test ends and
        // covers the probe below.
        nothingOnPath.emplace();
        TestSupport::removeTool(QStringLiteral("ffprobe"));
    } else {
        TestSupport::useFakeProgram(QStringLiteral("ffprobe"), directives);
    }

    // The file itself is sound, so whatever the row shows comes from the fake ffprobe or from its
    // absence.
    TestSupport::RowRef row = probe(window, media(QStringLiteral("talk.mp4")));
    QVERIFY(row);
    QTRY_VERIFY_WITH_TIMEOUT(row->isProbed(), patience);
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::fileList(&window)->probeQueue()->running(), 0, patience);
    compareRow(row);
}

ZORV_WIDGET_TEST_MAIN(ProbeTest)
#include "tst_probe.moc"
