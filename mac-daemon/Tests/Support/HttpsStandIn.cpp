#include "HttpsStandIn.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <strings.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include "CorvaneCore/Async.h"

namespace corvane::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

std::optional<std::string> StandInRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), name.size()) == 0) return v;
  return std::nullopt;
}

namespace {

std::string pemOf(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return out;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* makeCertificate(const char* cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long serial) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  if (!issuer) {
    addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert, issuer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  }
  X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
  return cert;
}

std::string certificatePem(X509* cert) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, cert);
  return pemOf(b);
}

std::string keyPem(EVP_PKEY* key) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
  return pemOf(b);
}

using Stream = asio::ssl::stream<tcp::socket>;

}  // namespace

struct HttpsStandIn::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  asio::ssl::context tls{asio::ssl::context::tls_server};
  std::string authority;
  std::filesystem::path authorityPath;
  std::thread thread;

  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, StandInReply> script;
  std::vector<StandInRequest> seen;
  std::vector<std::shared_ptr<Stream>> held;  // silent connections, kept open until the end
  std::atomic<bool> mute{false};

  Impl() {
    EVP_PKEY* caKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* ca = makeCertificate("HTTPS Stand-in Authority", caKey, nullptr, nullptr, 1);
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = makeCertificate("localhost", key, ca, caKey, 2);
    authority = certificatePem(ca);
    std::string certPem = certificatePem(cert), privatePem = keyPem(key);
    X509_free(cert);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(caKey);
    tls.use_certificate_chain(asio::buffer(certPem));
    tls.use_private_key(asio::buffer(privatePem), asio::ssl::context::pem);

    static std::atomic<int> counter{0};
    authorityPath = std::filesystem::temp_directory_path() /
                    ("https-standin-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".pem");
    std::ofstream(authorityPath) << authority;
  }

  std::optional<StandInReply> scripted(const std::string& method, const std::string& target) {
    std::lock_guard lock(mutex);
    if (auto it = script.find({method, target}); it != script.end()) return it->second;
    std::string path = target.substr(0, target.find('?'));
    if (auto it = script.find({method, path}); it != script.end()) return it->second;
    return std::nullopt;
  }

  asio::awaitable<void> accept() {
    auto use = asio::as_tuple(asio::use_awaitable);
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(use);
      if (ec) co_return;
      auto stream = std::make_shared<Stream>(std::move(socket), tls);
      asio::co_spawn(io, serve(stream), asio::detached);
    }
  }

  asio::awaitable<void> serve(std::shared_ptr<Stream> stream) {
    auto use = asio::as_tuple(asio::use_awaitable);
    if (mute) {
      std::lock_guard lock(mutex);
      held.push_back(stream);
      co_return;
    }
    auto [hec] = co_await stream->async_handshake(asio::ssl::stream_base::server, use);
    if (hec) co_return;
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> req;
    auto [rec, n] = co_await http::async_read(*stream, buffer, req, use);
    (void)n;
    if (rec) co_return;
    StandInRequest seenRequest{std::string(req.method_string()), std::string(req.target()), {}, req.body()};
    for (const auto& f : req) seenRequest.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    {
      std::lock_guard lock(mutex);
      seen.push_back(seenRequest);
    }
    auto reply = scripted(seenRequest.method, seenRequest.target);
    if (!reply) {
      reply = StandInReply{};
      reply->status = 404;
    }
    if (reply->silent) {
      std::lock_guard lock(mutex);
      held.push_back(stream);
      co_return;
    }
    if (reply->delay.count() > 0) {
      asio::steady_timer timer(io, reply->delay);
      auto [tec] = co_await timer.async_wait(use);
      (void)tec;
    }
    if (reply->pieces.empty()) {
      http::response<http::string_body> res{static_cast<http::status>(reply->status), 11};
      for (const auto& [k, v] : reply->headers) res.set(k, v);
      res.body() = reply->body;
      res.keep_alive(false);
      res.prepare_payload();
      auto [wec, w] = co_await http::async_write(*stream, res, use);
      (void)w;
      if (wec) co_return;
    } else {
      http::response<http::empty_body> res{static_cast<http::status>(reply->status), 11};
      for (const auto& [k, v] : reply->headers) res.set(k, v);
      res.keep_alive(false);
      res.chunked(true);
      http::response_serializer<http::empty_body> head(res);
      auto [hwec, hw] = co_await http::async_write_header(*stream, head, use);
      (void)hw;
      if (hwec) co_return;
      for (const auto& piece : reply->pieces) {
        auto [cec, cw] = co_await asio::async_write(*stream, http::make_chunk(asio::buffer(piece)), use);
        (void)cw;
        if (cec) co_return;
      }
      auto [lec, lw] = co_await asio::async_write(*stream, http::make_chunk_last(), use);
      (void)lw;
      if (lec) co_return;
    }
    auto [sec] = co_await stream->async_shutdown(use);
    (void)sec;
  }
};

HttpsStandIn::HttpsStandIn() : impl_(std::make_unique<Impl>()) {
  asio::co_spawn(impl_->io, impl_->accept(), asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

HttpsStandIn::~HttpsStandIn() {
  impl_->io.stop();
  impl_->thread.join();
  std::error_code ignored;
  std::filesystem::remove(impl_->authorityPath, ignored);
}

void HttpsStandIn::answer(const std::string& method, const std::string& target, StandInReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->script[{method, target}] = std::move(reply);
}

unsigned short HttpsStandIn::port() const { return impl_->acceptor.local_endpoint().port(); }
std::string HttpsStandIn::url() const { return "https://localhost:" + std::to_string(port()); }
const std::string& HttpsStandIn::authorityPem() const { return impl_->authority; }
const std::filesystem::path& HttpsStandIn::authorityFile() const { return impl_->authorityPath; }

void HttpsStandIn::neverSpeak(bool on) { impl_->mute = on; }

std::vector<StandInRequest> HttpsStandIn::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

void ScriptedHttpsSession::push(Step step) {
  std::lock_guard lock(mutex_);
  steps_.push_back(std::move(step));
}

void ScriptedHttpsSession::push(int status, std::string body) {
  HttpsResponse r;
  r.status = status;
  r.body = std::move(body);
  push(Step{HttpsResult(std::move(r)), {}});
}

std::vector<HttpsRequest> ScriptedHttpsSession::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

asio::awaitable<HttpsResult> ScriptedHttpsSession::send(HttpsRequest request) {
  Step step;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (!steps_.empty()) {
      step = std::move(steps_.front());
      steps_.pop_front();
    }
  }
  if (!step.answer || step.after >= request.timeout) {
    co_await after(request.timeout);
    co_return HttpsError::of(HttpsError::timedOut);
  }
  if (step.after.count() > 0) co_await after(step.after);
  co_return *step.answer;
}

}  // namespace corvane::test
