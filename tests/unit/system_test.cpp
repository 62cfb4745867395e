// The room for the operating system: reading a file whole, and the output file, which is made
// or opened without being truncated, and removed again where this run made it and failed.
// The cases use POSIX pipes, links, devices and descriptors: on Windows the end-to-end tests
// under wine run these calls.
#include "error.hpp"
#include "system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// How many blocks of 4 KiB or more the C library is asked for while counting is on: this
// program's own malloc, calloc, realloc and aligned_alloc count them and hand over to the C
// library's. glibc only, and not with a sanitizer, whose runtime replaces them itself.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define PGMEMBED_TEST_SANITIZED
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PGMEMBED_TEST_SANITIZED
#endif
#if defined(__GLIBC__) && !defined(PGMEMBED_TEST_SANITIZED)
#define PGMEMBED_TEST_COUNTS_ALLOCATIONS

namespace {
std::atomic<bool> counting{false};
std::atomic<int> large_allocations{0};

void count(std::size_t size) {
    if (size >= 4096 && counting.load())
        ++large_allocations;
}

// Whether the malloc called is this program's: not in a static link.
bool allocations_are_counted() {
    large_allocations = 0;
    counting = true;
    void* volatile block = std::malloc(8192);
    counting = false;
    std::free(block);
    return large_allocations == 1;
}
} // namespace

// Weak, so that a static link, whose C library defines them in the same object as the functions
// called here, takes the C library's without a clash; nothing is counted then.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

__attribute__((weak)) void* malloc(std::size_t size) noexcept {
    count(size);
    return __libc_malloc(size);
}
__attribute__((weak)) void* calloc(std::size_t count_, std::size_t size) noexcept {
    count(count_ * size);
    return __libc_calloc(count_, size);
}
__attribute__((weak)) void* realloc(void* block, std::size_t size) noexcept {
    count(size);
    return __libc_realloc(block, size);
}
__attribute__((weak)) void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    count(size);
    return __libc_memalign(alignment, size);
}
}
#endif

#ifndef _WIN32
namespace pgmembed {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed with it, and the files in it.
class scratch : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "pgmembed-unit-XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr) << std::strerror(errno);
        folder_ = name;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string in(std::string_view name) const { return folder_ + "/" + std::string(name); }
    static std::string contents(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    static void put(const std::string& path, std::string_view data) {
        std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
    }
    // Whether anything, a link that leads nowhere too, is at the path.
    static bool present(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

  private:
    std::string folder_;
};

// The message of the failure that the call makes, or "" if it makes none.
template <class Call> std::string failure_of(Call call) {
    try {
        call();
    } catch (const error& e) {
        return e.what();
    }
    return "";
}

std::string system_text(const std::string& prefix, int errnum) {
    return prefix + ": " + std::strerror(errnum);
}

// A pipe that a thread fills with data and then closes, in pieces of odd sizes so that no read
// lines up with a block; read_file reads it as /dev/fd/N. Whatever the reader does, the thread
// ends with the object: the read end is closed first, so that a write that waits fails.
class fed_pipe {
  public:
    explicit fed_pipe(std::string_view data) {
        std::signal(SIGPIPE, SIG_IGN); // a write to a closed pipe fails with EPIPE instead
        if (::pipe(fds_) != 0)
            throw std::runtime_error("pipe failed");
        writer_ = std::thread([this, data] {
            for (std::size_t done = 0; done < data.size();) {
                const std::size_t n = std::min<std::size_t>(4099, data.size() - done);
                const ssize_t written = ::write(fds_[1], data.data() + done, n);
                if (written <= 0)
                    break;
                done += static_cast<std::size_t>(written);
            }
            ::close(fds_[1]);
        });
    }
    fed_pipe(const fed_pipe&) = delete;
    fed_pipe& operator=(const fed_pipe&) = delete;
    ~fed_pipe() {
        ::close(fds_[0]);
        writer_.join();
    }
    std::string path() const { return "/dev/fd/" + std::to_string(fds_[0]); }

  private:
    int fds_[2];
    std::thread writer_;
};

std::string bytes_of_size(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);
    return data;
}

class ReadFile : public scratch {};

TEST_F(ReadFile, ReadsARegularFileWholeAndNamesIt) {
    const std::string path = in("in.pgm"), link = in("link.pgm");
    const std::string data = bytes_of_size(100003);
    put(path, data);
    fs::create_symlink(path, link);
    file_identity identity, through_link;
    const file_contents file = read_file(path.c_str(), &identity);
    ASSERT_EQ(file.length, static_cast<std::int32_t>(data.size()));
    EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(file.bytes.get()), data.size()) ==
                data);
    static_cast<void>(read_file(link.c_str(), &through_link));
    EXPECT_TRUE(identity.same_as(through_link));
    const output_file out(path.c_str(), "write");
    EXPECT_TRUE(out.identity().same_as(identity));
    EXPECT_TRUE(contents(path) == data) << "opened as an output, the file lost its bytes";
}

