// SPDX-License-Identifier: Apache-2.0
// Linux names any thread of its process by its handle.
#include "system_thread_name.hpp"

#include <pthread.h>

namespace frame::detail {

const bool QT_NAMES_STARTED_THREADS = true;

void name_system_thread(const std::string& name)
{
    pthread_setname_np(pthread_self(), name.c_str());
}

}  // namespace frame::detail
