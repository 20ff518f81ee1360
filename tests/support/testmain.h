#pragma once

#include <QApplication>
#include <QTest>

// A widget test's main: the offscreen platform unless the caller chose one, so that the tests need no
// display and a single test function can still be run by name from the command line.
#define ZORV_WIDGET_TEST_MAIN(Class)                                                                         \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                  \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                         \
        QApplication app(argc, argv);                                                                        \
        Class test;                                                                                          \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
