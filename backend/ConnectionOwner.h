#pragma once

#include <optional>
#include <sys/types.h>

namespace backend {

// The user whose process opened the other end of an accepted TCP connection
// on this machine's loopback interface. Linux keeps both ends in one table and
// names each socket's owner; SO_PEERCRED answers only for Unix sockets. The
// kernel is asked for the peer socket alone (sock_diag), which costs one
// round trip whatever the number of open sockets. None when the kernel does
// not say: the peer is gone, its socket is only a closing remnant (listed as
// root's), or the connection is not TCP between two local sockets.
std::optional<uid_t> connectionOwner(int fd);

} // namespace backend
