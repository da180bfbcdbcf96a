// libsndfile decodes MPEG audio it meets (raw MP3 streams, MP3 in WAV) through libmpg123 handles of its
// own, which print notes about damaged frames on standard error unless told to be quiet, and libsndfile
// offers no way to tell them. A definition of mpg123_new in the program takes precedence over
// libmpg123's for every caller in the process, libsndfile included, so every handle starts quiet.
#include <dlfcn.h>
#include <mpg123.h>

extern "C" mpg123_handle* mpg123_new(const char* decoder, int* error) {
    using NewHandle = mpg123_handle* (*)(const char*, int*);
    static const NewHandle library_new = reinterpret_cast<NewHandle>(dlsym(RTLD_NEXT, "mpg123_new"));
    if (library_new == nullptr) {
        if (error != nullptr) *error = MPG123_ERR;
        return nullptr;
    }
    mpg123_handle* mh = library_new(decoder, error);
    if (mh != nullptr && mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0) != MPG123_OK) {
        mpg123_delete(mh);
        if (error != nullptr) *error = MPG123_ERR;
        return nullptr;
    }
    return mh;
}
