// SPDX-License-Identifier: Apache-2.0
#include "network_address.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "cellgate/network_port.hpp"
#include "tellwire/errors.hpp"

namespace cellgate {
namespace {

constexpr std::string_view RFC2217 = "rfc2217://";
constexpr std::string_view RAW = "socket://";

[[noreturn]] void refuse(const std::string& name, const std::string& why)
{
    throw tellwire::PortError("cannot open port " + name + ": " + why);
}

bool is_port_number(std::string_view text)
{
    unsigned value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc{} && stop == text.data() + text.size() && value >= 1 &&
           value <= 65535 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool is_network_port(std::string_view name)
{
    return name.starts_with(RFC2217) || name.starts_with(RAW);
}

void check_network_port(const std::string& name)
{
    if (!is_network_port(name))
        refuse(name, "a network port is given as rfc2217://HOST:PORT or socket://HOST:PORT");
    parse_network_address(name);
}

std::string NetworkAddress::where() const
{
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + " port " + port;
}

NetworkAddress parse_network_address(const std::string& name)
{
    NetworkAddress address;
    std::string_view rest = name;
    if (rest.starts_with(RFC2217)) {
        address.mode = NetworkAddress::Mode::Rfc2217;
        rest.remove_prefix(RFC2217.size());
    } else {
        rest.remove_prefix(RAW.size());
    }
    const std::string form = "give it as " +
                             std::string(address.mode == NetworkAddress::Mode::Rfc2217 ? RFC2217 : RAW) +
                             "HOST:PORT";
    if (rest.find('@') != std::string_view::npos)
        refuse(name, "a user or password in a port's name is not taken, since the name is kept in the service "
                     "history and shown in traces: " + form);
    if (const std::size_t extra = rest.find_first_of("/?#"); extra != std::string_view::npos)
        refuse(name, "nothing may follow the port number: " + form);
    std::string_view host;
    std::string_view port;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            refuse(name, "an IPv6 address in brackets needs a port after it: " + form);
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
    } else {
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos)
            refuse(name, "no port number: " + form);
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (host.find(':') != std::string_view::npos)
            refuse(name, "an IPv6 address goes in brackets ([::1]): " + form);
    }
    if (host.empty())
        refuse(name, "no host: " + form);
    if (!is_port_number(port))
        refuse(name, "the port must be a number from 1 to 65535: " + form);
    address.host = host;
    address.port = port;
    return address;
}

}  // namespace cellgate
