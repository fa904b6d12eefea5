// Prints the IPv4 address table as the Windows platform port reads it, one JSON array of
// {"address","mask","broadcast"} in the table's order, so a lab test can hold it against the namespace's
// own interfaces.
#include <cstdio>
#include <vector>

#include "net/engine.h"
#include "platform/platform.h"

int main() {
    std::vector<torvik::net::Ipv4Interface> entries;
    if (!torvik::platform::SystemAddressTable().Read(entries)) {
        std::fprintf(stderr, "the address table cannot be read\n");
        return 1;
    }
    std::printf("[");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::printf("%s{\"address\":\"%s\",\"mask\":\"%s\",\"broadcast\":%s}", i == 0 ? "" : ",",
                    torvik::net::FormatDottedQuad(entries[i].address).c_str(),
                    torvik::net::FormatDottedQuad(entries[i].mask).c_str(),
                    entries[i].broadcast ? "true" : "false");
    }
    std::printf("]\n");
    return 0;
}
