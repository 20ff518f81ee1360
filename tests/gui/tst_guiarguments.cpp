/*
 * Checks what the command line turns into: one table-driven test feeds word lists to
 * parseGuiArguments and compares the action and the paths, another runs the built program as a
 * child process and reads what it prints and how it exits. A third holds the help text against the
 * manual page. Qt Test calls a test once per row of the function with the same name ending in
 * _data, so a new case is a new row.
 */
#include "gui/guiarguments.h"

#include "support/testmain.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QTest>

// Test tables store their cells by meta-type, so Action must be known there before addColumn and
// QFETCH use it.
Q_DECLARE_METATYPE(GuiArguments::Action)

namespace {

// The words between the bars.
QStringList list(const char *words) { return QString::fromLatin1(words).split(QLatin1Char('|')); }

} // namespace

// The window's program on its command line: paths to open, or only its help or version.
class GuiArgumentsTest : public QObject
{
    Q_OBJECT

private slots:
    void manPageIsTrue();
    void parse_data();
    void parse();
    void printsWithoutDisplay_data();
    void printsWithoutDisplay();
};

void GuiArgumentsTest::parse_data()
{
    using Action = GuiArguments::Action;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("paths");
    // An empty list is written out, because list() on a text without words would yield one empty
    // string.
    QTest::newRow("nothing") << QStringList() << Action::Open << QStringList();
    QTest::newRow("files") << list("a.mp4|b dir") << Action::Open << list("a.mp4|b dir");
    QTest::newRow("help") << list("--help") << Action::Help << QStringList();
    QTest::newRow("short help") << list("-h") << Action::Help << QStringList();
    QTest::newRow("version") << list("--version") << Action::Version << QStringList();
    QTest::newRow("help after files") << list("a.mp4|--help") << Action::Help << QStringList();
    QTest::newRow("help wins over version") << list("--version|--help") << Action::Help << QStringList();
    // The bare -- is dropped and ends the options: of three words the last two come back as paths,
    // though each would mean help elsewhere.
    QTest::newRow("after --") << list("--|--help|-h") << Action::Open << list("--help|-h");
    // Anything else that looks like an option is a file's name, as it always was.
    QTest::newRow("other dash") << list("-x.mp4") << Action::Open << list("-x.mp4");
}

void GuiArgumentsTest::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(GuiArguments::Action, action);
    QFETCH(QStringList, paths);
    const GuiArguments parsed = parseGuiArguments(arguments);
    QCOMPARE(parsed.action, action);
    QCOMPARE(parsed.paths, paths);
}

void GuiArgumentsTest::printsWithoutDisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("start");
    QTest::newRow("version") << QStringLiteral("--version") << QStringLiteral("ZorvEncoder 1.0.0.0\n");
    QTest::newRow("help") << QStringLiteral("--help")
                          << QStringLiteral("Usage: ZorvEncoder [FILE_OR_FOLDER...]\n");
}

void GuiArgumentsTest::printsWithoutDisplay()
{
    QFETCH(QString, option);
    QFETCH(QString, start);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No display at all: the window's program must not need one to print.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // This variable could select a platform that needs no display, and the test would then pass
    // for a program that starts its user interface before printing.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ZORV_GUI_PATH), {option});
    QVERIFY(program.waitForFinished(60000));
    // The exit code has a meaning only after a normal exit, so that is checked first.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Windows' C library writes its text lines with CR LF.
    const QString output = QString::fromUtf8(program.readAllStandardOutput())
                               .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QVERIFY2(output.startsWith(start), qPrintable(output));
    if (option == QLatin1String("--help")) {
        for (const char *key : {"F5", "F1", "Ctrl+Q", "Ctrl+O", "Settings: "})
            QVERIFY2(output.contains(QLatin1String(key)), key);
    }
}

void GuiArgumentsTest::manPageIsTrue()
{
    // The pages are read from the source tree, which a Windows build's tests cannot reach.
    if (TestSupport::manPageText(QStringLiteral("ZorvEncoder")).isEmpty() && TestSupport::underWine())
        QSKIP("the source tree is out of reach");
    // The settings path is only a filler for the help text; what counts is the list of options the
    // page lacks, which is also the failure message.
    const QStringList missing = TestSupport::optionsMissingFromManPage(
        guiHelpText(QStringLiteral("/x/ZorvEncoder.ini")), QStringLiteral("ZorvEncoder"));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
    QVERIFY(!TestSupport::manPageText(QStringLiteral("ZorvEncoder"))
                 .contains(QStringLiteral("one after the other")));
}

ZORV_WIDGET_TEST_MAIN(GuiArgumentsTest)
#include "tst_guiarguments.moc"
