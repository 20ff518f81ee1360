#include "core/settings/settingskeys.h"

#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

QStringList everything(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The settings file in the user's configuration folder, which the test has made its own.
QString configFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/ZorvEncoder.ini");
}

} // namespace

class SettingsLocationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void chosenFile_data();
    void chosenFile();
    void writesWhereChosen();
    void besideWritableExecutable();
    void readOnlyFolder();
    void installedMarker();

private:
    QTemporaryDir ownConfigHome;
    QString configHome;
};

void SettingsLocationTest::initTestCase()
{
    // As the program names itself, with a configuration folder of the test's own rather than the user's; a
    // copy started by readOnlyFolder is handed the one its parent looks into.
    QCoreApplication::setApplicationName(QStringLiteral("ZorvEncoder"));
    configHome = qEnvironmentVariable("ZORV_TEST_CONFIG_HOME");
    if (configHome.isEmpty()) {
        QVERIFY(ownConfigHome.isValid());
        configHome = ownConfigHome.path();
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
    // Windows' folder cannot be moved by the environment; test mode gives the test a folder of its own.
#ifdef Q_OS_WIN
    QStandardPaths::setTestModeEnabled(true);
#endif
}

// Removed before rather than after each test: the copy started by readOnlyFolder leaves its file for the
// parent to read.
void SettingsLocationTest::init() { QFile::remove(settingsFilePath()); }

void SettingsLocationTest::chosenFile_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("packaged");
    QTest::addColumn<bool>("beside");

    QTest::newRow("writable folder") << "writable" << false << true;
    QTest::newRow("writable folder, packaged") << "writable" << true << false;
    QTest::newRow("folder gone") << "missing" << false << false;
    QTest::newRow("a file in place of the folder") << "file" << false << false;
}

void SettingsLocationTest::chosenFile()
{
    QFETCH(QString, folder);
    QFETCH(bool, packaged);
    QFETCH(bool, beside);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString programDir = work.filePath(QStringLiteral("program"));
    if (folder == QLatin1String("writable")) {
        QVERIFY(QDir().mkdir(programDir));
    } else if (folder == QLatin1String("file")) {
        QFile file(programDir);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QStringList before = everything(programDir);

    const QString chosen = settingsFileIn(programDir, packaged);
    QCOMPARE(chosen, beside ? programDir + QStringLiteral("/ZorvEncoder.ini") : configFile());
    // Trying the folder leaves nothing behind.
    QCOMPARE(everything(programDir), before);
    QCOMPARE(QFileInfo(programDir).isFile(), folder == QLatin1String("file"));
}

void SettingsLocationTest::writesWhereChosen()
{
    // Also run on its own by readOnlyFolder, from a copy of this executable that cannot write beside itself.
    const QString path = settingsFilePath();
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("conf/vidq"), 9);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    QVERIFY2(QFile::exists(path), qPrintable(path));
    QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("conf/vidq")).toInt(), 9);
}

void SettingsLocationTest::besideWritableExecutable()
{
    const QString path = settingsFilePath();
#ifdef ZORV_PACKAGED
    QCOMPARE(path, configFile());
#else
    QCOMPARE(path, TestSupport::appDir() + QStringLiteral("/ZorvEncoder.ini"));
#endif
}

void SettingsLocationTest::readOnlyFolder()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a folder the test can make unwritable");
#else
    // A copy of this executable in a folder it cannot write to, whose writesWhereChosen must then land in
    // the configuration folder. Root writes through any permission bits, so as root the copy runs as the
    // unprivileged user "nobody" (setpriv drops the rights); anyone else just loses the folder's write bit.
    const bool root = geteuid() == 0;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (root && setpriv.isEmpty())
        QSKIP("running as root without setpriv: no way to make a folder unwritable");

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const auto open = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                      QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    const auto shared = open | QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    QVERIFY(QFile::setPermissions(work.path(), open));
    const QString programDir = work.filePath(QStringLiteral("program"));
    const QString home = work.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkdir(programDir));
    QVERIFY(QDir().mkdir(home));
    QVERIFY(QFile::setPermissions(home, shared));
    const QString copy =
        programDir + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    QVERIFY(QFile::setPermissions(copy, open));
    QVERIFY(QFile::setPermissions(programDir, open));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Not there yet: the first write has to make it.
    const QString configDir = home + QStringLiteral("/.config");
    environment.insert(QStringLiteral("ZORV_TEST_CONFIG_HOME"), configDir);
    environment.insert(QStringLiteral("HOME"), home);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList testArguments{QStringLiteral("writesWhereChosen")};
    if (root) {
        child.start(setpriv, QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                         QStringLiteral("--clear-groups"), QStringLiteral("--"), copy} +
                                 testArguments);
    } else {
        child.start(copy, testArguments);
    }
    QVERIFY2(child.waitForFinished(60000), qPrintable(child.errorString()));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());

    QCOMPARE(everything(programDir), QStringList{QFileInfo(copy).fileName()});
    const QString inConfig = configDir + QStringLiteral("/ZorvEncoder/ZorvEncoder.ini");
    QVERIFY2(QFile::exists(inConfig), output.constData());
    QCOMPARE(QSettings(inConfig, QSettings::IniFormat).value(QStringLiteral("conf/vidq")).toInt(), 9);

    // Writable again, so that the temporary folder can be removed.
    QVERIFY(QFile::setPermissions(programDir, shared));
#endif
}

void SettingsLocationTest::installedMarker()
{
#ifdef Q_OS_WIN
    QSKIP("a copy of the executable elsewhere would need every DLL beside it");
#else
    // A copy of this executable in a writable folder that the Windows installer has marked: its
    // writesWhereChosen must land in the configuration folder all the same.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString programDir = work.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkdir(programDir));
    const QString copy =
        programDir + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    const QString marker = programDir + installedMarkerName();
    QVERIFY(TestSupport::writeFile(marker, QByteArrayLiteral("installed\r\n")));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString configDir = work.filePath(QStringLiteral("config"));
    environment.insert(QStringLiteral("ZORV_TEST_CONFIG_HOME"), configDir);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(copy, QStringList{QStringLiteral("writesWhereChosen")});
    QVERIFY2(child.waitForFinished(60000), qPrintable(child.errorString()));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());

    QStringList left = everything(programDir);
    left.sort();
    QStringList expected{QFileInfo(copy).fileName(), QFileInfo(marker).fileName()};
    expected.sort();
    QCOMPARE(left, expected);
    QVERIFY2(QFile::exists(configDir + QStringLiteral("/ZorvEncoder/ZorvEncoder.ini")), output.constData());
#endif
}

QTEST_GUILESS_MAIN(SettingsLocationTest)
#include "tst_settingslocation.moc"
