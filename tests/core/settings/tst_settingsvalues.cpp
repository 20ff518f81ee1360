// The settings file as a user or another program may have left it: every key read through the one store
// that both front ends use.
#include "core/settings/settingfields.h"
#include "core/settings/settingsstore.h"

#include "support/testsupport.h"

#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

class SettingsValuesTest : public QObject
{
    Q_OBJECT

private slots:
    void fieldsTable();
    void readsEachKey_data();
    void readsEachKey();
    void rewrittenFileReadAgain();
};

void SettingsValuesTest::readsEachKey_data()
{
    QTest::addColumn<QByteArray>("line"); // the one line of the [conf] section
    QTest::addColumn<QString>("field");   // what it sets
    QTest::addColumn<int>("expected");    // 0 or 1 for a yes or no

    // Not a number or a word of the key's type: the key's default, never its lowest value.
    QTest::newRow("rate, text") << QByteArray("rate=abc") << QStringLiteral("rate") << 24;
    QTest::newRow("rate, empty") << QByteArray("rate=") << QStringLiteral("rate") << 24;
    QTest::newRow("vidq, text") << QByteArray("vidq=abc") << QStringLiteral("vidq") << 14;
    QTest::newRow("audq, text") << QByteArray("audq=best") << QStringLiteral("audq") << 14;
    QTest::newRow("auda, text") << QByteArray("auda=loud") << QStringLiteral("auda") << 0;
    QTest::newRow("vrez, text") << QByteArray("vrez=big") << QStringLiteral("vrez") << 14;
    QTest::newRow("vrez, a number and text") << QByteArray("vrez=3px") << QStringLiteral("vrez") << 14;
    QTest::newRow("test, maybe") << QByteArray("test=maybe") << QStringLiteral("test") << 0;
    QTest::newRow("mono, perhaps") << QByteArray("mono=perhaps") << QStringLiteral("mono") << 1;
    QTest::newRow("idle, maybe") << QByteArray("idle=maybe") << QStringLiteral("idle") << 0;
    // A fraction is rounded to the nearest whole number.
    QTest::newRow("rate, fraction") << QByteArray("rate=23.9") << QStringLiteral("rate") << 24;
    QTest::newRow("rate, fraction down") << QByteArray("rate=12.4") << QStringLiteral("rate") << 12;
    QTest::newRow("vidq, fraction") << QByteArray("vidq=7.6") << QStringLiteral("vidq") << 8;
    QTest::newRow("audq, half") << QByteArray("audq=5.5") << QStringLiteral("audq") << 6;
    QTest::newRow("auda, fraction") << QByteArray("auda=50.4") << QStringLiteral("auda") << 50;
    QTest::newRow("vrez, fraction") << QByteArray("vrez=3.2") << QStringLiteral("vrez") << 3;
    // Out of range: brought to the end of the range, as before.
    QTest::newRow("rate, too high") << QByteArray("rate=99") << QStringLiteral("rate") << 24;
    QTest::newRow("rate, far too low") << QByteArray("rate=-1e30") << QStringLiteral("rate") << 10;
    QTest::newRow("auda, far too high") << QByteArray("auda=1e30") << QStringLiteral("auda") << 200;
    QTest::newRow("vidq, fraction too high") << QByteArray("vidq=20.6") << QStringLiteral("vidq") << 20;
    // What the program itself writes, and the numbers a hand-edited file may hold for a yes or no.
    QTest::newRow("rate, plain") << QByteArray("rate=15") << QStringLiteral("rate") << 15;
    QTest::newRow("rate, spaces") << QByteArray("rate= 15 ") << QStringLiteral("rate") << 15;
    QTest::newRow("test, true") << QByteArray("test=true") << QStringLiteral("test") << 1;
    QTest::newRow("test, TRUE") << QByteArray("test=TRUE") << QStringLiteral("test") << 1;
    QTest::newRow("test, 1") << QByteArray("test=1") << QStringLiteral("test") << 1;
    QTest::newRow("mono, false") << QByteArray("mono=false") << QStringLiteral("mono") << 0;
    QTest::newRow("mono, 0") << QByteArray("mono=0") << QStringLiteral("mono") << 0;
    QTest::newRow("test, yes") << QByteArray("test=Yes") << QStringLiteral("test") << 1;
    QTest::newRow("idle, no") << QByteArray("idle=no") << QStringLiteral("idle") << 0;
    QTest::newRow("mono, off") << QByteArray("mono=off") << QStringLiteral("mono") << 0;
    QTest::newRow("mono, empty") << QByteArray("mono=") << QStringLiteral("mono") << 1;
    QTest::newRow("idle, true") << QByteArray("idle=true") << QStringLiteral("idle") << 1;
    // The loudness flag and its target, which only the file sets.
    QTest::newRow("loud, absent") << QByteArray("rate=24") << QStringLiteral("loud") << 0;
    QTest::newRow("loud, true") << QByteArray("loud=true") << QStringLiteral("loud") << 1;
    QTest::newRow("loud, yes") << QByteArray("loud=yes") << QStringLiteral("loud") << 1;
    QTest::newRow("loud, no") << QByteArray("loud=no") << QStringLiteral("loud") << 0;
    QTest::newRow("loud, maybe") << QByteArray("loud=maybe") << QStringLiteral("loud") << 0;
    QTest::newRow("lufs, absent") << QByteArray("rate=24") << QStringLiteral("lufs") << -16;
    QTest::newRow("lufs, plain") << QByteArray("lufs=-18") << QStringLiteral("lufs") << -18;
    QTest::newRow("lufs, fraction") << QByteArray("lufs=-14.6") << QStringLiteral("lufs") << -15;
    QTest::newRow("lufs, too quiet") << QByteArray("lufs=-40") << QStringLiteral("lufs") << -24;
    QTest::newRow("lufs, too loud") << QByteArray("lufs=0") << QStringLiteral("lufs") << -10;
    QTest::newRow("lufs, positive") << QByteArray("lufs=16") << QStringLiteral("lufs") << -10;
    QTest::newRow("lufs, text") << QByteArray("lufs=web") << QStringLiteral("lufs") << -16;
    // The job count: 0 for the automatic one.
    QTest::newRow("jobs, absent") << QByteArray("rate=24") << QStringLiteral("jobs") << 0;
    QTest::newRow("jobs, plain") << QByteArray("jobs=3") << QStringLiteral("jobs") << 3;
    QTest::newRow("jobs, half") << QByteArray("jobs=2.5") << QStringLiteral("jobs") << 3;
    QTest::newRow("jobs, fraction down") << QByteArray("jobs=1.4") << QStringLiteral("jobs") << 1;
    QTest::newRow("jobs, text") << QByteArray("jobs=many") << QStringLiteral("jobs") << 0;
}

