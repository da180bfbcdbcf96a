#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/file_discovery.h"
#include "pipeline/dump_writer.h"
#include "support/run_program.h"

using namespace kestrivo;

namespace {

using test_support::TempDir;

void touch(const std::string& path) { std::ofstream(path) << "x"; }

struct Walk {
    std::vector<std::string> files;
    std::vector<std::string> left_out;  // "path (reason)"
    std::string err;
};

Walk walk(const std::string& dir, bool recursive) {
    Walk w;
    testing::internal::CaptureStderr();
    const WalkResult result = walk_directory(dir, recursive);
    w.err = testing::internal::GetCapturedStderr();
    for (const JobFile& file : result.files) w.files.push_back(file.path);
    for (const LeftOut& file : result.left_out)
        w.left_out.push_back(file.path + " (" + left_out_text(file.reason) + ")");
    return w;
}

// A dump as the program writes it, with its mark.
void write_marked_dump(const std::string& folder, const std::string& name) {
    DirectoryHandle handle;
    std::string error;
    ASSERT_TRUE(handle.open(folder, error)) << error;
    ASSERT_TRUE(write_dump(DumpPlace{&handle, name}, std::vector<float>(160, 0.25f)));
}

TEST(FileDiscovery, TakesAudioExtensionsInAnyCaseAndCountsWhatItLeavesOut) {
    TempDir t;
    for (const char* name : {"f", "e.opus", "d.ogg", "a_16K.wav", "c.flac", "b.Mp3", "a.WAV", "x.wav.txt"})
        touch(t.file(name));
    write_marked_dump(t.path(), "a_16k.wav");
    ASSERT_EQ(symlink("a.WAV", t.file("link.wav").c_str()), 0);
    ASSERT_EQ(mkfifo(t.file("pipe.wav").c_str(), 0644), 0);
    Walk w = walk(t.path(), false);
    // A *_16k.wav name without the dump mark is a recording of the user's: it is analysed.
    EXPECT_EQ(w.files, (std::vector<std::string>{t.file("a.WAV"), t.file("a_16K.wav"), t.file("b.Mp3"),
                                                 t.file("c.flac"), t.file("d.ogg"), t.file("e.opus")}));
    EXPECT_EQ(
        w.left_out,
        (std::vector<std::string>{
            t.file("a_16k.wav") + " (a 16 kHz dump of this program)",
            t.file("f") + " (not an audio extension)", t.file("link.wav") + " (symbolic link (not followed))",
            t.file("pipe.wav") + " (not a regular file)", t.file("x.wav.txt") + " (not an audio extension)"}));
    EXPECT_EQ(w.err, "");
}

TEST(FileDiscovery, TakesEveryListedExtension) {
    TempDir t;
    const std::vector<std::string> taken = {"a.WAV",  "b.Mp3", "c.flac", "d.ogg",  "e.opus", "f.M4A",
                                            "g.aac",  "h.mp4", "i.MOV",  "j.mkv",  "k.webm", "l.avi",
                                            "m.AMR",  "n.wma", "o.3gp",  "p.Ac3"};
    for (const std::string& name : taken) touch(t.file(name));
    for (const char* name : {"f", "x.wav.txt", "y.aiff", "z.opus.txt", "q.m4b"}) touch(t.file(name));
    Walk w = walk(t.path(), false);
    std::vector<std::string> expected;
    for (const std::string& name : taken) expected.push_back(t.file(name));
    EXPECT_EQ(w.files, expected);
    EXPECT_EQ(w.err, "");
}

TEST(FileDiscovery, NameRules) {
    struct Case {
        const char* name;
        NameKind kind;
    };
    const Case cases[] = {
        {"a.wav", NameKind::audio},         {"a.OGG", NameKind::audio},         {"a_16k.wav", NameKind::dump_name},
        {"A_16K.WAV", NameKind::dump_name}, {"_16k.wav", NameKind::dump_name},  {"16k.wav", NameKind::audio},
        {"noext", NameKind::other},         {"a.wave", NameKind::other},        {"x_16k.mp3", NameKind::audio},
        {".wav", NameKind::audio},          {"x_16k.wav.txt", NameKind::other},
        {"a.Opus", NameKind::audio},        {"a.m4a.", NameKind::other},        {"a.webm", NameKind::audio},
    };
    for (const Case& c : cases) EXPECT_EQ(name_kind(c.name), c.kind) << c.name;
}

TEST(FileDiscovery, SortsByteWiseAndWalksSubdirectoriesOnlyWhenRecursive) {
    TempDir t;
    mkdir(t.file("x").c_str(), 0755);
    for (const char* name : {"a.wav", "B.wav", "x.wav", "x/y.wav", "\xc3\xa9.wav", "z.wav"}) touch(t.file(name));

    EXPECT_EQ(walk(t.path(), false).files, (std::vector<std::string>{t.file("B.wav"), t.file("a.wav"), t.file("x.wav"),
                                                                     t.file("z.wav"), t.file("\xc3\xa9.wav")}));
    // "." sorts before "/", so x.wav comes before everything in the directory x.
    EXPECT_EQ(walk(t.path(), true).files,
              (std::vector<std::string>{t.file("B.wav"), t.file("a.wav"), t.file("x.wav"), t.file("x/y.wav"),
                                        t.file("z.wav"), t.file("\xc3\xa9.wav")}));
}

TEST(FileDiscovery, KeepsTheInputPathAsTyped) {
    TempDir t;
    mkdir(t.file("s").c_str(), 0755);
    touch(t.file("s/a.wav"));
    // A trailing separator is the one the names are joined with, never doubled.
    EXPECT_EQ(walk(t.path() + "/", true).files, (std::vector<std::string>{t.path() + "/s/a.wav"}));
    EXPECT_EQ(walk(t.path() + "//", true).files, (std::vector<std::string>{t.path() + "//s/a.wav"}));
}

TEST(FileDiscovery, NeverFollowsLinksAndListsOnlyRegularFiles) {
    TempDir t;
    TempDir outside;
    mkdir(t.file("real").c_str(), 0755);
    touch(t.file("real/in.wav"));
    touch(outside.file("target.wav"));
    mkdir(outside.file("sub").c_str(), 0755);
    touch(outside.file("sub/far.wav"));
    ASSERT_EQ(symlink(outside.file("target.wav").c_str(), t.file("file_link.wav").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("sub").c_str(), t.file("dir_link").c_str()), 0);
    ASSERT_EQ(symlink("missing.wav", t.file("dangling.wav").c_str()), 0);
    // Opening a FIFO without a writer would block the walk; it must not even be listed.
    ASSERT_EQ(mkfifo(t.file("x.wav").c_str(), 0644), 0);

    Walk w = walk(t.path(), true);
    EXPECT_EQ(w.files, (std::vector<std::string>{t.file("real/in.wav")}));
    EXPECT_EQ(w.left_out.size(), 4u);
    EXPECT_EQ(w.err, "");
}

TEST(FileDiscovery, StopsAtTheDepthCapOncePerSubtree) {
    TempDir t;
    // Two chains 66 levels deep; each holds a file at every level.
    for (const char* top : {"p", "q"}) {
        std::string dir = t.path();
        for (int level = 1; level <= 66; ++level) {
            dir += level == 1 ? std::string("/") + top : "/d";
            ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
            touch(dir + "/f" + std::to_string(level) + ".wav");
        }
    }
    Walk w = walk(t.path(), true);
    // Levels 1 to 64 below the input are listed; level 65 is refused with one message per chain.
    EXPECT_EQ(w.files.size(), 2u * 64u);
    ASSERT_EQ(w.left_out.size(), 2u);
    EXPECT_NE(w.left_out[0].find("/p/"), std::string::npos);
    EXPECT_NE(w.left_out[1].find("/q/"), std::string::npos);
    EXPECT_EQ(w.err,
              "[batch] Max depth reached, skipping a subtree.\n"
              "[batch] Max depth reached, skipping a subtree.\n");
    bool has_level_64 = false;
    for (const std::string& f : w.files) {
        EXPECT_EQ(f.find("/f65.wav"), std::string::npos) << f;
        has_level_64 = has_level_64 || f.find("/f64.wav") != std::string::npos;
    }
    EXPECT_TRUE(has_level_64);
}

TEST(FileDiscovery, ReportsADirectoryThatCannotBeOpened) {
    TempDir t;
    touch(t.file("plain.wav"));
    for (const std::string& dir : {t.file("missing"), t.file("plain.wav")}) {
        Walk w = walk(dir, true);
        EXPECT_TRUE(w.files.empty());
        EXPECT_EQ(w.err, "[batch] Cannot open directory: " + dir + "\n");
        EXPECT_EQ(w.left_out, (std::vector<std::string>{dir + " (folder not listed)"}));
    }
}

// Paths longer than the system takes in one call are walked through the folders held open.
TEST(FileDiscovery, WalksPathsLongerThanPathMax) {
    TempDir t;
    const std::string component(200, 'd');
    std::string relative;
    int dir_fd = open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir_fd, 0);
    for (int level = 0; level < 30; ++level) {  // 30 * 201 bytes: past PATH_MAX (4096)
        ASSERT_EQ(mkdirat(dir_fd, component.c_str(), 0755), 0);
        const int child = openat(dir_fd, component.c_str(), O_RDONLY | O_DIRECTORY);
        close(dir_fd);
        ASSERT_GE(child, 0);
        dir_fd = child;
        relative += "/" + component;
        const int file = openat(dir_fd, "f.wav", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(file, 0);
        close(file);
    }
    close(dir_fd);
    Walk w = walk(t.path(), true);
    EXPECT_EQ(w.files.size(), 30u);
    const std::string deepest = t.path() + relative + "/f.wav";
    EXPECT_GT(deepest.size(), static_cast<size_t>(PATH_MAX));
    EXPECT_NE(std::find(w.files.begin(), w.files.end(), deepest), w.files.end());
    EXPECT_TRUE(w.left_out.empty());
    EXPECT_EQ(w.err, "");
    std::filesystem::remove_all(t.path() + "/" + component);
}

// A folder swapped for a link (or another folder) after the walk is not followed when it is reached
// again: each component is opened without following links and checked against what the walk saw.
TEST(FileDiscovery, AFolderSwappedAfterTheWalkIsNotFollowed) {
    TempDir t;
    TempDir outside;
    mkdir(t.file("z").c_str(), 0755);
    touch(t.file("z/secret.wav"));
    touch(outside.file("secret.wav"));
    const WalkResult result = walk_directory(t.path(), true);
    ASSERT_EQ(result.files.size(), 1u);
    const JobFile& file = result.files[0];
    DirectoryHandle folder;
    std::string error;
    ASSERT_EQ(file.folder->reopen(folder, error), OpenOutcome::opened) << error;

    ASSERT_EQ(rename(t.file("z").c_str(), t.file("z.orig").c_str()), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), t.file("z").c_str()), 0);
    DirectoryHandle swapped;
    EXPECT_EQ(file.folder->reopen(swapped, error), OpenOutcome::not_regular);
    EXPECT_EQ(error, "symbolic link (not followed)");

    ASSERT_EQ(unlink(t.file("z").c_str()), 0);
    ASSERT_EQ(mkdir(t.file("z").c_str(), 0755), 0);
    EXPECT_EQ(file.folder->reopen(swapped, error), OpenOutcome::not_regular);
    EXPECT_EQ(error, "folder replaced during the run (not followed)");

    // The folder held open still reads the file the walk found, wherever it was moved.
    FileDescriptor opened;
    EXPECT_EQ(folder.open_file(file.leaf, opened, error), OpenOutcome::opened) << error;
}

// Permissions do not stop root, so the walk runs in a child process that gives up root first.
TEST(FileDiscovery, SkipsAnUnreadableSubdirectoryAndGoesOn) {
    TempDir t;
    chmod(t.path().c_str(), 0755);
    for (const char* d : {"a", "b", "c"}) mkdir(t.file(d).c_str(), 0755);
    for (const char* f : {"a/1.wav", "b/2.wav", "c/3.wav"}) touch(t.file(f));
    chmod(t.file("b").c_str(), 0);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(77);
        }
        dup2(fds[1], STDERR_FILENO);
        for (const JobFile& f : walk_directory(t.path(), true).files)
            std::fprintf(stderr, "listed %s\n", f.path.c_str());
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    chmod(t.file("b").c_str(), 0755);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot drop root here";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(text, "[batch] Cannot open directory: " + t.file("b") + "\nlisted " + t.file("a/1.wav") + "\nlisted " +
                        t.file("c/3.wav") + "\n");
}

}  // namespace
