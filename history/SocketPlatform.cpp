#include "SocketPlatform.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

void shutdownSocket(int socket)
{
#ifdef _WIN32
    // The client library hands out the SOCKET handle as an int.
    ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
#else
    ::shutdown(socket, SHUT_RDWR);
#endif
}
