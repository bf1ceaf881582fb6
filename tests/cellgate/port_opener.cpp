// SPDX-License-Identifier: Apache-2.0
// A second process for the tests of ports that cannot be had, for what one
// process cannot show about itself: another program holding a port, and a
// user without the right to open it (the test starts this one as that user).
//
//   port_opener PATH          opens PATH; prints "opened", or the PortError's message
//   port_opener --hold PATH   opens PATH, prints "opened" and keeps the port open
//                             until its standard input ends
#include <QCoreApplication>
#include <iostream>
#include <string>

#include "cellgate/serial_port.hpp"
#include "tellwire/errors.hpp"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool hold = argc == 3 && std::string(argv[1]) == "--hold";
    if (argc != 2 && !hold) {
        std::cerr << "usage: port_opener [--hold] PATH\n";
        return 2;
    }
    try {
        auto port = cellgate::init_serial(argv[argc - 1]);
        std::cout << "opened" << std::endl;
        if (hold)
            for (std::string line; std::getline(std::cin, line);) {
            }
    } catch (const tellwire::PortError& error) {
        std::cout << error.what() << std::endl;
    }
    return 0;
}
