/*
 * Reads one live source into a LiveFeed on a thread of its own. The constructor does the setup
 * that can be refused with a HostError: binding the UDP socket, resolving the TCP server, or
 * reading and pacing the log. Start queues the first asynchronous step and runs the io_context on
 * a new thread. Each handler, unless cancelled, queues the next: datagrams go to the LineReader,
 * TCP bytes go through StreamLines, failures wait on Retry's backoff timer, and Play sends a
 * replay's lines as they fall due.
 */
#include "live/live_input.h"

#include <algorithm>
#include <array>
#include <utility>  // before Asio, whose headers need std::exchange
#include <boost/asio.hpp>
#include <optional>
#include <thread>

#include "base/file_bytes.h"
#include "base/host_error.h"
#include "live/line_reader.h"
#include "live/own_addresses.h"

namespace gauge::live {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

// Retry waits the current backoff, then doubles it up to this, so the waits run 1, 2, 4, 8, 16,
// 30, 30 ... s.
constexpr int kMaxBackoff = 30;             // seconds between attempts, at most
constexpr uintmax_t kMaxLogBytes = 64u << 20;  // as a flight file may have
constexpr double kDay = 86400;
constexpr int kReceiveBuffer = 1 << 20;

[[noreturn]] void Refuse(const std::string& why) { throw HostError(ErrorKind::kUsage, why); }

std::string Joined(const std::vector<std::string>& names, const std::string& port) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name + ":" + port;
  return text;
}

// A log's lines, each with the time it plays at (seconds from the first).
struct TimedLine {
  double t;
  std::string text;
};

// Paced by the times of its RMC and GGA sentences (a line plays at the
// last time before it; a time more than half a day back is the next day),
// or by `rate` lines a second.
std::vector<TimedLine> PacedLog(const std::string& path, double rate) {
  const std::string text = ReadFileBytes<std::string>(path, kMaxLogBytes, "the 64 MB a log may have");
  std::vector<TimedLine> lines;
  std::optional<double> first, last;
  double day = 0;
  for (size_t start = 0; start < text.size();) {
    // A last line without a newline still counts, and a final newline adds no empty line.
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // With --rate, line i plays at i / rate (at rate 5, the 11th line, i = 10, plays at 2 s); with
    // no rate, this default is replaced below.
    double t = double(lines.size()) / (rate > 0 ? rate : 1);
    if (rate == 0) {
      const SentenceResult sentence = ReadSentence(line);
      if (sentence.verdict == LineVerdict::kRead && sentence.read.clock) {
        double time = *sentence.read.clock + day;
        // Past midnight the clock starts again: a clock of 5 s after a last time of 86390 s
        // becomes 86405 s, and day adds 86400 s to every later time.
        if (last && time + kDay / 2 < *last) time += kDay, day += kDay;
        if (!first) first = time;
        // Only the latest time seen counts, so a sentence stamped earlier than one before it does
        // not pace the log backwards.
        last = std::max(last.value_or(time), time);
      }
      // Lines before the first timed sentence play at 0; each later line plays at the latest time
      // so far minus the first (first 100 s, latest 103.5 s: 3.5 s).
      t = last ? *last - *first : 0;
    }
    lines.push_back({t, std::move(line)});
  }
  if (rate == 0 && !first) Refuse(path + ": no RMC or GGA sentence gives a time to pace it: give --rate HZ");
  return lines;
}

}  // namespace

struct LiveInput::Impl {
  Impl(const LiveSource& s, LiveFeed& f, Say say) : source(s), feed(f), say(std::move(say)), reader(s, f), stream(reader, f) {}

  double Now() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
  void Listen();
  void Receive();
  void Resolve();
  void Connect();
  void ReadStream();
  void Retry(const std::string& why);
  void Play();

  LiveSource source;
  LiveFeed& feed;
  Say say;
  LineReader reader;
  StreamLines stream;
  asio::io_context io;
  std::optional<udp::socket> udp_socket;
  udp::endpoint sender;
  std::optional<tcp::socket> tcp_socket;
  tcp::resolver::results_type servers;
  asio::steady_timer timer{io};
  int backoff = 1;
  std::vector<TimedLine> log;
  size_t next = 0;
  // One buffer serves whichever transport is used; each handler consumes it before queuing the
  // next read, so only one read at a time uses it.
  std::array<char, 65536> buffer;
  Clock::time_point start = Clock::now();
  // Set on the io thread and read by finished() on another.
  std::atomic<bool> finished{false};
  std::thread thread;
};

