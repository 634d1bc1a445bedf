#include "video/VideoPipeline.h"

#include "state/VideoFlags.h"

namespace uMain {

VideoPipeline::VideoPipeline(const std::vector<std::string>& serverList, IVideoPanel& panel, int headLen,
                             ReceiverConfig receiverConfig, VideoControlConfig controlConfig)
    : owner_(std::make_unique<StreamBufOwner>()) {
    // A receiver created after an earlier pipeline ended must not find the
    // old request to end, and starts idle.
    StopReceiver.store(false);
    VideoStopped.store(true);
    PlayPort.store(0);
    receiver_ = std::make_unique<TClientHandleThread1>(owner_->Buffer(), receiverConfig);
    control_ = std::make_unique<VideoControl>(serverList, *receiver_, owner_->Buffer(), headLen, panel,
                                              controlConfig);
}

VideoPipeline::~VideoPipeline() {
    Shutdown();
}

void VideoPipeline::StartReceiver() {
    if (receiver_)
        receiver_->Start();
}

void VideoPipeline::PlayVideo(uint8_t channel) {
    if (control_)
        control_->PlayVideo(channel);
}

void VideoPipeline::StopVideo() {
    if (control_)
        control_->StopVideo();
}

void VideoPipeline::Shutdown() {
    StopReceiver.store(true);
    control_.reset();
    if (receiver_)
        receiver_->Shutdown();
    receiver_.reset();
    owner_.reset();
}

} // namespace uMain