void SettingsValuesTest::readsEachKey()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, field);
    QFETCH(int, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ZorvEncoder.ini"));
    QVERIFY(TestSupport::writeFile(path, "[conf]\n" + line + "\n"));
    const SettingsStore store(path);
    const EncodeSettings read = store.encodeSettings();
    const QHash<QString, int> values{
        {QStringLiteral("rate"), read.frameRate},        {QStringLiteral("vidq"), read.videoQuality},
        {QStringLiteral("audq"), read.audioQuality},     {QStringLiteral("auda"), read.volumeBoost},
        {QStringLiteral("vrez"), read.resolutionIndex},  {QStringLiteral("test"), read.testMode ? 1 : 0},
        {QStringLiteral("mono"), read.mono ? 1 : 0},     {QStringLiteral("idle"), store.idle() ? 1 : 0},
        {QStringLiteral("loud"), read.loudness ? 1 : 0}, {QStringLiteral("lufs"), read.lufs},
        {QStringLiteral("jobs"), store.jobs()},
    };
    QVERIFY(values.contains(field));
    QCOMPARE(values.value(field), expected);
    // The other keys keep their defaults.
    EncodeSettings others = read;
    const EncodeSettings defaults;
    others.frameRate = field == QLatin1String("rate") ? defaults.frameRate : others.frameRate;
    others.videoQuality = field == QLatin1String("vidq") ? defaults.videoQuality : others.videoQuality;
    others.audioQuality = field == QLatin1String("audq") ? defaults.audioQuality : others.audioQuality;
    others.volumeBoost = field == QLatin1String("auda") ? defaults.volumeBoost : others.volumeBoost;
    others.resolutionIndex =
        field == QLatin1String("vrez") ? defaults.resolutionIndex : others.resolutionIndex;
    others.testMode = field == QLatin1String("test") ? defaults.testMode : others.testMode;
    others.mono = field == QLatin1String("mono") ? defaults.mono : others.mono;
    others.loudness = field == QLatin1String("loud") ? defaults.loudness : others.loudness;
    others.lufs = field == QLatin1String("lufs") ? defaults.lufs : others.lufs;
    QVERIFY(others == defaults);
}

