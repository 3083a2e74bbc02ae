/*
 * Holds one process-wide sink behind a mutex that stays locked while the sink runs, so a sink must
 * not log here itself.
 */
#include "net/server/server_log.h"

#include <mutex>

namespace VlmNET::ServerLog {
namespace {

std::mutex gLock;
Sink gSink;

}  // namespace

Sink SetSink(Sink sink) {
    std::lock_guard guard(gLock);
    Sink old = std::move(gSink);
    gSink = std::move(sink);
    return old;
}

void Print(std::string_view line) {
    std::lock_guard guard(gLock);
    if (gSink) gSink(line);
}

}  // namespace VlmNET::ServerLog
