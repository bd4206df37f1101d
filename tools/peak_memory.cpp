// peak_memory REPORT PROGRAM [ARG...]: runs PROGRAM with the standard streams
// it was given, writes the child's peak resident memory in KiB to the file
// REPORT, and exits with the child's status (128 + N after signal N).
//
// A child forked straight from a large test driver inherits the driver's
// memory high-water mark; forked from this small process, the figure is the
// program's own.
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: peak_memory REPORT PROGRAM [ARG...]\n");
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("peak_memory: fork");
        return 2;
    }
    if (child == 0) {
        execv(argv[2], argv + 2);
        std::perror("peak_memory: exec");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) {
        std::perror("peak_memory: wait4");
        return 2;
    }
    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr ||
        std::fprintf(report, "%ld\n", usage.ru_maxrss) < 0 ||
        std::fclose(report) != 0) {
        std::perror("peak_memory: report");
        return 2;
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