TEST_F(ReadFile, FailuresNameThePath) {
    const std::string missing = in("missing.pgm"), folder = in("folder.pgm");
    fs::create_directory(folder);
    EXPECT_EQ(failure_of([&] { read_file(missing.c_str()); }), system_text(missing, ENOENT));
    EXPECT_EQ(failure_of([&] { read_file(folder.c_str()); }), system_text(folder, EISDIR));
}

// A pipe reports no size: it is read to its end, however its data arrives, in a block that grows
// past its first size.
TEST_F(ReadFile, ReadsAPipeToItsEnd) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{7}, std::size_t{65536},
                                   std::size_t{65537}, std::size_t{(1 << 20) + 3}}) {
        SCOPED_TRACE(size);
        const std::string data = bytes_of_size(size);
        const fed_pipe pipe(data);
        const file_contents file = read_file(pipe.path().c_str());
        ASSERT_EQ(file.length, static_cast<std::int32_t>(size));
        EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(file.bytes.get()), size) ==
                    data);
    }
}

// A stream's block grows by a factor, not by a step: reading n bytes asks for O(log n) blocks.
// Growing by a fixed step would copy the data over and over, quadratic in its size.
TEST_F(ReadFile, APipesBlockGrowsByAFactor) {
#ifndef PGMEMBED_TEST_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "counts allocations with glibc only, and not under a sanitizer";
#else
    if (!allocations_are_counted())
        GTEST_SKIP() << "the C library's own malloc is linked in (a static link): nothing to count";
    for (const std::size_t size : {std::size_t{(4 << 20) + 3}, std::size_t{(16 << 20) + 5}}) {
        SCOPED_TRACE(size);
        const std::string data = bytes_of_size(size);
        const fed_pipe pipe(data);
        const std::string path = pipe.path();
        large_allocations = 0;
        counting = true;
        const file_contents file = read_file(path.c_str());
        counting = false;
        ASSERT_EQ(file.length, static_cast<std::int32_t>(size));
        EXPECT_GE(large_allocations.load(), 1) << "the count saw no block at all";
        // From a first block of 64 KiB, doubling takes log2(size / 64 KiB) more, rounded up; a
        // step of 1 MiB takes 17 for the 16 MiB.
        EXPECT_LE(large_allocations.load(), std::bit_width(size >> 16) + 2)
            << "blocks of 4 KiB or more asked for";
    }
#endif
}

class OutputFile : public scratch {};

TEST_F(OutputFile, MakesANewFileThatStaysOnceStarted) {
    const std::string path = in("out.c");
    const std::string big(200000, 'x');
    {
        output_file out(path.c_str(), "write");
        EXPECT_TRUE(out.identity().known);
        EXPECT_TRUE(present(path));
        EXPECT_EQ(out.first_bytes(10), "") << "a file made by this run has nothing to look at";
        out.reserve(3 + big.size());
        out.start();
        out.write("abc");
        out.write("");
        out.write(big);
        out.close();
    }
    EXPECT_EQ(contents(path), "abc" + big);
}

// The writes go over the old bytes from the first on, and close cuts what is left of them.
TEST_F(OutputFile, AnExistingFileKeepsItsBytesUntilWrittenOver) {
    const std::string path = in("out.c"), old = "P5\n1 1\n255\nx";
    put(path, old);
    {
        output_file out(path.c_str(), "write");
        EXPECT_EQ(contents(path), old);
        EXPECT_EQ(out.first_bytes(2), "P5");
        EXPECT_EQ(out.first_bytes(100), old);
        out.reserve(1000);
    }
    EXPECT_EQ(contents(path), old) << "a file that this run did not make stays as it was";
    for (const std::string text : {"new", "a text longer than the old one"}) {
        SCOPED_TRACE(text);
        put(path, old);
        output_file out(path.c_str(), "write");
        out.reserve(text.size());
        out.start();
        EXPECT_EQ(contents(path), old);
        out.write(text);
        out.close();
        EXPECT_EQ(contents(path), text);
    }
}

// Until start, a failed run leaves no file of its own behind: the one it made, also at the end
// of a link that led to no file, goes with the object; the link stays.
TEST_F(OutputFile, RemovesTheFileItMadeUntilStarted) {
    const std::string path = in("out.c"), link = in("link.c"), target = in("target.c");
    fs::create_symlink(target, link);
    for (const std::string& given : {path, link}) {
        SCOPED_TRACE(given);
        {
            output_file out(given.c_str(), "write");
            out.reserve(100);
            out.write("half a file");
            EXPECT_TRUE(present(given == link ? target : path));
        }
        EXPECT_FALSE(present(path));
        EXPECT_FALSE(present(target));
    }
    EXPECT_TRUE(present(link));
}

