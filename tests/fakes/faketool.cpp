// A stand-in for ffprobe or ffmpeg that acts out what a test asks of it, on Linux and on Windows alike
// (a shell script cannot run on Windows). It reads its directives from a text file beside itself with its
// own base name and the ending ".fake": ffmpeg.exe and ffmpeg both read ffmpeg.fake.
//
// One directive a line, carried out in order; the end of the file is `exit 0`. Words are separated by
// spaces; a word in double quotes may hold spaces and the escapes \n \r \t \" \\. Relative paths are
// relative to the folder the fake lies in. Empty lines and lines starting with # are skipped.
//
//   append-args FILE      appends the arguments, joined by spaces, and a newline to FILE
//   append-last FILE      appends the last argument (ffmpeg's output file) and a newline to FILE
//   append-pid FILE       appends the process id and a newline to FILE
//   stdout TEXT           writes TEXT to standard output (no newline is added)
//   stderr TEXT           writes TEXT to standard error
//   write-output TEXT     creates or empties the last argument and writes TEXT into it
//   truncate-output       creates or empties the last argument
//   copy-output FILE      makes the last argument a copy of FILE (bytes no directive can spell)
//   wait-for FILE         waits until FILE exists
//   sleep MS              waits MS milliseconds
//   hang                  waits until it is killed
//   exit N                ends with exit code N
//   crash                 ends by an access violation (SIGSEGV), as a crashing tool does
//   abort                 ends by abort() (SIGABRT; on Windows the C runtime's exit code 3)
//   killed                ends as a process killed from outside does: by SIGKILL (on Windows terminated
//                         with exit code 1, as the task manager and taskkill /F leave it)
//   mark DIR              creates DIR/<process id>
//   unmark DIR            removes DIR/<process id>
//   count DIR FILE        appends the number of entries in DIR and a newline to FILE
//   if-args-contain TEXT  carries out the next directive only when the joined arguments contain TEXT
//   run PROGRAM [WORD...] runs PROGRAM with the WORDs and then the fake's arguments, passing its output
//                         through, and ends with its exit code
//
// Anything it cannot do (no directive file, an unknown directive, a file it cannot write) is reported on
// standard error and ends it with exit code 125, which no test expects by accident.
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr int failureCode = 125;

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "faketool: %s\n", message.c_str());
    std::fflush(stderr);
    std::exit(failureCode);
}

#ifdef _WIN32
std::wstring widen(const std::string &text)
{
    if (text.empty())
        return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), size);
    return wide;
}

std::string narrow(const std::wstring &wide)
{
    if (wide.empty())
        return std::string();
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}
#endif

// Paths in the directives and arguments are UTF-8 on both systems.
fs::path pathOf(const std::string &utf8)
{
#ifdef _WIN32
    return fs::path(widen(utf8));
#else
    return fs::path(utf8);
#endif
}

std::FILE *openFile(const fs::path &path, const char *mode)
{
#ifdef _WIN32
    return _wfopen(path.c_str(), widen(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// The fake's own path: Windows starts it under whatever name, Linux copies rather than links it.
fs::path ownPath(const char *argv0)
{
#ifdef _WIN32
    (void)argv0;
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    buffer.resize(length);
    return fs::path(buffer);
#else
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::absolute(argv0) : self;
#endif
}

std::vector<std::string> arguments(int argc, char **argv)
{
    std::vector<std::string> result;
#ifdef _WIN32
    // The ANSI argv would lose every character outside the system code page (Persian file names).
    (void)argc;
    (void)argv;
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i)
        result.push_back(narrow(wide[i]));
    LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i)
        result.emplace_back(argv[i]);
#endif
    return result;
}

long processId()
{
#ifdef _WIN32
    return long(GetCurrentProcessId());
#else
    return long(getpid());
#endif
}

std::vector<std::string> words(const std::string &line, int number)
{
    std::vector<std::string> result;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\' || i == line.size()) {
                    word += c;
                    continue;
                }
                const char e = line[i++];
                switch (e) {
                case 'n':
                    word += '\n';
                    break;
                case 'r':
                    word += '\r';
                    break;
                case 't':
                    word += '\t';
                    break;
                default:
                    word += e;
                    break;
                }
            }
            if (!closed)
                fail("line " + std::to_string(number) + ": unclosed quote");
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                word += line[i++];
        }
        result.push_back(word);
    }
    return result;
}

