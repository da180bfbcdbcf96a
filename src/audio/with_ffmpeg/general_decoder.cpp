// The general decoder of a build with FFmpeg: the plugin beside the program, loaded on first use.
#include "audio/general_decoder.h"

#include "audio/content_kind.h"
#include "audio/general_decoder_plugin.h"
#include "platform/dynamic_library.h"
#include "platform/paths.h"

namespace kestrivo {

namespace {

// The plugin's table, or null with the reason it could not be had. Loaded once, by the first thread
// that needs it; the library stays loaded until the process ends.
struct LoadedPlugin {
    const GeneralDecoderPlugin* plugin = nullptr;
    std::string problem;
};

LoadedPlugin load_plugin() {
    LoadedPlugin loaded;
    const std::string path = join_path(executable_directory(), general_decoder_plugin_file);
    void* library = open_library_at(path);
    const auto entry = reinterpret_cast<GeneralDecoderEntry>(library_symbol(library, general_decoder_plugin_entry));
    const GeneralDecoderPlugin* plugin = entry != nullptr ? entry() : nullptr;
    if (plugin != nullptr && plugin->interface_version == general_decoder_interface_version)
        loaded.plugin = plugin;
    else
        loaded.problem = std::string(general_decoder_plugin_file) +
                         (library == nullptr ? " beside the program cannot be loaded"
                                             : " beside the program belongs to another build");
    return loaded;
}

const LoadedPlugin& plugin() {
    static const LoadedPlugin loaded = load_plugin();
    return loaded;
}

}  // namespace

bool decode_general(int fd, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason) {
    if (plugin().plugin != nullptr) return plugin().plugin->decode(fd, max_seconds, audio, refusal, reason);
    refusal = DecodeRefusal::unsupported;
    reason = "no decoder for this content (" + describe_first_bytes(fd) + "): " + plugin().problem;
    return false;
}

}  // namespace kestrivo
