// SPDX-License-Identifier: Apache-2.0
#include "frame/qt_runtime.hpp"

#include <QByteArray>
#include <QtGlobal>

namespace frame {

void prepare_qt_runtime()
{
#ifdef _WIN32
    // Qt's regular expressions keep a JIT stack in a thread_local, and Qt
    // matches some on its own (the file names of the plugins it looks for).
    // Built with MinGW, that stack's destructor crashes now and then at the
    // end of the worker thread that made it: under wine, at the end of
    // vx7k's service-history thread, in one run in a few on a loaded
    // machine. Nothing here needs the JIT.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT"))
        qputenv("QT_ENABLE_REGEXP_JIT", QByteArrayLiteral("0"));
#endif
}

}  // namespace frame
