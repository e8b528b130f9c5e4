// The password screen's texts and the one-time invitation to hand the Mac's password over.
#include <gtest/gtest.h>

#include "TethraKit/Owner/UnlockOffer.h"

namespace tethra {

TEST(UnlockSecretCopyTests, TextsByteExact) {
  EXPECT_EQ(UnlockSecretCopy::fieldTitle, "Mac Password");
  EXPECT_EQ(UnlockSecretCopy::fieldFooter,
            "You type it here once; it's kept on the Mac and never stored on this device.");
  EXPECT_EQ(UnlockSecretCopy::explainer("iPhone", Biometry{Biometry::faceID}, true),
            (UnlockSecretCopy::Explainer{
                "Your password is kept on your Mac",
                "It stays in the Mac's Keychain and is never stored on this iPhone. Then Face ID only asks."}));
  EXPECT_EQ(UnlockSecretCopy::explainer("iPad", Biometry{Biometry::touchID}, false),
            (UnlockSecretCopy::Explainer{"Your password never leaves your Mac",
                                         "It stays in the Mac's Keychain. This iPad only asks, with Touch ID."}));
  EXPECT_EQ(UnlockSecretCopy::storedFact("iPhone", true), "Not stored on this iPhone");
  EXPECT_EQ(UnlockSecretCopy::storedFact("iPhone", false), "Not on this iPhone");
  EXPECT_EQ(UnlockSecretCopy::macFooter(true),
            "Saving the password here turns on Can unlock for this device. To turn it off, use Wendrel Host › "
            "Devices.");
  EXPECT_EQ(UnlockSecretCopy::macFooter(false), "Update Wendrel Host on the Mac to set this up from this device.");
  EXPECT_EQ(UnlockSecretCopy::confirmReason("Studio"), "Send the password of Studio to the Mac once");
  EXPECT_EQ(UnlockOffer::title(Biometry{Biometry::opticID}), "Unlock your Mac with Optic ID");
  EXPECT_EQ(UnlockOffer::laterNote(Biometry{Biometry::faceID}), "You can save it later in Settings › Face ID & Unlock.");
  EXPECT_EQ(UnlockOffer::settle.count(), 2);
}

TEST(UnlockOfferTests, DueOnlyWhenEveryConditionHolds) {
  // macs, offered, hasBiometry, sendsSecret, canUnlock, slidesPending, busy
  EXPECT_TRUE(UnlockOffer::isDue(1, false, true, true, false, false, false));
  struct Case {
    const char* what;
    int macs;
    bool offered, biometry, sends, canUnlock, slides, busy;
  };
  for (auto c : {Case{"no Mac", 0, false, true, true, false, false, false},
                 Case{"two Macs", 2, false, true, true, false, false, false},
                 Case{"offered before", 1, true, true, true, false, false, false},
                 Case{"no biometry", 1, false, false, true, false, false, false},
                 Case{"cannot send", 1, false, true, false, false, false, false},
                 Case{"already unlocks", 1, false, true, true, true, false, false},
                 Case{"slides pending", 1, false, true, true, false, true, false},
                 Case{"busy", 1, false, true, true, false, false, true}})
    EXPECT_FALSE(UnlockOffer::isDue(c.macs, c.offered, c.biometry, c.sends, c.canUnlock, c.slides, c.busy)) << c.what;
}

TEST(UnlockOfferTests, LedgerSeedsOnceAndRemembersTheOffer) {
  auto fresh = platform::makeMemoryDefaults();
  UnlockOfferLedger ledger(*fresh);
  EXPECT_FALSE(ledger.wasOffered());
  ledger.seedOnce(true);
  EXPECT_TRUE(ledger.wasOffered());
  EXPECT_EQ(fresh->flag("onboarding.unlockOfferSeeded"), true);

  auto later = platform::makeMemoryDefaults();
  UnlockOfferLedger second(*later);
  second.seedOnce(false);
  EXPECT_FALSE(second.wasOffered());
  second.seedOnce(true);  // the seeding ran already: a later Mac changes nothing
  EXPECT_FALSE(second.wasOffered());
  EXPECT_EQ(later->flag("onboarding.unlockOffered"), std::nullopt);
  second.markOffered();
  EXPECT_TRUE(second.wasOffered());

  auto wrongType = platform::makeMemoryDefaults({{"onboarding.unlockOffered", std::string("yes")}});
  EXPECT_FALSE(UnlockOfferLedger(*wrongType).wasOffered());
}

}  // namespace tethra