void LiveInput::Impl::Listen() {
  boost::system::error_code error;
  const asio::ip::address address = asio::ip::make_address(source.host, error);
  if (error) Refuse(source.text + ": " + source.host + " is not an address to listen on");
  const udp::endpoint endpoint(address, source.port);
  const std::string where = "udp " + (address.is_v6() ? "[" + source.host + "]" : source.host) + ":" + std::to_string(source.port);
  udp_socket.emplace(io);
  udp_socket->open(endpoint.protocol(), error);
  // A v6 socket takes v4 datagrams too; each step runs only if the last one succeeded, so the one
  // check below covers them all.
  if (!error && address.is_v6()) udp_socket->set_option(asio::ip::v6_only(false), error);
  if (!error) udp_socket->bind(endpoint, error);
  // Room for a burst while the reader is busy (the system may grant less).
  if (!error) udp_socket->set_option(asio::socket_base::receive_buffer_size(kReceiveBuffer), error);
  if (error) Refuse("cannot listen on " + where + ": " + error.message());
  // Beyond loopback, the user is told where datagrams reach the listener: for an unspecified
  // address, OwnAddresses of its family; otherwise the host given.
  if (!address.is_loopback()) {
    const std::vector<std::string> own =
        address.is_unspecified() ? OwnAddresses(address.is_v6()) : std::vector<std::string>{source.host};
    say("listening on " + where + ", beyond this machine: it takes datagrams sent to " +
        Joined(own, std::to_string(source.port)));
  }
  feed.Status("listening");
}

void LiveInput::Impl::Receive() {
  udp_socket->async_receive_from(asio::buffer(buffer), sender, [this](boost::system::error_code error, size_t size) {
    // Cancelled by io.stop(), the loop ends; any other error drops that datagram and listening
    // goes on.
    if (error == asio::error::operation_aborted) return;
    if (!error) reader.Datagram(std::string_view(buffer.data(), size), Now(), Clock::now());
    Receive();
  });
}

void LiveInput::Impl::Resolve() {
  boost::system::error_code error;
  tcp::resolver resolver(io);
  // Resolved synchronously in the constructor, so an unknown host is refused before the thread
  // starts.
  servers = resolver.resolve(source.host, std::to_string(source.port), error);
  if (error) Refuse(source.text + ": cannot resolve " + source.host + ": " + error.message());
  tcp_socket.emplace(io);
  feed.Status("connecting");
}

void LiveInput::Impl::Connect() {
  // Tries each resolved endpoint in turn; on success the backoff starts again at 1 s and the
  // stream is restarted before the first read.
  asio::async_connect(*tcp_socket, servers, [this](boost::system::error_code error, const tcp::endpoint&) {
    if (error == asio::error::operation_aborted) return;
    if (error) return Retry(error.message());
    say(source.text + ": connected");
    feed.Status("connected");
    backoff = 1;
    stream.Restart();
    ReadStream();
  });
}

void LiveInput::Impl::ReadStream() {
  tcp_socket->async_read_some(asio::buffer(buffer), [this](boost::system::error_code error, size_t size) {
    if (error == asio::error::operation_aborted) return;
    if (error) {
      boost::system::error_code ignored;
      tcp_socket->close(ignored);
      return Retry(error == asio::error::eof ? "the server closed the connection" : error.message());
    }
    stream.Read(std::string_view(buffer.data(), size), Now(), Clock::now());
    ReadStream();
  });
}

void LiveInput::Impl::Retry(const std::string& why) {
  feed.Status("reconnecting");
  say(source.text + ": " + why + "; trying again in " + std::to_string(backoff) + " s");
  timer.expires_after(std::chrono::seconds(backoff));
  backoff = std::min(backoff * 2, kMaxBackoff);
  timer.async_wait([this](boost::system::error_code error) {
    if (!error) Connect();
  });
}

// The lines due by now, then a wait for the next.
void LiveInput::Impl::Play() {
  const double speed = source.options.speed;
  // Log time now is wall seconds since start times speed: at speed 2, 5 s in, every line with t ≤
  // 10 goes out, each with its log time t as its feed time.
  const double now = Now() * speed;
  for (; next < log.size() && log[next].t <= now; ++next) reader.Line(log[next].text, log[next].t, Clock::now());
  if (next == log.size()) {
    feed.Status("replayed");
    finished = true;
    return;
  }
  // Wakes at an absolute time, start + t / speed (t = 12 at speed 4 gives 3 s after start), so
  // late wakes do not add up.
  timer.expires_at(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(log[next].t / speed)));
  timer.async_wait([this](boost::system::error_code error) {
    if (!error) Play();
  });
}

LiveInput::LiveInput(const LiveSource& source, LiveFeed& feed, Say say)
    : impl_(std::make_unique<Impl>(source, feed, std::move(say))) {
  switch (source.transport) {
    case Transport::kUdp: impl_->Listen(); break;
    case Transport::kTcpClient: impl_->Resolve(); break;
    case Transport::kFile:
      impl_->log = PacedLog(source.file, source.options.rate);
      feed.Status("replaying");
      break;
  }
}

LiveInput::~LiveInput() {
  // stop() makes run() return on the io thread; if Start was never called, there is no thread to
  // join.
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void LiveInput::Start() {
  Impl& i = *impl_;
  i.start = Clock::now();
  switch (i.source.transport) {
    case Transport::kUdp: i.Receive(); break;
    case Transport::kTcpClient: i.Connect(); break;
    // Posted so that the first Play runs on the io thread, like every later one.
    case Transport::kFile: asio::post(i.io, [&i] { i.Play(); }); break;
  }
  // run() returns once no work is queued, as after a replay's last line, and this ends the thread.
  i.thread = std::thread([&i] { i.io.run(); });
}

bool LiveInput::finished() const { return impl_->finished; }

}  // namespace gauge::live
