#include "tellwire/port.hpp"

namespace tellwire {

Port::~Port() = default;

std::string Port::read_line()
{
    return read_until("\n");
}

std::string Port::cut_short() const
{
    return {};
}

}  // namespace tellwire
