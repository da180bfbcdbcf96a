// The general decoder of a build with FFmpeg: the plugin beside the program, loaded on first use.
#include "audio/general_decoder.h"

#include <atomic>
#include <mutex>

#include "audio/content_kind.h"
#include "audio/general_decoder_plugin.h"
#include "platform/dynamic_library.h"
#include "platform/library_message.h"
#include "platform/paths.h"

namespace kestrivo {

namespace {

// The plugin's table once loaded; the library then stays loaded until the process ends. A failed load
// is not kept: its cause may pass (no descriptor free for a moment, say), so the next input tries again.
std::atomic<const GeneralDecoderPlugin*> loaded_plugin{nullptr};
std::mutex plugin_loading;

const GeneralDecoderPlugin* plugin(std::string& problem) {
    if (const GeneralDecoderPlugin* plugin = loaded_plugin.load(std::memory_order_acquire)) return plugin;
    const std::lock_guard<std::mutex> lock(plugin_loading);
    if (const GeneralDecoderPlugin* plugin = loaded_plugin.load(std::memory_order_acquire)) return plugin;
    const std::string path = join_path(executable_directory(), general_decoder_plugin_file);
    void* library = open_library_at(path);
    if (library == nullptr) {
        const std::string why = library_message(last_library_error().c_str());
        problem = std::string(general_decoder_plugin_file) + " beside the program cannot be loaded" +
                  (why.empty() ? "" : " (" + why + ")");
        return nullptr;
    }
    const auto entry = reinterpret_cast<GeneralDecoderEntry>(library_symbol(library, general_decoder_plugin_entry));
    const GeneralDecoderPlugin* plugin = entry != nullptr ? entry() : nullptr;
    if (plugin == nullptr || plugin->interface_version != general_decoder_interface_version) {
        problem = std::string(general_decoder_plugin_file) + " beside the program belongs to another build";
        return nullptr;
    }
    loaded_plugin.store(plugin, std::memory_order_release);
    return plugin;
}

}  // namespace

std::string general_decoder_problem() {
    std::string problem;
    return plugin(problem) != nullptr ? std::string() : problem;
}

bool decode_general(int fd, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason) {
    std::string problem;
    if (const GeneralDecoderPlugin* decoder = plugin(problem)) return decoder->decode(fd, max_seconds, audio, refusal, reason);
    refusal = DecodeRefusal::unsupported;
    reason = "no decoder for this content (" + describe_first_bytes(fd) + "): " + problem;
    return false;
}

}  // namespace kestrivo