struct ::stat status_of(const std::string& path) {
    struct ::stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << std::strerror(errno);
    return st;
}

// The room is taken past the end with the size and the bytes as they were, and where the run
// ends before it writes, given back with the file's time of change as it was.
TEST_F(OutputFile, ReservesRoomAndGivesItBackUnused) {
    const std::string path = in("out.c"), old = "0123456789";
    put(path, old);
    const struct ::timespec an_hour_ago[2] = {{::time(nullptr) - 3600, 0},
                                              {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), an_hour_ago, 0), 0);
    const struct ::stat before = status_of(path);
    constexpr std::uint64_t length = 4 << 20;
    {
        output_file out(path.c_str(), "write");
        out.reserve(length);
        const struct ::stat reserved = status_of(path);
        if (reserved.st_blocks == before.st_blocks)
            GTEST_SKIP() << "the scratch folder's file system does not reserve (fallocate)";
        EXPECT_GE(std::uint64_t(reserved.st_blocks) * 512, length);
        EXPECT_EQ(reserved.st_size, before.st_size);
        EXPECT_EQ(contents(path), old);
    }
    const struct ::stat after = status_of(path);
    EXPECT_EQ(after.st_blocks, before.st_blocks) << "the reservation was not given back";
    EXPECT_EQ(contents(path), old);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// The reservation does not check the limit on a file's size, so reserve does: the file stays
// as it was, and one made by this run goes.
TEST_F(OutputFile, ALimitOnTheFileSizeFailsTheReservation) {
    const std::string made = in("new.c"), kept = in("old.c");
    put(kept, "keep me");
    struct ::rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 1000)
        GTEST_SKIP() << "the hard limit on a file's size is below 1000 bytes";
    struct ::rlimit limit = saved;
    limit.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string refused[2];
    {
        output_file out(made.c_str(), "write");
        refused[0] = failure_of([&] { out.reserve(1001); });
        output_file old(kept.c_str(), "write");
        refused[1] = failure_of([&] { old.reserve(1001); });
        EXPECT_EQ(failure_of([&] { old.reserve(1000); }), "");
    }
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(refused[0], system_text(made, EFBIG));
    EXPECT_EQ(refused[1], system_text(kept, EFBIG));
    EXPECT_FALSE(present(made));
    EXPECT_EQ(contents(kept), "keep me");
}

// What stands at the path when the object goes is removed only if it is still the file made:
// not a link put there in its place, even to that very file, and not another file.
TEST_F(OutputFile, NeverRemovesThroughALinkNorAnotherFile) {
    const std::string path = in("out.c"), moved = in("moved.c");
    {
        const output_file out(path.c_str(), "write");
        fs::rename(path, moved);
        fs::create_symlink(moved, path);
    }
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_TRUE(present(moved));
    fs::remove(path);
    {
        const output_file out(path.c_str(), "write");
        fs::remove(path);
        put(path, "another file");
    }
    EXPECT_EQ(contents(path), "another file");
}

// A device has nothing to reserve or cut; its writes go through as to a file.
TEST_F(OutputFile, ADeviceIsWrittenAsItIs) {
    output_file out("/dev/null", "write");
    out.reserve(std::uint64_t{1} << 62);
    out.start();
    out.write("text");
    out.close();
}

// A failure to open names the path; one to write or close begins with the label.
TEST_F(OutputFile, FailuresNameThePathOrTheLabel) {
    const std::string no_folder = in("nodir/out.c"), folder = in("folder.c");
    fs::create_directory(folder);
    EXPECT_EQ(failure_of([&] { output_file out(no_folder.c_str(), "write"); }),
              system_text(no_folder, ENOENT));
    EXPECT_EQ(failure_of([&] { output_file out(folder.c_str(), "write"); }),
              system_text(folder, EISDIR));

    output_file full("/dev/full", "write");
    full.reserve(1);
    full.start();
    EXPECT_EQ(failure_of([&] { full.write("x"); }), system_text("write", ENOSPC));

    // The object's descriptor is the lowest free one, which it is given when it opens the file;
    // closed here behind its back, the object's close fails.
    const std::string header = in("out.h");
    const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(next, 0);
    ::close(next);
    output_file out(header.c_str(), header);
    out.reserve(4);
    out.start();
    out.write("text");
    ASSERT_EQ(::close(next), 0) << "the object's descriptor was not the lowest free one";
    EXPECT_EQ(failure_of([&] { out.close(); }), system_text(header, EBADF));
}

} // namespace
} // namespace pgmembed
#endif
