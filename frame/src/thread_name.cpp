// SPDX-License-Identifier: Apache-2.0
#include "frame/thread_name.hpp"

#include <QObject>
#include <QString>
#include <QThread>

#include "system_thread_name.hpp"

namespace frame {

namespace {

constexpr std::string::size_type NAME_LENGTH = 15;  // Linux's, without its NUL

}  // namespace

void name_thread(QThread& thread, const std::string& name)
{
    thread.setObjectName(QString::fromStdString(name.substr(0, NAME_LENGTH)));
    if (detail::QT_NAMES_STARTED_THREADS)
        return;
    // The thread names itself, in started(), which it emits on itself.
    QObject::connect(&thread, &QThread::started, &thread, [name] { name_this_thread(name); },
                     Qt::DirectConnection);
}

void name_this_thread(const std::string& name)
{
    detail::name_system_thread(name.substr(0, NAME_LENGTH));
}

}  // namespace frame
