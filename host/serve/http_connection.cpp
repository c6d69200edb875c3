#include "serve/http_connection.h"

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <cctype>
#include <limits>

#include "serve/http_server.h"

namespace gauge::serve {

namespace beast = boost::beast;
namespace http = beast::http;

// Parses one request straight into an HttpRequest: field names in lower
// case, a repeated field joined into one value, at most kMaxHeaderFields
// fields. The caller sets the byte limits.
class RequestParser : public http::basic_parser<true> {
 public:
  HttpRequest request;
  unsigned version = 11;

 private:
  void on_request_impl(http::verb, beast::string_view method, beast::string_view target, int version,
                       beast::error_code&) override {
    request.method.assign(method.data(), method.size());
    request.target.assign(target.data(), target.size());
    this->version = unsigned(version);
  }
  void on_response_impl(int, beast::string_view, int, beast::error_code& error) override {
    error = http::error::bad_method;  // a request parser meets no status line
  }
  void on_field_impl(http::field, beast::string_view name, beast::string_view value,
                     beast::error_code& error) override {
    if (++fields_ > HttpServer::kMaxHeaderFields) {
      error = http::error::header_limit;
      return;
    }
    std::string key(name.data(), name.size());
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    const auto [field, fresh] = request.headers.try_emplace(std::move(key), value.data(), value.size());
    if (!fresh) field->second.append(", ").append(value.data(), value.size());
  }
  void on_header_impl(beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
  size_t on_body_impl(beast::string_view body, beast::error_code&) override {
    request.body.append(body.data(), body.size());
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code& error) override {
    error = http::error::bad_transfer_encoding;  // refused before the body is read; never reached
  }
  size_t on_chunk_body_impl(std::uint64_t, beast::string_view, beast::error_code& error) override {
    error = http::error::bad_transfer_encoding;
    return 0;
  }
  void on_finish_impl(beast::error_code&) override {}

  size_t fields_ = 0;
};

namespace {

constexpr size_t kFirstRead = 4096;
constexpr size_t kMaxDrained = 1 << 20;
constexpr std::chrono::seconds kDrainTime{1};

}  // namespace

HttpAnswer BusyAnswer() {
  return {503, "application/json", {{"Retry-After", "1"}}, R"({"error": "the stand is busy: try again"})"};
}

Connection::Connection(boost::asio::ip::tcp::socket socket, const boost::asio::ip::address& machine,
                       ConnectionOwner& owner)
    : stream_(std::move(socket)), machine_(machine), owner_(owner), buffer_(HttpServer::kMaxHeaderBytes + kFirstRead) {}

Connection::~Connection() = default;

void Connection::Close() {
  if (closed_) return;
  const auto self = shared_from_this();  // the owner may hold the last reference
  closed_ = true;
  waiting_ = writing_ = false;
  held_.Release();  // the answer goes with the write that stream_.close() ends
  large_body_.Release();
  stream_.close();
  owner_.Closed(*this);
}

Connection::Phase Connection::phase() const {
  if (finishing_ || refused_) return Phase::kFinishing;
  if (writing_) return Phase::kWriting;
  if (!waiting_) return Phase::kServing;
  // A request already in the socket has come, whether read or not.
  boost::system::error_code error;
  if (reading_ || buffer_.size() > 0 || stream_.socket().available(error) > 0) return Phase::kReading;
  return Phase::kIdle;
}

void Connection::WaitForRequest() {
  waiting_ = true;
  reading_ = false;
  head_ = false;
  since_ = std::chrono::steady_clock::now();
  parser_ = std::make_unique<RequestParser>();
  parser_->header_limit(std::uint32_t(HttpServer::kMaxHeaderBytes));
  // The route's cap is known once the header is in (ReadBody).
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  if (buffer_.size() > 0) return ReadHeader();  // the next request came with the last
  stream_.expires_after(HttpServer::kIdleTime);
  stream_.async_read_some(buffer_.prepare(kFirstRead), [self = shared_from_this()](beast::error_code error, size_t n) {
    if (self->closed_) return;
    if (error) return self->Close();
    self->buffer_.commit(n);
    self->ReadHeader();
  });
}

// From the request's first byte, kRequestTime for all of it.
void Connection::ReadHeader() {
  reading_ = true;
  since_ = std::chrono::steady_clock::now();
  stream_.expires_after(HttpServer::kRequestTime);
  http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code error, size_t) {
    if (self->closed_) return;
    if (error) return self->Failed(error);
    self->ReadBody();
  });
}

void Connection::ReadBody() {
  version_ = parser_->version;
  const HttpRequest& request = parser_->request;
  asked_ = true;
  trusted_ = trusted_ || owner_.Trusted(request);
  if (request.headers.count("transfer-encoding"))
    return Refuse(411, "a request body must come with a Content-Length, not a Transfer-Encoding");
  if (const auto coding = request.headers.find("content-encoding");
      coding != request.headers.end() && coding->second != "identity")
    return Refuse(415, "a request body must not be encoded (Content-Encoding)");
  body_cap_ = owner_.BodyCapOf(request);
  const uint64_t length = parser_->content_length().value_or(0);
  if (length > body_cap_) return Failed(http::error::body_limit);
  if (length > HttpServer::kMaxBody) {
    // Busy with another: said before the body comes, which is then not read.
    large_body_ = owner_.TakeLargeBody();
    if (!large_body_.held()) {
      keep_alive_ = false;
      return Write(BusyAnswer());
    }
    parser_->request.body.reserve(size_t(length));  // one piece, not a string grown by doubling
  }
  parser_->body_limit(body_cap_);
  http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code error, size_t) {
    if (self->closed_) return;
    if (error) return self->Failed(error);
    self->Dispatch();
  });
}

