// SPDX-License-Identifier: Apache-2.0
/* bare-identify PORT: the least a whole process can do for an identification.
 * It opens the port raw at 115200 bit/s, sends the six command lines of an
 * identification one after the other, reads each answer to its ready
 * prompt, and ends: no Qt, no history, no parsing. Status 1 when an answer
 * does not come within a second. */
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static int exchange(int fd, const char* command)
{
    static const char prompt[] = "Ready.\r";
    char answer[512];
    size_t got = 0;
    size_t length = strlen(command);
    while (length > 0) {
        ssize_t n = write(fd, command, length);
        if (n <= 0)
            return 0;
        command += n;
        length -= (size_t)n;
    }
    for (;;) {
        struct pollfd line = {fd, POLLIN, 0};
        if (poll(&line, 1, 1000) <= 0)
            return 0;
        ssize_t n = read(fd, answer + got, sizeof answer - 1 - got);
        if (n <= 0)
            return 0;
        got += (size_t)n;
        answer[got] = '\0';
        if (strstr(answer, prompt) != NULL)
            return 1;
        if (got == sizeof answer - 1)
            return 0;
    }
}

int main(int argc, char** argv)
{
    static const char* const commands[] = {"EXIT\r", "R209\r", "R0\r", "R0\r", "R210\r", "R11\r"};
    struct termios tio;
    int fd;
    size_t i;
    if (argc != 2)
        return 2;
    fd = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || tcgetattr(fd, &tio) != 0)
        return 3;
    cfmakeraw(&tio);
    cfsetspeed(&tio, B115200);
    if (tcsetattr(fd, TCSANOW, &tio) != 0 || tcflush(fd, TCIFLUSH) != 0)
        return 3;
    for (i = 0; i < sizeof commands / sizeof commands[0]; ++i) {
        if (!exchange(fd, commands[i]))
            return 1;
    }
    close(fd);
    return 0;
}
