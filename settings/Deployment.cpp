#include "settings/Deployment.h"

namespace deployment {
namespace {
constexpr std::array<uint8_t, RequestBodySize> MakeRequestBody() {
    std::array<uint8_t, RequestBodySize> body{};
    body[0] = 0x00;
    // 192.168.1.10, most significant byte first.
    body[1] = 192;
    body[2] = 168;
    body[3] = 1;
    body[4] = 10;
    constexpr char Text[3] = {'g', 'm', 'c'};
    for (int i = 0; i < 3; ++i) {
        body[5 + i] = static_cast<uint8_t>(Text[i]);  // first text field, NUL at 8
        body[59 + i] = static_cast<uint8_t>(Text[i]); // second text field, NUL at 62
    }
    return body; // filler bytes stay zero
}
} // namespace

const std::array<uint8_t, RequestBodySize> RequestBody = MakeRequestBody();
} // namespace deployment
