#include <QCoreApplication>

#include "tool.hpp"

int main(int argc, char** argv)
{
    // Serial ports live on threads that Qt started, and Qt needs its
    // application object for them; no event loop runs.
    QCoreApplication application(argc, argv);
    return vx7kcli::run_tool(argc, argv);
}
