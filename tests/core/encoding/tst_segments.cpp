#include "core/encoding/encodercommand.h"
#include "core/encoding/segments.h"
#include "core/settings/encodesettings.h"

#include <QTest>

// The decisions of a long file encoded in pieces: which files are cut and into how many pieces, where, the
// concat list, and each process's arguments made from the file's own.

Q_DECLARE_METATYPE(Segment)

namespace {

QString join(const QStringList &arguments) { return arguments.join(QLatin1Char(' ')); }

} // namespace

class SegmentsTest : public QObject
{
    Q_OBJECT

private slots:
    void pieceCount_data();
    void pieceCount();
    void plan_data();
    void plan();
    void list();
    void arguments();
    void seek_data();
    void seek();
    void firstFrame_data();
    void firstFrame();
    void notAPictureList();
    void folder();
};

void SegmentsTest::pieceCount_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("testMode");
    QTest::addColumn<int>("free");
    QTest::addColumn<int>("pieces");

    QTest::newRow("a lecture on 15 free places: the most pieces") << 600.0 << true << false << 15 << 8;
    QTest::newRow("a lecture on 4 free places") << 600.0 << true << false << 4 << 4;
    QTest::newRow("nothing free beside it") << 600.0 << true << false << 1 << 1;
    QTest::newRow("no place free") << 600.0 << true << false << 0 << 1;
    QTest::newRow("the others take every place") << 600.0 << true << false << -3 << 1;
    QTest::newRow("shorter than the threshold") << 179.0 << true << false << 15 << 1;
    QTest::newRow("at the threshold") << 180.0 << true << false << 15 << 6;
    QTest::newRow("no piece shorter than half a minute") << 200.0 << true << false << 15 << 6;
    QTest::newRow("sound only") << 3600.0 << false << false << 15 << 1;
    QTest::newRow("test mode: the first minute, whole") << 3600.0 << true << true << 15 << 1;
    QTest::newRow("duration not known") << 0.0 << true << false << 15 << 1;
}

void SegmentsTest::pieceCount()
{
    QFETCH(double, seconds);
    QFETCH(bool, video);
    QFETCH(bool, testMode);
    QFETCH(int, free);
    QFETCH(int, pieces);

    SegmentRule rule;
    rule.offered = true;
    rule.thresholdSeconds = 180;
    rule.shortestPieceSeconds = 30;
    rule.maxPieces = 8;
    QCOMPARE(::pieceCount(seconds, video, testMode, free, rule), pieces);
    // Not offered: every file whole.
    rule.offered = false;
    QCOMPARE(::pieceCount(seconds, video, testMode, free, rule), 1);
}

void SegmentsTest::plan_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<QList<Segment>>("plan");

    QTest::newRow("40 s in 4") << 40.0 << 4 << QList<Segment>{{0, 10}, {10, 10}, {20, 10}, {30, 0}};
    // 150 s each, on the grid already.
    QTest::newRow("10 min in 4") << 600.0 << 4 << QList<Segment>{{0, 150}, {150, 150}, {300, 150}, {450, 0}};
    // 76.3 s each rounds up to 80: the last takes what is left.
    QTest::newRow("a share off the grid")
        << 610.4 << 8
        << QList<Segment>{{0, 80}, {80, 80}, {160, 80}, {240, 80}, {320, 80}, {400, 80}, {480, 80}, {560, 0}};
    // 12 s in 4 would be 3 s each: 5 s pieces cover it in 3.
    QTest::newRow("the rounding leaves the last pieces nothing")
        << 12.0 << 4 << QList<Segment>{{0, 5}, {5, 5}, {10, 0}};
    QTest::newRow("one piece") << 600.0 << 1 << QList<Segment>{{0, 0}};
    QTest::newRow("no duration") << 0.0 << 4 << QList<Segment>{{0, 0}};
}

