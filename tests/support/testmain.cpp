/*
 * Runs each registered test object in one process under one QApplication, in name order because
 * the registry is a sorted map, and exits with 1 if there was any failure, else 0.
 */
#include "support/testsupport.h"

#include <QApplication>
#include <QTest>
#include <map>
#include <memory>
#include <string>

namespace {

std::map<std::string, QObject *(*)()> &registry()
{
    // Built on first use, so registerTest also works before main has begun.
    static std::map<std::string, QObject *(*)()> tests;
    return tests;
}

} // namespace

bool TestSupport::registerTest(const char *name, QObject *(*factory)())
{
    registry()[name] = factory;
    return true;
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int failures = 0;
    for (const auto &entry : registry()) {
        std::unique_ptr<QObject> test(entry.second());
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
