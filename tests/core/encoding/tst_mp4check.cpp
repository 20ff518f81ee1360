/*
 * Checks how mp4Layout() classifies a file by its top-level boxes, and that isWholeMp4() accepts
 * just the layout with the index first. Small helpers build boxes byte by byte, so the table rows
 * can give sizes that lie, overrun or break off; further tests use paths that hold no data and
 * files made by real ffmpeg, whole, halved or killed midway. Each _data method fills the table
 * that the test of the same name fetches by column name, and the tests share one temporary folder.
 */
#include "core/encoding/mp4check.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

// Lets QTest keep the enum in a table column and QFETCH read it back.
Q_DECLARE_METATYPE(Mp4Layout)

namespace QTest {
template <> char *toString(const Mp4Layout &layout)
{
    // The enum's value is the index here, so the names must stay in the order of the enumerators,
    // with one for each.
    static const char *const names[] = {"Missing", "Empty", "IndexFirst", "DataFirst", "NoIndex", "NoData"};
    // QTest frees the returned text with delete[], so it has to be a heap copy and not the literal
    // itself.
    return qstrdup(names[static_cast<int>(layout)]);
}
} // namespace QTest

namespace {

using TestSupport::writeFile;

QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray be64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A box with a 32-bit size and `payload` bytes of filler.
QByteArray box(const char *type, int payload) { return be32(8 + payload) + type + QByteArray(payload, 'x'); }

// A box whose size follows its type as a 64-bit number.
QByteArray wideBox(const char *type, int payload)
{
    // A 1 in the 32-bit field says that the real size follows the type. The header is then 4 + 4 +
    // 8 = 16 bytes, so a payload of 40 gives a size of 56.
    return be32(1) + type + be64(16 + payload) + QByteArray(payload, 'x');
}

// A box of size 0: it runs to the end of the file, whatever follows in its payload.
QByteArray lastBox(const char *type, const QByteArray &payload) { return be32(0) + type + payload; }

// A header that claims `size` bytes, with nothing after it.
QByteArray header(const char *type, quint32 size) { return be32(size) + type; }

const QByteArray ftyp = box("ftyp", 16);

bool truncateToHalf(const QString &path)
{
    // The file is not opened: size() and resize() work on the path.
    QFile file(path);
    return file.resize(file.size() / 2);
}

} // namespace

class Mp4CheckTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void boxes_data();
    void boxes();
    void notAFile_data();
    void notAFile();
    void encoded_data();
    void encoded();
    void killedEncode();

private:
    QTemporaryDir dir;
};

void Mp4CheckTest::initTestCase() { QVERIFY(dir.isValid()); }

void Mp4CheckTest::boxes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Mp4Layout>("layout");

    QTest::newRow("moov first") << ftyp + box("moov", 100) + box("mdat", 300) << Mp4Layout::IndexFirst;
    QTest::newRow("mdat first") << ftyp + box("mdat", 300) + box("moov", 100) << Mp4Layout::DataFirst;
    QTest::newRow("no moov") << ftyp + box("free", 8) + box("mdat", 300) << Mp4Layout::NoIndex;
    QTest::newRow("no mdat") << ftyp + box("moov", 100) << Mp4Layout::NoData;
    // Only top-level boxes count: a header inside another box's payload is not one.
    QTest::newRow("moov inside another box")
        << ftyp + be32(8 + 8 + 100) + "free" + box("moov", 100) + box("mdat", 300) << Mp4Layout::NoIndex;

    // A 64-bit size must be read from after the type, or the walk stops at the "1".
    QTest::newRow("64-bit box skipped")
        << ftyp + wideBox("free", 40) + box("moov", 100) + box("mdat", 300) << Mp4Layout::IndexFirst;
    QTest::newRow("64-bit mdat first")
        << ftyp + wideBox("mdat", 300) + box("moov", 100) << Mp4Layout::DataFirst;
    // The box claims 317 bytes and 316 are there: one byte too few is enough for the mdat not to
    // count.
    QTest::newRow("64-bit size past the end")
        << ftyp + box("moov", 100) + be32(1) + "mdat" + be64(16 + 301) + QByteArray(300, 'x')
        << Mp4Layout::NoData;
    // Added to the box's offset, this size would wrap around in 64 bits, so a plain sum could pass
    // a check against the file's end.
    QTest::newRow("64-bit size beyond any file")
        << ftyp + be32(1) + "free" + be64(~quint64(0)) + box("moov", 100) + box("mdat", 300)
        << Mp4Layout::NoIndex;
    // 8 would do for a short header, but this one already takes 16 bytes.
    QTest::newRow("64-bit size smaller than its header")
        << ftyp + be32(1) + "free" + be64(8) + box("moov", 100) + box("mdat", 300) << Mp4Layout::NoIndex;

    QTest::newRow("size 0 last box") << ftyp + box("moov", 100) + lastBox("mdat", QByteArray(300, 'x'))
                                     << Mp4Layout::IndexFirst;
    // Whatever a box of size 0 holds belongs to it, even bytes that look like a header.
    QTest::newRow("size 0 box swallows the rest")
        << ftyp + lastBox("free", box("moov", 100)) + box("mdat", 300) << Mp4Layout::NoIndex;

    // Claims 109 bytes where 108 are left, so the moov does not count although its header is
    // intact.
    QTest::newRow("size past the end")
        << ftyp + be32(8 + 101) + "moov" + QByteArray(100, 'x') << Mp4Layout::NoIndex;
    QTest::newRow("mdat past the end")
        << ftyp + box("moov", 100) + be32(8 + 1000) + "mdat" + QByteArray(300, 'x') << Mp4Layout::NoData;
    QTest::newRow("size smaller than 8")
        << ftyp + header("free", 4) + box("moov", 100) + box("mdat", 300) << Mp4Layout::NoIndex;
    // A uuid box has a 16-byte extended type after its 8-byte header, so 24 is its least size. A
    // walk that accepted 16 would land exactly on the moov and report IndexFirst.
    QTest::newRow("uuid smaller than its extended header")
        << ftyp + header("uuid", 16) + QByteArray(8, 'x') + box("moov", 100) + box("mdat", 300)
        << Mp4Layout::NoIndex;

    // Six of the header's eight bytes: the whole size, then half the type.
    QTest::newRow("truncated header")
        << ftyp + box("moov", 100) + be32(308).left(4) + "md" << Mp4Layout::NoData;
    QTest::newRow("truncated 64-bit header")
        << ftyp + box("moov", 100) + be32(1) + "mdat" + be64(316).left(4) << Mp4Layout::NoData;
    // The length is given because the bytes are zeros, at which a plain C string would end. Three
    // bytes are too few for a header, yet the file is not Empty.
    QTest::newRow("header shorter than 8 bytes only") << QByteArray("\0\0\0", 3) << Mp4Layout::NoIndex;
}

