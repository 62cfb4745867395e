/* Faults injected into pgmembed by LD_PRELOAD, for the end-to-end tests (glibc only).
 *
 *   FAULT_MALLOC_MIN=n     malloc and realloc fail with ENOMEM for a size of n bytes or more,
 *   FAULT_MALLOC_MAX=n     and (if set) of at most n bytes
 *   FAULT_REALLOC_LOG=path each realloc of 64 KiB or more appends a line to path: the size, and
 *                          " failed" where it failed
 *   FAULT_CLOSE_EIO=name   close of a descriptor whose file's path ends in /name closes it, then
 *                          fails with EIO, as a network file system may
 *   FAULT_READ_MAX=n       read delivers at most n bytes a call, as a pipe or a slow device may
 *   FAULT_READ_EINTR=n     the first n calls of read fail with EINTR, as when a signal arrives
 *   FAULT_READ_EINTR_NAME=name  and only calls that read a file whose path ends in /name count
 *   FAULT_SWAP=name        the first read-only open of a path whose last name is name, after a
 *   FAULT_SWAP_WITH=what   write-only open of one, first moves the file to name.moved and puts
 *                          in its place "file" (a new file holding "notes\n"), "fifo" or "nothing",
 *                          as another process may do between the two opens
 *   FAULT_FOLD_CASE=1      open, stat, lstat and unlink see the last name of a path in lower case,
 *                          as on a file system where case does not count (FAT, macOS's default)
 *   FAULT_FALLOCATE=n      fallocate fails with errno n,
 *   FAULT_FALLOCATE_TAKE=1 after taking the room all the same, as ext4 does when it runs out
 *   FAULT_FTRUNCATE=n      ftruncate fails with errno n
 *   FAULT_WRITE_EIO=n      write to a regular file fails with EIO once n bytes have gone to regular
 *                          files, the write that reaches n cut short there
 *   FAULT_CALL_LOG=path    each fallocate, ftruncate and posix_fallocate, and each write to a
 *                          regular file, appends a line to path: the call, the file's last name,
 *                          and its numbers ("fallocate out.c 1 0 4096", "ftruncate out.c 10",
 *                          "write out.c 4096")
 */
#define _GNU_SOURCE
#include <ctype.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

void* __libc_malloc(size_t size);
void* __libc_realloc(void* p, size_t size);

static int size_fails(size_t size) {
    const char* min = getenv("FAULT_MALLOC_MIN");
    const char* max = getenv("FAULT_MALLOC_MAX");
    if (min == NULL)
        return 0;
    return size >= strtoull(min, NULL, 10) && (max == NULL || size <= strtoull(max, NULL, 10));
}

void* malloc(size_t size) {
    if (size_fails(size)) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(size);
}

static void log_realloc(size_t size, int failed) {
    const char* path = getenv("FAULT_REALLOC_LOG");
    if (path == NULL || size < (64 << 10))
        return;
    char line[64];
    const int length = snprintf(line, sizeof line, "%zu%s\n", size, failed ? " failed" : "");
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        syscall(SYS_write, fd, line, (size_t)length);
        syscall(SYS_close, fd);
    }
}

void* realloc(void* p, size_t size) {
    const int failed = size_fails(size);
    log_realloc(size, failed);
    if (failed) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(p, size);
}

static unsigned long long setting(const char* name) {
    const char* value = getenv(name);
    return value == NULL ? 0 : strtoull(value, NULL, 10);
}

/* Whether fd is open on a file whose path ends in /name. */
static int names(int fd, const char* name) {
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    const size_t length = strlen(name);
    if (n <= 0 || (size_t)n <= length)
        return 0;
    path[n] = '\0';
    return path[n - length - 1] == '/' && strcmp(path + n - length, name) == 0;
}

static ssize_t faulty_read(int fd, void* buffer, size_t count) {
    static unsigned long long interrupted;
    const char* name = getenv("FAULT_READ_EINTR_NAME");
    if (interrupted < setting("FAULT_READ_EINTR") && (name == NULL || names(fd, name))) {
        ++interrupted;
        errno = EINTR;
        return -1;
    }
    const unsigned long long most = setting("FAULT_READ_MAX");
    if (most > 0 && count > most)
        count = (size_t)most;
    return (ssize_t)syscall(SYS_read, fd, buffer, count);
}