void SegmentsTest::plan()
{
    QFETCH(double, seconds);
    QFETCH(int, pieces);
    QFETCH(QList<Segment>, plan);

    const QList<Segment> made = segmentPlan(seconds, pieces);
    QCOMPARE(made.size(), plan.size());
    for (int i = 0; i < plan.size(); ++i) {
        QCOMPARE(made.at(i).startSeconds, plan.at(i).startSeconds);
        QCOMPARE(made.at(i).seconds, plan.at(i).seconds);
        QCOMPARE(made.at(i).startSeconds % keyFrameSeconds, 0);
        // Each piece ends where the next begins.
        if (i + 1 < plan.size())
            QCOMPARE(made.at(i).startSeconds + made.at(i).seconds, made.at(i + 1).startSeconds);
    }
}

void SegmentsTest::list()
{
    const QList<Segment> plan{{0, 150}, {150, 150}, {300, 0}};
    QCOMPARE(concatList(
                 {QStringLiteral("piece-01.mp4"), QStringLiteral("piece-02.mp4"), QStringLiteral("it's.mp4")},
                 plan, 0),
             QByteArray("ffconcat version 1.0\n"
                        "file 'piece-01.mp4'\ninpoint 0\nduration 150\n"
                        "file 'piece-02.mp4'\ninpoint 0\nduration 150\n"
                        "file 'it'\\''s.mp4'\ninpoint 0\n"));
    // A picture a slot late: the first piece runs from the file's start to the cut a slot later, the slot's
    // time rounded down to the microsecond so that the piece keeps no frame on it.
    QCOMPARE(concatList({QStringLiteral("a.mp4"), QStringLiteral("b.mp4")}, {{0, 150}, {150, 0}}, 1.0 / 24),
             QByteArray("ffconcat version 1.0\n"
                        "file 'a.mp4'\ninpoint 0\nduration 150.041666\n"
                        "file 'b.mp4'\ninpoint 0\n"));
}

void SegmentsTest::arguments()
{
    EncodeSettings settings;
    settings.mono = true;
    settings.volumeBoost = 50;
    const EncodeInput input{QStringLiteral("/in/talk.mkv"), QStringLiteral("talk"), 1280, 720};
    const QString base = QStringLiteral("/out/talk @x");
    const QStringList whole = encoderArguments(input, settings, base, 3);

    const auto middle = pieceArguments(whole, {150, 150}, QStringLiteral("/out/.p/piece-02.mp4"), 0, 0);
    QVERIFY(middle);
    const QString text = join(*middle);
    // The seek before the input, half a frame at 24 a second before the cut, the times counted from the cut,
    // the cut's length on the output, the picture's own arguments, no sound.
    QVERIFY2(text.startsWith(QLatin1String(
                 "-hide_banner -y -ss 149.979167 -i /in/talk.mkv -vf setpts=PTS-0.020833/TB,mpdecimate")),
             qPrintable(text));
    QVERIFY2(text.contains(QLatin1String(" -force_key_frames expr:gte(t,n_forced*5) -r 24 ")),
             qPrintable(text));
    QVERIFY2(text.contains(QLatin1String(" -threads 3 -an -t 150 -movflags faststart ")), qPrintable(text));
    QVERIFY2(text.endsWith(QLatin1String(" -f mp4 /out/.p/piece-02.mp4")), qPrintable(text));
    // A picture half a second late: the first piece runs to the cut half a second after the plan's.
    const QString late =
        join(*pieceArguments(whole, {0, 150}, QStringLiteral("/out/.p/piece-01.mp4"), 0, 0.5));
    QVERIFY2(late.contains(QLatin1String(" -an -t 150.5 -movflags ")), qPrintable(late));
    for (const char *sound : {"-c:a", "-aq", "-ac", "-filter:a", "-ar"})
        QVERIFY2(!middle->contains(QLatin1String(sound)), sound);
    // The last runs to the end.
    const QString last = join(*pieceArguments(whole, {450, 0}, QStringLiteral("/out/.p/piece-04.mp4"), 0, 0));
    QVERIFY2(last.contains(QLatin1String(" -an -movflags ")), qPrintable(last));
    // The first reads the file from its start without a seek, counting its times from the earliest stream
    // as the single encode does, though it takes the picture alone.
    const QString first =
        join(*pieceArguments(whole, {0, 150}, QStringLiteral("/out/.p/piece-01.mp4"), 15, 0));
    QVERIFY2(
        first.startsWith(QLatin1String("-hide_banner -y -itsoffset 0.000001 -i /in/talk.mkv -vf mpdecimate")),
        qPrintable(first));

    // The sound: the file's own list without its picture, into the folder of the pieces.
    EncodeInput soundOnly = input;
    soundOnly.width = 0;
    soundOnly.height = 0;
    const QStringList sound =
        soundArguments(encoderArguments(soundOnly, settings, base), QStringLiteral("/out/.p/sound.m4a"));
    QVERIFY(sound.contains(QStringLiteral("-vn")));
    QVERIFY2(join(sound).startsWith(QLatin1String("-hide_banner -y -itsoffset 0.000001 -i /in/talk.mkv ")),
             qPrintable(join(sound)));
    QVERIFY(sound.contains(QStringLiteral("volume=1.5")));
    QCOMPARE(sound.last(), QStringLiteral("/out/.p/sound.m4a"));

    QCOMPARE(join(joinArguments(whole, QStringLiteral("/out/.p/pieces.ffconcat"),
                                QStringLiteral("/out/.p/sound.m4a"), partFile(base))),
             QStringLiteral(
                 "-hide_banner -y -copyts -f concat -i /out/.p/pieces.ffconcat -i /out/.p/sound.m4a -map 0:v "
                 "-map 1:a -c copy -movflags faststart -max_interleave_delta 0 -map_metadata -1 "
                 "-metadata comment=zorv1@2300 -f mp4 /out/talk @x.mp4.part"));
    // A file without sound joins the pieces alone.
    QVERIFY(!joinArguments(whole, QStringLiteral("l"), QString(), partFile(base))
                 .contains(QStringLiteral("-map")));
}

