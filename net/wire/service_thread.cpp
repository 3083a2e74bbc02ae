#include "net/wire/service_thread.h"

#include <chrono>

#include "net/wire/tools.h"

namespace VlmNET {

void ServiceThread::Start(std::function<void()> loop) {
    Stop();
    stop_ = false;
    thread_ = Tools::CreateThread(std::move(loop));
}

void ServiceThread::Stop(const std::function<void()>& wake) {
    if (!thread_.joinable()) return;
    stop_ = true;
    if (wake) wake();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void RunEveryMillisecond(const ServiceThread& thread, const std::function<void()>& pass) {
    while (!thread.stopping()) {
        pass();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace VlmNET
