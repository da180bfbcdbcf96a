// The Ogg page check: what it keeps must be whole pages that libogg itself accepts, back to back, and
// checking its own output again must change nothing.
#include <ogg/ogg.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/ogg_pages.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    keep_intact_ogg_pages(bytes);
    FUZZ_CHECK(bytes.size() <= size);

    ogg_sync_state sync;
    ogg_sync_init(&sync);
    if (!bytes.empty()) {
        char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
        std::memcpy(buffer, bytes.data(), bytes.size());
        ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    }
    size_t accepted = 0;
    ogg_page page;
    for (long n; (n = ogg_sync_pageseek(&sync, &page)) != 0;) {
        FUZZ_CHECK(n > 0);  // a negative count means bytes skipped: something kept was no intact page
        accepted += static_cast<size_t>(n);
    }
    ogg_sync_clear(&sync);
    FUZZ_CHECK(accepted == bytes.size());

    std::vector<unsigned char> again = bytes;
    keep_intact_ogg_pages(again);
    FUZZ_CHECK(again == bytes);
    return 0;
}
