// Tools: class-wide helpers of the networking layer — this machine's local and public
// addresses, host text to addresses and endpoints, the access rule that confines every file
// access to the folders of a DataPaths, list files, and number/version formatting that ignores
// the process locale.
//
// The machine's interfaces are read once. File helpers take no locks; callers
// serialise access to the same file. Paths may use '\' or '/'; results use '/'.
#pragma once

#include <asio/ip/address.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace VlmNET {

using IPAddress = asio::ip::address;

struct IPEndPoint {
    IPAddress address;
    uint16_t port = 0;
    bool operator==(const IPEndPoint&) const = default;
    // "1.2.3.4:5" or "[::1]:5".
    std::string ToString() const;
};

struct NetworkInterface {
    std::string name;
    bool isTunnel = false;
    std::vector<IPAddress> unicastAddresses;
};

class BinaryWriter;
class BinaryReader;

// Where a program listens and how it names this machine: each server, client, lobby link and
// port mapper holds its own copy, set before it starts.
struct AddressOptions {
    // The interface TCP listeners bind to (IPv4 "any" by default); its family picks the local
    // address.
    IPAddress listenerInterface = asio::ip::address_v4::any();
    // The address presented as this machine's; unset picks one (Tools::localAddress).
    std::optional<IPAddress> localAddress;
    // Address-echo services asked in turn for the public address (plain-text answer with the
    // caller's address). None by default; read from VLM_ADDRESS_ECHO_URLS (space-separated).
    std::vector<std::string> addressEchoUrls = AddressEchoUrlsFromEnvironment();
    // Time-out of one address-echo request.
    int addressEchoTimeoutMs = 5000;

    static std::vector<std::string> AddressEchoUrlsFromEnvironment();
    bool operator==(const AddressOptions&) const = default;
    // `localAddress` when set, else the machine's address of the listener's family.
    IPAddress LocalAddress() const;
};

// The folders a program's file access is confined to. Each owner of file access (a server's
// file store, an app context, a shell) holds its own copy, set before it starts.
struct DataPaths {
    // The writable data folder; $VLM_DATA_DIR, else the working directory.
    std::string persistentDataPath = PersistentDataPathFromEnvironment();
    // Sub-folder of persistentDataPath for relative names; empty when not used.
    std::string documentsFolder;
    // A platform content folder (such as downloaded add-ons) that is readable beside the data
    // folder; empty when there is none.
    std::string workshopContentPath;

    static std::string PersistentDataPathFromEnvironment();
    bool operator==(const DataPaths&) const = default;
};

class Tools {
  public:
    // ---- Addresses ----
    // Interfaces that are up (or of unknown state) and carry IPv4 or IPv6 addresses. Read once
    // per process and never changed afterwards (a fact about the machine, safe from any thread).
    static const std::vector<NetworkInterface>& networkInterfaces();
    // Valid unicast addresses of those interfaces, last interface first, tunnels last.
    static const std::vector<IPAddress>& localAddresses();
    // The machine's preferred address of one family; loopback when it has none.
    static IPAddress localAddress(bool ipv6 = false);
    // The public address: a global IPv6 address of the machine for an IPv6 local address, else
    // the first address-echo answer of the local family, else the local address. May block on
    // the network for each echo service in turn; keep it off threads that must not wait.
    static IPAddress externalAddress(const AddressOptions& options);

    static bool IsValidAddress(const std::optional<IPAddress>& address);
    static std::optional<IPAddress> ResolveAddress(std::string_view text);
    static std::optional<IPEndPoint> ResolveEndPoint(std::string_view text);
    static std::optional<IPEndPoint> ResolveEndPoint(std::string_view text, int port);
    // The address text up to its last '.'; empty when it has none.
    static std::optional<std::string> GetSubnet(const IPAddress& address);
    // 10000..59999, from the current time.
    static int32_t randomPort();
    // Byte count, address bytes in network order, uint16 port.
    static void Serialize(BinaryWriter& writer, const IPEndPoint& endpoint);
    // The endpoint written by Serialize; none (and the reader failed) on bad data.
    static std::optional<IPEndPoint> ReadEndPoint(BinaryReader& reader);

    // ---- Files ----
    // Every helper that names a file works inside the folders of the DataPaths it is given.
    static std::string GetDocumentsPath(const DataPaths& paths, std::string path);
    static bool IsAllowedToAccess(const DataPaths& paths, std::string path,
                                  bool allowConfig = false);
    static std::optional<std::vector<uint8_t>> ReadFile(const DataPaths& paths, std::string path,
                                                        bool allowConfig = false);
    static std::optional<std::string> ReadTextFile(const DataPaths& paths, std::string path);
    static bool WriteFile(const DataPaths& paths, std::string path, std::span<const uint8_t> data,
                          bool inDocuments = false, bool allowConfig = false, int32_t size = -1,
                          int32_t offset = 0, bool append = false);
    static bool DeleteFile(const DataPaths& paths, std::string path, bool allowConfig = false);
    // Removes what WriteFile leaves behind when a process dies while writing: the temporary
    // files of `target` (a file), or of every file in `target` and below (a folder), made by
    // this process or by one that no longer runs. Answers how many were removed.
    static int32_t RemoveStaleTemporaryFiles(const std::string& target);
    static void CreatePath(std::string path);
    static std::string GetDirectoryFromPath(std::string path);
    static std::string GetFilePathWithoutExtension(std::string path);
    static std::optional<std::string> FindFile(const DataPaths& paths, std::string path,
                                               bool allowConfig = false);
    static std::optional<std::string> FindDirectory(const DataPaths& paths, std::string path,
                                                    bool allowConfig = false);
    static std::optional<std::string> FindFile(const DataPaths& paths, std::string directory,
                                               std::string_view pattern, bool allowConfig);
    static std::optional<std::vector<std::string>> FindFiles(const DataPaths& paths,
                                                             std::string directory,
                                                             std::string_view pattern,
                                                             bool allowConfig);
    static std::optional<std::vector<std::string>> GetFiles(const DataPaths& paths,
                                                            std::string directory,
                                                            bool inDocuments = false,
                                                            bool allowConfig = false);

    static void SaveList(const DataPaths& paths, std::string path,
                         const std::vector<std::string>& list);
    static void SaveList(const DataPaths& paths, std::string path,
                         const std::set<std::string>& set);
    static bool LoadList(const DataPaths& paths, std::string path, std::vector<std::string>& list);
    static bool LoadList(std::span<const uint8_t> data, std::vector<std::string>& list);
    static bool LoadList(const DataPaths& paths, std::string path, std::set<std::string>& set);
    static bool LoadList(std::span<const uint8_t> data, std::set<std::string>& set);

    // ---- Threads and numbers ----
    // A thread for the layer's own work. (Formatting here never depends on the locale.)
    static std::thread CreateThread(std::function<void()> entry);
    // Parses like "1.5", "-2e3", "Infinity", "-Infinity", "NaN" regardless of locale.
    static bool TryParseFloat(std::string_view text, float& value);
    static bool IsNotEqual(float a, float b, float epsilon);
    static std::string FormatVersion(int32_t version);
};

}  // namespace VlmNET
