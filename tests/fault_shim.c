/* Faults injected into pgmembed by LD_PRELOAD, for the end-to-end tests (glibc only).
 *
 *   FAULT_MALLOC_MIN=n     malloc and realloc fail with ENOMEM for a size of n bytes or more,
 *   FAULT_MALLOC_MAX=n     and (if set) of at most n bytes
 *   FAULT_CLOSE_EIO=name   close of a descriptor whose file's path ends in /name closes it, then
 *                          fails with EIO, as a network file system may
 *   FAULT_READ_MAX=n       read delivers at most n bytes a call, as a pipe or a slow device may
 *   FAULT_READ_EINTR=n     the first n calls of read fail with EINTR, as when a signal arrives
 */
#define _GNU_SOURCE
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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
