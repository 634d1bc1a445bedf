/*
 * Builds the shared stream state first, then the receiver and the control that are handed it, and
 * takes them down in reverse.
 */
#include "video/VideoPipeline.h"

#include <utility>

namespace uMain {

VideoPipeline::VideoPipeline(std::vector<std::string> serverList, IVideoPanel& panel, int headLen,
                             ReceiverConfig receiverConfig, VideoControlConfig controlConfig)
    : video_(std::make_unique<LiveVideo>()) {
    video_->ServerList = std::move(serverList);
    video_->HeadLen = headLen;
    receiver_ = std::make_unique<TClientHandleThread1>(*video_, receiverConfig);
    control_ = std::make_unique<VideoControl>(*video_, *receiver_, panel, controlConfig);
}

VideoPipeline::~VideoPipeline() {
    Shutdown();
}

void VideoPipeline::StartReceiver() {
    // Null once Shutdown has run, so a late call does nothing.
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
    // The null checks let the destructor repeat this after an explicit call.
    if (video_)
        video_->StopReceiver.store(true);
    // The control keeps references to the receiver and LiveVideo, so it goes before either.
    control_.reset();
    if (receiver_)
        receiver_->Shutdown();
    receiver_.reset();
    video_.reset();
}

} // namespace uMain
