// CachedFunc: a remotely callable function bound to the object it runs on (none for creation
// functions), with the parameter types its callers must supply.
//
// Arguments arrive as Values. A call whose arguments do not match the parameters exactly is
// retried once with the arguments converted by the layer's rules; once such a retry worked the
// function converts up front. Failures are logged, never thrown. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/wire/value.h"

namespace VlmNET {

struct CallOutcome {
    enum class Kind { Done, Mismatch, Threw };
    Kind kind = Kind::Done;
    Value result;         // Done: what the function returned (none for void)
    std::string message;  // Mismatch or Threw: why
};

// Runs the function on `target`. Without `convert` every argument must already have its
// parameter's type; with it, arguments are converted where the rules allow.
using Invoker = std::function<CallOutcome(void* target, std::span<const Value> args, bool convert)>;

struct CallSignature {
    std::vector<std::string> parameterTypes;  // type names as the layer writes them
    std::vector<std::string> parameterNames;  // may be empty
    bool takesWholeArray = false;             // one object-array parameter: gets every argument
};

// One name per parameter: the declared names, "arg" + index for parameters declared without one.
std::vector<std::string> ParameterNames(const CallSignature& signature);

class CachedFunc {
public:
    CachedFunc() = default;
    // `targetType` names the target's type in failure reports; `describeTarget`, when set,
    // prefixes the report with the target's identity (such as "TNO #12 ").
    CachedFunc(void* target, std::string targetType, std::string name, int32_t id, CallSignature signature,
               Invoker invoker);

    // The function's result (none for void), or nothing when the call failed (logged).
    // An empty `args` for a function with parameters stands for that many none values.
    std::optional<Value> Execute(std::span<const Value> args) { return ExecuteOn(target_, args); }
    // The same on another target: creation functions are bound to no object and get their
    // call's state (the template, the result slot) this way.
    std::optional<Value> ExecuteOn(void* target, std::span<const Value> args);

    bool valid() const { return static_cast<bool>(invoker_); }
    void* target() const { return target_; }
    const std::string& name() const { return name_; }
    int32_t id() const { return id_; }
    int32_t parameterCount() const { return static_cast<int32_t>(signature_.parameterTypes.size()); }
    const CallSignature& signature() const { return signature_; }
    bool autoCast() const { return autoCast_; }

    std::function<std::string()> describeTarget;

private:
    void LogFailure(const std::string& message, std::span<const Value> args) const;

    void* target_ = nullptr;
    std::string targetType_;
    std::string name_;
    int32_t id_ = 0;
    CallSignature signature_;
    Invoker invoker_;
    bool autoCast_ = false;
};

}  // namespace VlmNET
