#include "app/shard_selection.h"

#include "platform/paths.h"

namespace kestrivo {

std::vector<JobFile> select_shard(const std::vector<JobFile>& files, const std::string& input_directory,
                                  ShardChoice shard) {
    std::vector<JobFile> taken;
    const size_t prefix = join_path(input_directory, std::string()).size();  // as the walk joins names to it
    for (const JobFile& file : files)
        if (shard_of(file.path.substr(prefix), shard.count) == shard.index) taken.push_back(file);
    return taken;
}

}  // namespace kestrivo
