// An archive server for the client-services tests that works on records instead of bytes:
// a thread on a 127.0.0.1 listener that accepts any number of connections, decodes each
// request it receives with the request codec, asks the test's answer function for the
// responses and sends them coded by the response codec in one transport record. It keeps
// every request it decoded, in order, for the test to look at after Stop().
//
//   RecordServer server([](const ArcXPortRequest& req, RecordServer::Answer& a) {
//     if (req.func == XPORT_VERSION) a.Add(req.func);
//   });
//   ... CsvLogon("archive:" + port, ...) ...
//   server.Stop();
//   EXPECT_EQ(XPORT_SERVER_LOGIN, server.Received()[1]->func);
//
// Acknowledgements and cancel records are kept but not answered (cancel records are answered
// with a cancel response after AnswerCancels(true)). A response marked with
// ARCXPORT_RESP_CLOSE ends its connection after it is sent. Each connection is served on a
// thread of its own, so a connection the client keeps open holds up no other; a thread whose
// connection has ended takes the next one.
#ifndef VEK_TESTS_COMMON_RECORD_SERVER_H_
#define VEK_TESTS_COMMON_RECORD_SERVER_H_

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "arcreq.h"
#include "client_fixture.h"

namespace clienttest {

class RecordServer {
 public:
  // The responses to one request. Texts and records that a response points to are taken
  // from malloc (strdup, calloc): the response codec's free mode releases them after sending.
  class Answer {
   public:
    ArcXPortResponse& Add(ArcXPortFunc func, ArcCS rc = ARCCS_OKAY, uint32_t flags = 0) {
      auto r = std::make_unique<ArcXPortResponse>();
      ArcXPORTP_InitResponse(r.get());
      r->func = func;
      r->rc = rc;
      r->flags = flags;
      responses_.push_back(std::move(r));
      return *responses_.back();
    }
    // The end of a list: ARCCS_NOT_EXIST with no record.
    void End(ArcXPortFunc func, uint32_t flags = 0) { Add(func, ARCCS_NOT_EXIST, flags); }
    std::vector<std::unique_ptr<ArcXPortResponse>>& responses() { return responses_; }

   private:
    std::vector<std::unique_ptr<ArcXPortResponse>> responses_;
  };
  using AnswerFunc = std::function<void(const ArcXPortRequest&, Answer&)>;

  struct FreeRequest {
    void operator()(ArcXPortRequest* r) const {
      ArcXDR_Free(ArcXPORTP_XDRRequest, r);
      delete r;
    }
  };
  using Request = std::unique_ptr<ArcXPortRequest, FreeRequest>;

  explicit RecordServer(AnswerFunc answer) : answer_(std::move(answer)) {
    if (!listener_.ok()) {
      ADD_FAILURE() << "no loopback listener";
      return;
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~RecordServer() { Stop(); }
  RecordServer(const RecordServer&) = delete;
  RecordServer& operator=(const RecordServer&) = delete;

  uint16_t port() const { return listener_.port(); }

  // Whether a cancel record gets the cancel response that ends the client's cancel exchange
  // (off: the client waits out its bound for it).
  void AnswerCancels(bool on) { answer_cancels_ = on; }

  // Ends the connection being served and stops listening.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    ready_.notify_all();
    for (std::thread& t : servers_) t.join();
    servers_.clear();
    listener_.Close();
  }

  // The decoded requests, in the order received (read after Stop).
  const std::vector<Request>& Received() const { return received_; }
  // The function codes received, acknowledgements left out.
  std::vector<uint32_t> Funcs() const {
    std::vector<uint32_t> out;
    for (const Request& r : received_) {
      if (r->func != XPORT_ACK && r->func != XPORT_CANCEL)
        out.push_back(static_cast<uint32_t>(r->func));
    }
    return out;
  }
  // The last request with code `func`, or null.
  const ArcXPortRequest* Last(uint32_t func) const {
    for (auto it = received_.rbegin(); it != received_.rend(); ++it) {
      if (static_cast<uint32_t>((*it)->func) == func) return it->get();
    }
    return nullptr;
  }
  int connections() const { return connections_; }

 private:
  void Run() {
    while (!stop_) {
      vek::os::UniqueFd fd = listener_.Accept(100);
      if (!fd.valid()) continue;
      ++connections_;
      std::lock_guard<std::mutex> lock(mutex_);
      waiting_.push_back(fd.Release());
      // A thread for every connection not yet taken by an idle one: a thread is started only
      // when none is free, so a stream of short connections reuses a few threads.
      if (waiting_.size() > idle_) servers_.emplace_back([this] { Work(); });
      ready_.notify_one();
    }
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [this] { return !waiting_.empty() || stop_; });
      --idle_;
      if (waiting_.empty()) return;
      const int f = waiting_.front();
      waiting_.erase(waiting_.begin());
      open_fds_.push_back(f);
      lock.unlock();
      {
        Conn conn{vek::os::UniqueFd(f)};
        Serve(conn);
      }
      lock.lock();
      std::erase(open_fds_, f);
    }
  }

  void Serve(Conn& conn) {
    Record rec;
    uint32_t conn_levels = 0;
    while (!stop_ && conn.ReadRecord(&rec)) {
      vek::xdr::testing::MemStream in(ARCXDR_OP_DECODE, 0);
      in.Feed(rec.bytes);
      Request req(new ArcXPortRequest{});
      if (ArcXPORTP_XDRRequest(in.get(), req.get()) == 0) {
        ADD_FAILURE() << "a request the codec cannot decode";
        return;
      }
      const uint32_t func = req->func;
      // A cancel record carries no levels of its own: its answer is coded at the levels of
      // the request it cancels.
      if (func != XPORT_CANCEL) conn_levels = in.get()->resv3;
      const uint32_t levels = conn_levels;
      Answer answer;
      if (func != XPORT_ACK && func != XPORT_CANCEL) answer_(*req, answer);
      if (func == XPORT_CANCEL && answer_cancels_) answer.Add(XPORT_CANCEL);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(std::move(req));
      }
      if (answer.responses().empty()) continue;
      vek::xdr::testing::MemStream out(ARCXDR_OP_ENCODE, levels);
      bool close = false;
      for (auto& r : answer.responses()) {
        EXPECT_NE(0, ArcXPORTP_XDRResponse(out.get(), r.get())) << "response " << r->func;
        if ((r->flags & ARCXPORT_RESP_CLOSE) != 0) close = true;
        ArcXDR_Free(ArcXPORTP_XDRResponse, r.get());
      }
      conn.SendRecord(rec.id, out.out());
      if (close) return;
    }
  }

  AnswerFunc answer_;
  vektest::LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> answer_cancels_{false};
  int connections_ = 0;  // written by the accepting thread, read after Stop
  std::mutex mutex_;     // guards received_, open_fds_, waiting_, idle_ and servers_ while serving
  std::vector<Request> received_;
  std::vector<int> open_fds_;
  std::vector<int> waiting_;          // accepted connections no thread has taken yet
  size_t idle_ = 0;                   // threads waiting for a connection
  std::condition_variable ready_;     // a connection is waiting, or Stop was called
  std::vector<std::thread> servers_;  // started as connections need them, joined by Stop
  std::thread thread_;
};

}  // namespace clienttest

#endif  // VEK_TESTS_COMMON_RECORD_SERVER_H_