void Connection::Dispatch() {
  waiting_ = reading_ = false;
  keep_alive_ = parser_->keep_alive();
  stream_.expires_never();  // the workers take what time the module needs
  HttpRequest request = std::move(parser_->request);
  parser_.reset();
  // HEAD is answered as GET would be, without the body.
  head_ = request.method == "HEAD";
  if (head_) request.method = "GET";
  const bool queued = owner_.Submit(std::move(request), trusted_, std::move(large_body_),
                                    [self = shared_from_this()](HttpAnswer answer, HeldBytes held) {
                                      self->Write(std::move(answer), std::move(held));
                                    });
  if (!queued) Write(BusyAnswer());
}

namespace {

// The status, type and header fields of `answer` on `response`.
template <class Body>
void Head(http::response<Body>& response, const HttpAnswer& answer, unsigned version,
          const std::vector<std::pair<std::string, std::string>>& every_answer) {
  response.result(unsigned(answer.status));
  response.version(version);
  response.set(http::field::content_type, answer.content_type);
  for (const auto& [name, value] : every_answer) response.set(name, value);
  for (const auto& [name, value] : answer.headers) response.set(name, value);
}

}  // namespace

void Connection::Write(HttpAnswer answer, HeldBytes held) {
  if (closed_) return;
  waiting_ = reading_ = false;
  beast::error_code opened;
  if (!answer.file.empty()) {
    file_response_ = {};
    file_response_.body().open(answer.file.c_str(), beast::file_mode::scan, opened);
    if (opened) answer = {404, "application/json", {}, R"({"error": "the file to send is gone"})"};
  }
  // A refusal ends a connection that has not shown the token: a flood of
  // refused requests is not answered one after another on one connection.
  if (answer.status >= 400 && !trusted_) keep_alive_ = false, refused_ = true;
  held_ = std::move(held);
  if (!answer.file.empty() && !head_) {
    Head(file_response_, answer, version_, owner_.EveryAnswer());
    file_response_.keep_alive(keep_alive_);
    file_response_.prepare_payload();  // its length from the file's
    return Send(file_response_, file_serializer_);
  }
  response_ = {};
  Head(response_, answer, version_, owner_.EveryAnswer());
  response_.keep_alive(keep_alive_);
  if (!answer.file.empty()) {  // HEAD: the file's length, none of its bytes
    response_.content_length(file_response_.body().size());
    file_response_ = {};
  } else {
    response_.body() = std::move(answer.body);
    response_.prepare_payload();
    if (head_) response_.body() = {};  // the length stays that of the body
  }
  Send(response_, serializer_);
}

template <class Body>
void Connection::Send(http::response<Body>& response, std::optional<http::serializer<false, Body>>& serializer) {
  serializer.emplace(response);
  writing_ = true;
  since_ = std::chrono::steady_clock::now();
  stream_.expires_after(HttpServer::kAnswerTime);
  WriteSome(*serializer);
}

// A piece at a time, so that the connection knows when its client last took some.
template <class Body>
void Connection::WriteSome(http::serializer<false, Body>& serializer) {
  http::async_write_some(stream_, serializer, [self = shared_from_this(), &serializer](beast::error_code error, size_t n) {
    if (self->closed_) return;
    if (error) return self->Close();
    if (n > 0) self->since_ = std::chrono::steady_clock::now();
    // A file (a film, perhaps large) has kAnswerTime for each piece, not for all of it.
    if (n > 0 && self->file_serializer_) self->stream_.expires_after(HttpServer::kAnswerTime);
    if (!serializer.is_done()) return self->WriteSome(serializer);
    self->Written();
  });
}

void Connection::Written() {
  writing_ = false;
  serializer_.reset();
  file_serializer_.reset();
  response_ = {};
  file_response_ = {};
  held_.Release();
  if (keep_alive_) return WaitForRequest();
  Finish();
}

void Connection::Refuse(int status, const std::string& message) {
  keep_alive_ = false;
  Write({status, "application/json", {}, R"({"error": ")" + message + "\"}"});
}

void Connection::Failed(beast::error_code error) {
  if (error == http::error::header_limit)
    return Refuse(431, "the request header is larger than " + std::to_string(HttpServer::kMaxHeaderBytes) +
                           " bytes or has more than " + std::to_string(HttpServer::kMaxHeaderFields) + " fields");
  if (error == http::error::body_limit)
    return Refuse(413, "the request body is larger than " + std::to_string(body_cap_) + " bytes");
  if (error.category() == http::make_error_code(http::error::bad_method).category() &&
      error != http::error::end_of_stream && error != http::error::partial_message)
    return Refuse(400, "malformed HTTP request");
  Close();  // gone, or too slow
}

void Connection::Finish() {
  finishing_ = true;
  beast::error_code ignored;
  stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  stream_.expires_after(kDrainTime);
  Drain();
}

void Connection::Drain() {
  stream_.async_read_some(boost::asio::buffer(drained_), [self = shared_from_this()](beast::error_code error, size_t n) {
    if (self->closed_) return;
    self->drained_bytes_ += n;
    if (error || self->drained_bytes_ > kMaxDrained) return self->Close();
    self->Drain();
  });
}

}  // namespace gauge::serve
