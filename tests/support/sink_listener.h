#pragma once
// What reaches a pulse server's null sink (PulseServer), and when: its
// monitor read in 1 ms pieces on a thread of its own through the client
// library (link libpulse-simple). A sample's time is the moment its piece
// was read, less the samples after it in the piece and the record stream's
// latency as the server reports it, on the monotonic clock of
// pty::monotonicSeconds.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/pulse_server.h"
#include "support/terminal_pty.h"

namespace qor::test {

class SinkListener {
 public:
  SinkListener() = default;
  SinkListener(const SinkListener&) = delete;
  SinkListener& operator=(const SinkListener&) = delete;
  ~SinkListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (pa_) pa_simple_free(pa_);
  }
  bool open(const std::string& server, std::string& why) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = 48000;
    spec.channels = 1;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = kPiece * sizeof(float);
    int error = 0;
    const std::string monitor = std::string(PulseServer::kSink) + ".monitor";
    pa_ = pa_simple_new(server.c_str(), "bench", PA_STREAM_RECORD, monitor.c_str(), "sink", &spec,
                        nullptr, &attr, &error);
    if (!pa_) {
      why = pa_strerror(error);
      return false;
    }
    thread_ = std::thread([this] { listen(); });
    return true;
  }
  // From now on: the first and the last non-silent sample.
  void arm() {
    first_ = last_ = read_ = -1;
    armed_ = true;
  }
  // The time of the first sound since arm(), waiting up to `timeout` s
  // (-1: none).
  double first(double timeout) const {
    const double end = pty::monotonicSeconds() + timeout;
    while (first_ < 0 && pty::monotonicSeconds() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return first_;
  }
  // When the piece that held the first sound was read (the record stream's
  // latency not taken off): after first() has answered.
  double firstRead() const { return read_; }
  // The time of the last sound since arm() (-1: none).
  double last() const { return last_; }

 private:
  static constexpr int kPiece = 48;
  void listen() {
    float piece[kPiece];
    int error = 0;
    while (!stop_) {
      if (pa_simple_read(pa_, piece, sizeof piece, &error) < 0) return;
      const double now = pty::monotonicSeconds();
      if (!armed_) continue;
      const double latency = static_cast<double>(pa_simple_get_latency(pa_, &error)) / 1e6;
      for (int i = 0; i < kPiece; ++i) {
        if (piece[i] == 0.0f) continue;
        const double at = now - latency - (kPiece - 1 - i) / 48000.0;
        if (first_ < 0) {
          read_ = now;
          first_ = at;
        }
        last_ = at;
      }
    }
  }

  pa_simple* pa_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false}, armed_{false};
  std::atomic<double> first_{-1}, last_{-1}, read_{-1};
};

}  // namespace qor::test