void Mp4CheckTest::boxes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Mp4Layout, layout);

    const QString path = dir.filePath(QStringLiteral("boxes.mp4"));
    QVERIFY(writeFile(path, bytes));
    QCOMPARE(mp4Layout(path), layout);
    // DataFirst is not whole here, even with both boxes complete.
    QCOMPARE(isWholeMp4(path), layout == Mp4Layout::IndexFirst);
}

void Mp4CheckTest::notAFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Mp4Layout>("layout");

    QTest::newRow("empty file") << QStringLiteral("empty.mp4") << Mp4Layout::Empty;
    QTest::newRow("missing file") << QStringLiteral("never written.mp4") << Mp4Layout::Missing;
    QTest::newRow("folder") << QStringLiteral("a folder.mp4") << Mp4Layout::Missing;
}

void Mp4CheckTest::notAFile()
{
    QFETCH(QString, name);
    QFETCH(Mp4Layout, layout);

    // Both fixtures are made again for every row, so each row also passes when run alone; mkpath()
    // succeeds on a folder that exists.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("empty.mp4")), QByteArray()));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("a folder.mp4")));
    QCOMPARE(mp4Layout(dir.filePath(name)), layout);
    QVERIFY(!isWholeMp4(dir.filePath(name)));
}

void Mp4CheckTest::encoded_data()
{
    QTest::addColumn<bool>("faststart");
    QTest::addColumn<bool>("cutInHalf");
    QTest::addColumn<Mp4Layout>("layout");

    QTest::newRow("faststart") << true << false << Mp4Layout::IndexFirst;
    QTest::newRow("without faststart") << false << false << Mp4Layout::DataFirst;
    // The cut falls in the media data: an index at the front survives it, one at the end is lost.
    QTest::newRow("faststart cut in half") << true << true << Mp4Layout::NoData;
    QTest::newRow("without faststart cut in half") << false << true << Mp4Layout::NoIndex;
}

void Mp4CheckTest::encoded()
{
    QFETCH(bool, faststart);
    QFETCH(bool, cutInHalf);
    QFETCH(Mp4Layout, layout);

    const QString path = dir.filePath(QStringLiteral("encoded.mp4"));
    QStringList arguments{QStringLiteral("-f"),   QStringLiteral("lavfi"),
                          QStringLiteral("-i"),   QStringLiteral("testsrc=duration=2:size=160x120:rate=25"),
                          QStringLiteral("-f"),   QStringLiteral("lavfi"),
                          QStringLiteral("-i"),   QStringLiteral("sine=duration=2"),
                          QStringLiteral("-c:v"), QStringLiteral("libx264"),
                          QStringLiteral("-c:a"), QStringLiteral("aac")};
    if (faststart)
        arguments << QStringLiteral("-movflags") << QStringLiteral("faststart");
    QVERIFY(TestSupport::makeMedia(path, arguments));
    if (cutInHalf)
        QVERIFY(truncateToHalf(path));
    QCOMPARE(mp4Layout(path), layout);
}

// What a stopped or crashed run leaves behind: ffmpeg never got to write the index.
void Mp4CheckTest::killedEncode()
{
    const QString path = dir.filePath(QStringLiteral("killed.mp4"));
    // A file left at this path could satisfy the size check below before ffmpeg has written
    // anything.
    QFile::remove(path);
    QProcess ffmpeg;
    // The source has no duration, so the encode cannot end by itself before the kill.
    ffmpeg.start(TestSupport::systemTool(QStringLiteral("ffmpeg")),
                 QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                             QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                             QStringLiteral("-i"), QStringLiteral("testsrc=size=320x240:rate=25"),
                             QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-movflags"),
                             QStringLiteral("faststart"), path});
    QVERIFY(ffmpeg.waitForStarted());
    // Waits for media data on disk, so that the kill comes in the middle of writing.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 200000, 60000);
    // kill() rather than terminate(): ffmpeg answers a polite request to stop by finishing the
    // file, index included.
    ffmpeg.kill();
    QVERIFY(ffmpeg.waitForFinished());
    QCOMPARE(mp4Layout(path), Mp4Layout::NoIndex);
}

QTEST_GUILESS_MAIN(Mp4CheckTest)
#include "tst_mp4check.moc"
