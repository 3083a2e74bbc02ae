// backend-load: a load generator for vlm-backend. Starts the back-end as a child process on
// the given cores (taskset), with a board of a million scores loaded beforehand, then drives
// it with many concurrent clients, each with its own session and keep-alive connection,
// speaking the real protocol (token, authorize, the encrypted envelope). Reports requests per
// second, p50/p99 latency and refusals for each scenario; optionally with stalled connections
// held open beside the real clients.
//
//   backend-load [--cpus LIST] [--clients N] [--seconds S] [--scores N] [--stalled N]
//                [--scenario NAME]... [--program PATH] [--db LOCATION] [--instances N]
//
// --db names the database (an empty PostgreSQL database by URL; default: an SQLite file made
// for the run); --instances starts that many back-ends on it, the clients spread over them.
//
// Scenarios: register, login, score, top10, mixed (0.5 % register, 1.5 % login, 18 % score,
// 80 % top10; default: all five). The generator runs on
// the cores not given to the back-end when there are any.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backend/game_database.h"
#include "backend/leaderboard_store.h"
#include "backend/password_hash.h"
#include "platform/http_transport.h"
#include "platform/protocol/json_text.h"
#include "platform/velmora_encryption.h"
#include "platform/velmora_form.h"
#include "platform/velmora_server_info.h"

extern char** environ;

namespace {

constexpr const char* kAppId = "bench-app";
constexpr const char* kAppSecret = "bench-secret-0123456789";
constexpr const char* kRefused = R"({"success":false,"message":"Invalid request"})";
constexpr const char* kPassword = "5f4dcc3b5aa765d61d8327deb882cf99";

using Clock = std::chrono::steady_clock;

struct Options {
    std::string cpus = "0";
    int clients = 16;
    double seconds = 5;
    std::int64_t scores = 1'000'000;
    int stalled = 0;
    std::vector<std::string> scenarios;
    std::string program;
    std::string db;
    int instances = 1;
};

// One keep-alive HTTP/1.1 connection to the back-end, reopened when the server closes it.
class Connection {
public:
    explicit Connection(int port) : port_(port) {}
    ~Connection() { Close(); }

    // The body of the answer to a POST of `body` to `path`; empty on a transport failure.
    std::string Post(const std::string& path, const std::string& body) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (fd_ < 0 && !Open()) return {};
            std::string request = "POST /" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body;
            std::string answer;
            if (SendAll(request) && ReadAnswer(answer)) return answer;
            Close();
        }
        return {};
    }

private:
    bool Open() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            Close();
            return false;
        }
        buffer_.clear();
        return true;
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool SendAll(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    bool ReadAnswer(std::string& body) {
        auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            std::size_t end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t at = buffer_.find("Content-Length: ");
                if (at == std::string::npos || at > end) at = buffer_.find("content-length: ");
                std::size_t length = at == std::string::npos || at > end ? 0 : std::stoul(buffer_.substr(at + 16));
                if (buffer_.size() >= end + 4 + length) {
                    body = buffer_.substr(end + 4, length);
                    bool close = buffer_.substr(0, end).find("Connection: close") != std::string::npos;
                    buffer_.erase(0, end + 4 + length);
                    if (close) Close();
                    return true;
                }
            }
            pollfd fd{fd_, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0) continue;
            char chunk[16384];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        return false;
    }

    int port_;
    int fd_ = -1;
    std::string buffer_;
};

// A client of the platform protocol with its own session.
class Client {
public:
    explicit Client(int port) : connection_(port), encryption_([](Velmora::LogLevel, std::string_view) {}) {}

    bool Handshake() {
        auto token = Velmora::ParseJsonObject(
            connection_.Post("server.php", Velmora::UrlEncodeFields({{"action", "token"}, {"version", Velmora::kClientVersion}})));
        if (!token) return false;
        std::string tokenField = Velmora::MemberText(*token, "token").value_or("");
        encryption_.LoadRSA(tokenField, Velmora::MemberText(*token, "xml").value_or(""));
        tokenField_ = tokenField;
        std::string answer = connection_.Post(
            "server.php", Velmora::UrlEncodeFields({{"action", "authorize"},
                                                    {"token", tokenField},
                                                    {"app", encryption_.EncryptRSA(kAppId)},
                                                    {"secret", encryption_.EncryptRSA(kAppSecret)},
                                                    {"key", encryption_.EncryptRSA(encryption_.Key())},
                                                    {"iv", encryption_.EncryptRSA(encryption_.IV())}}));
        return answer.find("\"success\":true") != std::string::npos;
    }

