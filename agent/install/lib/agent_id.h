// The 64-bit agent id and the expansion of "%AGENT_ID" in a configured id.
#pragma once

#include <netdb.h>
#include <stddef.h>
#include <sys/time.h>

#include "agent/common/utility/zyl_int64.h"

// A new id (bit 62 set, bit 63 clear); 0 for mode 2, where the id comes from the certificate.
zyl_int64 createID(int mode);
// The node bytes of this host: its first address, else random bytes.
void getNodeID(unsigned char out[4]);
void createRandomID(unsigned char out[4]);
// The configured id with "%%" and "%AGENT_ID" expanded into destination: 1, or 0.
int decodeAgentID(const char *text, char *destination, size_t size, int mode);

namespace qor::install {

// The id from its parts: node bytes, host bytes and the millisecond time stamp.
zyl_int64 composeAgentID(const unsigned char node[4], const unsigned char host[4],
                         uint32_t stamp);
// Host bytes of a host name: sums of every fourth byte (the last length mod 4 bytes take no part).
void hostBytesOfName(const char *name, unsigned char host[4]);

}  // namespace qor::install
