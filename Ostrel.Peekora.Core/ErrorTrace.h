#pragma once
// The record of an error report: a level, a time stamp, a message and named facts.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Ostrel.Diagnostics/DateTimeOffset.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/JsonSourceGenerationContext.h"

namespace Ostrel::Peekora::Core {

class ErrorTrace {
  public:
    ErrorTrace(TraceLevel level, Ostrel::Diagnostics::DateTimeOffset timestamp) : Level(level), Timestamp(timestamp) {}

    TraceLevel Level = TraceLevel::Verbose;
    Ostrel::Diagnostics::DateTimeOffset Timestamp;
    std::optional<std::string> Category;
    std::optional<std::string> Message;
    std::optional<std::string> Id;
    std::optional<AnyMap> Values = AnyMap();

    // Members in declared order, each left out when it holds its default.
    nlohmann::ordered_json ToJson() const;
    // Values read back hold their JSON (nlohmann::ordered_json in the std::any).
    static ErrorTrace FromJson(const nlohmann::ordered_json& json);
};

} // namespace Ostrel::Peekora::Core
