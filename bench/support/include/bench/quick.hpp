// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string_view>

namespace bench {

// Every benchmark takes --quick: fewer samples and smaller jobs, so that a
// whole table takes under a minute; the rows say what they ran.
inline bool quick_run(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--quick")
            return true;
    }
    return false;
}

}  // namespace bench