void appendTo(const fs::path &file, const std::string &text)
{
#ifdef _WIN32
    // The C library's append mode seeks to the end before each write, and two fakes running at once could
    // both write at the same place; a handle that may only append writes at the end in one step.
    const HANDLE out =
        CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        fail("cannot append to " + file.u8string());
    DWORD written = 0;
    const bool whole = WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                       written == text.size();
    CloseHandle(out);
    if (!whole)
        fail("cannot append to " + file.u8string());
#else
    // Opened for appending, each write lands at the end, whoever else appends at the same time.
    std::FILE *out = openFile(file, "ab");
    if (!out)
        fail("cannot append to " + file.u8string());
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
#endif
}

void writeFile(const fs::path &file, const std::string &text)
{
    std::FILE *out = openFile(file, "wb");
    if (!out)
        fail("cannot write " + file.u8string());
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

std::string readFile(const fs::path &file)
{
    std::FILE *in = openFile(file, "rb");
    if (!in)
        fail("cannot read " + file.u8string());
    std::string text;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        text.append(buffer, n);
    std::fclose(in);
    return text;
}

void writeStream(std::FILE *stream, const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    // The reader may be waiting for this text while the fake goes on to hang.
    std::fflush(stream);
}

void sleepMs(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

[[noreturn]] void hang()
{
    for (;;)
        sleepMs(60000);
}

void noCoreDump()
{
#ifndef _WIN32
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
#endif
}

[[noreturn]] void crash()
{
    noCoreDump();
#ifdef _WIN32
    // A real access violation that ends the process with its code, as an unhandled one does, but without
    // the error report Windows would show or the debugger Wine would start and let print into our output.
    SetUnhandledExceptionFilter([](EXCEPTION_POINTERS *) -> LONG { return EXCEPTION_EXECUTE_HANDLER; });
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
#else
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
#endif
    std::_Exit(failureCode);
}

[[noreturn]] void killed()
{
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), 1);
#else
    noCoreDump();
    std::raise(SIGKILL);
#endif
    std::_Exit(failureCode);
}

[[noreturn]] void abortNow()
{
    noCoreDump();
    std::abort();
}

#ifdef _WIN32
// The quoting CommandLineToArgvW and the C runtime undo.
std::wstring quoted(const std::wstring &argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring result = L"\"";
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == argument.size()) {
            result.append(backslashes * 2, L'\\');
            break;
        }
        if (argument[i] == L'"')
            result.append(backslashes * 2 + 1, L'\\');
        else
            result.append(backslashes, L'\\');
        result += argument[i];
    }
    return result + L"\"";
}
#endif

[[noreturn]] void run(const std::string &program, const std::vector<std::string> &args)
{
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef _WIN32
    std::wstring commandLine = quoted(widen(program));
    for (const std::string &arg : args)
        commandLine += L" " + quoted(widen(arg));
    // The program dies with the fake: a test that kills the fake must not leave the real tool running.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(widen(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &process))
        fail("cannot run " + program);
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = failureCode;
    GetExitCodeProcess(process.hProcess, &code);
    std::exit(int(code));
#else
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    fail("cannot run " + program);
#endif
}

