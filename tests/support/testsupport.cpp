#include "support/testsupport.h"

#include "core/filelist/filelist.h"
#include "core/tools/tools.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <memory>
#ifdef Q_OS_WIN
// windows.h comes first: tlhelp32.h uses its types.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on
#else
#include <cerrno>
#include <csignal>
#endif

namespace TestSupport {

// An empty file and an unreadable one give the same result.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString appDir() { return QCoreApplication::applicationDirPath(); }

// A missing file is no error here. The directives of a fake, <name>.fake, stay behind.
void removeTool(const QString &name)
{
    const QString path = appDir() + QLatin1Char('/') + name;
    QFile::remove(path);
    // What the program starts on Windows: a tool put there by useRealTool or useFakeProgram.
    if (!Tools::executableSuffix().isEmpty())
        QFile::remove(path + Tools::executableSuffix());
}

namespace {

QString lookUpSystemTool(const QString &name)
{
#ifdef Q_OS_WIN
    // Windows has no system copy of the tools, and under Wine the PATH holds only Windows' own folders: the
    // test run names the folder that holds ffmpeg.exe and ffprobe.exe.
    const QString dir = qEnvironmentVariable("ZORV_TEST_TOOLS");
    // With the variable unset, or no such tool in its folder, the search goes on to the PATH.
    if (!dir.isEmpty()) {
        const QString path = QDir(QDir::fromNativeSeparators(dir)).filePath(name + Tools::executableSuffix());
        if (QFile::exists(path))
            return path;
    }
#endif
    return QStandardPaths::findExecutable(name);
}

// Puts the system's tool at `path`. Windows' shortcuts start nothing: there it is a hard link, which Windows
// runs like any file, or where the file system has none a copy (the tools are large and every test folder
// takes them again and again).
bool placeSystemTool(const QString &name, const QString &path)
{
#ifdef Q_OS_WIN
    const QString from = QDir::toNativeSeparators(systemTool(name));
    const QString to = QDir::toNativeSeparators(path + Tools::executableSuffix());
    // The new name comes first and the existing file second. Both this and the copy below fail
    // when the new name is taken.
    if (CreateHardLinkW(reinterpret_cast<const wchar_t *>(to.utf16()),
                        reinterpret_cast<const wchar_t *>(from.utf16()), nullptr))
        return true;
    return QFile::copy(systemTool(name), path + Tools::executableSuffix());
#else
    // Fails when something already has the name `path`.
    return QFile::link(systemTool(name), path);
#endif
}

} // namespace

QString systemTool(const QString &name)
{
    // Kept for the life of the process. A failed look-up is kept too, as an empty path, so a tool
    // that appears later is not noticed.
    static QHash<QString, QString> found;
    auto it = found.find(name);
    if (it == found.end())
        it = found.insert(name, lookUpSystemTool(name));
    return *it;
}

// Links the tools while the old PATH is still in force, and switches PATH last. Objects that
// overlap must go in reverse order, since each puts back the PATH it found.
ToolsOnPath::ToolsOnPath(const QStringList &names)
    : savedPath(qgetenv("PATH")), pathWasSet(qEnvironmentVariableIsSet("PATH"))
{
    if (!dir.isValid())
        qFatal("cannot make a folder for the PATH");
    // Resolved before PATH changes, so that later look-ups of the system's tools still find them.
    const QString tools[] = {QStringLiteral("ffprobe"), QStringLiteral("ffmpeg")};
    for (const QString &tool : tools)
        systemTool(tool);
    for (const QString &name : names) {
        if (!placeSystemTool(name, dir.filePath(name)))
            qFatal("cannot link %s onto the test's PATH", qPrintable(name));
    }
    qputenv("PATH", QFile::encodeName(dir.path()));
}

// An unset PATH is unset again rather than left empty. The folder is deleted after this body, when
// PATH no longer names it.
ToolsOnPath::~ToolsOnPath()
{
    if (pathWasSet)
        qputenv("PATH", savedPath);
    else
        qunsetenv("PATH");
}

void useRealTool(const QString &name)
{
    // A link or copy cannot replace an existing file, so the old tool has to go first.
    removeTool(name);
    placeSystemTool(name, appDir() + QLatin1Char('/') + name);
}

void useRealTools()
{
    useRealTool(QStringLiteral("ffprobe"));
    useRealTool(QStringLiteral("ffmpeg"));
}

void useFakeProgram(const QString &name, const QByteArray &directives)
{
    // The copy in placeFakeProgram fails on an existing name, such as a real tool placed earlier.
    removeTool(name + Tools::executableSuffix());
    if (!placeFakeProgram(appDir(), name, directives))
        qFatal("cannot put the fake program beside the test");
}

// The program's name gets the platform's ending but the directives' name does not: "ffmpeg" on
// Windows gives ffmpeg.exe and ffmpeg.fake. The program's name must be free, while old directives
// are overwritten.
bool placeFakeProgram(const QString &folder, const QString &name, const QByteArray &directives)
{
    if (!QFile::copy(QString::fromUtf8(ZORV_FAKE_PROGRAM),
                     folder + QLatin1Char('/') + name + Tools::executableSuffix()))
        return false;
    QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".fake"));
    return file.open(QIODevice::WriteOnly) && file.write(directives) == directives.size();
}