void SegmentsTest::seek_data()
{
    QTest::addColumn<QString>("container"); // ffprobe's format_name
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("frameRate");
    QTest::addColumn<double>("firstFrame");
    QTest::addColumn<QString>("expected"); // the seek, then the steps before the file's own filter

    const QString mp4 = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");
    QTest::newRow("MP4: on the cut, less half a frame")
        << mp4 << 150 << 24 << 0.0 << QStringLiteral("149.979167 setpts=PTS-0.020833/TB,");
    QTest::newRow("Matroska") << QStringLiteral("matroska,webm") << 300 << 24 << 0.0
                              << QStringLiteral("299.979167 setpts=PTS-0.020833/TB,");
    QTest::newRow("half a frame at 10 a second")
        << mp4 << 150 << 10 << 0.0 << QStringLiteral("149.95 setpts=PTS-0.05/TB,");
    // The key frames' grid starts with the picture.
    QTest::newRow("a picture half a second late")
        << mp4 << 150 << 24 << 0.5 << QStringLiteral("150.479167 setpts=PTS-0.020833/TB,");
    // The seek lands anywhere: a margin before it, thrown away before the filters.
    QTest::newRow("MPEG-TS: a margin, trimmed")
        << QStringLiteral("mpegts") << 150 << 24 << 0.0
        << QStringLiteral("134.979167 trim=start=15,setpts=PTS-15.020833/TB,");
    QTest::newRow("MPEG-PS") << QStringLiteral("mpeg") << 150 << 24 << 0.0
                             << QStringLiteral("134.979167 trim=start=15,setpts=PTS-15.020833/TB,");
    QTest::newRow("a margin longer than the file before the cut")
        << QStringLiteral("mpegts") << 10 << 24 << 0.0
        << QStringLiteral("0 trim=start=9.979167,setpts=PTS-10/TB,");
    QTest::newRow("container not known")
        << QString() << 150 << 24 << 0.0
        << QStringLiteral("134.979167 trim=start=15,setpts=PTS-15.020833/TB,");
}

