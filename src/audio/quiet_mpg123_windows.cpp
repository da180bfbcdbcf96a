// libsndfile decodes MPEG audio it meets (raw MP3 streams, MP3 in WAV) through libmpg123 handles of its
// own, which print notes about damaged frames on standard error unless told to be quiet, and libsndfile
// offers no way to tell them. libmpg123 is linked in statically here, and the program is linked with
// --wrap=mpg123_new: every call to mpg123_new in the program, libsndfile's included, comes here.
#include <mpg123.h>

extern "C" mpg123_handle* __real_mpg123_new(const char* decoder, int* error);

extern "C" mpg123_handle* __wrap_mpg123_new(const char* decoder, int* error) {
    mpg123_handle* mh = __real_mpg123_new(decoder, error);
    if (mh != nullptr && mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0) != MPG123_OK) {
        mpg123_delete(mh);
        if (error != nullptr) *error = MPG123_ERR;
        return nullptr;
    }
    return mh;
}
