// SPDX-License-Identifier: Apache-2.0
#include "app.hpp"

int main()
{
    return app::start_app();
}
