#include "video/RequestPacket.h"

#include "settings/Deployment.h"

#include <algorithm>

namespace uMain {

static_assert(8 + deployment::RequestBodySize == RequestSize);

RequestPacket MakeRequest(uint8_t channel) {
    RequestPacket packet{};
    packet[0] = RequestSize; // little-endian 32-bit length
    packet[4] = 0x3C;
    packet[5] = 0x00;
    packet[6] = 0x06;
    // Wraps for channel 0 like the 8-bit field it is; callers pass 1 to 8.
    packet[7] = static_cast<uint8_t>(channel - 1);
    std::copy(deployment::RequestBody.begin(), deployment::RequestBody.end(), packet.begin() + 8);
    return packet;
}

} // namespace uMain
