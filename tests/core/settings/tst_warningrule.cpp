/*
 * Checks the list of picture sizes on offer and the rule that decides, from a size's index and a
 * frame rate, whether a warning is shown. Each test runs once per row of its _data partner, so the
 * tables hold the expected behaviour and the test bodies only fetch a row and compare.
 */
#include "core/settings/warningrule.h"

#include "support/testsupport.h"

#include <QTest>

class WarningRuleTest : public QObject
{
    Q_OBJECT

private slots:
    void resolutionEntries_data();
    void resolutionEntries();
    void warning_data();
    void warning();
};

void WarningRuleTest::resolutionEntries_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("entry");
    QTest::newRow("first") << 0 << QStringLiteral("1920");
    QTest::newRow("second") << 1 << QStringLiteral("1856");
    QTest::newRow("default") << 14 << QStringLiteral("1024");
    QTest::newRow("last") << 20 << QStringLiteral("640");
}

void WarningRuleTest::resolutionEntries()
{
    QFETCH(int, index);
    QFETCH(QString, entry);
    // The leading :: reaches the free function; without it the name would mean this test slot,
    // which returns nothing.
    const QStringList entries = ::resolutionEntries();
    QCOMPARE(entries.size(), 21);
    QCOMPARE(entries.at(index), entry);
    QCOMPARE(entries.at(index).toInt(), maxPictureSide(index));
}

void WarningRuleTest::warning_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("frameRate");
    QTest::addColumn<bool>("shown");
    // The highest frame rate that keeps the note hidden, for each side, and the next one up.
    const struct
    {
        int side;
        int highestHidden; // 0: shown at any frame rate the box offers
    } limits[] = {{1920, 0},  {1664, 0},  {1600, 10}, {1536, 11}, {1472, 12}, {1408, 13}, {1344, 14},
                  {1280, 16}, {1216, 18}, {1152, 20}, {1088, 22}, {1024, 24}, {640, 24}};
    for (const auto &limit : limits) {
        if (limit.highestHidden == 0) {
            QTest::addRow("%d at 10", limit.side) << limit.side << 10 << true;
            continue;
        }
        QTest::addRow("%d at %d", limit.side, limit.highestHidden)
            << limit.side << limit.highestHidden << false;
        // A side whose note stays hidden at 24 gets no second row; 1600 gets two, hidden at 10 and
        // shown at 11.
        if (limit.highestHidden < 24)
            QTest::addRow("%d at %d", limit.side, limit.highestHidden + 1)
                << limit.side << limit.highestHidden + 1 << true;
    }
}

void WarningRuleTest::warning()
{
    QFETCH(int, side);
    QFETCH(int, frameRate);
    QFETCH(bool, shown);
    // Turns the side back into its index: for 1024, 30 - 16 gives 14, the index
    // resolutionEntries_data pairs with 1024.
    QCOMPARE(resolutionWarning(30 - side / 64, frameRate), shown);
}

QTEST_GUILESS_MAIN(WarningRuleTest)
#include "tst_warningrule.moc"
