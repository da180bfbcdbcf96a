#include "audio/ffmpeg/ffmpeg_log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/library_message.h"

namespace kestrivo {

namespace {

thread_local std::string last_message;
thread_local bool message_complete = true;

// Messages come with a prefix naming the component and its address, which is left out: reasons stay
// the same from run to run. A message may come in parts; a line feed ends it.
void keep_message(void*, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_ERROR) return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (message_complete) last_message.clear();
    last_message += text;
    message_complete = !last_message.empty() && last_message.back() == '\n';
}

}  // namespace

void keep_ffmpeg_log_quiet() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(keep_message); });
}

void clear_ffmpeg_message() {
    last_message.clear();
    message_complete = true;
}

std::string last_ffmpeg_message() { return library_message(last_message.c_str()); }

}  // namespace kestrivo
