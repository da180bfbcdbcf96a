#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/file_discovery.h"
#include "support/run_program.h"

using namespace kestrivo;

namespace {

using test_support::TempDir;

void touch(const std::string& path) { std::ofstream(path) << "x"; }

struct Walk {
    std::vector<std::string> files;
    std::string err;
};

Walk walk(const std::string& dir, bool recursive) {
    Walk w;
    testing::internal::CaptureStderr();
    collect_audio_files(dir, recursive, w.files);
    w.err = testing::internal::GetCapturedStderr();
    sort_paths_bytewise(w.files);
    return w;
}

TEST(FileDiscovery, AcceptsTheListedExtensionsInAnyCaseButNotDumps) {
    TempDir t;
    const std::vector<std::string> taken = {"a.WAV",  "b.Mp3", "c.flac", "d.ogg",  "e.opus", "f.M4A",
                                            "g.aac",  "h.mp4", "i.MOV",  "j.mkv",  "k.webm", "l.avi",
                                            "m.AMR",  "n.wma", "o.3gp",  "p.Ac3"};
    for (const std::string& name : taken) touch(t.file(name));
    for (const char* name : {"f", "a_16K.wav", "x.wav.txt", "y.aiff", "z.opus.txt", "q.m4b"}) touch(t.file(name));
    Walk w = walk(t.path(), false);
    std::vector<std::string> expected;
    for (const std::string& name : taken) expected.push_back(t.file(name));
    EXPECT_EQ(w.files, expected);
    EXPECT_EQ(w.err, "");
}

TEST(FileDiscovery, PathRules) {
    struct Case {
        const char* path;
        bool listed;
    };
    const Case cases[] = {
        {"dir/a.wav", true},   {"dir/a.OGG", true},     {"dir/a_16k.wav", false}, {"dir/A_16K.WAV", false},
        {"_16k.wav", false},   {"16k.wav", true},       {"dir.wav/f", false},     {"noext", false},
        {"dir/a.wave", false}, {"dir/x_16k.mp3", true}, {".wav", true},          {"dir/a.Opus", true},
        {"dir/a.m4a.", false}, {"a.webm", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_listed_audio_path(c.path), c.listed) << c.path;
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
    EXPECT_EQ(walk(t.path() + "/", true).files, (std::vector<std::string>{t.path() + "//s/a.wav"}));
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
    }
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
        std::vector<std::string> files;
        collect_audio_files(t.path(), true, files);
        sort_paths_bytewise(files);
        for (const std::string& f : files) std::fprintf(stderr, "listed %s\n", f.c_str());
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
