// WorldStore: the world file — the persistent channels, one record each, behind a count. A
// record that does not read back is never written, and reading goes on past a damaged record at
// the next place where a whole one reads. Files are written whole beside their target and
// renamed over it, so a failed write leaves the previous file.
//
// Stateless; GameServer calls it under its lock, with the paths and folders of its settings.
#pragma once

#include <initializer_list>
#include <string>

#include "net/server/channel_registry.h"
#include "net/wire/tools.h"

namespace VlmNET {

class WorldStore {
  public:
    // Every persistent channel with something to keep; false (logged) when the file cannot be
    // written.
    static bool Write(const DataPaths& paths, const std::string& path,
                      const ChannelRegistry& channels);
    // Adds the channels of the file that the registry does not have yet; false when the file
    // is missing.
    static bool Read(const DataPaths& paths, const std::string& path, ChannelRegistry& channels);
    // Removes what a crash while saving left beside each of these files or folders.
    static void RemoveStaleTemporaryFiles(std::initializer_list<std::string> own);
};

}  // namespace VlmNET
