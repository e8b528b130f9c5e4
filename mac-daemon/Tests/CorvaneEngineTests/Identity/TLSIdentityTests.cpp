#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneEngine/Identity/TLSIdentity.h"

using namespace corvane;
namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;

namespace {

class TLSIdentityTest : public ::testing::Test {
 protected:
  fs::path root;
  fs::path folder;
  void SetUp() override {
    root = fs::temp_directory_path() / ("vorn-tls-" + Hex::encode(Crypto::randomBytes(6)));
    folder = root / "Vorn" / "tls";
  }
  void TearDown() override { fs::remove_all(root); }

  TLSIdentity made() {
    auto r = TLSIdentity::loadOrCreate(folder);
    if (auto* f = std::get_if<TLSIdentity::Failure>(&r)) ADD_FAILURE() << f->describe();
    return std::get<TLSIdentity>(r);
  }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
};

TEST_F(TLSIdentityTest, FirstCallCreatesOwnerOnlyFilesAndLaterCallsLoadThem) {
  auto id = made();
  EXPECT_EQ(id.fingerprint().size(), 64u);
  EXPECT_EQ(id.fingerprint(), Hex::encode(Crypto::sha256(id.certificateDer())));
  EXPECT_EQ(mode(folder), 0700u);
  for (const char* f : {"cert.pem", "identity.p12", "passphrase"}) {
    ASSERT_TRUE(fs::exists(folder / f)) << f;
    EXPECT_EQ(mode(folder / f), 0600u) << f;
  }
  EXPECT_FALSE(fs::exists(folder / "key.pem"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 3u) << "no temporary or key file left";

  auto pass = Files::read(folder / "passphrase");
  ASSERT_TRUE(pass);
  EXPECT_EQ(pass->size(), 44u);
  auto raw = Base64::decode(*pass);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->size(), 32u);

  // The certificate: self-signed P-256, CN "Vorn Host", 3650 days.
  const unsigned char* p = id.certificateDer().data();
  X509* cert = d2i_X509(nullptr, &p, long(id.certificateDer().size()));
  ASSERT_TRUE(cert);
  char cn[64] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
  EXPECT_STREQ(cn, "Vorn Host");
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)), 0);
  int days = 0, secs = 0;
  ASN1_TIME_diff(&days, &secs, X509_get0_notBefore(cert), X509_get0_notAfter(cert));
  EXPECT_EQ(days, 3650);
  EVP_PKEY* pub = X509_get0_pubkey(cert);
  char group[32] = {};
  size_t len = 0;
  EVP_PKEY_get_group_name(pub, group, sizeof group, &len);
  EXPECT_STREQ(group, "prime256v1");
  EXPECT_EQ(X509_verify(cert, pub), 1);
  X509_free(cert);

  // A restart imports the same identity; the printer reads the same fingerprint.
  auto again = made();
  EXPECT_EQ(again.fingerprint(), id.fingerprint());
  EXPECT_EQ(TLSIdentity::fingerprint(folder), id.fingerprint());
}

TEST_F(TLSIdentityTest, FilesAsPeopleAndOtherToolsLeaveThem) {
  auto id = made();
  // A passphrase with a trailing line end still imports.
  auto pass = *Files::read(folder / "passphrase");
  ASSERT_FALSE(Files::writeAtomically(folder / "passphrase", pass + "\r\n"));
  auto loaded = TLSIdentity::load(folder);
  ASSERT_TRUE(std::holds_alternative<std::optional<TLSIdentity>>(loaded));
  ASSERT_TRUE(std::get<std::optional<TLSIdentity>>(loaded));
  EXPECT_EQ(std::get<std::optional<TLSIdentity>>(loaded)->fingerprint(), id.fingerprint());

  // Windows line ends in cert.pem give the same fingerprint.
  auto pem = *Files::read(folder / "cert.pem");
  std::string crlf;
  for (char c : pem) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  ASSERT_FALSE(Files::writeAtomically(folder / "cert.pem", crlf));
  EXPECT_EQ(TLSIdentity::fingerprint(folder), id.fingerprint());

  // Without cert.pem the printer has nothing, but the identity still loads.
  fs::remove(folder / "cert.pem");
  EXPECT_FALSE(TLSIdentity::fingerprint(folder));
  EXPECT_EQ(made().fingerprint(), id.fingerprint());
  // A damaged cert.pem is no fingerprint either.
  ASSERT_FALSE(Files::writeAtomically(folder / "cert.pem", "-----BEGIN CERTIFICATE-----\n@@@\n-----END CERTIFICATE-----\n"));
  EXPECT_FALSE(TLSIdentity::fingerprint(folder));
}

TEST_F(TLSIdentityTest, BrokenIdentityIsReportedNotReplaced) {
  auto id = made();
  auto bundle = *Files::read(folder / "identity.p12");
  ASSERT_FALSE(Files::writeAtomically(folder / "passphrase", "not-the-passphrase"));
  auto r = TLSIdentity::loadOrCreate(folder);
  ASSERT_TRUE(std::holds_alternative<TLSIdentity::Failure>(r));
  EXPECT_EQ(std::get<TLSIdentity::Failure>(r).kind, TLSIdentity::Failure::Kind::importFailed);
  EXPECT_EQ(*Files::read(folder / "identity.p12"), bundle) << "an identity that cannot be imported is kept";

  ASSERT_FALSE(Files::writeAtomically(folder / "identity.p12", "garbage"));
  r = TLSIdentity::loadOrCreate(folder);
  ASSERT_TRUE(std::holds_alternative<TLSIdentity::Failure>(r));
  EXPECT_EQ(std::get<TLSIdentity::Failure>(r).status, -26275);

  // Only missing files lead to a new identity.
  fs::remove(folder / "identity.p12");
  auto fresh = made();
  EXPECT_NE(fresh.fingerprint(), id.fingerprint());
  EXPECT_EQ(TLSIdentity::fingerprint(folder), fresh.fingerprint());
}

