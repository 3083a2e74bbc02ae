#include "net/wire/log.h"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace VlmNET::Log {
namespace {

// A function-local static is built on first use, so logging also works during the start-up of
// other static objects.
std::mutex& SinkLock() {
    static std::mutex m;
    return m;
}

std::mutex& FileLock() {
    static std::mutex m;
    return m;
}

LogSink& Sink() {
    static LogSink sink;
    return sink;
}

// The sink runs with the lock held, so it must not log to the sink or call SetSink itself: the
// mutex is not recursive.
void Emit(LogLevel level, std::string_view line) {
    std::lock_guard guard(SinkLock());
    if (Sink()) {
        Sink()(level, line);
    } else {
        // A string_view need not end in a zero byte, so the length is passed as the precision.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

std::string& FileFolderSetting() {
    static std::string folder;
    return folder;
}

// Appends under the host's log folder; without one nothing is written, so a program never
// litters the folder it runs in. The host chose this folder itself, so the data-folder access
// rule does not apply. Called under FileLock.
void Append(std::string_view name, std::string_view text) {
    const std::string& folder = FileFolderSetting();
    if (folder.empty()) return;
    std::string line(text);
    line += '\n';
    std::error_code e;
    std::filesystem::create_directories(folder, e);
    std::ofstream(std::filesystem::path(folder) / name, std::ios::app | std::ios::binary) << line;
}

}  // namespace

// Waits for a running sink call to end, so once this returns no thread is still inside the old
// sink.
LogSink SetSink(LogSink sink) {
    std::lock_guard guard(SinkLock());
    LogSink old = std::move(Sink());
    Sink() = std::move(sink);
    return old;
}

void Warning(std::string_view text) {
    Emit(LogLevel::Warning, fmt::format("[VlmNET] {}", text));
}

void Info(std::string_view text) {
    Emit(LogLevel::Info, fmt::format("[VlmNET] {}", text));
}

void Error(std::string_view message, std::string_view stack, bool logInFile) {
    if (message.find("forcibly closed") != std::string_view::npos) return;
    const std::string line = fmt::format("ERROR: {}", message);
    Emit(LogLevel::Error, line);
    if (!logInFile) return;
    std::string entry = fmt::format("[{}] {}", LocalTimestamp(), line);
    if (!stack.empty()) fmt::format_to(std::back_inserter(entry), "\n{}", stack);
    // One lock keeps concurrent writers from interleaving halves of their lines.
    std::lock_guard guard(FileLock());
    Append("VlmNETLog.txt", entry);
    Append("VlmNETErrors.txt", entry);
}

void File(std::string_view text) {
    std::lock_guard guard(FileLock());
    Append("VlmNETLog.txt", text);
}

void SetFileFolder(std::string folder) {
    std::lock_guard guard(FileLock());
    FileFolderSetting() = std::move(folder);
}

std::string LocalTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char out[32];
    std::strftime(out, sizeof out, "%Y/%m/%d %H:%M:%S", &local);
    return out;
}

}  // namespace VlmNET::Log
