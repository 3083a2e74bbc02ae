// vlm-backend: the local back-end service of the platform protocol.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>

#include "backend/backend_options.h"
#include "backend/data_services.h"
#include "backend/http_server.h"
#include "backend/platform_service.h"
#include "backend/server_key.h"
#include "backend/session_store.h"

namespace {

void LogLine(std::string_view line) {
    // One lock for all callers, since both the platform service and the data services log through
    // this function. It keeps lines from different threads from mixing.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cerr << "[vlm-backend] " << line << std::endl;
}

int Serve(const backend::BackendOptions& options, const backend::DataServiceOptions& data) {
    // Each object here uses ones built before it, and destruction runs in reverse, so the server
    // goes away before the services and the store it relies on.
    backend::ServerKey key = backend::ServerKey::LoadOrCreate(options.keyPath);
    backend::SessionStore store(options.dbPath, key.storageKey());
    backend::PlatformService service(options.service, key, store, Velmora::UtcNowTicks, LogLine);
    backend::DataServices dataServices(options.dbPath, store, data, LogLine);
    dataServices.RegisterWith(service);
    backend::HttpServer server(service, {options.maxBodyBytes, options.tlsCert, options.tlsKey});
    // The returned port is used from here on, because with --port 0 the real number is known only
    // after binding.
    int port = server.Bind(options.host, options.port);
    bool tls = !options.tlsCert.empty();
    bool bracket = options.host.find(':') != std::string::npos;
    std::string address = std::string(tls ? "https://" : "http://") +
                          (bracket ? "[" + options.host + "]" : options.host) + ":" + std::to_string(port) + "/";
    backend::SocialServices& social = dataServices.social();
    // A configured public URL wins; the bound address is only the fallback, so this has to wait
    // for Bind.
    if (social.publicUrl().empty()) social.SetPublicUrl(address);
    server.ServeFiles("/files/", [&social](const std::string& name) { return social.FileContent(name); });

    // SIGINT and SIGTERM stop the server; they are taken by one thread so the HTTP workers
    // never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before the waiter and the server's threads start, since new threads inherit the
    // mask and sigwait needs its signals blocked.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread signalWaiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.Stop();
    });

    // Printed once the signals are handled, so a parent process that waits for this line can send
    // SIGTERM straight away and get an orderly stop.
    std::cout << "vlm-backend listening on " << address << std::endl;
    bool served = server.Run();
    // If Run ended without a signal, the waiter is still blocked in sigwait and join would hang.
    // This SIGTERM wakes it, and being blocked it doesn't kill the process.
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    signalWaiter.join();
    LogLine("stopped");
    return served ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // A user command without its NAME is refused before anything opens, and so creates, the
    // database.
    if (args.size() >= 2 && args[0] == "user" && (args[1] == "ban" || args[1] == "unban") &&
        (args.size() < 3 || args[2].starts_with("--"))) {
        std::cerr << "vlm-backend: user " << args[1] << " needs the NAME of the user\n\n"
                  << backend::DataServiceUsage();
        return 2;
    }
    try {
        // An admin command returns its exit code and ends the program here; an empty result means
        // the arguments weren't such a command, and startup goes on.
        if (auto code = backend::RunSocialAdminCommand(args, std::cout, std::cerr)) return *code;
        if (auto code = backend::RunAdminCommand(args, std::cout, std::cerr)) return *code;
    } catch (const std::exception& e) {
        std::cerr << "vlm-backend: " << e.what() << "\n";
        return 1;
    }
    backend::DataServiceOptions data;
    std::string gameRules = backend::DefaultGameRulesPath();
    auto error = backend::ExtractDataServiceOptions(args, data);
    // The first error skips the remaining steps and is the one reported. Exit code 2 marks bad
    // usage, 1 a failure while running.
    if (!error) error = backend::ExtractSocialOptions(args, data.social);
    if (!error) error = backend::ExtractGameRulesOption(args, gameRules);
    if (error) {
        std::cerr << "vlm-backend: " << *error << "\n\n" << backend::BackendUsage() << backend::DataServiceUsage()
                  << backend::SocialUsage();
        return 2;
    }
    backend::ParsedOptions parsed = backend::ParseBackendOptions(args, std::getenv);
    if (!parsed.options) {
        std::cerr << "vlm-backend: " << parsed.error << "\n\n" << backend::BackendUsage()
                  << backend::DataServiceUsage();
        return 2;
    }
    // Checked before the game rules are loaded, so help works without a readable rules file.
    if (parsed.options->help) {
        std::cout << backend::BackendUsage() << backend::DataServiceUsage() << backend::SocialUsage();
        return 0;
    }
    try {
        backend::UseGameRules(data, std::make_shared<const backend::GameRules>(backend::LoadGameRules(gameRules)));
    } catch (const backend::GameRulesError& e) {
        std::cerr << "vlm-backend: game rules " << e.what() << "\n";
        return 1;
    }
    try {
        return Serve(*parsed.options, data);
    } catch (const std::exception& e) {
        std::cerr << "vlm-backend: " << e.what() << "\n";
        return 1;
    }
}
