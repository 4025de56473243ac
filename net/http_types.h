// Plain HTTP value types shared by the transport and the client interface.
#pragma once

#include <string>

namespace tavrik::net {

struct HttpHeader {
    std::string name;
    std::string value;
};

}  // namespace tavrik::net
