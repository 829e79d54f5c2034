// For the leftover check's tests: a process whose main thread ends while another of its threads runs
// on, having started `sleep 600`. Its stat then says Z, as a zombie's does, though it runs.
#include <pthread.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

int main() {
    char sleep[] = "sleep", time[] = "600";
    char* arguments[] = {sleep, time, nullptr};
    pid_t child;
    if (posix_spawnp(&child, "sleep", nullptr, nullptr, arguments, environ) != 0) return 1;
    pthread_t other;
    if (pthread_create(&other, nullptr, [](void*) -> void* {
            for (;;) pause();
        }, nullptr) != 0)
        return 1;
    pthread_exit(nullptr);
}