TEST_F(TLSIdentityTest, TransportSecurityStates) {
  auto off = TransportSecurity::establish(folder, false);
  EXPECT_EQ(off.state, TransportSecurity::State::switchedOff);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(off.mayCarrySecrets());

  auto on = TransportSecurity::establish(folder, true);
  EXPECT_EQ(on.state, TransportSecurity::State::secure);
  ASSERT_TRUE(on.identity);
  EXPECT_FALSE(on.line());

  // A folder that cannot be made: the host says so and carries no secrets.
  ASSERT_FALSE(Files::writeAtomically(root / "blocker", "a file where a folder should be"));
  auto broken = TransportSecurity::establish(root / "blocker" / "tls", true);
  EXPECT_EQ(broken.state, TransportSecurity::State::unavailable);
  EXPECT_FALSE(broken.mayCarrySecrets());
  ASSERT_TRUE(broken.line());
  EXPECT_NE(broken.line()->find("pareamento e token desligados"), std::string::npos);
}

// A one-connection TLS server on loopback serving the identity; returns whether
// its handshake succeeded.
struct LoopbackServer {
  asio::io_context io;
  ssl::context ctx{ssl::context::tls_server};
  asio::ip::tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
  std::future<bool> handshake;

  explicit LoopbackServer(const TLSIdentity& id) {
    std::string err;
    EXPECT_TRUE(id.configure(ctx.native_handle(), &err)) << err;
    handshake = std::async(std::launch::async, [this] {
      asio::ip::tcp::socket sock(io);
      acceptor.accept(sock);
      ssl::stream<asio::ip::tcp::socket> stream(std::move(sock), ctx);
      boost::system::error_code ec;
      stream.handshake(ssl::stream_base::server, ec);
      if (!ec) {
        char byte = 'k';
        asio::write(stream, asio::buffer(&byte, 1), ec);
      }
      return !ec;
    });
  }
  unsigned short port() const { return acceptor.local_endpoint().port(); }
};

// Connects with TLS versions [minV, maxV]; the served certificate's DER on success.
std::optional<std::vector<uint8_t>> connectClient(unsigned short port, int minV, int maxV) {
  asio::io_context io;
  ssl::context ctx(ssl::context::tls_client);
  SSL_CTX_set_security_level(ctx.native_handle(), 0);  // let the old protocol be offered at all
  SSL_CTX_set_min_proto_version(ctx.native_handle(), minV);
  SSL_CTX_set_max_proto_version(ctx.native_handle(), maxV);
  ctx.set_verify_mode(ssl::verify_none);  // devices pin the fingerprint instead
  ssl::stream<asio::ip::tcp::socket> stream(io, ctx);
  boost::system::error_code ec;
  stream.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), port}, ec);
  if (ec) return std::nullopt;
  stream.handshake(ssl::stream_base::client, ec);
  if (ec) return std::nullopt;
  char byte = 0;
  asio::read(stream, asio::buffer(&byte, 1), ec);
  if (ec || byte != 'k') return std::nullopt;
  X509* peer = SSL_get1_peer_certificate(stream.native_handle());
  if (!peer) return std::nullopt;
  unsigned char* der = nullptr;
  int n = i2d_X509(peer, &der);
  std::vector<uint8_t> out(der, der + n);
  OPENSSL_free(der);
  X509_free(peer);
  return out;
}

TEST_F(TLSIdentityTest, ServesTls12RefusesTls11AndPinsTheFingerprint) {
  auto id = made();
  {
    LoopbackServer server(id);
    auto der = connectClient(server.port(), TLS1_1_VERSION, TLS1_2_VERSION);
    ASSERT_TRUE(der) << "TLS 1.2 handshake";
    EXPECT_TRUE(server.handshake.get());
    EXPECT_EQ(TLSIdentity::fingerprintOf(*der), id.fingerprint());
  }
  {
    LoopbackServer server(id);
    EXPECT_FALSE(connectClient(server.port(), TLS1_1_VERSION, TLS1_1_VERSION)) << "TLS 1.1 is refused";
    EXPECT_FALSE(server.handshake.get());
  }
  // After a restart the same certificate is served.
  auto restarted = made();
  LoopbackServer server(restarted);
  auto der = connectClient(server.port(), TLS1_2_VERSION, TLS1_3_VERSION);
  ASSERT_TRUE(der);
  server.handshake.get();
  EXPECT_EQ(TLSIdentity::fingerprintOf(*der), id.fingerprint());
}

}  // namespace

namespace {

TEST_F(TLSIdentityTest, ALinkPrintedBeforeTheFirstRunNamesTheCertificateTheHostServes) {
  EXPECT_EQ(TLSIdentity::fingerprint(folder), std::nullopt);
  const auto printed = TLSIdentity::fingerprintMakingIdentity(folder);
  ASSERT_TRUE(printed);
  EXPECT_EQ(mode(folder / TLSIdentity::identityFile), 0600u);
  // The host's later start loads that identity instead of making another, and a second print reads the same one.
  EXPECT_EQ(made().fingerprint(), *printed);
  EXPECT_EQ(TLSIdentity::fingerprintMakingIdentity(folder), printed);

  // A folder that cannot be made gives no fingerprint rather than a made-up one.
  const fs::path blocked = root / "plain-file";
  std::ofstream(blocked) << "x";
  EXPECT_EQ(TLSIdentity::fingerprintMakingIdentity(blocked / "tls"), std::nullopt);
}

}  // namespace
