// SPDX-License-Identifier: BSD-3-Clause
// A capture backend without adapters, for the raw device and the library's
// lifecycle: named fake adapters with addresses, handles whose capture loop
// delivers frames a test queues, can be made to fail as a capture on a
// vanished adapter does, and record what the library did with them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/n1/capture_backend.h"

namespace fakecap {

// What one opened handle saw. Shared with the handle, so it outlives it.
struct Adapter {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::vector<uint8_t>> rx;  // frames the capture loop is to deliver
  bool fail = false;                    // the loop returns a capture error
  bool stopped = false;                 // BreakLoop was called
  bool closed = false;                  // the handle was destroyed
  std::vector<std::string> events;      // "filter", "loop", "loop end", "closed"
  std::thread::id filter_thread;
  std::vector<std::vector<uint8_t>> sent;
  int in_send = 0;
  int in_loop = 0;
  bool closed_while_in_use = false;  // destroyed during Send or Loop
  // Called inside Send, outside the lock; may block.
  std::function<void(const std::vector<uint8_t>&)> on_send;

  void Deliver(std::vector<uint8_t> frame) {
    {
      std::lock_guard<std::mutex> lock(mu);
      rx.push_back(std::move(frame));
    }
    cv.notify_all();
  }
  void Fail() {
    {
      std::lock_guard<std::mutex> lock(mu);
      fail = true;
    }
    cv.notify_all();
  }
  // Waits up to ms for pred (called under the lock).
  template <typename Pred>
  bool WaitFor(int ms, Pred pred) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return pred(*this); });
  }
};

class Handle : public ICaptureHandle {
 public:
  explicit Handle(std::shared_ptr<Adapter> a) : a_(std::move(a)) {}
  ~Handle() override {
    {
      std::lock_guard<std::mutex> lock(a_->mu);
      if (a_->in_send > 0 || a_->in_loop > 0) a_->closed_while_in_use = true;
      a_->closed = true;
      a_->events.push_back("closed");
    }
    a_->cv.notify_all();
  }
  bool SetFilter(const std::string&, std::string*) override {
    std::lock_guard<std::mutex> lock(a_->mu);
    a_->events.push_back("filter");
    a_->filter_thread = std::this_thread::get_id();
    return true;
  }
  int Loop(const FrameFn& fn) override {
    // Its own reference: the handle may be destroyed under a faulty close.
    const std::shared_ptr<Adapter> a = a_;
    std::unique_lock<std::mutex> lock(a->mu);
    ++a->in_loop;
    a->events.push_back("loop");
    a->cv.notify_all();
    for (;;) {
      a->cv.wait(lock, [&] { return a->stopped || a->fail || !a->rx.empty(); });
      if (a->stopped || a->fail) {
        --a->in_loop;
        a->events.push_back("loop end");
        const int r = a->stopped ? -2 : -1;
        lock.unlock();
        a->cv.notify_all();
        return r;
      }
      std::vector<uint8_t> f = std::move(a->rx.front());
      a->rx.pop_front();
      lock.unlock();
      fn(f.data(), static_cast<uint32_t>(f.size()));
      lock.lock();
    }
  }
  void BreakLoop() override {
    {
      std::lock_guard<std::mutex> lock(a_->mu);
      a_->stopped = true;
    }
    a_->cv.notify_all();
  }
  int Next(const uint8_t**, uint32_t*) override { return 0; }
  int Send(const uint8_t* data, size_t len) override {
    const std::shared_ptr<Adapter> a = a_;
    std::vector<uint8_t> f(data, data + len);
    std::function<void(const std::vector<uint8_t>&)> cb;
    {
      std::lock_guard<std::mutex> lock(a->mu);
      ++a->in_send;
      a->sent.push_back(f);
      cb = a->on_send;
    }
    a->cv.notify_all();
    if (cb) cb(f);
    {
      std::lock_guard<std::mutex> lock(a->mu);
      --a->in_send;
    }
    a->cv.notify_all();
    return 0;
  }

 private:
  std::shared_ptr<Adapter> a_;
};

// Lists the given adapters (name, MAC text) in order; every Open makes a new
// Adapter record, the latest per name kept in opened.
class Backend : public ICaptureBackend {
 public:
  explicit Backend(std::vector<std::pair<std::string, std::string>> adapters)
      : adapters_(std::move(adapters)) {}

  bool FindAllDevs(std::vector<TCaptureDeviceInfo>* out, std::string*) override {
    std::lock_guard<std::mutex> lock(mu_);
    out->clear();
    for (const auto& a : adapters_) {
      TCaptureDeviceInfo d;
      d.name = a.first;
      out->push_back(d);
    }
    return true;
  }
  bool MacAddress(const std::string& device, std::string* mac) override {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& a : adapters_)
      if (a.first == device) return *mac = a.second, true;
    return false;
  }
  std::unique_ptr<ICaptureHandle> Open(const std::string& device, std::string*) override {
    auto a = std::make_shared<Adapter>();
    std::lock_guard<std::mutex> lock(mu_);
    opened_[device] = a;
    return std::make_unique<Handle>(a);
  }
  const char* Version() override { return "fake capture"; }

  std::shared_ptr<Adapter> Opened(const std::string& device) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = opened_.find(device);
    return it == opened_.end() ? nullptr : it->second;
  }
  void SetAdapters(std::vector<std::pair<std::string, std::string>> adapters) {
    std::lock_guard<std::mutex> lock(mu_);
    adapters_ = std::move(adapters);
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> adapters_;
  std::map<std::string, std::shared_ptr<Adapter>> opened_;
};

// Polls cond until it holds or ms pass; its last value.
template <typename Cond>
bool WaitUntil(Cond cond, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return cond();
}

// Installs a backend for the scope of a test.
struct Installed {
  explicit Installed(ICaptureBackend* b) { set_capture_backend(b); }
  ~Installed() { set_capture_backend(nullptr); }
};

}  // namespace fakecap
