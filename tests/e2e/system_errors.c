/* Prints the C library's text for each error pgmembed may report, one "NAME text" a line, so
 * that the end-to-end tests expect the words of the platform the program was built for. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#define ERROR(name)                                                                                \
    { #name, name }

int main(void) {
    static const struct {
        const char* name;
        int value;
    } errors[] = {
        ERROR(EACCES), ERROR(EFBIG),  ERROR(EIO),     ERROR(EISDIR),
        ERROR(ENOENT), ERROR(ENOSPC), ERROR(ENOTDIR), ERROR(EOVERFLOW),
#ifdef ELOOP
        ERROR(ELOOP),
#endif
    };
    size_t i;

    /* One call a line: some C libraries return the same buffer every time. */
    for (i = 0; i < sizeof errors / sizeof errors[0]; i++)
        printf("%s %s\n", errors[i].name, strerror(errors[i].value));
    return 0;
}
