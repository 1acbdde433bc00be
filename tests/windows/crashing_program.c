/* A program that ends as it is told, for the check that a crash under Wine
 * fails its test: crashing_program MODE
 *   exit-7            returns 7
 *   access-violation  writes through a null pointer
 *   lost-stack        faults with its stack pointer on an unmapped page, so
 *                     that Wine has no stack to deliver the exception on
 */
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    /* Written first, as a test program writes before it crashes. */
    printf("crashing_program: %s\n", mode);
    fflush(stdout);
    if (strcmp(mode, "exit-7") == 0)
        return 7;
    if (strcmp(mode, "access-violation") == 0) {
        volatile int *nowhere = (volatile int *)(argc > 99 ? (void *)argv : NULL);
        *nowhere = 1;
    }
    if (strcmp(mode, "lost-stack") == 0) {
#if defined(__x86_64__)
        __asm__ volatile("mov $0x1000, %%rsp\n\tpush %%rax" ::: "memory");
#else
        __asm__ volatile("mov $0x1000, %%esp\n\tpush %%eax" ::: "memory");
#endif
    }
    fprintf(stderr, "crashing_program: no such mode, or it did not crash\n");
    return 2;
}
