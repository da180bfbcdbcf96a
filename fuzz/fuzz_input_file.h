#pragma once
// The input of one fuzz run as a regular file on disk, for code that reads files by path. One file per
// process, rewritten for every input and removed at exit.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

class FuzzInputFile {
public:
    explicit FuzzInputFile(const std::string& extension) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kestrivo-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("kestrivo fuzz: mkdtemp");
            std::abort();
        }
        directory_ = pattern;
        path_ = directory_ + "/input" + extension;
    }
    ~FuzzInputFile() {
        unlink(path_.c_str());
        rmdir(directory_.c_str());
    }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;

    // Replaces the file's content; a failure here is the machine's, not the input's, so it stops the run.
    const std::string& write(const uint8_t* data, size_t size) {
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool ok = fd >= 0;
        for (size_t done = 0; ok && done < size;) {
            const ssize_t n = ::write(fd, data + done, size - done);
            ok = n > 0;
            if (ok) done += static_cast<size_t>(n);
        }
        if (fd >= 0 && close(fd) != 0) ok = false;
        if (!ok) {
            std::perror("kestrivo fuzz: writing the input file");
            std::abort();
        }
        return path_;
    }

private:
    std::string directory_;
    std::string path_;
};
