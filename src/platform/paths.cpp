#include "platform/paths.h"

namespace kestrivo {

size_t extension_dot(const std::string& path) {
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return std::string::npos;
    size_t sep = path.find_last_of("/\\");
    if (sep != std::string::npos && sep > dot) return std::string::npos;
    return dot;
}

std::string shown_path(const std::string& path) {
    const std::string directory = executable_directory();
    if (directory.empty()) return path;
    const std::string prefix = join_path(directory, std::string());
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return path;
    const std::string name = path.substr(prefix.size());
    return name.find_first_of(path_separators()) == std::string::npos ? name : path;
}

std::string single_separators(const std::string& path) {
    const std::string separators = path_separators();
    std::string single;
    for (size_t i = 0; i < path.size(); ++i) {
        const bool repeated = i > 1 && separators.find(path[i]) != std::string::npos &&
                              separators.find(path[i - 1]) != std::string::npos;
        if (!repeated) single += path[i];
    }
    return single;
}

std::string path_beside(const std::string& file, const std::string& name) {
    if (is_absolute_path(name)) return name;
    const size_t cut = file.find_last_of(path_separators());
    if (cut == std::string::npos) return name;
    return file.substr(0, cut + 1) + name;
}

}  // namespace kestrivo
