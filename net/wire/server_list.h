// ServerList: the game servers a lobby knows, each with its name, player count, two endpoints
// (inside its own network and as seen from outside, both with the TCP port) and the time it
// was last added or refreshed. Two entries denote the same server when both endpoints are
// equal. Every operation locks the list, so lobby threads, in-process links and readers may
// use it at once.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/wire/tools.h"

namespace VlmNET {

class BinaryReader;
class BinaryWriter;

class ServerList {
public:
    struct Entry {
        std::string name;
        int32_t playerCount = 0;  // carried as uint16
        IPEndPoint internalAddress;
        IPEndPoint externalAddress;
        int64_t recordTime = 0;  // never sent
        IPAddress registeredFrom;  // the address that listed it, in a lobby; never sent

        bool SameServer(const IPEndPoint& internal, const IPEndPoint& external) const {
            return internalAddress == internal && externalAddress == external;
        }
    };

    // An entry not refreshed for longer than this is dropped by Cleanup.
    static constexpr int64_t kExpiryMs = 7000;

    // Adds the server or refreshes the entry that denotes it (new name, count and time).
    Entry Add(std::string name, int32_t playerCount, const IPEndPoint& internal, const IPEndPoint& external,
              int64_t time);
    Entry Add(Entry entry, int64_t time);
    // Adds or refreshes like Add, but lists a new server only while fewer than `maxFromSource`
    // entries come from its `registeredFrom` address and fewer than `maxEntries` are listed.
    // False when the entry was refused.
    bool AddLimited(Entry entry, int64_t time, size_t maxFromSource, size_t maxEntries);
    std::optional<Entry> Remove(const IPEndPoint& internal, const IPEndPoint& external);
    // Drops entries older than kExpiryMs at `time`; true when any went.
    bool Cleanup(int64_t time);
    void Clear();

    // gameID, count, entries.
    void WriteTo(BinaryWriter& writer) const;
    // The same form within `maxBytes`: the most recently refreshed entries, newest first, up
    // to the first that does not fit.
    void WriteTo(BinaryWriter& writer, size_t maxBytes) const;
    // Merges the list read (as Add at `time`) unless its game identifier differs, in which case
    // nothing more is read. False, and nothing merged, when the list is malformed.
    bool ReadFrom(BinaryReader& reader, int64_t time);

    // Descending by players, equal counts by name; or by name alone.
    void SortByPlayers();
    void SortAlphabetic();

    std::vector<Entry> entries() const;
    size_t size() const;

private:
    mutable std::mutex lock_;
    std::vector<Entry> list_;
};

}  // namespace VlmNET