std::string joined(const std::vector<std::string> &args)
{
    std::string result;
    for (const std::string &arg : args)
        result += (result.empty() ? "" : " ") + arg;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
    // A crash is part of the act: no error dialog may wait for a click that never comes.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const std::vector<std::string> args = arguments(argc, argv);
    const fs::path self = ownPath(argv[0]);
    const fs::path folder = self.parent_path();
    std::string extension = self.extension().u8string();
    for (char &c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    fs::path directivesPath = self;
    if (extension == ".exe")
        directivesPath.replace_extension(".fake");
    else
        directivesPath += ".fake";

    const std::string text = readFile(directivesPath);

    auto resolve = [&](const std::string &path) {
        const fs::path p = pathOf(path);
        return p.is_absolute() ? p : folder / p;
    };
    const std::string last = args.empty() ? std::string() : args.back();
    const std::string pid = std::to_string(processId());

    bool skipNext = false;
    size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> w = words(line, number);
        if (w.empty() || w[0][0] == '#')
            continue;
        if (skipNext) {
            skipNext = false;
            continue;
        }
        const std::string &what = w[0];
        auto want = [&](size_t count) {
            if (w.size() != count + 1)
                fail("line " + std::to_string(number) + ": " + what + " takes " + std::to_string(count) +
                     " word(s)");
        };
        if (what == "append-args") {
            want(1);
            appendTo(resolve(w[1]), joined(args) + "\n");
        } else if (what == "append-last") {
            want(1);
            appendTo(resolve(w[1]), last + "\n");
        } else if (what == "append-pid") {
            want(1);
            appendTo(resolve(w[1]), pid + "\n");
        } else if (what == "stdout") {
            want(1);
            writeStream(stdout, w[1]);
        } else if (what == "stderr") {
            want(1);
            writeStream(stderr, w[1]);
        } else if (what == "write-output" || what == "truncate-output") {
            want(what == "write-output" ? 1 : 0);
            if (args.empty())
                fail(what + " without arguments");
            writeFile(resolve(last), what == "write-output" ? w[1] : std::string());
        } else if (what == "copy-output") {
            want(1);
            if (args.empty())
                fail(what + " without arguments");
            // Not fs::copy_file: MinGW's takes every two files for one (Windows reports no inode numbers) and
            // so refuses to overwrite any.
            writeFile(resolve(last), readFile(resolve(w[1])));
        } else if (what == "wait-for") {
            want(1);
            const fs::path file = resolve(w[1]);
            std::error_code error;
            while (!fs::exists(file, error))
                sleepMs(20);
        } else if (what == "sleep") {
            want(1);
            sleepMs(std::atol(w[1].c_str()));
        } else if (what == "hang") {
            want(0);
            hang();
        } else if (what == "exit") {
            want(1);
            std::exit(std::atoi(w[1].c_str()));
        } else if (what == "crash") {
            want(0);
            crash();
        } else if (what == "killed") {
            want(0);
            killed();
        } else if (what == "abort") {
            want(0);
            abortNow();
        } else if (what == "mark") {
            want(1);
            writeFile(resolve(w[1]) / pathOf(pid), std::string());
        } else if (what == "unmark") {
            want(1);
            std::error_code error;
            fs::remove(resolve(w[1]) / pathOf(pid), error);
        } else if (what == "count") {
            want(2);
            std::error_code error;
            long count = 0;
            for (fs::directory_iterator it(resolve(w[1]), error), endIt; !error && it != endIt;
                 it.increment(error))
                ++count;
            if (error)
                fail("cannot list " + w[1]);
            appendTo(resolve(w[2]), std::to_string(count) + "\n");
        } else if (what == "if-args-contain") {
            want(1);
            skipNext = joined(args).find(w[1]) == std::string::npos;
        } else if (what == "run") {
            if (w.size() < 2)
                fail("line " + std::to_string(number) + ": run takes a program");
            std::vector<std::string> all(w.begin() + 2, w.end());
            all.insert(all.end(), args.begin(), args.end());
            run(resolve(w[1]).u8string(), all);
        } else {
            fail("line " + std::to_string(number) + ": unknown directive " + what);
        }
    }
    return 0;
}
