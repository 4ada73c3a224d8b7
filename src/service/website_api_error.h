#pragma once

#include <stdexcept>

namespace murmex::service
{

// A failure of a web-service call, with a message written for the user and shown unchanged.
class WebsiteAPIError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A response member whose JSON type cannot be read as the record field it fills.
class ResponseConversionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace murmex::service