QByteArray fakeWord(const QString &text)
{
    QByteArray word = text.toUtf8();
    // Backslashes are doubled first; done later, this would also double the ones added for quotes
    // and line breaks. For example, a"b becomes "a\"b" with its outer quotes.
    word.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n").replace('\r', "\\r");
    return '"' + word + '"';
}

QString settingsPath() { return appDir() + QStringLiteral("/ZorvEncoder.ini"); }

void removeSettings() { QFile::remove(settingsPath()); }

void writeSettings(const QByteArray &contents)
{
    // QSettings keeps what it read of a file after its last reader in the process has gone, and takes a file
    // of the same size and modification time for the same file. The kernel stamps files with a coarse clock,
    // so a file written within the same few milliseconds as the last one the program read or wrote, and as
    // long as it (as two rows of a table often are), would be read as the old one. Each file written here
    // gets a time of its own, in the past, that neither an earlier one nor QSettings' own writes can have.
    static qint64 written = 0;
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(978307200 + 2 * ++written, Qt::UTC);
    QFile file(settingsPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.flush() ||
        !file.setFileTime(stamp, QFileDevice::FileModificationTime))
        qFatal("cannot write the settings file beside the test");
}

bool makeMedia(const QString &output, const QStringList &arguments)
{
    QProcess ffmpeg;
    // With -y ffmpeg overwrites the output instead of asking, and at this log level its error
    // output holds just what the warning below should show.
    ffmpeg.start(systemTool(QStringLiteral("ffmpeg")),
                 QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                             QStringLiteral("error"), QStringLiteral("-y")} +
                     arguments + QStringList{output});
    // False also when ffmpeg did not start or took over two minutes; in the latter case the
    // QProcess destructor kills it.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0) {
        qWarning("making %s failed: %s", qPrintable(output), ffmpeg.readAllStandardError().constData());
        return false;
    }
    return true;
}