// Every name a field goes by is its own, every default lies in its range, and equality and clamping reach
// every field: a row copied and half edited shows here.
void SettingsValuesTest::fieldsTable()
{
    QSet<QString> keys;
    QSet<QString> jsonNames;
    QSet<QString> options;
    const EncodeSettings defaults;
    for (const SettingField &field : settingFields()) {
        const QString name = QLatin1String(field.jsonName);
        QVERIFY2(bool(field.flag) != bool(field.number), qPrintable(name));
        QVERIFY2(field.iniKey && field.iniKey().startsWith(QStringLiteral("conf/")), qPrintable(name));
        QVERIFY2(!keys.contains(field.iniKey()), qPrintable(name));
        keys.insert(field.iniKey());
        QVERIFY2(!jsonNames.contains(name), qPrintable(name));
        jsonNames.insert(name);
        QVERIFY2(field.cliOption && !options.contains(QLatin1String(field.cliOption)), qPrintable(name));
        options.insert(QLatin1String(field.cliOption));
        QCOMPARE(bool(field.cliOffOption), bool(field.flag));

        EncodeSettings changed = defaults;
        if (field.flag) {
            QCOMPARE(&settingField(field.flag), &field);
            changed.*field.flag = !(defaults.*field.flag);
        } else {
            QCOMPARE(&settingField(field.number), &field);
            QVERIFY2(field.minimum < field.maximum, qPrintable(name));
            QVERIFY2(defaults.*field.number >= field.minimum && defaults.*field.number <= field.maximum,
                     qPrintable(name));
            changed.*field.number = field.maximum + 1;
            QCOMPARE(changed.clamped().*field.number, field.maximum);
            changed.*field.number = field.minimum - 1;
            QCOMPARE(changed.clamped().*field.number, field.minimum);
        }
        QVERIFY2(changed != defaults, qPrintable(name));
    }
}

// The tests write the settings file again and again beside one executable, as rows of one table: each store
// made afterwards reads what was written last, even when the file keeps its size and comes within the same
// tick of the clock as the one before it (which QSettings, left to itself, takes for the file it has read).
void SettingsValuesTest::rewrittenFileReadAgain()
{
    TestSupport::removeSettings();
    for (int round = 0; round < 20; ++round) {
        for (const int rate : {11, 12}) {
            TestSupport::writeSettings("[conf]\nrate=" + QByteArray::number(rate) + "\n");
            const SettingsStore store(TestSupport::settingsPath());
            QCOMPARE(store.encodeSettings().frameRate, rate);
        }
    }
    TestSupport::removeSettings();
}

QTEST_GUILESS_MAIN(SettingsValuesTest)
#include "tst_settingsvalues.moc"