/* The last name of the file open at fd, in name (of PATH_MAX bytes); "" if not known. */
static const char* last_name(int fd, char* name) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, name, PATH_MAX - 1);
    name[n > 0 ? n : 0] = '\0';
    const char* slash = strrchr(name, '/');
    return slash == NULL ? name : slash + 1;
}

static void log_call(int fd, const char* format, ...) {
    const char* path = getenv("FAULT_CALL_LOG");
    if (path == NULL)
        return;
    char name[PATH_MAX], line[PATH_MAX + 128];
    int length = snprintf(line, sizeof line, "%s ", last_name(fd, name));
    va_list more;
    va_start(more, format);
    length += vsnprintf(line + length, sizeof line - (size_t)length - 1, format, more);
    va_end(more);
    line[length++] = '\n';
    const int log = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
        syscall(SYS_write, log, line, (size_t)length);
        syscall(SYS_close, log);
    }
}

static int is_regular(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

ssize_t read(int fd, void* buffer, size_t count) {
    return faulty_read(fd, buffer, count);
}

/* The fortified read, where the compiler knows the buffer's size. */
ssize_t __read_chk(int fd, void* buffer, size_t count, size_t buffer_size) {
    if (count > buffer_size)
        abort();
    return faulty_read(fd, buffer, count);
}

int close(int fd) {
    const char* name = getenv("FAULT_CLOSE_EIO");
    const int failing = name != NULL && names(fd, name);
    const int result = (int)syscall(SYS_close, fd);
    if (failing) {
        errno = EIO;
        return -1;
    }
    return result;
}

/* The path with its last name in lower case, in folded (of PATH_MAX bytes), where
 * FAULT_FOLD_CASE is set; otherwise the path itself. */
static const char* fold(const char* path, char* folded) {
    if (getenv("FAULT_FOLD_CASE") == NULL || strlen(path) >= PATH_MAX)
        return path;
    strcpy(folded, path);
    char* name = strrchr(folded, '/');
    for (name = name == NULL ? folded : name + 1; *name != '\0'; ++name)
        *name = (char)tolower((unsigned char)*name);
    return folded;
}

#define NEXT(name, type) ((type)dlsym(RTLD_NEXT, name))

static int last_name_is(const char* path, const char* name) {
    const char* slash = strrchr(path, '/');
    return strcmp(slash == NULL ? path : slash + 1, name) == 0;
}

/* FAULT_SWAP: called before each open of path with flags. */
static void swap(int dir, const char* path, int flags) {
    static int written, swapped;
    const char* name = getenv("FAULT_SWAP");
    if (name == NULL || swapped || !last_name_is(path, name))
        return;
    if ((flags & O_ACCMODE) == O_WRONLY) {
        written = 1;
        return;
    }
    if ((flags & O_ACCMODE) != O_RDONLY || !written)
        return;
    swapped = 1;
    char moved[PATH_MAX];
    snprintf(moved, sizeof moved, "%s.moved", path);
    if (renameat(dir, path, dir, moved) != 0)
        abort();
    const char* with = getenv("FAULT_SWAP_WITH");
    if (with != NULL && strcmp(with, "fifo") == 0) {
        if (mkfifoat(dir, path, 0644) != 0)
            abort();
    } else if (with == NULL || strcmp(with, "file") == 0) {
        const int fd = (int)syscall(SYS_openat, dir, path, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 || syscall(SYS_write, fd, "notes\n", (size_t)6) != 6)
            abort();
        syscall(SYS_close, fd);
    }
}

static int folded_openat(const char* symbol, int dir, const char* path, int flags, va_list more) {
    char folded[PATH_MAX];
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(more, mode_t) : 0;
    swap(dir, path, flags);
    return NEXT(symbol, int (*)(int, const char*, int, ...))(dir, fold(path, folded), flags, mode);
}

#define OPEN(name, ...)                                                                            \
    int name(const char* path, int flags, ...) {                                                   \
        va_list more;                                                                              \
        va_start(more, flags);                                                                     \
        const int fd = folded_openat("openat", AT_FDCWD, path, flags, more);                       \
        va_end(more);                                                                              \
        return fd;                                                                                 \
    }
OPEN(open)
OPEN(open64)

int openat(int dir, const char* path, int flags, ...) {
    va_list more;
    va_start(more, flags);
    const int fd = folded_openat("openat", dir, path, flags, more);
    va_end(more);
    return fd;
}

/* The fortified open, where the compiler knows that no mode is passed. */
int __open_2(const char* path, int flags) {
    return open(path, flags);
}
int __open64_2(const char* path, int flags) {
    return open(path, flags);
}

int stat(const char* path, struct stat* st) {
    char folded[PATH_MAX];
    return NEXT("stat", int (*)(const char*, struct stat*))(fold(path, folded), st);
}
int lstat(const char* path, struct stat* st) {
    char folded[PATH_MAX];
    return NEXT("lstat", int (*)(const char*, struct stat*))(fold(path, folded), st);
}
int stat64(const char* path, struct stat64* st) {
    char folded[PATH_MAX];
    return NEXT("stat64", int (*)(const char*, struct stat64*))(fold(path, folded), st);
}
int lstat64(const char* path, struct stat64* st) {
    char folded[PATH_MAX];
    return NEXT("lstat64", int (*)(const char*, struct stat64*))(fold(path, folded), st);
}
int unlink(const char* path) {
    char folded[PATH_MAX];
    return NEXT("unlink", int (*)(const char*))(fold(path, folded));
}

/* The descriptor's call, then a failure with errno FAULT_<setting> where that is set. */
static int failing(const char* name) {
    const unsigned long long errnum = setting(name);
    if (errnum != 0)
        errno = (int)errnum;
    return errnum != 0;
}

static int faulty_fallocate(int fd, int mode, off_t offset, off_t length) {
    log_call(fd, "fallocate %d %lld %lld", mode, (long long)offset, (long long)length);
    if (failing("FAULT_FALLOCATE") && !setting("FAULT_FALLOCATE_TAKE"))
        return -1;
    const int errnum = errno;
    const long result = syscall(SYS_fallocate, fd, mode, offset, length);
    if (setting("FAULT_FALLOCATE")) {
        errno = errnum;
        return -1;
    }
    return (int)result;
}
int fallocate(int fd, int mode, off_t offset, off_t length) {
    return faulty_fallocate(fd, mode, offset, length);
}
int fallocate64(int fd, int mode, off_t offset, off_t length) {
    return faulty_fallocate(fd, mode, offset, length);
}

/* Only logged: the program must never call it. */
int posix_fallocate(int fd, off_t offset, off_t length) {
    log_call(fd, "posix_fallocate %lld %lld", (long long)offset, (long long)length);
    return NEXT("posix_fallocate", int (*)(int, off_t, off_t))(fd, offset, length);
}
int posix_fallocate64(int fd, off_t offset, off_t length) {
    log_call(fd, "posix_fallocate %lld %lld", (long long)offset, (long long)length);
    return NEXT("posix_fallocate64", int (*)(int, off_t, off_t))(fd, offset, length);
}

static int faulty_ftruncate(int fd, off_t length) {
    log_call(fd, "ftruncate %lld", (long long)length);
    if (failing("FAULT_FTRUNCATE"))
        return -1;
    return (int)syscall(SYS_ftruncate, fd, length);
}
int ftruncate(int fd, off_t length) {
    return faulty_ftruncate(fd, length);
}
int ftruncate64(int fd, off_t length) {
    return faulty_ftruncate(fd, length);
}

ssize_t write(int fd, const void* data, size_t count) {
    static unsigned long long written;
    if (fd <= 2 || !is_regular(fd))
        return (ssize_t)syscall(SYS_write, fd, data, count);
    log_call(fd, "write %zu", count);
    const unsigned long long most = setting("FAULT_WRITE_EIO");
    if (getenv("FAULT_WRITE_EIO") != NULL) {
        if (written >= most) {
            errno = EIO;
            return -1;
        }
        if (count > most - written)
            count = (size_t)(most - written);
    }
    const ssize_t n = (ssize_t)syscall(SYS_write, fd, data, count);
    if (n > 0)
        written += (unsigned long long)n;
    return n;
}
