#include <QApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Every test executable runs with a QApplication so widgets, timers and
// queued calls behave as in the application.
int main(int argc, char **argv)
{
    // Listing tests (CTest discovery) and unit runs need no display.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("solvane-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("io.solvane.app"));
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