QStringList soundCopies(const QString &folder, int count)
{
    const QString sound = QDir(folder).filePath(QStringLiteral("sound.m4a"));
    if (!QFileInfo::exists(sound) &&
        !makeMedia(sound, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=duration=1")}))
        return {};
    QStringList copies;
    for (int i = 0; i < count; ++i) {
        copies << QDir(folder).filePath(QStringLiteral("sound %1.m4a").arg(i, 2, 10, QLatin1Char('0')));
        if (!QFileInfo::exists(copies.last()) && !QFile::copy(sound, copies.last()))
            return {};
    }
    return copies;
}

// Failure is not reported apart: the caller gets whatever was printed within a minute, possibly
// nothing.
QByteArray probeJson(const QString &file, const QStringList &extra)
{
    QProcess ffprobe;
    ffprobe.start(systemTool(QStringLiteral("ffprobe")),
                  QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                              QStringLiteral("json")} +
                      extra + QStringList{file});
    ffprobe.waitForFinished(60000);
    return ffprobe.readAllStandardOutput();
}

// A zero timer also fires in the nested event loop of a modal dialog, so the action can work the
// dialog while the call that opened it is still blocked.
void whenIdle(const std::function<void()> &action) { QTimer::singleShot(0, action); }

bool writeFile(const QString &path, const QByteArray &contents, bool executable)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return false;
    // Flushes the bytes before the permissions change. The owner's execute right is added to those
    // the file already has.
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

QByteArray probeReport(const char *duration, std::initializer_list<const char *> streams)
{
    // The duration goes in as a JSON string, so "12.5" gives "duration":"12.5". The streams are
    // inserted as they are and must be valid JSON themselves.
    QByteArray json = QByteArrayLiteral(R"({"format":{"filename":"x","duration":")") + duration +
                      QByteArrayLiteral(R"("},"streams":[)");
    bool first = true;
    for (const char *stream : streams) {
        if (!first)
            json += ',';
        json += stream;
        first = false;
    }
    return json + "]}";
}

QByteArray wholeMp4(const QByteArray &frames)
{
    const auto box = [](const char *type, const QByteArray &payload) {
        // A box's size counts its own 8 bytes of size and type: the default "frames" gives 8 + 6 =
        // 14, written highest byte first as 00 00 00 0e.
        const quint32 size = quint32(8 + payload.size());
        QByteArray bytes;
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += char((size >> shift) & 0xff);
        return bytes + type + payload;
    };
    // The length is given because the literal contains zero bytes, which would otherwise end it
    // early.
    return box("ftyp", QByteArray("isom\0\0\2\0", 8)) + box("moov", QByteArray(8, '\0')) +
           box("mdat", frames);
}

bool underWine()
{
#ifdef Q_OS_WIN
    // Wine's own ntdll exports its version; Windows' does not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

QString manPageText(const QString &pageName)
{
    QFile page(QStringLiteral(ZORV_SOURCE_DIR "/resources/linux/") + pageName + QStringLiteral(".1.in"));
    if (!page.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(page.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
}

QStringList optionsMissingFromManPage(const QString &helpText, const QString &pageName)
{
    const QString page = manPageText(pageName);
    QStringList missing;
    if (page.isEmpty())
        return {QStringLiteral("(no page %1)").arg(pageName)};
    // An option stands at the start of a word: "--jobs", "-0", "-o", and "--" alone.
    const QRegularExpression option(QStringLiteral("(?<![\\w-])(--?[a-z0-9][a-z0-9-]*|--(?=\\s))"));
    auto it = option.globalMatch(helpText);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        const QRegularExpression inPage(QStringLiteral("(?<![\\w-])") + QRegularExpression::escape(name) +
                                        QStringLiteral("(?![\\w-])"));
        if (!missing.contains(name) && !inPage.match(page).hasMatch())
            missing << name;
    }
    return missing;
}

QStringList fileLines(const QString &path)
{
    return QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList words(const char *spaced)
{
    return QString::fromLatin1(spaced).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool allProbed(const FileList &files)
{
    for (int row = 0; row < files.count(); ++row) {
        if (!files.at(row).probed)
            return false;
    }
    return true;
}

bool processAlive(qint64 pid)
{
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return false;
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
#else
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
        return false;
    // An ended process that nobody has reaped yet still answers the signal; /proc tells it is a zombie.
    const char state = processState(pid);
    return state != '?' && state != 'Z' && state != 'X';
#endif
}

bool processGone(qint64 pid)
{
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return true;
    CloseHandle(process);
    return false;
#else
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
#endif
}

char processState(qint64 pid)
{
#ifdef Q_OS_WIN
    // SuspendThread tells the count a thread had, and ResumeThread puts it back.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return '?';
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    bool any = false;
    bool all = true;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != DWORD(pid))
            continue;
        const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (!thread)
            continue;
        const DWORD was = SuspendThread(thread);
        ResumeThread(thread);
        CloseHandle(thread);
        any = true;
        all = all && was != DWORD(-1) && was > 0;
    }
    CloseHandle(snapshot);
    return !any ? '?' : all ? 'T' : 'R';
#else
    const QByteArray line = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    // After the command's name in parentheses, which may hold anything.
    const int close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() ? line[close + 2] : '?';
#endif
}

QStringList filesIn(const QString &folder, const QString &pattern)
{
    const QDir::Filters filters =
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    if (pattern.isEmpty())
        return QDir(folder).entryList(filters, QDir::Name);
    return QDir(folder).entryList({pattern}, filters, QDir::Name);
}

QString valueAfter(const QStringList &arguments, const QString &option)
{
    const int at = arguments.indexOf(option);
    if (at < 0 || at + 1 >= arguments.size())
        return QString();
    return arguments.at(at + 1);
}

} // namespace TestSupport
