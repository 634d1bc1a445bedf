#include "video/TClientHandleThread1.h"

#include "common/ThreadName.h"
#include "contracts/HikPlayMpeg4.h"
#include "video/TcpClient.h"

#include <chrono>

namespace uMain {

TClientHandleThread1::TClientHandleThread1(LiveVideo& video, ReceiverConfig config)
    : video_(video), config_(config) {}

TClientHandleThread1::~TClientHandleThread1() {
    Shutdown();
}

void TClientHandleThread1::Start() {
    if (!thread_.joinable())
        thread_ = std::thread([this] {
            // Named so that top -H and a profile tell the video threads apart.
            common::NameCurrentThread("video-receive");
            Execute();
            ended_.store(true);
        });
}

void TClientHandleThread1::SetTarget(const std::string& host, uint8_t channel) {
    RequestPacket request = MakeRequest(channel);
    // Taken before TargetLock: no lock is held while another is taken.
    const uint64_t generation = video_.StreamBuf.Generation();
    std::lock_guard lock(TargetLock);
    Host = host;
    Request = request;
    Reconnect = true;
    targetGeneration_ = generation;
}

std::pair<std::string, RequestPacket> TClientHandleThread1::Target() {
    std::lock_guard lock(TargetLock);
    return {Host, Request};
}

void TClientHandleThread1::Terminate() {
    {
        std::lock_guard lock(waitLock_);
        terminated_.store(true);
    }
    wake_.notify_all();
}

void TClientHandleThread1::Shutdown() {
    Terminate();
    abort_.Fire();
    if (thread_.joinable())
        thread_.join();
}

void TClientHandleThread1::Wait(int ms) {
    Wait(std::chrono::milliseconds(ms));
}

void TClientHandleThread1::Wait(std::chrono::steady_clock::duration time) {
    std::unique_lock lock(waitLock_);
    wake_.wait_for(lock, time, [this] { return terminated_.load(); });
}

void TClientHandleThread1::Execute() {
    TcpClient client(abort_, config_.readTimeoutMs, config_.receivePieceSize);
    client.SetPort(config_.port);
    int FailCount = 0;
    uint8_t RecvBuf[4096];
    // The target generation of the connection open now.
    uint64_t connectionGeneration = 0;

    while (!Terminated()) {
        if (video_.StopReceiver.load())
            Terminate();
        if (video_.VideoStopped.load()) {
            if (client.Connected())
                client.Disconnect();
            Wait(config_.idleWaitMs);
            continue;
        }
        try {
            bool reconnect;
            {
                std::lock_guard lock(TargetLock);
                reconnect = Reconnect;
            }
            if (FailCount > 8 || reconnect) {
                client.Disconnect();
                // The protocol waits until the client no longer reports a
                // connection. Ours reports none once Disconnect returns, so
                // this never turns; it stays for a client whose disconnect
                // completes later.
                while (client.Connected()) {
                    Wait(config_.idleWaitMs);
                    if (client.Connected())
                        client.Disconnect();
                }
            }
            if (client.Connected() && StreamBuffer::Capacity - video_.StreamBuf.FillLevel() < ChunkSize) {
                // A backlog larger than StreamBuf (the bytes a stall held,
                // coming at once) would overwrite its own newest chunks, and
                // the pictures after the gap would lack what they are
                // predicted from. The bytes wait on the connection instead,
                // while the decoder takes what is stored as fast as it
                // decodes, so the backlog still plays out at the decoder's
                // speed, not the stream's.
                counters_.roomWaits.fetch_add(1);
                Wait(config_.streamWaitMs);
                // A feed that skipped its turn while this thread looked at
                // the buffer left the library's callback unarmed; no append
                // re-arms it while the buffer stays full.
                Hik_PlayM4_ResetSourceBufFlag(video_.PlayPort.load());
            } else if (client.Connected()) {
                // The wait paces the reads to one chunk per turn, which a
                // stream of more than about 1.15 Mbit/s outruns: it would fall
                // behind for as long as it plays. While more than a chunk is
                // already waiting, the turn reads at once; a stream the pace
                // keeps up with keeps its waits, as it always had them.
                if (client.Waiting() > ChunkSize) {
                    counters_.skippedWaits.fetch_add(1);
                } else {
                    // The turn's wait is kept: the read comes no sooner than
                    // the wait's end. On a stream slower than the pace, the
                    // chunk is first awaited whole on the socket, which then
                    // wakes the thread once a chunk, and what is left of the
                    // wait is usually nothing.
                    counters_.streamWaits.fetch_add(1);
                    const auto turn = std::chrono::steady_clock::now();
                    client.ReceiveAtLeast(ChunkSize);
                    const auto left = std::chrono::milliseconds(config_.streamWaitMs) -
                                      (std::chrono::steady_clock::now() - turn);
                    if (left > std::chrono::steady_clock::duration::zero())
                        Wait(left);
                }
                client.Read(RecvBuf, ChunkSize);
                // A read that was under way while PlayVideo emptied the buffer
                // for a new target returns the old stream's bytes: storing
                // them would start the new stream with another one's data.
                if (video_.StreamBuf.Append(RecvBuf, connectionGeneration)) {
                    counters_.chunks.fetch_add(1);
                    Hik_PlayM4_ResetSourceBufFlag(video_.PlayPort.load());
                } else {
                    counters_.staleChunks.fetch_add(1);
                }
            }
            if (!client.Connected()) {
                FailCount = 0;
                Wait(config_.connectWaitMs);
                std::string host;
                RequestPacket request;
                {
                    std::lock_guard lock(TargetLock);
                    host = Host;
                    request = Request;
                    Reconnect = false;
                    connectionGeneration = targetGeneration_;
                }
                client.SetHost(std::move(host));
                counters_.connectAttempts.fetch_add(1);
                client.Connect(config_.connectTimeoutMs);
                if (client.Connected()) {
                    counters_.connections.fetch_add(1);
                    client.Write(request.data(), request.size());
                    client.Read(RecvBuf, ReplySize);
                }
            }
        } catch (...) {
            // Every failure is the same to the loop: it counts, and enough of
            // them since the last connection attempt force a fresh connection.
            ++FailCount;
            counters_.failures.fetch_add(1);
        }
    }
}

} // namespace uMain
