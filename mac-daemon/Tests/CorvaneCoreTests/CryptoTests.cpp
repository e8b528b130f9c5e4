#include <gtest/gtest.h>

#include <string>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"

using namespace corvane;

namespace {
std::vector<uint8_t> hex(const std::string& s) { return *Hex::decode(s); }
template <class C>
std::string hexOf(const C& c) {
  return Hex::encode(std::span<const uint8_t>(c.data(), c.size()));
}
}  // namespace

TEST(Crypto, Sha256KnownAnswers) {
  EXPECT_EQ(hexOf(Crypto::sha256(Crypto::view(""))),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hexOf(Crypto::sha256(Crypto::view("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Crypto, HmacSha256Rfc4231) {
  // Test cases 1, 2 and 6.
  EXPECT_EQ(hexOf(Crypto::hmacSha256(hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"), Crypto::view("Hi There"))),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hexOf(Crypto::hmacSha256(Crypto::view("Jefe"), Crypto::view("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  std::vector<uint8_t> key(131, 0xaa);
  EXPECT_EQ(hexOf(Crypto::hmacSha256(key, Crypto::view("Test Using Larger Than Block-Size Key - Hash Key First"))),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(Crypto, HkdfSha256Rfc5869) {
  // Test case 1.
  auto okm = Crypto::hkdfSha256(hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"), hex("000102030405060708090a0b0c"),
                                hex("f0f1f2f3f4f5f6f7f8f9"), 42);
  EXPECT_EQ(hexOf(okm),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  // Test case 3: empty salt and info.
  auto okm3 = Crypto::hkdfSha256(hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"), {}, {}, 42);
  EXPECT_EQ(hexOf(okm3),
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
  EXPECT_TRUE(Crypto::hkdfSha256(hex("00"), {}, {}, 255 * 32 + 1).empty());
}

TEST(Crypto, Ed25519Rfc8032) {
  // Test 1 (empty message) and test 2 (one byte).
  auto sk1 = hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  auto pk1 = Crypto::ed25519PublicKey(sk1);
  ASSERT_TRUE(pk1);
  EXPECT_EQ(hexOf(*pk1), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  auto sig1 = Crypto::ed25519Sign(sk1, {});
  ASSERT_TRUE(sig1);
  EXPECT_EQ(hexOf(*sig1),
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  EXPECT_TRUE(Crypto::ed25519Verify(*pk1, {}, *sig1));

  auto sk2 = hex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
  auto pk2 = hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  auto msg2 = hex("72");
  auto sig2 = hex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
  EXPECT_EQ(hexOf(*Crypto::ed25519Sign(sk2, msg2)), hexOf(sig2));
  EXPECT_TRUE(Crypto::ed25519Verify(pk2, msg2, sig2));
  auto tampered = sig2;
  tampered[5] ^= 1;
  EXPECT_FALSE(Crypto::ed25519Verify(pk2, msg2, tampered));
  EXPECT_FALSE(Crypto::ed25519Verify(pk2, hex("73"), sig2));
  EXPECT_FALSE(Crypto::ed25519Verify(std::vector<uint8_t>(31, 1), msg2, sig2));

  auto kp = Crypto::ed25519Generate();
  auto sig = Crypto::ed25519Sign(kp.privateKey, Crypto::view("hello"));
  ASSERT_TRUE(sig);
  EXPECT_TRUE(Crypto::ed25519Verify(kp.publicKey, Crypto::view("hello"), *sig));
}

TEST(Crypto, P256SignVerifyAndAgree) {
  auto a = Crypto::p256Generate();
  auto b = Crypto::p256Generate();
  EXPECT_EQ(a.publicKey.size(), 65u);
  EXPECT_EQ(*Crypto::p256PublicKey(a.privateKey), a.publicKey);
  auto sig = Crypto::p256Sign(a.privateKey, Crypto::view("message"));
  ASSERT_TRUE(sig);
  EXPECT_EQ(sig->size(), 64u);
  EXPECT_TRUE(Crypto::p256Verify(a.publicKey, Crypto::view("message"), *sig));
  EXPECT_FALSE(Crypto::p256Verify(b.publicKey, Crypto::view("message"), *sig));
  EXPECT_FALSE(Crypto::p256Verify(a.publicKey, Crypto::view("messagf"), *sig));
  auto ab = Crypto::p256SharedSecret(a.privateKey, b.publicKey);
  auto ba = Crypto::p256SharedSecret(b.privateKey, a.publicKey);
  ASSERT_TRUE(ab && ba);
  EXPECT_EQ(*ab, *ba);
  EXPECT_FALSE(Crypto::p256PublicKey(std::vector<uint8_t>(32, 0)));
  std::vector<uint8_t> offCurve(65, 1);
  offCurve[0] = 4;
  EXPECT_FALSE(Crypto::p256Verify(offCurve, Crypto::view("message"), *sig));
}

TEST(Crypto, ConstantTimeEqualsAndRandom) {
  EXPECT_TRUE(Crypto::constantTimeEquals(std::string_view("token"), std::string_view("token")));
  EXPECT_FALSE(Crypto::constantTimeEquals(std::string_view("token"), std::string_view("tokem")));
  EXPECT_FALSE(Crypto::constantTimeEquals(std::string_view("token"), std::string_view("token1")));
  EXPECT_TRUE(Crypto::constantTimeEquals(std::string_view(""), std::string_view("")));
  auto r1 = Crypto::randomBytes(32), r2 = Crypto::randomBytes(32);
  EXPECT_EQ(r1.size(), 32u);
  EXPECT_NE(r1, r2);
}
