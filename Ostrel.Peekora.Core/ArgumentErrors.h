#pragma once
// Programming errors thrown to the caller, carrying the offending parameter's name.
#include <stdexcept>
#include <string>

namespace Ostrel::Peekora::Core {

class ArgumentException : public std::invalid_argument {
  public:
    ArgumentException(const std::string& message, std::string paramName)
        : std::invalid_argument(message + " (Parameter '" + paramName + "')"), ParamName(std::move(paramName))
    {
    }
    std::string ParamName;
};

class ArgumentNullException : public ArgumentException {
  public:
    explicit ArgumentNullException(std::string paramName)
        : ArgumentException("Value cannot be null.", std::move(paramName))
    {
    }
};

class ArgumentOutOfRangeException : public ArgumentException {
  public:
    explicit ArgumentOutOfRangeException(
        std::string paramName, const std::string& message = "Specified argument was out of the range of valid values.")
        : ArgumentException(message, std::move(paramName))
    {
    }
};

} // namespace Ostrel::Peekora::Core
