// SPDX-License-Identifier: Apache-2.0
// The main of the tests that open real ports. QSerialPort needs a Qt
// application on the main thread, and any warning Qt prints about a port is
// one a technician would see: it fails the test that caused it.
#include <QCoreApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace {

void fail_on_warning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    ADD_FAILURE() << "Qt said: " << message.toStdString();
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(fail_on_warning);
    return RUN_ALL_TESTS();
}
