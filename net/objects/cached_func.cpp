/*
 * Runs a function through its invoker and turns the outcome into a result or a logged warning.
 * ExecuteOn is the one path for bound and unbound calls: it fills in omitted arguments, calls, and
 * after a mismatch may call again with conversion on. A successful retry is remembered in
 * autoCast_, which changes how later calls start. What still fails goes to LogFailure.
 */
#include "net/objects/cached_func.h"

#include "net/wire/log.h"
#include "net/wire/serialization.h"

namespace VlmNET {

namespace {

std::string ArgumentTypes(std::span<const Value> args) {
    std::string text;
    for (const Value& a : args) {
        if (!text.empty()) text += ", ";
        text += a.isNone() ? "<null>" : Serialization::TypeToName(Serialization::TypeOf(a));
    }
    return text;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) {
        if (!text.empty()) text += ", ";
        text += n;
    }
    return text;
}

}  // namespace

std::vector<std::string> ParameterNames(const CallSignature& signature) {
    std::vector<std::string> names;
    for (size_t i = 0; i < signature.parameterTypes.size(); ++i) {
        // The name list may be shorter than the type list: with two types and the single name
        // "damage" the result is "damage", "arg1".
        names.push_back(i < signature.parameterNames.size() ? signature.parameterNames[i] : "arg" + std::to_string(i));
    }
    return names;
}

CachedFunc::CachedFunc(void* target, std::string targetType, std::string name, int32_t id,
                       CallSignature signature, Invoker invoker)
    : target_(target),
      targetType_(std::move(targetType)),
      name_(std::move(name)),
      id_(id),
      signature_(std::move(signature)),
      invoker_(std::move(invoker)) {}

std::optional<Value> CachedFunc::ExecuteOn(void* target, std::span<const Value> args) {
    // A default-constructed function has no invoker and yields nothing, without a warning.
    if (!invoker_) return std::nullopt;
    // Declared outside the block because args becomes a view of it and must stay valid through
    // both calls and the report.
    std::vector<Value> blanks;
    // A whole-array function is left out, since an empty list is already a complete argument for
    // it.
    if (args.empty() && parameterCount() > 0 && !signature_.takesWholeArray) {
        blanks.resize(static_cast<size_t>(parameterCount()));
        args = blanks;
    }
    CallOutcome outcome = invoker_(target, args, autoCast_);
    // Conversion changes types, not the number of arguments, so a wrong count is not retried.
    if (outcome.kind == CallOutcome::Kind::Mismatch && !autoCast_ &&
        (signature_.takesWholeArray || static_cast<int32_t>(args.size()) == parameterCount())) {
        // Only a mismatch is retried: a function that threw has already run once.
        CallOutcome converted = invoker_(target, args, true);
        if (converted.kind == CallOutcome::Kind::Done) {
            autoCast_ = true;
            return std::move(converted.result);
        }
        // A throw in the retry is the failure worth reporting because the function was entered; a
        // second mismatch keeps the first message.
        if (converted.kind == CallOutcome::Kind::Threw) outcome = std::move(converted);
    }
    if (outcome.kind == CallOutcome::Kind::Done) return std::move(outcome.result);
    LogFailure(outcome.message, args);
    return std::nullopt;
}

void CachedFunc::LogFailure(const std::string& message, std::span<const Value> args) const {
    std::string text = "Failed to call ";
    if (describeTarget) text += describeTarget();
    if (!name_.empty()) {
        // This tests the bound target, not the one given to ExecuteOn, so an unbound creation
        // function is reported by name alone.
        text += target_ ? "function " + targetType_ + "." + name_ : "function " + name_;
    } else {
        text += "function #" + std::to_string(id_) + " on " + (targetType_.empty() ? "<null>" : targetType_);
    }
    text += ": " + message + "\n";
    const std::string expected = Joined(signature_.parameterTypes), received = ArgumentTypes(args);
    // The type lists are left out when they agree, as when a function with matching arguments
    // threw.
    if (expected != received) text += "  Expected args: " + expected + "\n  Received args: " + received + "\n\n";
    text += "\n";
    Log::Warning(text);
}

}  // namespace VlmNET
