/* Faults injected into pgmembed by LD_PRELOAD, for the end-to-end tests (glibc only).
 *
 *   FAULT_MALLOC_MIN=n     malloc and realloc fail with ENOMEM for a size of n bytes or more,
 *   FAULT_MALLOC_MAX=n     and (if set) of at most n bytes
 *   FAULT_CLOSE_EIO=name   close of a descriptor whose file's path ends in /name closes it, then
 *                          fails with EIO, as a network file system may
 *   FAULT_READ_MAX=n       read delivers at most n bytes a call, as a pipe or a slow device may
 *   FAULT_READ_EINTR=n     the first n calls of read fail with EINTR, as when a signal arrives
 *   FAULT_FOLD_CASE=1      open, stat, lstat and unlink see the last name of a path in lower case,
 *                          as on a file system where case does not count (FAT, macOS's default)
 */
#define _GNU_SOURCE
#include <ctype.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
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

void* realloc(void* p, size_t size) {
    if (size_fails(size)) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(p, size);
}

static unsigned long long setting(const char* name) {
    const char* value = getenv(name);
    return value == NULL ? 0 : strtoull(value, NULL, 10);
}

static ssize_t faulty_read(int fd, void* buffer, size_t count) {
    static unsigned long long interrupted;
    if (interrupted < setting("FAULT_READ_EINTR")) {
        ++interrupted;
        errno = EINTR;
        return -1;
    }
    const unsigned long long most = setting("FAULT_READ_MAX");
    if (most > 0 && count > most)
        count = (size_t)most;
    return (ssize_t)syscall(SYS_read, fd, buffer, count);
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
    char link[64], path[PATH_MAX];
    ssize_t n = -1;
    if (name != NULL) {
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        n = readlink(link, path, sizeof path - 1);
    }
    const int result = (int)syscall(SYS_close, fd);
    if (n > 0) {
        const size_t length = strlen(name);
        path[n] = '\0';
        if ((size_t)n > length && path[n - length - 1] == '/' &&
            strcmp(path + n - length, name) == 0) {
            errno = EIO;
            return -1;
        }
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

static int folded_openat(const char* symbol, int dir, const char* path, int flags, va_list more) {
    char folded[PATH_MAX];
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(more, mode_t) : 0;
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
