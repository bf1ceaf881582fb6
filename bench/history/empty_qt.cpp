// SPDX-License-Identifier: Apache-2.0
// empty-qt: a program on Qt Core that makes its application object, as vx7k
// does, and ends. Its time beside /bin/true is what loading Qt and starting
// it costs any Qt program on this machine, before any work of its own.
#include <QCoreApplication>

int main(int argc, char** argv)
{
    const QCoreApplication application(argc, argv);
    return 0;
}
