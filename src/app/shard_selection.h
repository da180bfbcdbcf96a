#pragma once
#include <string>
#include <vector>

#include "app/file_discovery.h"
#include "setup/shard.h"

namespace kestrivo {

// The files (each path `input_directory` + "/" + relative path, as the walk makes them) that belong to
// the chosen shard, in their order.
std::vector<JobFile> select_shard(const std::vector<JobFile>& files, const std::string& input_directory,
                                  ShardChoice shard);

}  // namespace kestrivo
