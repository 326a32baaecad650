/* An LD_PRELOAD library that makes one allocation of a program fail, for the
 * fedorov program's out-of-memory test (glibc).
 *
 *   FEDOROV_FAIL_ALLOCATION=n     the n-th allocation, counted from 1 from the
 *                                 program's main on, returns NULL with ENOMEM
 *   FEDOROV_COUNT_ALLOCATIONS=F   the number of allocations made from main on
 *                                 is written to the file F at the end
 *
 * Allocations are the calls of malloc, calloc, realloc and the aligned
 * allocators; operator new allocates through malloc, so it then throws
 * std::bad_alloc. What runs before main (the runtime's and the libraries'
 * initialisation, which no program can guard) is not counted. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *block, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);

static long failing;     /* the allocation to fail; 0: none */
static long allocations; /* made since main */
static int counting;     /* from main on */
static const char *count_file;

static int fails(void) {
    if (!__atomic_load_n(&counting, __ATOMIC_ACQUIRE)) return 0;
    if (__atomic_add_fetch(&allocations, 1, __ATOMIC_RELAXED) != failing) return 0;
    errno = ENOMEM;
    return 1;
}

void *malloc(size_t size) { return fails() ? NULL : __libc_malloc(size); }
void *calloc(size_t count, size_t size) { return fails() ? NULL : __libc_calloc(count, size); }
void *realloc(void *block, size_t size) { return fails() ? NULL : __libc_realloc(block, size); }
void *memalign(size_t alignment, size_t size) { return fails() ? NULL : __libc_memalign(alignment, size); }
void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
void *valloc(size_t size) { return memalign((size_t)sysconf(_SC_PAGESIZE), size); }

int posix_memalign(void **block, size_t alignment, size_t size) {
    if (fails()) return ENOMEM;
    void *memory = __libc_memalign(alignment, size);
    if (!memory) return ENOMEM;
    *block = memory;
    return 0;
}

/* The count, written with system calls alone: nothing is allocated. */
__attribute__((destructor)) static void write_count(void) {
    if (!count_file) return;
    char digits[32];
    int length = 0;
    long n = __atomic_load_n(&allocations, __ATOMIC_RELAXED);
    do digits[sizeof digits - 1 - length++] = (char)('0' + n % 10);
    while ((n /= 10) > 0);
    const int file = open(count_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) return;
    const ssize_t written = write(file, digits + sizeof digits - length, (size_t)length);
    (void)written;
    close(file);
}

typedef int (*main_function)(int, char **, char **);
static main_function program_main;

static int counted_main(int argc, char **argv, char **environment) {
    const char *n = getenv("FEDOROV_FAIL_ALLOCATION");
    failing = n ? atol(n) : 0;
    count_file = getenv("FEDOROV_COUNT_ALLOCATIONS");
    __atomic_store_n(&counting, 1, __ATOMIC_RELEASE);
    return program_main(argc, argv, environment);
}

/* glibc calls the program's main from here: the count starts with main. */
int __libc_start_main(main_function main, int argc, char **argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void *stack_end) {
    typedef int (*start_function)(main_function, int, char **, void (*)(void), void (*)(void), void (*)(void),
                                  void *);
    const start_function start = (start_function)dlsym(RTLD_NEXT, "__libc_start_main");
    program_main = main;
    return start(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}
