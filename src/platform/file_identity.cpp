#include "platform/file_identity.h"

namespace kestrivo {

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.exists == b.exists && a.device == b.device && a.file == b.file && a.name == b.name;
}

}  // namespace kestrivo