void SegmentsTest::seek()
{
    QFETCH(QString, container);
    QFETCH(int, start);
    QFETCH(int, frameRate);
    QFETCH(double, firstFrame);
    QFETCH(QString, expected);

    EncodeSettings settings;
    settings.frameRate = frameRate;
    const EncodeInput input{QStringLiteral("/in/talk"), QStringLiteral("talk"), 1280, 720};
    const QStringList whole = encoderArguments(input, settings, QStringLiteral("/out/talk"), 0);
    const auto piece = pieceArguments(whole, {start, 150}, QStringLiteral("p.mp4"),
                                      seekMarginSeconds(container), firstFrame);
    QVERIFY(piece);
    const int seek = piece->indexOf(QStringLiteral("-ss"));
    const int filter = piece->indexOf(QStringLiteral("-vf"));
    QVERIFY(seek >= 0 && filter > seek);
    const QString steps = piece->at(filter + 1);
    QVERIFY(steps.endsWith(whole.at(whole.indexOf(QStringLiteral("-vf")) + 1)));
    QCOMPARE(piece->at(seek + 1) + QLatin1Char(' ') + steps.left(steps.indexOf(QLatin1String("mpdecimate"))),
             expected);
    // A piece past the first lasts its own length from its cut.
    QCOMPARE(piece->at(piece->indexOf(QStringLiteral("-t")) + 1), QStringLiteral("150"));
}

void SegmentsTest::firstFrame_data()
{
    QTest::addColumn<double>("delay");
    QTest::addColumn<int>("frameRate");
    QTest::addColumn<double>("expected");

    QTest::newRow("with the file") << 0.0 << 24 << 0.0;
    // An MPEG-TS's picture 23 ms after its sound lies on the second slot.
    QTest::newRow("23 ms late") << 0.0232 << 24 << 1.0 / 24;
    QTest::newRow("11 ms late: the first slot") << 0.011 << 24 << 0.0;
    QTest::newRow("an empty edit of half a second") << 0.5 << 24 << 0.5;
    QTest::newRow("half a second at 10 a second") << 0.5 << 10 << 0.5;
    QTest::newRow("0.47 s at 10 a second") << 0.47 << 10 << 0.5;
}

void SegmentsTest::firstFrame()
{
    QFETCH(double, delay);
    QFETCH(int, frameRate);
    QFETCH(double, expected);
    QCOMPARE(firstFrameTime(delay, frameRate), expected);
}

void SegmentsTest::notAPictureList()
{
    const EncodeInput sound{QStringLiteral("/in/talk.mp3"), QStringLiteral("talk"), 0, 0};
    QVERIFY(!pieceArguments(encoderArguments(sound, EncodeSettings(), QStringLiteral("/out/talk")), {0, 10},
                            QStringLiteral("p.mp4"), 0, 0));
    QVERIFY(!pieceArguments({}, {0, 10}, QStringLiteral("p.mp4"), 0, 0));
}

void SegmentsTest::folder()
{
    QCOMPARE(piecesFolder(QStringLiteral("/out/talk @r24v14z1024a14m0c1")),
             QStringLiteral("/out/.talk @r24v14z1024a14m0c1.parts"));
    QCOMPARE(piecesFolder(QStringLiteral("C:/Users/x/talk.1 @x")),
             QStringLiteral("C:/Users/x/.talk.1 @x.parts"));
    // And back, for a folder no job takes: only names of that shape have a base.
    for (const QString &base : {QStringLiteral("/out/talk @r24"), QStringLiteral("C:/x/.hidden @x")})
        QCOMPARE(baseOfPiecesFolder(piecesFolder(base)), base);
    for (const QString &other : {QStringLiteral("/out/talk.parts"), QStringLiteral("/out/.parts"),
                                 QStringLiteral("/out/.talk"), QString()})
        QCOMPARE(baseOfPiecesFolder(other), QString());
}

QTEST_GUILESS_MAIN(SegmentsTest)
#include "tst_segments.moc"
