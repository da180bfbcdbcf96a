// libFuzzer's byte mutations almost never keep an Ogg page's CRC right, and a page with a wrong CRC is
// dropped before any decoder sees it. This mutator seals the pages again after each mutation, so the
// mutations reach the decoder; one in eight is left unsealed so that damaged pages are fuzzed too.
#include <cstddef>
#include <cstdint>

#include "ogg_page_seal.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, max_size);
    if (seed % 8 != 0) seal_ogg_pages(data, size);
    return size;
}