    // The decrypted answer to an enveloped action; empty on a transport failure, the refused
    // answer as it is.
    std::string Call(const std::string& path, const std::string& action,
                     const std::vector<std::pair<std::string, std::string>>& fields) {
        Velmora::VelmoraForm form(kAppId, kAppSecret, ++sigTime_);
        form.AddField("action", action);
        for (const auto& [name, value] : fields) form.AddField(name, value);
        nlohmann::ordered_json data = nlohmann::ordered_json::object();
        for (const auto& [name, value] : form.fields()) data[name] = value;
        std::string answer = connection_.Post(
            path, Velmora::UrlEncodeFields({{"token", Velmora::Base64Encode(encryption_.Token())},
                                            {"data", encryption_.EncryptAES(data.dump())}}));
        if (answer.empty() || answer == kRefused) return answer;
        Velmora::VelmoraServerInfo info;
        info.responseEncrypted = true;
        return encryption_.DecryptResponse(answer, &info);
    }

private:
    Connection connection_;
    Velmora::VelmoraEncryption encryption_;
    std::string tokenField_;
    Velmora::Ticks sigTime_ = 638'000'000'000'000'000;
};

bool Succeeded(const std::string& answer) { return answer.find("\"success\":true") != std::string::npos; }

// The back-end as a child process on the given cores.
class Backend {
public:
    Backend(const Options& options, const std::string& db, const std::string& key) {
        std::vector<std::string> args = {"taskset", "-c", options.cpus, options.program, "--port", "0", "--db", db,
                                         "--key", key};
        if (backend::IsServerLocation(db)) args.insert(args.end(), {"--files", key + "-files"});
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {std::string("VELMORA_APP_ID=") + kAppId,
                                        std::string("VELMORA_APP_SECRET=") + kAppSecret};
        std::vector<char*> envp;
        for (std::string& entry : env) envp.push_back(entry.data());
        for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
        envp.push_back(nullptr);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            ::execvpe(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string text;
        auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline && text.find('\n') == std::string::npos) {
            pollfd fd{out[0], POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0) continue;
            char buffer[256];
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        std::size_t slash = text.rfind('/');
        std::size_t colon = text.rfind(':', slash);
        if (slash != std::string::npos && colon != std::string::npos) port_ = std::atoi(text.c_str() + colon + 1);
    }
    ~Backend() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 1000 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// Connections that send a header line now and then and never finish a request; reopened
// when the server cuts them off, so `count` are open all along.
class StalledConnections {
public:
    StalledConnections(int port, int count) : port_(port) {
        if (count == 0) return;
        fds_.assign(static_cast<std::size_t>(count), -1);
        thread_ = std::thread([this] {
            while (!stop_) {
                for (int& fd : fds_) {
                    char byte;
                    if (fd >= 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0) {
                        ::close(fd);
                        fd = -1;
                    }
                    if (fd < 0) fd = Open();
                    if (fd >= 0) ::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~StalledConnections() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : fds_) {
            if (fd >= 0) ::close(fd);
        }
    }

private:
    int Open() const {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::send(fd, "POST /server.php HTTP/1.1\r\n", 27, MSG_NOSIGNAL) <= 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    int port_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Result {
    std::vector<double> latencies;  // milliseconds
    std::int64_t refusals = 0;      // refused or failed answers
    std::int64_t errors = 0;        // transport failures
};

// What one request of a scenario is: path, action and fields; `n` counts the client's requests.
struct Step {
    std::string path;
    std::string action;
    std::vector<std::pair<std::string, std::string>> fields;
};

Step NextStep(const std::string& scenario, int client, std::int64_t n, std::mt19937& random) {
    std::string kind = scenario;
    if (scenario == "mixed") {
        // A game's day: boards are read far more than scores are sent, and logins are rare.
        int roll = static_cast<int>(random() % 1000);
        kind = roll < 5 ? "register" : roll < 20 ? "login" : roll < 200 ? "score" : "top10";
    }
    std::string self = "bench" + std::to_string(client);
    if (kind == "register") {
        std::string name = "r" + std::to_string(client) + "x" + std::to_string(n) + "y" + std::to_string(random() % 1000000);
        return {"users.php", "create", {{"Username", name}, {"Email", name + "@example.org"}, {"Password", kPassword}}};
    }
    if (kind == "login") return {"users.php", "login", {{"Username", self}, {"Password", kPassword}}};
    if (kind == "score") {
        return {"leaderboards.php", "score", {{"IdLeaderboard", "bench"}, {"Score", std::to_string(random() % 100000)}}};
    }
    return {"leaderboards.php", "highscore", {{"IdLeaderboard", "kills"}, {"Limit", "10"}, {"Page", "1"}}};
}

Result RunScenario(const Options& options, const std::vector<int>& ports, const std::string& scenario,
                   int stalledCount) {
    int port = ports.front();
    std::vector<Result> results(static_cast<std::size_t>(options.clients));
    std::vector<std::unique_ptr<Client>> clients;
    // Sessions and logins first, outside the measured time.
    for (int c = 0; c < options.clients; ++c) {
        auto client = std::make_unique<Client>(ports[clients.size() % ports.size()]);
        if (!client->Handshake()) {
            std::fprintf(stderr, "backend-load: a handshake failed\n");
            return {};
        }
        std::string self = "bench" + std::to_string(c);
        client->Call("users.php", "create", {{"Username", self}, {"Email", self + "@example.org"}, {"Password", kPassword}});
        if (!Succeeded(client->Call("users.php", "login", {{"Username", self}, {"Password", kPassword}}))) {
            std::fprintf(stderr, "backend-load: a login failed\n");
        }
        clients.push_back(std::move(client));
    }
    StalledConnections stalled(port, stalledCount);
    std::this_thread::sleep_for(std::chrono::milliseconds(stalledCount > 0 ? 500 : 0));
    auto deadline = Clock::now() + std::chrono::duration<double>(options.seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < options.clients; ++c) {
        threads.emplace_back([&, c] {
            std::mt19937 random(static_cast<unsigned>(c * 7919 + 1));
            Result& mine = results[static_cast<std::size_t>(c)];
            for (std::int64_t n = 0; Clock::now() < deadline; ++n) {
                Step step = NextStep(scenario, c, n, random);
                auto start = Clock::now();
                std::string answer = clients[static_cast<std::size_t>(c)]->Call(step.path, step.action, step.fields);
                mine.latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                if (answer.empty()) {
                    ++mine.errors;
                } else if (!Succeeded(answer) && answer.front() != '[') {
                    ++mine.refusals;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    Result all;
    for (Result& r : results) {
        all.latencies.insert(all.latencies.end(), r.latencies.begin(), r.latencies.end());
        all.refusals += r.refusals;
        all.errors += r.errors;
    }
    return all;
}

double Percentile(std::vector<double>& values, double p) {
    if (values.empty()) return 0;
    std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

// The cores of `list` ("0", "0-1", "0,2"), for running the generator beside them.
std::set<int> ParseCpus(const std::string& list) {
    std::set<int> cpus;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t comma = std::min(list.find(',', start), list.size());
        std::string part = list.substr(start, comma - start);
        std::size_t dash = part.find('-');
        int first = std::atoi(part.c_str());
        int last = dash == std::string::npos ? first : std::atoi(part.c_str() + dash + 1);
        for (int cpu = first; cpu <= last; ++cpu) cpus.insert(cpu);
        start = comma + 1;
    }
    return cpus;
}

void PinBeside(const std::set<int>& backendCpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int others = 0;
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    for (int cpu = 0; cpu < cores; ++cpu) {
        if (!backendCpus.contains(cpu)) {
            CPU_SET(cpu, &set);
            ++others;
        }
    }
    if (others > 0) ::sched_setaffinity(0, sizeof set, &set);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: backend-load [--cpus LIST] [--clients N] [--seconds S] [--scores N] [--stalled N]\n"
                 "                    [--scenario register|login|score|top10|mixed]... [--program PATH]\n"
                 "                    [--db LOCATION] [--instances N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    options.program = (std::filesystem::path(argv[0]).parent_path() / "vlm-backend").string();
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (i + 1 >= argc) return Usage();
        std::string value = argv[++i];
        if (name == "--cpus") options.cpus = value;
        else if (name == "--clients") options.clients = std::max(1, std::atoi(value.c_str()));
        else if (name == "--seconds") options.seconds = std::max(0.5, std::atof(value.c_str()));
        else if (name == "--scores") options.scores = std::max<std::int64_t>(0, std::atoll(value.c_str()));
        else if (name == "--stalled") options.stalled = std::max(0, std::atoi(value.c_str()));
        else if (name == "--scenario") options.scenarios.push_back(value);
        else if (name == "--program") options.program = value;
        else if (name == "--db") options.db = value;
        else if (name == "--instances") options.instances = std::clamp(std::atoi(value.c_str()), 1, 16);
        else return Usage();
    }
    if (options.scenarios.empty()) options.scenarios = {"register", "login", "score", "top10", "mixed"};

    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("backend-load-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string db = options.db.empty() ? (dir / "load.db").string() : options.db;
    std::string key = (dir / "key.pem").string();
    {
        std::fprintf(stderr, "backend-load: loading %lld scores...\n", static_cast<long long>(options.scores));
        backend::GameDatabase database(db);
        backend::LeaderboardStore boards(database);
        std::int64_t board = boards.Resolve("kills", true)->id;
        std::mt19937_64 random(42);
        std::vector<backend::ScoreRow> rows;
        for (std::int64_t i = 0; i < options.scores; ++i) {
            rows.push_back({0, static_cast<std::int64_t>(1 + random() % 100'000), static_cast<double>(random() % 1'000'000)});
        }
        boards.AddScores(board, rows, 1'800'000'000);
        database.With([](backend::Database& d) { d.Execute("ANALYZE"); });
    }
    // The baseline of registration and login: one hash at the back-end's settings, here.
    double hashMs = 0;
    {
        auto start = Clock::now();
        for (int i = 0; i < 10; ++i) (void)backend::HashPassword(kPassword);
        hashMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / 10;
    }
    int status = 0;
    {
        std::vector<std::unique_ptr<Backend>> instances;
        std::vector<int> ports;
        for (int i = 0; i < options.instances; ++i) {
            instances.push_back(std::make_unique<Backend>(options, db, key));
            ports.push_back(instances.back()->port());
        }
        if (std::count(ports.begin(), ports.end(), 0) > 0) {
            std::fprintf(stderr, "backend-load: %s did not start\n", options.program.c_str());
            status = 1;
        } else {
            PinBeside(ParseCpus(options.cpus));
            std::printf("%d back-end(s) on %s, ", options.instances,
                        backend::IsServerLocation(db) ? "PostgreSQL" : "SQLite");
            std::printf("back-end on cores %s, %d clients, %.1f s each, %lld scores on the board, %d stalled connections\n",
                        options.cpus.c_str(), options.clients, options.seconds,
                        static_cast<long long>(options.scores), options.stalled);
            std::printf("%-16s %10s %9s %9s %9s %7s\n", "scenario", "req/s", "p50 ms", "p99 ms", "refused", "errors");
            for (const std::string& scenario : options.scenarios) {
                // With stalled connections, each scenario runs first without them: the baseline.
                for (int stalledCount : {0, options.stalled}) {
                                    Result result = RunScenario(options, ports, scenario, stalledCount);
                    double rate = static_cast<double>(result.latencies.size()) / options.seconds;
                    double p50 = Percentile(result.latencies, 0.50);
                    double p99 = Percentile(result.latencies, 0.99);
                    std::string name = scenario + (stalledCount > 0 ? "+stalled" : "");
                    std::printf("%-16s %10.0f %9.2f %9.2f %9lld %7lld\n", name.c_str(), rate, p50, p99,
                                static_cast<long long>(result.refusals), static_cast<long long>(result.errors));
                    std::fflush(stdout);
                    if (options.stalled == 0) break;
                }
            }
            std::size_t cores = ParseCpus(options.cpus).size();
            std::printf("baseline: one password hash (Argon2id at the back-end's default) takes %.1f ms here, so "
                        "%zu core(s) bound registration and login at %.0f/s\n",
                        hashMs, cores, 1000.0 * static_cast<double>(cores) / hashMs);
        }
    }
    std::filesystem::remove_all(dir);
    return status;
}
