/*
 * Checks the Persian sentence that sums up a finished run, comparing it whole for several sets of
 * counts while a Persian default locale is in force.
 */
#include "core/texts.h"

#include <QLocale>
#include <QTest>

class TextsTest : public QObject
{
    Q_OBJECT

private slots:
    void runSummaryText_data();
    void runSummaryText();
};

void TextsTest::runSummaryText_data()
{
    QTest::addColumn<int>("taken");
    QTest::addColumn<int>("succeeded");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("rejected");
    QTest::addColumn<QString>("text");

    QTest::newRow("some failed") << 3 << 2 << 1 << 0
                                 << QStringLiteral("اینکود 3 فایل به پایان رسید: 2 موفق، 1 ناموفق.");
    // A count of 0 failed is still written out, whereas 0 rejected leaves that part away.
    QTest::newRow("all encoded") << 12 << 12 << 0 << 0
                                 << QStringLiteral("اینکود 12 فایل به پایان رسید: 12 موفق، 0 ناموفق.");
    QTest::newRow("all failed") << 1 << 0 << 1 << 0
                                << QStringLiteral("اینکود 1 فایل به پایان رسید: 0 موفق، 1 ناموفق.");
    // Only 4 + 1 = 5 files ended, but the sentence gives the 10 taken, not the sum.
    QTest::newRow("more taken than ended")
        << 10 << 4 << 1 << 0 << QStringLiteral("اینکود 10 فایل به پایان رسید: 4 موفق، 1 ناموفق.");
    // The refused rows count among the files, as the command line counts them.
    QTest::newRow("some rejected") << 19 << 16 << 3 << 1
                                   << QStringLiteral(
                                          "اینکود 20 فایل به پایان رسید: 16 موفق، 3 ناموفق، 1 رد شده.");
}

void TextsTest::runSummaryText()
{
    QFETCH(int, taken);
    QFETCH(int, succeeded);
    QFETCH(int, failed);
    QFETCH(int, rejected);
    QFETCH(QString, text);

    // Western digits even where the user's locale writes others.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
    // The leading :: is needed because the test slot of the same name hides the free function.
    const QString result = ::runSummaryText(taken, succeeded, failed, rejected);
    // Put back before the comparison, since a failing QCOMPARE returns at once and would leave the
    // Persian default to later rows.
    QLocale::setDefault(previous);
    QCOMPARE(result, text);
}

QTEST_GUILESS_MAIN(TextsTest)
#include "tst_texts.moc"
