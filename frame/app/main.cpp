#include "app.hpp"

int main()
{
    app::start_app();
}
