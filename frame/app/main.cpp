#include "app.hpp"

int main()
{
    return app::start_app();
}
